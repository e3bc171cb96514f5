/*
 * Runs runBlocking on real threads: a closure receives a CancelFlag, and the test then collects,
 * cancels or drops the task. Latches and flag polling set the order, so nothing relies on sleeps.
 * The closures capture locals by reference, so those locals must outlive the task.
 */
#include "library/run_blocking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace orvel::library {
namespace {

TEST(RunBlocking, TheWorkRunsElsewhereAndItsResultArrives) {
    const auto caller = std::this_thread::get_id();
    auto task = runBlocking([&](platform::CancelFlag flag) {
        EXPECT_FALSE(flag.isCancelled());
        return std::this_thread::get_id() != caller;
    });
    EXPECT_TRUE(task.get());
}

// Cancelling reaches the work through its flag; the caller still gets what
// the work returns, whether it noticed before starting or half-way.
TEST(RunBlocking, CancellingSetsTheFlagAndTheResultStillArrives) {
    // Holds the work back until both cancel calls are done, so the flag is already set when read
    // and -1 is certain. The second call checks that repeating it does no harm.
    std::latch cancelled(1);
    auto early = runBlocking([&](platform::CancelFlag flag) {
        cancelled.wait();
        return flag.isCancelled() ? -1 : 1;
    });
    early.cancel();
    early.cancel();
    cancelled.count_down();
    EXPECT_EQ(early.get(), -1);

    std::latch started(1);
    auto running = runBlocking([&](platform::CancelFlag flag) {
        started.count_down();
        int steps = 0;
        while (!flag.isCancelled()) {
            ++steps;
            std::this_thread::yield();
        }
        return steps;
    });
    started.wait();
    running.cancel();
    EXPECT_GE(running.get(), 0);
}

TEST(RunBlocking, ADroppedTaskIsCancelledAndWaitedFor) {
    // Declared outside the inner scope so it outlives the task.
    std::atomic<bool> finished{false};
    {
        auto task = runBlocking([&](platform::CancelFlag flag) {
            while (!flag.isCancelled()) std::this_thread::yield();
            finished = true;
            return 0;
        });
    }
    EXPECT_TRUE(finished.load());
}

} // namespace
} // namespace orvel::library
