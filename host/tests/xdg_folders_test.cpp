/*
 * Checks how the documents folder is read from the text of a user-dirs file, with $HOME replaced
 * by the home folder passed in. Text and home are plain arguments, so the cases need no real file
 * or environment.
 */
#include <gtest/gtest.h>

#include "xdg_folders.hpp"

namespace tarvela {
namespace {

struct UserDirsCase {
    const char* text;
    const char* documents; // nullptr: not given
};

class UserDirsTest : public testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirsTest, ReadsTheDocumentsEntry) {
    const auto found = documents_from_user_dirs(GetParam().text, "/home/aysel");
    if (GetParam().documents == nullptr) {
        EXPECT_FALSE(found.has_value());
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, GetParam().documents);
    }
}

// Blanks before the entry and a missing last newline are accepted. $HOME alone gives /home/aysel.
// A relative path, a missing closing quote or a commented-out entry gives no folder at all.
INSTANTIATE_TEST_SUITE_P(
    Files, UserDirsTest,
    testing::Values(UserDirsCase{"XDG_DOCUMENTS_DIR=\"$HOME/Sənədlər\"\n", "/home/aysel/Sənədlər"},
                    UserDirsCase{
                        "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/data/docs\"",
                        "/data/docs"},
                    UserDirsCase{"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/aysel"},
                    UserDirsCase{"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", nullptr},
                    UserDirsCase{"XDG_DOCUMENTS_DIR=\"$HOME/unterminated\n", nullptr},
                    UserDirsCase{"#XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", nullptr},
                    UserDirsCase{"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", nullptr},
                    UserDirsCase{"", nullptr}));

} // namespace
} // namespace tarvela
