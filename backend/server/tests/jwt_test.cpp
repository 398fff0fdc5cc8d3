/*
 * Checks the base64url coding and the tokens built on it. Tokens are signed with jwt_sign, some
 * are then cut apart and reassembled, and jwt_verify must answer either the claims or a JwtFailure
 * with an exact error and message. The current time is passed in as kNow, so expiry does not
 * depend on the machine's clock.
 */
#include "base64url.hpp"
#include "jwt.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

namespace {
const std::string kSecret = "a-secret-that-is-long-enough-for-hs256";
const std::int64_t kNow = 1'800'000'000;

nlohmann::json claims(std::int64_t exp) {
    return {{"sub", "u-1"}, {"role", "authenticated"}, {"iat", kNow - 10}, {"exp", exp}};
}
} // namespace

TEST(Base64Url, RoundTripsEveryLength) {
    std::string bytes;
    // The byte is added after the check, so i is also the length tested, 0 to 39. That covers each
    // remainder of division by 3, and so each form of the last group.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << i;
        bytes += static_cast<char>(i * 37);
    }
    // Plus and slash belong to the ordinary base64 alphabet; the URL form uses minus and
    // underscore.
    EXPECT_FALSE(base64url_decode("a+b/").has_value());
    // Five characters leave one over after a group of four, and its 6 bits cannot hold a byte.
    EXPECT_FALSE(base64url_decode("abcde").has_value());
}

TEST(Jwt, SignedTokensVerifyAndKeepTheirClaims) {
    auto token = jwt_sign(claims(kNow + 3600), kSecret);
    auto verified = jwt_verify(token, kSecret, kNow);
    ASSERT_TRUE(std::holds_alternative<nlohmann::json>(verified));
    EXPECT_EQ(std::get<nlohmann::json>(verified)["sub"], "u-1");
}

TEST(Jwt, RefusesWhatItMust) {
    auto good = jwt_sign(claims(kNow + 3600), kSecret);
    auto dot = good.rfind('.');
    // Properly signed with another role. The last check expects it to verify: jwt_verify vouches
    // for the signature and the times, and judging the role is left to its caller.
    std::string other_role =
        jwt_sign({{"sub", "u-1"}, {"role", "service_role"}, {"exp", kNow + 3600}}, kSecret);
    // Keeps the header and signature of a good token and swaps the payload between them, so the
    // signature no longer matches what it covers.
    std::string forged_payload = good.substr(0, good.find('.') + 1) +
                                 base64url_encode(R"({"sub":"u-1","role":"service_role","exp":1900000000})") +
                                 good.substr(dot);
    // The closing dot leaves an empty signature, so the token still has three parts and must be
    // refused for its algorithm.
    std::string none_alg = base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." +
                           base64url_encode(R"({"sub":"u-1","role":"authenticated"})") + ".";
    struct Case {
        std::string what;
        std::string token;
        JwtError error;
        std::string message;
    };
    // An exp equal to the current time already counts as expired. A missing, textual or null exp
    // is refused, so a token cannot go without an end. The 1e300 case does not fit a 64-bit
    // integer and must still compare as a time far ahead: not expired, but not yet valid by its
    // nbf.
    std::vector<Case> cases = {
        {"expired", jwt_sign(claims(kNow), kSecret), JwtError::Expired, "JWT expired"},
        {"other secret", jwt_sign(claims(kNow + 3600), "another secret"), JwtError::BadSignature,
         "JWT cryptographic operation failed"},
        {"payload swapped", forged_payload, JwtError::BadSignature, "JWT cryptographic operation failed"},
        {"algorithm none", none_alg, JwtError::Malformed, "JWT cryptographic operation failed"},
        {"two parts", "abc.def", JwtError::Malformed, "Expected 3 parts in JWT; got 2"},
        {"publishable key", "sb_publishable_abc", JwtError::Malformed, "Expected 3 parts in JWT; got 1"},
        {"not yet valid", jwt_sign({{"sub", "u"}, {"nbf", kNow + 100}, {"exp", kNow + 3600}}, kSecret),
         JwtError::NotYetValid, "JWT not yet valid"},
        {"no expiry", jwt_sign({{"sub", "u"}, {"role", "authenticated"}}, kSecret), JwtError::Malformed,
         "JWT has no numeric exp claim"},
        {"expiry as text", jwt_sign({{"sub", "u"}, {"exp", std::to_string(kNow + 3600)}}, kSecret),
         JwtError::Malformed, "JWT has no numeric exp claim"},
        {"expiry null", jwt_sign({{"sub", "u"}, {"exp", nullptr}}, kSecret), JwtError::Malformed,
         "JWT has no numeric exp claim"},
        {"expiry far beyond any integer", jwt_sign({{"sub", "u"}, {"exp", 1e300}, {"nbf", 1e300}}, kSecret),
         JwtError::NotYetValid, "JWT not yet valid"},
    };
    for (const auto& c : cases) {
        auto verified = jwt_verify(c.token, kSecret, kNow);
        // Stops here if the token verified, as std::get below would throw on the other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<JwtFailure>(verified)) << c.what;
        EXPECT_EQ(std::get<JwtFailure>(verified).error, c.error) << c.what;
        EXPECT_EQ(std::get<JwtFailure>(verified).message, c.message) << c.what;
    }
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(jwt_verify(other_role, kSecret, kNow)));
}

TEST(Jwt, AudienceIsNamedAloneOrInAList) {
    EXPECT_TRUE(jwt_audience_is({{"aud", "authenticated"}}, "authenticated"));
    EXPECT_TRUE(jwt_audience_is({{"aud", {"other", "authenticated"}}}, "authenticated"));
    EXPECT_FALSE(jwt_audience_is({{"aud", "other"}}, "authenticated"));
    // A claim of another type or no claim at all answers false and does not throw.
    EXPECT_FALSE(jwt_audience_is({{"aud", 1}}, "authenticated"));
    EXPECT_FALSE(jwt_audience_is({{"sub", "u"}}, "authenticated"));
}
