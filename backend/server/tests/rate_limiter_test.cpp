/*
 * Checks RateLimiter with a clock held in a local variable that the limiter reads through a
 * callback, so hours pass by adding seconds. A key starts with its full allowance, loses one per
 * attempt and regains it evenly over the hour.
 */
#include "rate_limiter.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

TEST(RateLimiter, PassesABurstUpToTheLimitThenOneAttemptPerShareOfTheHour) {
    double now = 1000;
    RateLimiter limiter(6, [&] { return now; }); // one attempt back every 600 s
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(limiter.try_spend("a")) << i;
    EXPECT_FALSE(limiter.try_spend("a"));
    EXPECT_TRUE(limiter.exhausted("a"));
    EXPECT_FALSE(limiter.exhausted("b")) << "keys are counted apart";

    now += 599;
    EXPECT_FALSE(limiter.try_spend("a"));
    // Exactly 600 s since the burst, so one attempt is back. The refused try a second earlier cost
    // nothing.
    now += 1;
    EXPECT_TRUE(limiter.try_spend("a"));
    EXPECT_FALSE(limiter.try_spend("a"));

    // Ten hours would earn 60 attempts, but the allowance stops at 6.
    now += 10 * 3600;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(limiter.try_spend("a")) << "refilled to the limit, never beyond: " << i;
    EXPECT_FALSE(limiter.try_spend("a"));
}

TEST(RateLimiter, SpendingPastZeroIsPaidBackBeforeTheNextAttempt) {
    double now = 0;
    RateLimiter limiter(1, [&] { return now; });
    EXPECT_FALSE(limiter.exhausted("a"));
    // spend takes without checking, so a limit of 1 goes to 0 and then to -1. One hour brings it
    // back to 0, still exhausted, and the second to 1.
    limiter.spend("a");
    limiter.spend("a"); // two attempts that were checked at once
    now += 3600;
    EXPECT_TRUE(limiter.exhausted("a"));
    now += 3600;
    EXPECT_FALSE(limiter.exhausted("a"));
}

TEST(RateLimiter, KeepsAFixedNumberOfKeysWhateverTheirLength) {
    double now = 0;
    // The last argument caps the number of stored keys at 64; the 300 keys below differ only after
    // their first 64 KiB.
    RateLimiter limiter(
        3, [&] { return now; }, 64);
    const std::string huge(std::size_t{64} * 1024, 'x');
    for (int i = 0; i < 300; ++i) {
        limiter.spend(huge + std::to_string(i));
        ASSERT_LE(limiter.keys(), 64u) << i;
    }
    EXPECT_FALSE(limiter.exhausted("never spent"));
    EXPECT_EQ(limiter.keys(), 64u) << "asking stores no key";
}

TEST(RateLimiter, AFullTableForgetsTheKeyThatSpentLeastAndKeepsTheExhausted) {
    // The clock stands still, so nothing refills during the flood. The victim has 0 of 3 left
    // while each new key has 2.
    double now = 0;
    RateLimiter limiter(
        3, [&] { return now; }, 8);
    for (int i = 0; i < 3; ++i)
        limiter.spend("victim");
    ASSERT_TRUE(limiter.exhausted("victim"));
    // A flood of new keys, each spending one attempt, pushes out only each other.
    for (int i = 0; i < 500; ++i)
        limiter.spend("flood-" + std::to_string(i));
    // A forgotten key would count as new and not be exhausted, so this holds only while the entry
    // is still stored.
    EXPECT_TRUE(limiter.exhausted("victim"));
}
