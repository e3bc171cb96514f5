/*
 * Checks a cancellation flag whose copies share one state and which can also follow a
 * std::stop_token. Cancelling is seen by polling, by a timed wait that ends early, or as a thrown
 * Cancelled. Waits of an hour stand for work that would hang if the wake-up were lost, and are
 * measured against a much shorter limit.
 */
#include "platform/cancel_flag.h"

#include "platform/posix_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvel::platform {
namespace {

TEST(CancelFlag, DefaultFlagIsNeverCancelled) {
    CancelFlag none;
    none.cancel();
    EXPECT_FALSE(none.isCancelled());
    EXPECT_FALSE(none.canBeCancelled());
}

TEST(CancelFlag, CopiesShareOneState) {
    // The flag is const and can still be cancelled: the state lies behind the handle, not in it.
    const auto flag = CancelFlag::make();
    const CancelFlag copy = flag;
    EXPECT_TRUE(copy.canBeCancelled());
    EXPECT_FALSE(copy.isCancelled());
    flag.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_FALSE(CancelFlag::make().isCancelled()) << "a new flag starts fresh";
}

TEST(CancelFlag, FollowsAStopToken) {
    std::stop_source source;
    const auto flag = CancelFlag::from(source.get_token());
    EXPECT_FALSE(flag.isCancelled());
    source.request_stop();
    EXPECT_TRUE(flag.isCancelled());

    std::stop_source untouched;
    // Following goes one way: the token's stop reaches the flag, while the flag's own cancel stays
    // with the flag and its copies.
    const auto own = CancelFlag::from(untouched.get_token());
    own.cancel();
    EXPECT_TRUE(own.isCancelled());
    EXPECT_FALSE(untouched.stop_requested()) << "the flag never stops the token's source";
}

TEST(CancelFlag, ACancelOnOneThreadStopsAWorkerOnAnother) {
    const auto flag = CancelFlag::make();
    // The worker holds its own copy of the flag. The deadline bounds the loop, so join() returns
    // even if the cancel is not noticed.
    std::jthread worker([flag] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!flag.isCancelled() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    });
    flag.cancel();
    worker.join();
    EXPECT_TRUE(flag.isCancelled());
}

TEST(CancelFlag, APacingWaitEndsAtOnceWhenCancelled) {
    using namespace std::chrono_literals;
    // waitFor returns true when cancelled and false when the time ran out.
    EXPECT_FALSE(CancelFlag::make().waitFor(5ms)) << "an uncancelled wait runs its time out";
    EXPECT_FALSE(CancelFlag().waitFor(1ms));

    const auto cancelledBefore = CancelFlag::make();
    cancelledBefore.cancel();
    EXPECT_TRUE(cancelledBefore.waitFor(1h));
    EXPECT_THROW(cancelledBefore.throwIfCancelled(), Cancelled);

    // Woken from another thread, by cancel() and by the followed token.
    const auto flag = CancelFlag::make();
    std::stop_source source;
    const auto following = CancelFlag::from(source.get_token());
    const auto started = std::chrono::steady_clock::now();
    std::jthread waker([&] {
        std::this_thread::sleep_for(20ms);
        flag.cancel();
        source.request_stop();
    });
    // pause throws where waitFor would return true. By the time the second wait starts the token
    // may already be stopped, and it must then return at once.
    EXPECT_THROW(flag.pause(1h), Cancelled);
    EXPECT_TRUE(following.waitFor(1h));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(CancelFlag, TheCancellationErrorIsNoFileError) {
    try {
        // The SystemError handler comes first, so it would catch Cancelled if that type were ever
        // derived from it.
        throw Cancelled();
    } catch (const SystemError&) {
        FAIL() << "cancellation must not read as a file error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "The work was cancelled.");
    }
}

} // namespace
} // namespace orvel::platform
