#include "platform/cancel_flag.h"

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
    const auto own = CancelFlag::from(untouched.get_token());
    own.cancel();
    EXPECT_TRUE(own.isCancelled());
    EXPECT_FALSE(untouched.stop_requested()) << "the flag never stops the token's source";
}

TEST(CancelFlag, ACancelOnOneThreadStopsAWorkerOnAnother) {
    const auto flag = CancelFlag::make();
    std::jthread worker([flag] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!flag.isCancelled() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    });
    flag.cancel();
    worker.join();
    EXPECT_TRUE(flag.isCancelled());
}

} // namespace
} // namespace orvel::platform
