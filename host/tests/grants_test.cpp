#include <gtest/gtest.h>

#include "config.hpp"

namespace tarvela {
namespace {

// Builds a configuration holding one page. Its single zero byte need not be valid compressed data,
// because these tests ask only about grants. The array is static so that it outlives the call,
// whether or not the configuration copies it.
HostConfig config_for(std::string_view start_address) {
    static const unsigned char page[] = {0};
    auto config = make_host_config({start_address, {{"index.html", page, 0, "text/html"}}, false});
    // ASSERT_TRUE cannot be used here, since it returns without a value and this function must
    // return one.
    EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error());
    return config.value();
}

struct GrantCase {
    const char* page;
    const char* window;
    bool admitted;
};

class DeployedGrantTest : public testing::TestWithParam<GrantCase> {};

// The deployed front end lives at https://tarvela.test/. Every command has the same grants.
TEST_P(DeployedGrantTest, AdmitsOnlyTheOwnOriginAndTheDeployedDomain) {
    const auto& c = GetParam();
    const auto config = config_for("https://tarvela.test/");
    // Each command is checked against the same expected answer, and its name is printed so that a
    // failure shows which one differs.
    for (const char* command : {"save_debt_list", "save_csv", "save_xlsx", "open_external"})
        EXPECT_EQ(is_admitted(config.grants, command, c.window, c.page), c.admitted) << command;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DeployedGrantTest,
    testing::Values(
        GrantCase{"tarvela://localhost/", "main", true},
        GrantCase{"tarvela://localhost/any/path.html?q#f", "main", true},
        GrantCase{"https://tarvela.test/", "main", true}, GrantCase{"https://tarvela.test", "main", true},
        GrantCase{"https://tarvela.test/deep/path?x=1", "main", true},
        GrantCase{"https://TARVELA.test/", "main", true},
        GrantCase{"https://tarvela.test:443/", "main", true},
        GrantCase{"https://shop.tarvela.test/", "main", true},
        GrantCase{"https://a.b.tarvela.test/x", "main", true},
        // refused
        GrantCase{"https://tarvela.test/", "other", false}, GrantCase{"http://tarvela.test/", "main", false},
        GrantCase{"http://shop.tarvela.test/", "main", false}, GrantCase{"https://evil.test/", "main", false},
        GrantCase{"https://eviltarvela.test/", "main", false},
        GrantCase{"https://tarvela.test.evil.test/", "main", false},
        GrantCase{"https://tarvela.test@evil.test/", "main", false},
        GrantCase{"https://tarvela.test:8443/", "main", false},
        GrantCase{"https://.tarvela.test/", "main", false}, GrantCase{"wss://tarvela.test/", "main", false},
        GrantCase{"tarvela://evil/", "main", false}, GrantCase{"tarvela://localhost:8080/", "main", false},
        GrantCase{"file:///index.html", "main", false}, GrantCase{"about:blank", "main", false},
        GrantCase{"", "main", false}));

TEST(OwnOriginGrantTest, AStartAddressAtTheOwnOriginGrantsNoRemotePage) {
    const auto config = config_for("tarvela://localhost/");
    EXPECT_TRUE(is_admitted(config.grants, "save_debt_list", "main", "tarvela://localhost/"));
    EXPECT_FALSE(is_admitted(config.grants, "save_debt_list", "main", "https://localhost/"));
    EXPECT_FALSE(is_admitted(config.grants, "save_debt_list", "main", "https://tarvela.test/"));
    EXPECT_TRUE(is_admitted(config.grants, "open_external", "main", "tarvela://localhost/"));
    EXPECT_FALSE(is_admitted(config.grants, "open_external", "main", "https://wa.me/"));
    EXPECT_FALSE(is_admitted(config.grants, "save_csv", "main", "https://localhost/"));
}

// The window and page are a pair admitted for save_debt_list in the test above, so the refusal
// must come from the command.
TEST(GrantTest, OnlyTheGrantedCommandIsAdmitted) {
    const auto config = config_for("tarvela://localhost/");
    EXPECT_FALSE(is_admitted(config.grants, "delete_everything", "main", "tarvela://localhost/"));
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, Matches) {
    const auto& c = GetParam();
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Globs, GlobTest,
                         testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "mains", false},
                                         GlobCase{"ma?n", "main", true}, GlobCase{"*", "main", true},
                                         GlobCase{"/**", "/", true}, GlobCase{"/**", "/a/b/c", true},
                                         GlobCase{"/*", "/a", true}, GlobCase{"/*", "/a/b", false},
                                         GlobCase{"/a/**/z", "/a/b/c/z", true}, GlobCase{"/**", "", false}));

} // namespace
} // namespace tarvela
