/*
 * Checks a gate that gives each key a fixed number of places and makes further callers wait up to
 * a set time. enter returns either a Ticket, which holds the place until it is destroyed, or a
 * reason for refusal. The waiting time is zero where a refusal should come quickly and an hour
 * where only a returned place may end the wait.
 */
#include "share_gate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <variant>

using namespace tarvela;

TEST(ShareGate, OneKeyHoldsOnlyItsShareWhileOthersPass) {
    ShareGate gate(2, std::chrono::milliseconds(0));
    // An optional lets the test give a place back at a chosen moment, with reset().
    std::optional<ShareGate::Ticket> first, second;
    first.emplace(std::get<ShareGate::Ticket>(gate.enter("greedy")));
    second.emplace(std::get<ShareGate::Ticket>(gate.enter("greedy")));
    EXPECT_TRUE(std::holds_alternative<ShareGate::Refused>(gate.enter("greedy"))) << "its share is taken";
    EXPECT_TRUE(std::holds_alternative<ShareGate::Ticket>(gate.enter("other"))) << "another key passes";
    first.reset();
    EXPECT_TRUE(std::holds_alternative<ShareGate::Ticket>(gate.enter("greedy")))
        << "a place given back is free";
}

TEST(ShareGate, AWaiterGetsThePlaceOnceItIsGivenBack) {
    ShareGate gate(1, std::chrono::hours(1));
    std::optional<ShareGate::Ticket> held;
    held.emplace(std::get<ShareGate::Ticket>(gate.enter("user")));
    auto waiter = std::async(std::launch::async,
                             [&] { return std::holds_alternative<ShareGate::Ticket>(gate.enter("user")); });
    // This holds whether or not the other thread has reached the gate yet, since the only place is
    // still taken.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    held.reset();
    EXPECT_TRUE(waiter.get());
    // The waiter's ticket was a temporary inside the lambda, destroyed before the result was
    // ready.
    EXPECT_EQ(gate.held("user"), 0u);
}

TEST(ShareGate, OnlyAsManyWaitAsHoldAndTheRestAreRefusedAtOnce) {
    ShareGate gate(1, std::chrono::hours(1));
    std::optional<ShareGate::Ticket> held;
    held.emplace(std::get<ShareGate::Ticket>(gate.enter("user")));
    auto waiter = std::async(std::launch::async,
                             [&] { return std::holds_alternative<ShareGate::Ticket>(gate.enter("user")); });
    // Without this wait the call below could arrive first, become the waiter itself and block for
    // an hour.
    while (gate.waiting("user") < 1)
        std::this_thread::yield();
    auto crowded = gate.enter("user");
    ASSERT_TRUE(std::holds_alternative<ShareGate::Refused>(crowded)) << "refused without waiting an hour";
    EXPECT_EQ(std::get<ShareGate::Refused>(crowded), ShareGate::Refused::Crowded);
    EXPECT_TRUE(std::holds_alternative<ShareGate::Ticket>(gate.enter("other")));
    held.reset();
    EXPECT_TRUE(waiter.get());
}

TEST(ShareGate, AWaitThatFindsNoPlaceInTimeSaysSo) {
    ShareGate gate(1, std::chrono::milliseconds(0));
    // Kept in a variable, the ticket lives to the end of the test; as a temporary it would free
    // the place at once.
    auto held = gate.enter("user");
    auto late = gate.enter("user");
    ASSERT_TRUE(std::holds_alternative<ShareGate::Refused>(late));
    // Nobody else is waiting, so the second caller is let into the queue and runs out of time
    // instead of being Crowded.
    EXPECT_EQ(std::get<ShareGate::Refused>(late), ShareGate::Refused::TimedOut);
}
