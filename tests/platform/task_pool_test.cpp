/*
 * Drives two kinds of pool with gates that hold or release chosen tasks, so that the interleavings
 * checked are forced instead of left to timing. One pool hands back each task's value through
 * take; the other only runs tasks and reports when it is idle. Where destruction itself is tested,
 * the pool lives in an inner block and the gates, flags and results outside it, so they outlast
 * the workers and can be checked after the block ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/task_pool.h"
#include "support/wait.h"

using orvel::platform::TaskPool;
using orvel::test::Gate;

TEST(TaskPool, ResultsComeBackInFinishingOrderWithAtMostWidthRunning) {
    TaskPool<int> pool(2);
    EXPECT_FALSE(pool.take(true)) << "nothing in flight never waits";
    Gate firstMayEnd("the first task to be let go");
    Gate thirdStarted("the third task to start");
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    // The returned task shares the counters by reference but copies value and body, which are gone
    // once counted returns.
    auto counted = [&](int value, auto&& body) {
        return [&, value, body] {
            const int now = ++running;
            // Raises the recorded peak without losing a larger one: a failed exchange reloads
            // seen, so the loop ends when this thread has stored its count or another has stored
            // one at least as high.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
            body();
            --running;
            return value;
        };
    };
    pool.start(counted(1, [&] { firstMayEnd.wait(); }));
    pool.start(counted(2, [] {}));
    pool.start(counted(3, [&] { thirdStarted.open(); }));
    // The second frees its thread for the third while the first is held.
    EXPECT_TRUE(thirdStarted.wait());
    // Task 2 has finished but was not taken, so a task counts as in flight until its result is
    // collected.
    EXPECT_EQ(pool.inFlight(), 3u);
    std::vector<int> order;
    order.push_back(*pool.take(true));
    order.push_back(*pool.take(true));
    EXPECT_FALSE(pool.take(false)) << "the held task has not finished";
    firstMayEnd.open();
    order.push_back(*pool.take(true));
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(pool.inFlight(), 0u);
    EXPECT_LE(most.load(), 2);
}

TEST(TaskPool, DestroyingWaitsForTheTaskUnderWay) {
    Gate started("the running task to start");
    Gate mayEnd("the running task to be let go");
    std::atomic<bool> finished{false};
    {
        TaskPool<int> pool(1);
        pool.start([&] {
            started.open();
            mayEnd.wait();
            finished = true;
            return 0;
        });
        ASSERT_TRUE(started.wait());
        // Has to come before the block ends, or the destructor would wait for a task that nothing
        // lets go.
        mayEnd.open();
    }
    EXPECT_TRUE(finished) << "the pool went while its task still ran";
}

using orvel::platform::WorkerPool;

// Tasks beyond the width wait and start in the order they were started;
// waitForIdle tells a pool still at work from one that ended, and destroying
// a pool runs and waits for the waiting tasks too.
TEST(WorkerPool, RunsAtMostWidthAtOnceInStartingOrderAndWaitsForAll) {
    std::vector<int> order;
    std::mutex lock;
    Gate mayEnd("the first task to be let go");
    {
        WorkerPool pool(1);
        EXPECT_TRUE(pool.waitForIdle(std::chrono::milliseconds(0))) << "nothing started";
        pool.start([&] {
            mayEnd.wait();
            std::lock_guard guard(lock);
            order.push_back(1);
        });
        for (int i = 2; i <= 4; ++i)
            pool.start([&, i] {
                std::lock_guard guard(lock);
                order.push_back(i);
            });
        // Counts waiting tasks as well as the running one: one held plus three queued.
        EXPECT_EQ(pool.busy(), 4u);
        EXPECT_FALSE(pool.waitForIdle(std::chrono::milliseconds(20))) << "the first task is held";
        mayEnd.open();
        pool.start([&] {
            std::lock_guard guard(lock);
            order.push_back(5);
        });
    }
    // Read without the lock, since the pool and its worker are gone by now.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(WorkerPool, TasksRunBesideEachOtherUpToTheWidth) {
    WorkerPool pool(3);
    // The tasks meet before any goes on, so a pool running fewer than three at once could not
    // bring met to 3.
    orvel::test::Meeting all(3, "three tasks running at once");
    std::atomic<int> met{0};
    for (int i = 0; i < 3; ++i) pool.start([&] { met += all.arriveAndWait() ? 1 : 0; });
    EXPECT_TRUE(pool.waitForIdle());
    EXPECT_EQ(met.load(), 3);
    EXPECT_EQ(pool.busy(), 0u);
}
