/*
 * Checks that run_on_own_thread runs the work on another thread and has finished it on return, as
 * the results are read from captured locals straight after the call.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include "startup_thread.hpp"

namespace tarvela {
namespace {

TEST(StartupThreadTest, RunsTheWorkOnAThreadWithTheAskedStack) {
    std::size_t stack = 0;
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    ASSERT_TRUE(run_on_own_thread(startup_stack_bytes, [&] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
        other_thread = !pthread_equal(caller, pthread_self());
    }));
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(StartupThreadTest, AThreadThatCannotBeCreatedRunsNothing) {
    bool ran = false;
    // 2 to the power 62 bytes exceeds any usable address space, so the thread cannot be created.
    EXPECT_FALSE(run_on_own_thread(std::size_t(1) << 62, [&] { ran = true; }));
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tarvela
