/*
 * These tests pin down how VerifiedTokens keeps and drops checked tokens. The current time is
 * passed to keep() and find() as an argument, so expiry is tested with fixed numbers and no
 * waiting.
 */
#include "verified_tokens.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

namespace {
const std::int64_t kNow = 1'800'000'000;

// The subject is pasted into the JSON text without escaping, so pass plain text: "u-1" gives
// {"sub":"u-1"}.
TokenIdentity identity(const std::string& sub, double expires) {
    return {"authenticated", R"({"sub":")" + sub + R"("})", expires};
}
} // namespace

TEST(VerifiedTokens, AKeptTokenIsFoundByItsExactTextUntilItExpires) {
    VerifiedTokens tokens;
    tokens.keep("aaa.bbb.ccc", identity("u-1", kNow + 60), kNow);

    auto found = tokens.find("aaa.bbb.ccc", kNow + 59);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->role, "authenticated");
    EXPECT_EQ(found->claims, R"({"sub":"u-1"})");

    EXPECT_EQ(tokens.find("aaa.bbb.ccc", kNow + 60), nullptr) << "expired at exp, as the check says";
    // Near misses must fail too: one changed letter, a shorter prefix and the empty text.
    EXPECT_EQ(tokens.find("aaa.bbb.ccd", kNow), nullptr);
    EXPECT_EQ(tokens.find("aaa.bbb.cc", kNow), nullptr);
    EXPECT_EQ(tokens.find("", kNow), nullptr);
}

TEST(VerifiedTokens, PastItsCapacityTheExpiredGoFirstThenAll) {
    VerifiedTokens tokens(3);
    tokens.keep("old", identity("u-1", kNow + 10), kNow);
    tokens.keep("valid-1", identity("u-2", kNow + 100), kNow);
    tokens.keep("valid-2", identity("u-3", kNow + 100), kNow);

    // At kNow + 20 only "old" has expired, so dropping it leaves room for the fourth token among
    // the three places.
    tokens.keep("new-1", identity("u-4", kNow + 100), kNow + 20);
    EXPECT_NE(tokens.find("valid-1", kNow + 20), nullptr);
    EXPECT_NE(tokens.find("valid-2", kNow + 20), nullptr);
    EXPECT_NE(tokens.find("new-1", kNow + 20), nullptr);

    // Now the store is full and nothing has expired, so it is emptied and only the newcomer
    // remains.
    tokens.keep("new-2", identity("u-5", kNow + 100), kNow + 20);
    EXPECT_EQ(tokens.find("valid-1", kNow + 20), nullptr);
    EXPECT_EQ(tokens.find("new-1", kNow + 20), nullptr);
    EXPECT_NE(tokens.find("new-2", kNow + 20), nullptr);
}
