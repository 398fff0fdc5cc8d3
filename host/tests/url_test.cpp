/*
 * Checks parse_url and origin_of together: each row gives a text with the origin and path expected
 * from it, or a null origin when the text must not parse.
 */
#include <gtest/gtest.h>

#include "url.hpp"

namespace tarvela {
namespace {

struct UrlCase {
    const char* text;
    const char* origin; // nullptr: not a URL
    const char* path;
};

class UrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, ParsesOriginAndPath) {
    const auto& c = GetParam();
    const auto url = parse_url(c.text);
    if (c.origin == nullptr) {
        EXPECT_FALSE(url.has_value());
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(origin_of(*url), c.origin);
    EXPECT_EQ(url->path, c.path);
}

// Scheme and host become lower case, while the path keeps its case and loses query and fragment. A
// written port stays, even 443, but an empty one is dropped. A missing path stays empty and does
// not become a slash. about:blank has no host, so its origin ends after the slashes. Among the
// refused rows, 99999 is above the highest port, 65535, and 1http starts with a digit, which a
// scheme may not.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTest,
    testing::Values(UrlCase{"tarvela://localhost/", "tarvela://localhost", "/"},
                    UrlCase{"HTTPS://Tarvela.Test/Borc?x=1#y", "https://tarvela.test", "/Borc"},
                    UrlCase{"https://tarvela.test:8443/a", "https://tarvela.test:8443", "/a"},
                    UrlCase{"https://tarvela.test:/a", "https://tarvela.test", "/a"},
                    // user information never becomes the host
                    UrlCase{"https://tarvela.test@evil.test/", "https://evil.test", "/"},
                    UrlCase{"https://a:b@tarvela.test", "https://tarvela.test", ""},
                    UrlCase{"https://[::1]:443/x", "https://[::1]:443", "/x"},
                    UrlCase{"about:blank", "about://", "blank"},
                    UrlCase{"https://tarvela.test:99999/", nullptr, nullptr},
                    UrlCase{"https://tarvela.test:12a/", nullptr, nullptr},
                    UrlCase{"https://[::1/", nullptr, nullptr}, UrlCase{"no scheme", nullptr, nullptr},
                    UrlCase{"", nullptr, nullptr}, UrlCase{"1http://x/", nullptr, nullptr}));

} // namespace
} // namespace tarvela
