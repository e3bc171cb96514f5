/*
 * Runs parallelFor with counting bodies to check that each index runs once, that the width is
 * respected and that cancelling stops new work. The bodies run on several threads, so what they
 * share is atomic or held under a mutex, and the totals are read only after parallelFor has
 * returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "platform/parallel_for.h"
#include "support/wait.h"

using orvel::platform::parallelFor;

TEST(ParallelFor, RunsEveryIndexOnceWithAtMostWidthAtOnce) {
    for (size_t width : {size_t{1}, size_t{3}}) {
        SCOPED_TRACE(width);
        std::mutex lock;
        std::multiset<size_t> seen;
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        const size_t started = parallelFor(20, width, orvel::platform::CancelFlag(), [&](size_t index) {
            const int now = ++running;
            int expected = most.load();
            // A failed exchange reloads expected, so the loop ends once this count is stored or
            // another thread has stored one at least as high.
            while (now > expected && !most.compare_exchange_weak(expected, now)) {}
            // Holding the slot for a moment makes overlapping calls likely, so that too many at
            // once would show in most.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --running;
            std::lock_guard guard(lock);
            seen.insert(index);
        });
        EXPECT_EQ(started, 20u);
        EXPECT_EQ(seen.size(), 20u);
        for (size_t i = 0; i < 20; ++i) EXPECT_EQ(seen.count(i), 1u);
        EXPECT_LE(most.load(), static_cast<int>(width));
    }
    EXPECT_EQ(parallelFor(0, 4, orvel::platform::CancelFlag(), [](size_t) { FAIL(); }), 0u);
}

TEST(ParallelFor, StartsNothingNewOnceCancelled) {
    auto cancel = orvel::platform::CancelFlag::make();
    std::atomic<size_t> ran{0};
    const size_t started = parallelFor(100, 2, cancel, [&](size_t index) {
        ++ran;
        if (index == 5) cancel.cancel();
        // A later index waits for the flag, so a preempted canceller cannot
        // let the other thread run ahead.
        if (index > 5) {
            EXPECT_TRUE(orvel::test::waitUntil([&] { return cancel.isCancelled(); })) << "index " << index;
        }
    });
    EXPECT_EQ(started, ran.load());
    // Index 5 sets the flag, so 0 to 5 have been handed out by then.
    EXPECT_GE(started, 6u);
    EXPECT_LE(started, 7u); // the other thread may have taken one more index before the flag was set
}
