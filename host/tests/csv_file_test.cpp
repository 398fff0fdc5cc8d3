/*
 * Tests the saving of CSV texts and workbooks under a name chosen by the page. The name is first
 * reduced to a safe file stem, a workbook's base64 text is decoded and checked, and the bytes then
 * go to the Tarvela folder below Documents. The stem and base64 tables test these helpers alone;
 * the fixture runs whole saves in a temporary folder. The expected error numbers are those of
 * Linux.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "csv_file.hpp"
#include "temp_folder.hpp"

namespace tarvela {
namespace {

// stem is the expected result for given, without an extension.
struct StemCase {
    const char* name;
    const char* given;
    const char* stem;
};

class SafeStemTest : public testing::TestWithParam<StemCase> {};

TEST_P(SafeStemTest, KeepsLettersAndDigitsOnly) {
    EXPECT_EQ(safe_file_stem(GetParam().given), GetParam().stem);
}

// A run of characters that may not stay becomes one dash, and dashes at the ends are dropped: "a
// -- ;; b" gives "a-b" and "../../etc/passwd" gives "etc-passwd". Underscores stay. When nothing
// is left, as for "..", the stem is "tarvela". Literals are split after some hex escapes because a
// following "b" or "3" would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeStemTest,
    testing::Values(
        StemCase{"azerbaijani_letters", "cixaris-Əli Hüseynov-2026-07-10", "cixaris-Əli-Hüseynov-2026-07-10"},
        StemCase{"all_special_letters", "Çağış İıÖöŞşÜüƏəĞğ", "Çağış-İıÖöŞşÜüƏəĞğ"},
        StemCase{"cyrillic", "Иван Петров", "Иван-Петров"}, StemCase{"slashes", "a/b\\c", "a-b-c"},
        StemCase{"parent_folder", "../../etc/passwd", "etc-passwd"},
        StemCase{"leading_dots", "...bashrc", "bashrc"}, StemCase{"only_dots", "..", "tarvela"},
        StemCase{"windows_reserved", "a<b>c:d\"e|f?g*h", "a-b-c-d-e-f-g-h"},
        StemCase{"controls", "a\nb\tc\x01", "a-b-c"}, StemCase{"runs_collapse", "a -- ;; b", "a-b"},
        StemCase{"ends_trimmed", "  -a-  ", "a"}, StemCase{"underscore_kept", "tarvela_2026", "tarvela_2026"},
        StemCase{"look_alike_slash",
                 "a\xE2\x88\x95"
                 "b",
                 "a-b"}, // U+2215 division slash
        StemCase{"fullwidth_slash",
                 "a\xEF\xBC\x8F"
                 "b",
                 "a-b"}, // U+FF0F
        StemCase{"right_to_left_mark",
                 "a\xE2\x80\x8F"
                 "b",
                 "a-b"}, // U+200F
        StemCase{"times_sign",
                 "2\xC3\x97"
                 "3",
                 "2-3"}, // ×
        StemCase{"invalid_utf8", "a\xFF\xC3(b", "a-b"},
        StemCase{"overlong_slash",
                 "a\xC0\xAF"
                 "b",
                 "a-b"}, // '/' written in two bytes
        StemCase{"empty", "", "tarvela"}),
    [](const auto& info) { return std::string(info.param.name); });

// 80 letters make 160 bytes; the first 100 bytes are 50 whole letters.
TEST(SafeStemTest, IsCutAtOneHundredBytesOnALetterBoundary) {
    std::string name;
    for (int i = 0; i < 80; ++i)
        name += "Ə"; // two bytes each
    const std::string stem = safe_file_stem(name);
    EXPECT_EQ(stem.size(), 100u);
    EXPECT_EQ(stem, name.substr(0, 100));
}

// Binary mode keeps "\r\n" as written. A file that cannot be opened reads as an empty string, so a
// comparison with "" would not prove that it exists.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lookup reads documents through this when it is called. The folder is not created here, so a
// test that needs it beforehand makes it itself.
class SaveCsvTest : public testing::Test {
  protected:
    TempFolder temp;
    std::filesystem::path documents = temp.path() / "Documents";
    KnownFolders folders{[this] { return std::optional(documents); },
                         [] { return std::optional<std::filesystem::path>(); }};
};

TEST_F(SaveCsvTest, WritesIntoTheDebtListsFolderUnderTheSafeName) {
    // The byte-order mark and the CRLF line ends belong to the caller's text and must reach the
    // file untouched.
    const std::string content = "\xEF\xBB\xBFTarix;Məbləğ\r\n2026-07-10;12,50\r\n";
    const auto path = save_csv(folders, "com.tarvela.app", "cixaris-Əli Hüseynov-2026-07-10", content);
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(), (documents / "Tarvela/cixaris-Əli-Hüseynov-2026-07-10.csv").string());
    EXPECT_EQ(read(path.value()), content);
    // The same name again replaces the file whole; a shorter text leaves no trace of the longer.
    ASSERT_TRUE(save_csv(folders, "com.tarvela.app", "cixaris-Əli Hüseynov-2026-07-10", "x").ok());
    EXPECT_EQ(read(path.value()), "x");
    // One entry in the folder means that replacing the file left no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(documents / "Tarvela"), {}), 1);
}

TEST_F(SaveCsvTest, ANameThatTriesToLeaveTheFolderStaysInIt) {
    // The dot before "txt" turns into a dash like any other sign, so a name cannot bring its own
    // extension: the file ends in "-txt.csv".
    const auto path = save_csv(folders, "com.tarvela.app", "../../borc-siyahisi.txt", "x");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(), (documents / "Tarvela/borc-siyahisi-txt.csv").string());
}

TEST_F(SaveCsvTest, ALinkAtTheFileIsRefusedAndItsTargetUntouched) {
    std::filesystem::create_directories(documents / "Tarvela");
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // link is made.
    std::ofstream(temp.path() / "target") << "keep";
    std::filesystem::create_symlink(temp.path() / "target", documents / "Tarvela/a.csv");
    const auto path = save_csv(folders, "com.tarvela.app", "a", "x");
    ASSERT_FALSE(path.ok());
    // Error 40 is ELOOP, the system's answer when a link stands where none may be followed.
    EXPECT_NE(path.error().find("(os error 40)"), std::string::npos) << path.error();
    EXPECT_EQ(read(temp.path() / "target"), "keep");
}

TEST_F(SaveCsvTest, ALinkAtTheFolderIsRefused) {
    std::filesystem::create_directories(documents);
    std::filesystem::create_directories(temp.path() / "elsewhere");
    // Here the folder itself is the link. Following it would put a.csv into elsewhere, which must
    // stay empty.
    std::filesystem::create_directory_symlink(temp.path() / "elsewhere", documents / "Tarvela");
    const auto path = save_csv(folders, "com.tarvela.app", "a", "x");
    ASSERT_FALSE(path.ok());
    EXPECT_NE(path.error().find("(os error 40)"), std::string::npos) << path.error();
    EXPECT_TRUE(std::filesystem::is_empty(temp.path() / "elsewhere"));
}

// Creating the folder meets a plain file of that name, and the system's own message is passed on.
TEST_F(SaveCsvTest, AFileWhereTheFolderShouldBeFailsWithTheSystemsText) {
    std::filesystem::create_directories(documents);
    std::ofstream(documents / "Tarvela") << "";
    const auto path = save_csv(folders, "com.tarvela.app", "a", "x");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "File exists (os error 17)");
}

TEST_F(SaveCsvTest, WithoutAnyKnownFolderNothingIsWritten) {
    const KnownFolders none{[] { return std::optional<std::filesystem::path>(); },
                            [] { return std::optional<std::filesystem::path>(); }};
    const auto path = save_csv(none, "com.tarvela.app", "a", "x");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "unknown path");
}

// An empty optional means refused. It differs from an empty string, which is the correct result
// for empty text.
struct Base64Case {
    const char* name;
    std::string text;
    std::optional<std::string> bytes;
};

class Base64Test : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, DecodesOnlyStrictBase64) {
    EXPECT_EQ(decode_base64(GetParam().text), GetParam().bytes);
}

// Text comes in groups of four characters, with padding allowed at the very end alone. "UEs="
// carries 18 bits, which give the two bytes "PK" and two spare bits; "UEs" holds the same letters
// but is refused for its length. Line breaks and the "-" and "_" of the URL alphabet are refused
// too.
INSTANTIATE_TEST_SUITE_P(Texts, Base64Test,
                         testing::Values(Base64Case{"empty", "", std::string()},
                                         Base64Case{"two_pads", "UEs=", std::string("PK")},
                                         Base64Case{"one_pad", "UEsD", std::string("PK\x03")},
                                         Base64Case{"no_pad", "UEsDBA==", std::string("PK\x03\x04")},
                                         Base64Case{"high_bytes", "/+8=", std::string("\xFF\xEF")},
                                         Base64Case{"missing_padding", "UEs", std::nullopt},
                                         Base64Case{"pad_inside", "UE=s", std::nullopt},
                                         Base64Case{"pad_in_first_group", "UE==UEs=", std::nullopt},
                                         Base64Case{"line_break", "UEsD\nBA==", std::nullopt},
                                         Base64Case{"url_alphabet", "-_8=", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight characters without padding give six bytes. The two above 0x7F show that the content is
// written as bytes and not treated as text.
TEST_F(SaveCsvTest, AWorkbookIsWrittenAsItsBytes) {
    // "PK\x03\x04" and two high bytes: a zip archive's start.
    const auto path = save_xlsx(folders, "com.tarvela.app", "tarvela-2026-07-10", "UEsDBP/v");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(), (documents / "Tarvela/tarvela-2026-07-10.xlsx").string());
    EXPECT_EQ(read(path.value()), std::string("PK\x03\x04\xFF\xEF"));
}

// Two separate checks: the space and "!" already fail the decoding, while the second text decodes
// but its bytes do not begin like a workbook.
TEST_F(SaveCsvTest, AWorkbookThatIsNotOneIsRefusedAndNothingWritten) {
    EXPECT_EQ(save_xlsx(folders, "com.tarvela.app", "a", "not base64!").error(),
              "the workbook is not base64");
    EXPECT_EQ(save_xlsx(folders, "com.tarvela.app", "a", "PGh0bWw+").error(),
              "the workbook is not an .xlsx file");
    EXPECT_FALSE(std::filesystem::exists(documents / "Tarvela/a.xlsx"));
}

} // namespace
} // namespace tarvela
