/*
 * Checks parse_options with no arguments, with --automation and with an unknown argument; the
 * lists it gets hold no program name.
 */
#include <gtest/gtest.h>
#include <vector>

#include "options.hpp"

namespace tarvela {
namespace {

TEST(OptionsTest, NormalUseHasNoAutomation) {
    const auto options = parse_options({});
    ASSERT_TRUE(options.ok());
    EXPECT_FALSE(options.value().automation);
}

TEST(OptionsTest, AutomationIsSwitchedOnExplicitly) {
    const std::vector<const char*> args{"--automation"};
    const auto options = parse_options(args);
    ASSERT_TRUE(options.ok());
    EXPECT_TRUE(options.value().automation);
}

// The valid option comes first, so the parser must go on past it, and one unknown argument fails
// the whole call.
TEST(OptionsTest, AnythingElseIsRefusedWithItsName) {
    const std::vector<const char*> args{"--automation", "--inspect"};
    const auto options = parse_options(args);
    ASSERT_FALSE(options.ok());
    EXPECT_EQ(options.error(), "unknown argument: --inspect (the only option is --automation)");
}

} // namespace
} // namespace tarvela
