/*
 * Drives a one-thread HashPool into known states and checks what run answers: true once the work
 * has run, false when no place is left, or the work's own exception. Work is held on a shared
 * future while the test polls started and waiting(), so each check is made against a pool whose
 * load is certain and not left to timing.
 */
#include "hash_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace tarvela;

TEST(HashPool, RunsWorkOnItsThreadsAndRefusesPastItsQueue) {
    HashPool pool(1, 2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    auto blocking = [&] {
        started++;
        released.wait();
    };
    // One running, two waiting: the pool is full.
    auto running = std::async(std::launch::async, [&] { return pool.run(blocking); });
    // The first work must have left the queue before the others are sent; while it still waited
    // there, one of them could find both places taken.
    while (started.load() == 0)
        std::this_thread::yield();
    auto first = std::async(std::launch::async, [&] { return pool.run(blocking); });
    auto second = std::async(std::launch::async, [&] { return pool.run(blocking); });
    while (pool.waiting() < 2)
        std::this_thread::yield();
    // The fourth is refused at once, without running.
    bool ran = false;
    EXPECT_FALSE(pool.run([&] { ran = true; }));
    EXPECT_FALSE(ran);
    // Must come before the get calls: the three runs return only after their work does, and that
    // work waits for this value.
    release.set_value();
    EXPECT_TRUE(running.get());
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    // Three blocking works ran, each once; the refused one had its own flag.
    EXPECT_EQ(started.load(), 3);
}

TEST(HashPool, HandsTheWorksFailureToItsCaller) {
    HashPool pool(1, 1);
    EXPECT_THROW(pool.run([] { throw std::runtime_error("out of memory"); }), std::runtime_error);
    int value = 0;
    // The pool has a single thread, so this succeeds only if that thread outlived the exception.
    EXPECT_TRUE(pool.run([&] { value = 7; }));
    EXPECT_EQ(value, 7);
}

TEST(HashPool, OneClientHoldsOnlyItsShareOfThePlaces) {
    // One thread, eight waiting places, and at most two places for one client. Running work counts
    // towards the share: one running and one waiting already fill it.
    HashPool pool(1, 8, 2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    auto blocking = [&] {
        started++;
        released.wait();
    };
    auto first = std::async(std::launch::async, [&] { return pool.run("greedy", blocking); });
    while (started.load() == 0)
        std::this_thread::yield();
    auto second = std::async(std::launch::async, [&] { return pool.run("greedy", blocking); });
    while (pool.waiting() < 1)
        std::this_thread::yield();
    // Its third is refused while places are free; another client still gets one.
    EXPECT_FALSE(pool.run("greedy", [] {}));
    auto other = std::async(std::launch::async, [&] { return pool.run("other", [] {}); });
    // The two waiting are greedy's second and the other client's work, which shows that the latter
    // was admitted while the thread was still held.
    while (pool.waiting() < 2)
        std::this_thread::yield();
    release.set_value();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(other.get());
    // Its places are given back once its work is done.
    EXPECT_TRUE(pool.run("greedy", [] {}));
}
