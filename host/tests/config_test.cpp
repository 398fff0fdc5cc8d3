/*
 * Checks the configuration built from a start address, a page table and a flag. Good settings must
 * give the fixed product and window values and a deployed domain taken from the address; bad ones
 * must fail with an exact reason. The tests share one small page table, so the start address is
 * what varies, except where the table itself is at fault.
 */
#include <gtest/gtest.h>

#include "config.hpp"

namespace tarvela {
namespace {

// A C++ array needs at least one element, so the byte is there although the table entry says 0.
const unsigned char page[] = {0};
const PageTable pages{{"index.html", page, 0, "text/html"}};

TEST(ConfigTest, HoldsTheFixedValues) {
    const auto config = make_host_config({"tarvela://localhost/", pages, false});
    ASSERT_TRUE(config.ok());
    const auto& c = config.value();
    EXPECT_EQ(c.product_name, "Tarvela");
    EXPECT_EQ(c.version.text(), "1.0.0");
    EXPECT_EQ(c.identifier, "com.tarvela.app");
    EXPECT_EQ(c.product.package_name, "tarvela");
    // ASSERT, because windows[0] below needs an element.
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Tarvela");
    EXPECT_EQ(w.start_address, "tarvela://localhost/");
    EXPECT_EQ(std::make_tuple(w.width, w.height, w.min_width, w.min_height),
              std::make_tuple(420, 820, 380, 600));
    EXPECT_EQ(std::make_tuple(w.background.r, w.background.g, w.background.b, w.background.a),
              std::make_tuple(15, 15, 15, 255));
    // Starting at the own origin leaves no outside domain to admit.
    EXPECT_EQ(c.deployed_domain, "");
}

TEST(ConfigTest, TheDeployedDomainIsTheStartAddresssDomain) {
    // The path /app/ must not end up in the domain.
    const auto config = make_host_config({"https://shop.example.az/app/", pages, false});
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config.value().deployed_domain, "shop.example.az");
    EXPECT_EQ(config.value().grants.size(),
              15u); // five commands, each for the own origin, the domain and below
}

struct BadSetting {
    const char* start_address;
    const char* error;
};

class BadSettingsTest : public testing::TestWithParam<BadSetting> {};

TEST_P(BadSettingsTest, FailWithTheReason) {
    const auto config = make_host_config({GetParam().start_address, pages, false});
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    StartAddresses, BadSettingsTest,
    testing::Values(BadSetting{"http://tarvela.test/",
                               "the start address must be https or the own origin: http://tarvela.test/"},
                    BadSetting{
                        "https://tarvela.test:8443/",
                        "the start address must use the default https port: https://tarvela.test:8443/"},
                    BadSetting{"not a url", "the start address is not a URL: not a url"},
                    BadSetting{"https:///", "the start address must be https or the own origin: https:///"}));

TEST(ConfigTest, APageTableWithoutIndexHtmlIsRefused) {
    // The start address is valid here, so the missing index.html is the one cause of failure.
    const auto config =
        make_host_config({"tarvela://localhost/", {{"other.html", page, 0, "text/html"}}, false});
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error(), "the packaged page table has no index.html");
}

} // namespace
} // namespace tarvela
