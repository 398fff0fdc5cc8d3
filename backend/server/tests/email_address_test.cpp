/*
 * Checks that email_address brings spacing and letter-case variants to one lowercase form, and
 * answers nullopt for text it refuses.
 */
#include "email_address.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

TEST(EmailAddress, OneFormForEveryWayOfTypingIt) {
    for (std::string typed : {"Shop@Example.com", "  shop@example.com\t", "SHOP@EXAMPLE.COM"})
        EXPECT_EQ(email_address(typed), "shop@example.com") << typed;
}

TEST(EmailAddress, RefusesWhatCannotBeAnAddress) {
    using namespace std::string_literals;
    const std::string cases[] = {
        "",
        "   ",
        "shop@example.com\0n"s, // the database would read only up to the NUL
        "shop\0@example.com"s,
        "shop@exam\nple.com",
        "shop@example.com\x7f",
        "shop@example",
        "shop@example.",
        "@example.com",
        "shop@@example.com",
        "a@b@example.com",
        "shop <x>@example.com",
        std::string(250, 'a') + "@example.com",
        std::string(4 << 20, 'a') + "@example.com",
    };
    for (const auto& typed : cases)
        EXPECT_EQ(email_address(typed), std::nullopt) << typed.substr(0, 40);
}

TEST(EmailAddress, KeepsTheLongestAllowedAddress) {
    // 242 letters and the 12 bytes of @example.com make 254; the refused case with 250 letters
    // comes to 262.
    std::string longest = std::string(254 - 12, 'a') + "@example.com";
    EXPECT_EQ(email_address(longest), longest);
}
