/*
 * Tests where the debt list is saved, what ends up on disk and what is answered. The folder choice
 * is tried alone with made-up lookups; the fixture then saves into a temporary folder, covering
 * replacement, links, blocked paths and the size limit. A last table checks utf8_lossy, the
 * conversion behind answers for paths that are not UTF-8. Expected system errors carry Linux texts
 * and numbers.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "debt_list_file.hpp"
#include "temp_folder.hpp"

namespace tarvela {
namespace {

namespace fs = std::filesystem;

using Maybe = std::optional<fs::path>;

// The lambda keeps its own copy of the path, so the lookup stays valid after this call returns.
FolderLookup found(fs::path path) {
    return [path] { return Maybe(path); };
}
FolderLookup missing() {
    return [] { return Maybe(); };
}

// Binary mode returns the exact bytes. A missing file also reads as an empty string, which is why
// the test for empty content asks for the file's size instead.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct FolderCase {
    const char* name;
    bool documents;
    bool roaming;
    const char* folder; // below the test's root; nullptr: "unknown path"
};

class FolderChoiceTest : public testing::TestWithParam<FolderCase> {};

// The root is just a path that the test never creates; the chosen folder is compared as a path,
// without looking at the disk.
TEST_P(FolderChoiceTest, PrefersDocumentsThenRoaming) {
    const auto& c = GetParam();
    const fs::path root = "/root-of-test";
    const KnownFolders folders{c.documents ? found(root / "Documents") : missing(),
                               c.roaming ? found(root / "roaming") : missing()};
    const auto folder = debt_list_folder(folders, "com.tarvela.app");
    if (c.folder == nullptr) {
        ASSERT_FALSE(folder.ok());
        EXPECT_EQ(folder.error(), "unknown path");
    } else {
        ASSERT_TRUE(folder.ok());
        EXPECT_EQ(folder.value(), root / c.folder);
    }
}

// Below Documents the Tarvela folder stands directly; below the roaming folder the identifier
// comes in between. With both present, Documents wins.
INSTANTIATE_TEST_SUITE_P(Lookups, FolderChoiceTest,
                         testing::Values(FolderCase{"both", true, true, "Documents/Tarvela"},
                                         FolderCase{"documents_only", true, false, "Documents/Tarvela"},
                                         FolderCase{"roaming_only", false, true,
                                                    "roaming/com.tarvela.app/Tarvela"},
                                         FolderCase{"neither", false, false, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

class SaveDebtListTest : public testing::Test {
  protected:
    TempFolder temp;
    fs::path documents() const { return temp.path() / "Documents"; }
    fs::path file() const { return documents() / "Tarvela" / "borc-siyahisi.txt"; }
    // Roaming is offered as well, so a failure below Documents would show if the save wrongly
    // moved on to the second folder.
    KnownFolders folders() const { return {found(documents()), found(temp.path() / "roaming")}; }
};

TEST_F(SaveDebtListTest, TheFirstCallCreatesTheFolderAndAnswersWithThePath) {
    // Makes sure the folder is really absent, or the test would not show that the save creates it.
    ASSERT_FALSE(fs::exists(documents()));
    const auto path = save_debt_list(folders(), "com.tarvela.app", "TARVELA — BORC SİYAHISI");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(), file().string());
    EXPECT_EQ(read_bytes(file()), "TARVELA — BORC SİYAHISI");
}

TEST_F(SaveDebtListTest, EmptyContentGivesAnEmptyFile) {
    // The earlier text makes the empty save prove that it overwrites; an empty save that did
    // nothing would leave 8 bytes.
    ASSERT_TRUE(save_debt_list(folders(), "com.tarvela.app", "old text").ok());
    const auto path = save_debt_list(folders(), "com.tarvela.app", "");
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(fs::file_size(file()), 0u);
}

TEST_F(SaveDebtListTest, AShorterTextLeavesNoTraceOfTheLongerOne) {
    // The first text is 5004 bytes and the second 6, so leftovers of the longer one would show in
    // the comparison.
    ASSERT_TRUE(save_debt_list(folders(), "com.tarvela.app", std::string(5000, 'x') + "\nend").ok());
    ASSERT_TRUE(save_debt_list(folders(), "com.tarvela.app", "short\n").ok());
    EXPECT_EQ(read_bytes(file()), "short\n");
}

TEST_F(SaveDebtListTest, TextArrivesAsItsUtf8BytesWithLineFeedsUnchanged) {
    const std::string text = "Əli Məmmədov  |  Tel: —\n   Borc: 1.234,50 ₼   Limit: 2.000,00 ₼\n"
                             "   2026-07-08  -50,00 ₼  Ödəniş (Nağd)\nŞəki ğ ı İ ç ü ö";
    ASSERT_TRUE(save_debt_list(folders(), "com.tarvela.app", text).ok());
    const std::string bytes = read_bytes(file());
    // Equality compares with a literal of this source file. The byte searches below pin the
    // encoding itself, whatever the compiler made of that literal.
    EXPECT_EQ(bytes, text);
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF"), std::string::npos); // no byte-order mark
    EXPECT_NE(bytes.find("\xE2\x82\xBC"), std::string::npos); // ₼ U+20BC
    EXPECT_NE(bytes.find("\xE2\x80\x94"), std::string::npos); // — U+2014
    EXPECT_NE(bytes.find("\xC6\x8F"), std::string::npos);     // Ə U+018F
}

// Neither the roaming folder nor the two below it exist beforehand; the save has to create the
// whole chain.
TEST_F(SaveDebtListTest, WithoutDocumentsTheFileGoesBelowTheRoamingFolder) {
    const KnownFolders roaming_only{missing(), found(temp.path() / "roaming")};
    const auto path = save_debt_list(roaming_only, "com.tarvela.app", "x");
    ASSERT_TRUE(path.ok()) << path.error();
    const auto expected = temp.path() / "roaming" / "com.tarvela.app" / "Tarvela" / "borc-siyahisi.txt";
    EXPECT_EQ(path.value(), expected.string());
    EXPECT_EQ(read_bytes(expected), "x");
}

TEST_F(SaveDebtListTest, WithNeitherFolderNothingIsCreated) {
    const auto path = save_debt_list({missing(), missing()}, "com.tarvela.app", "x");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "unknown path");
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(SaveDebtListTest, APlainFileNamedTarvelaGivesTheSystemsErrorAndWritesNothing) {
    fs::create_directories(documents());
    std::ofstream(documents() / "Tarvela") << "not a folder";
    const auto path = save_debt_list(folders(), "com.tarvela.app", "new text");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "File exists (os error 17)");
    EXPECT_EQ(read_bytes(documents() / "Tarvela"), "not a folder");
    // Roaming is a choice for when Documents is unknown, not a second try after an error.
    EXPECT_FALSE(fs::exists(temp.path() / "roaming"));
}

TEST_F(SaveDebtListTest, AFolderInTheFilesPlaceGivesTheSystemsError) {
    // Makes a folder named borc-siyahisi.txt, with its parents, so the final step of the save
    // meets a folder where the file belongs.
    fs::create_directories(file());
    const auto path = save_debt_list(folders(), "com.tarvela.app", "x");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "Is a directory (os error 21)");
}

// The byte 0xFF cannot occur in UTF-8, while 0xC9 0x99 is a valid letter and stays. The answer is
// made for display: with U+FFFD in it, it no longer names the folder on disk, so the file is read
// back through odd.
TEST_F(SaveDebtListTest, APathThatIsNotUtf8IsAnsweredWithReplacementCharacters) {
    const fs::path odd = temp.path() / "Dok\xFFumentl\xC9\x99r";
    const auto path = save_debt_list({found(odd), missing()}, "com.tarvela.app", "x");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(),
              (temp.path() / "Dok\xEF\xBF\xBDumentl\xC9\x99r/Tarvela/borc-siyahisi.txt").string());
    EXPECT_EQ(read_bytes(odd / "Tarvela" / "borc-siyahisi.txt"), "x");
}

// A link to a folder must not redirect the save, so the error is expected although the target
// exists and could be written.
TEST_F(SaveDebtListTest, ALinkAtTheTarvelaFolderIsRefusedAndNothingIsWrittenWhereItPoints) {
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(documents());
    fs::create_directory_symlink(elsewhere, documents() / "Tarvela");
    const auto path = save_debt_list(folders(), "com.tarvela.app", "x");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SaveDebtListTest, ALinkAtTheFileIsRefusedAndItsTargetKeepsItsText) {
    const fs::path target = temp.path() / "target.txt";
    std::ofstream(target) << "keep me";
    fs::create_directories(file().parent_path());
    fs::create_symlink(target, file());
    const auto path = save_debt_list(folders(), "com.tarvela.app", "x");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_bytes(target), "keep me");
    // The link has to survive too: replacing it with a fresh file would also spare the target but
    // is not what is expected.
    EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(SaveDebtListTest, TheFileIsReplacedWholeThroughATemporaryFileThatDoesNotStay) {
    ASSERT_TRUE(save_debt_list(folders(), "com.tarvela.app", "old text").ok());
    // Another name for the old file: a file cut and rewritten in place would change under it too.
    fs::create_hard_link(file(), temp.path() / "old-copy");
    ASSERT_TRUE(save_debt_list(folders(), "com.tarvela.app", "new text").ok());
    EXPECT_EQ(read_bytes(file()), "new text");
    EXPECT_EQ(read_bytes(temp.path() / "old-copy"), "old text");
    // The hard link lies outside this folder, so the count of one covers just the saved file and
    // would reveal a leftover temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

// The limit is 32 MiB, 33554432 bytes. One byte more is refused before the old file is touched,
// and the last line shows that exactly the limit is still accepted.
TEST_F(SaveDebtListTest, ContentOverTheSizeLimitIsRefusedAndTheOldFileStays) {
    ASSERT_TRUE(save_debt_list(folders(), "com.tarvela.app", "old text").ok());
    const auto path = save_debt_list(folders(), "com.tarvela.app", std::string(32 * 1024 * 1024 + 1, 'x'));
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "File too large (os error 27)");
    EXPECT_EQ(read_bytes(file()), "old text");
    EXPECT_TRUE(save_debt_list(folders(), "com.tarvela.app", std::string(32 * 1024 * 1024, 'x')).ok());
}

struct LossyCase {
    std::string bytes;
    std::string text;
};

class Utf8LossyTest : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8LossyTest, ReplacesWhatIsNotUtf8) {
    EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
}

// U+FFFD, the replacement character, as UTF-8. It is defined before the table because objects at
// namespace scope are initialised in order.
const std::string fffd = "\xEF\xBF\xBD";

// In these cases each byte of a bad sequence is replaced on its own, not the sequence as a whole:
// the cut-off "\xE2\x82" gives two marks and the surrogate three. "\xF4\x90\x80\x80" would be
// U+110000, just above the highest code point, and gives four. The last case is a valid four-byte
// character and passes unchanged.
INSTANTIATE_TEST_SUITE_P(Bytes, Utf8LossyTest,
                         testing::Values(LossyCase{"plain", "plain"},
                                         LossyCase{"₼ — ə İ", "₼ — ə İ"},
                                         LossyCase{"a\xFF"
                                                   "b",
                                                   "a" + fffd + "b"},
                                         LossyCase{"\xC0\xAF", fffd + fffd},            // overlong
                                         LossyCase{"\xED\xA0\x80", fffd + fffd + fffd}, // surrogate
                                         LossyCase{"\xE2\x82", fffd + fffd},            // cut short
                                         LossyCase{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
                                         LossyCase{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}));

} // namespace
} // namespace tarvela
