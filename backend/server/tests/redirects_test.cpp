/*
 * Runs redirect_allowed over one table of return addresses with a shared allow list, then tries
 * the wildcard port by itself. An address has to agree with a single entry in scheme, host and
 * port together; nearness to an entry counts for nothing.
 */
#include "redirects.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

TEST(Redirects, OnlyListedReturnAddressesGetTokens) {
    std::vector<std::string> allowed = {"tarvela://localhost/**", "http://127.0.0.1:*/**",
                                        "https://app.tarvela.az/**"};
    struct Case {
        std::string address;
        bool allowed;
    };
    std::vector<Case> cases = {
        {"tarvela://localhost/", true},
        {"tarvela://localhost/index.html?x=1#old", true},
        {"tarvela://localhost", true},
        {"http://127.0.0.1:5173/", true},
        {"https://app.tarvela.az/app/", true},
        {"HTTPS://APP.TARVELA.AZ/", true},
        {"http://app.tarvela.az/", false},       // scheme
        {"https://app.tarvela.az:8443/", false}, // port
        {"https://evil.example/", false},        // host
        {"https://app.tarvela.az.evil.example/", false},
        {"https://evilapp.tarvela.az/", false},
        {"https://app.tarvela.az@evil.example/", false}, // user information
        {"http://127.0.0.1.evil.example:80/", false},
        {"https://app.tarvela.az/../x", false},
        {"javascript:alert(1)", false},
        {"//evil.example/", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redirect_allowed(c.address, allowed), c.allowed) << c.address;
}

TEST(Redirects, APortIsDigits) {
    std::vector<std::string> allowed = {"http://127.0.0.1:*/**"};
    EXPECT_TRUE(redirect_allowed("http://127.0.0.1:5173/app", allowed));
    // If * matched any text, "1.evil.example" would pass as the port and the entry would admit a
    // host it never listed.
    EXPECT_FALSE(redirect_allowed("http://127.0.0.1:1.evil.example/app", allowed));
    EXPECT_FALSE(redirect_allowed("http://127.0.0.1:80x/app", allowed));
}
