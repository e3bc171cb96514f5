#include "platform/run_blocking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace orvel::platform {
namespace {

TEST(RunBlocking, TheWorkRunsElsewhereAndItsResultArrives) {
    const auto caller = std::this_thread::get_id();
    auto task = runBlocking([&](CancelFlag flag) {
        EXPECT_FALSE(flag.isCancelled());
        return std::this_thread::get_id() != caller;
    });
    EXPECT_TRUE(task.get());
}

// Cancelling reaches the work through its flag; the caller still gets what
// the work returns, whether it noticed before starting or half-way.
TEST(RunBlocking, CancellingSetsTheFlagAndTheResultStillArrives) {
    std::latch cancelled(1);
    auto early = runBlocking([&](CancelFlag flag) {
        cancelled.wait();
        return flag.isCancelled() ? -1 : 1;
    });
    early.cancel();
    early.cancel();
    cancelled.count_down();
    EXPECT_EQ(early.get(), -1);

    std::latch started(1);
    auto running = runBlocking([&](CancelFlag flag) {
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
    std::atomic<bool> finished{false};
    {
        auto task = runBlocking([&](CancelFlag flag) {
            while (!flag.isCancelled()) std::this_thread::yield();
            finished = true;
            return 0;
        });
    }
    EXPECT_TRUE(finished.load());
}

// then() hands the result on once: on the worker when the work is still
// running, at once on the caller's thread when it already ended. The spent
// handle neither cancels nor waits; its flag still cancels the work.
TEST(RunBlocking, ThenHandsTheResultOnWhereverItIsReady) {
    const auto caller = std::this_thread::get_id();
    WorkerPool pool(1);
    std::latch mayEnd(1);
    std::promise<std::pair<int, bool>> running;
    auto task = runBlocking(
        [&](CancelFlag flag) {
            mayEnd.wait();
            return flag.isCancelled() ? -1 : 1;
        },
        pool);
    const CancelFlag flag = task.flag();
    std::move(task).then(
        [&](int value) {
            running.set_value({value, std::this_thread::get_id() != caller});
        },
        [](std::exception_ptr) { ADD_FAILURE() << "the work did not throw"; });
    EXPECT_FALSE(flag.isCancelled()) << "a handed-on task is not cancelled";
    flag.cancel();
    mayEnd.count_down();
    EXPECT_EQ(running.get_future().get(), std::pair(-1, true));

    auto ended = runBlocking([](CancelFlag) { return 7; }, pool);
    ASSERT_TRUE(pool.waitForIdle());
    std::optional<std::pair<int, bool>> here;
    std::move(ended).then(
        [&](int value) {
            here = {value, std::this_thread::get_id() == caller};
        },
        [](std::exception_ptr) { ADD_FAILURE() << "the work did not throw"; });
    EXPECT_EQ(here, std::pair(7, true));
}

// Work that throws still ends: get() throws what it threw, then() hands it to
// its failure function whether the work was still running or had ended, and a
// dropped handle is not left waiting.
TEST(RunBlocking, WhatTheWorkThrowsArrivesInsteadOfAResult) {
    const auto fail = [](CancelFlag) -> int { throw std::runtime_error("disk gone"); };
    EXPECT_THROW(
        {
            try {
                runBlocking(fail).get();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "disk gone");
                throw;
            }
        },
        std::runtime_error);

    { auto dropped = runBlocking(fail); }

    WorkerPool pool(1);
    for (const bool endedFirst : {false, true}) {
        std::latch mayEnd(1);
        std::promise<std::string> failure;
        auto task = runBlocking(
            [&](CancelFlag flag) {
                mayEnd.wait();
                return fail(flag);
            },
            pool);
        if (endedFirst) {
            mayEnd.count_down();
            ASSERT_TRUE(pool.waitForIdle());
        }
        std::move(task).then([](int) { ADD_FAILURE() << "no result was made"; },
                             [&](std::exception_ptr thrown) {
                                 try {
                                     std::rethrow_exception(thrown);
                                 } catch (const std::exception& error) {
                                     failure.set_value(error.what());
                                 }
                             });
        if (!endedFirst) mayEnd.count_down();
        EXPECT_EQ(failure.get_future().get(), "disk gone") << (endedFirst ? "ended first" : "still running");
    }
}

} // namespace
} // namespace orvel::platform
