/*
 * Feeds addresses to checked_external_address and checks both sides of its result: an accepted
 * address must come back unchanged, and a refused one must give a fixed error text. A table lists
 * accepted spellings and near misses, and the parameterised test runs once per row. The overlong
 * address is built at run time, so it has a test of its own outside the table.
 */
#include <gtest/gtest.h>

#include "external_link.hpp"

namespace tarvela {
namespace {

struct AddressCase {
    const char* name;
    const char* address;
    bool opened;
};

class ExternalAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ExternalAddressTest, OpensOnlyWhatsAppChatAddresses) {
    const auto& c = GetParam();
    const auto result = checked_external_address(c.address);
    // An expectation, not an assertion: after a mismatch the test goes on and also reports the
    // unexpected value or error.
    EXPECT_EQ(result.ok(), c.opened) << c.address;
    // Branches on the result itself and not on c.opened, so value() is read only from a success
    // and error() only from a failure, even when the expectation above did not hold. The value
    // must equal the input byte for byte, so escapes such as %20 stay encoded.
    if (result)
        EXPECT_EQ(result.value(), c.address);
    else
        EXPECT_EQ(result.error(), "open_external opens only https://wa.me/ addresses");
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ExternalAddressTest,
    testing::Values(
        AddressCase{"number", "https://wa.me/994501234567", true},
        AddressCase{"number_and_text", "https://wa.me/994501234567?text=Salam%2C%20%C6%8Fli!%20(1)", true},
        AddressCase{"empty_text", "https://wa.me/994501234567?text=", true},
        // other schemes
        AddressCase{"http", "http://wa.me/994501234567", false},
        AddressCase{"upper_case_scheme", "HTTPS://wa.me/994501234567", false},
        AddressCase{"file", "file:///etc/passwd", false},
        AddressCase{"javascript", "javascript:alert(1)//https://wa.me/1", false},
        AddressCase{"whatsapp_scheme", "whatsapp://send?phone=994501234567", false},
        AddressCase{"no_slashes", "https:wa.me/994501234567", false},
        // other hosts and look-alikes
        AddressCase{"other_host", "https://evil.test/994501234567", false},
        AddressCase{"subdomain", "https://api.wa.me/994501234567", false},
        AddressCase{"suffix", "https://wa.me.evil.test/994501234567", false},
        AddressCase{"prefix", "https://evilwa.me/994501234567", false},
        AddressCase{"trailing_dot", "https://wa.me./994501234567", false},
        AddressCase{"upper_case_host", "https://WA.ME/994501234567", false},
        AddressCase{"cyrillic_a", "https://w\xD0\xB0.me/994501234567", false},
        AddressCase{"whatsapp_com", "https://api.whatsapp.com/send?phone=994501234567", false},
        // user information and ports
        AddressCase{"userinfo", "https://wa.me@evil.test/994501234567", false},
        AddressCase{"userinfo_before", "https://evil.test@wa.me/994501234567", false},
        AddressCase{"userinfo_colon", "https://wa.me:x@evil.test/994501234567", false},
        AddressCase{"port", "https://wa.me:8443/994501234567", false},
        AddressCase{"backslash", "https://wa.me\\@evil.test/1", false},
        // the part after the host
        AddressCase{"no_number", "https://wa.me/", false}, AddressCase{"letters", "https://wa.me/abc", false},
        AddressCase{"too_long_number", "https://wa.me/1234567890123456", false},
        AddressCase{"path_after_number", "https://wa.me/994501234567/../evil", false},
        AddressCase{"other_query", "https://wa.me/994501234567?phone=1", false},
        AddressCase{"second_query", "https://wa.me/994501234567?text=a&b=c", false},
        AddressCase{"fragment", "https://wa.me/994501234567#x", false},
        AddressCase{"raw_space", "https://wa.me/994501234567?text=a b", false},
        AddressCase{"raw_newline", "https://wa.me/994501234567?text=a\nb", false},
        AddressCase{"broken_escape", "https://wa.me/994501234567?text=%E", false},
        AddressCase{"non_hex_escape", "https://wa.me/994501234567?text=%zz", false},
        AddressCase{"leading_blank", " https://wa.me/994501234567", false}, AddressCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Shares the fixture's name without a clash, because the table's runs are registered under
// Addresses/ExternalAddressTest. The address has 9021 characters, 9000 of them plain letters that
// need no escape. The test pins no exact limit.
TEST(ExternalAddressTest, AnOverlongAddressIsRefused) {
    EXPECT_FALSE(checked_external_address("https://wa.me/1?text=" + std::string(9000, 'a')).ok());
}

} // namespace
} // namespace tarvela
