#include "share_gate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace tarvela;

TEST(ShareGate, OneKeyHoldsOnlyItsShareWhileOthersPass) {
    ShareGate gate(2, std::chrono::milliseconds(0));
    auto first = gate.enter("greedy");
    auto second = gate.enter("greedy");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(gate.enter("greedy")) << "its share is taken";
    EXPECT_TRUE(gate.enter("other")) << "another key passes";
    first.reset();
    EXPECT_TRUE(gate.enter("greedy")) << "a place given back is free again";
}

TEST(ShareGate, AWaiterGetsThePlaceOnceItIsGivenBack) {
    ShareGate gate(1, std::chrono::hours(1));
    auto held = gate.enter("user");
    auto waiter = std::async(std::launch::async, [&] { return gate.enter("user").has_value(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    held.reset();
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(gate.held("user"), 0u);
}

TEST(ShareGate, OnlyAsManyWaitAsHoldAndTheRestAreRefusedAtOnce) {
    ShareGate gate(1, std::chrono::hours(1));
    auto held = gate.enter("user");
    auto waiter = std::async(std::launch::async, [&] { return gate.enter("user").has_value(); });
    while (gate.waiting("user") < 1)
        std::this_thread::yield();
    EXPECT_FALSE(gate.enter("user")) << "refused without waiting an hour";
    EXPECT_TRUE(gate.enter("other"));
    held.reset();
    EXPECT_TRUE(waiter.get());
}
