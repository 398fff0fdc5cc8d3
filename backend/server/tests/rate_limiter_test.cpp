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
    now += 1;
    EXPECT_TRUE(limiter.try_spend("a"));
    EXPECT_FALSE(limiter.try_spend("a"));

    now += 10 * 3600;
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(limiter.try_spend("a")) << "refilled to the limit, never beyond: " << i;
    EXPECT_FALSE(limiter.try_spend("a"));
}

TEST(RateLimiter, SpendingPastZeroIsPaidBackBeforeTheNextAttempt) {
    double now = 0;
    RateLimiter limiter(1, [&] { return now; });
    EXPECT_FALSE(limiter.exhausted("a"));
    limiter.spend("a");
    limiter.spend("a"); // two attempts that were checked at once
    now += 3600;
    EXPECT_TRUE(limiter.exhausted("a"));
    now += 3600;
    EXPECT_FALSE(limiter.exhausted("a"));
}
