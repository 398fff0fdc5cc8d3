#include <gtest/gtest.h>
#include <regex>

#include "instance_name.hpp"
#include "temp_folder.hpp"

namespace tarvela {
namespace {

namespace fs = std::filesystem;

TEST(InstanceNameTest, IsAValidBusNameUnderTheIdentifier) {
    const auto name = instance_name("com.tarvela.app", "/home/aysel/.local/share/com.tarvela.app/webview");
    // D-Bus names: elements of [A-Za-z0-9_-], none starting with a digit, at most 255 characters.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(com\.tarvela\.app\.profile_[0-9a-f]{16})"))) << name;
}

TEST(InstanceNameTest, OneProfileFolderOneName) {
    const TempFolder temp;
    const fs::path profile = temp.path() / "share" / "com.tarvela.app" / "webview";
    fs::create_directories(profile);
    fs::create_directory_symlink(temp.path() / "share", temp.path() / "linked");
    const auto name = instance_name("com.tarvela.app", profile);

    EXPECT_EQ(instance_name("com.tarvela.app", temp.path() / "share" / "." / "com.tarvela.app" / "webview"),
              name);
    EXPECT_EQ(instance_name("com.tarvela.app", temp.path() / "linked" / "com.tarvela.app" / "webview"), name);
    // A profile folder not made yet (the first start of a new user) still has its one name.
    EXPECT_EQ(instance_name("com.tarvela.app", temp.path() / "new" / "webview"),
              instance_name("com.tarvela.app", temp.path() / "new" / ".." / "new" / "webview"));
}

TEST(InstanceNameTest, OtherProfilesOtherNames) {
    const auto a = instance_name("com.tarvela.app", "/home/aysel/.local/share/com.tarvela.app/webview");
    const auto b = instance_name("com.tarvela.app", "/home/rauf/.local/share/com.tarvela.app/webview");
    const auto c = instance_name("com.tarvela.app", "/data/aysel/com.tarvela.app/webview");
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
}

} // namespace
} // namespace tarvela
