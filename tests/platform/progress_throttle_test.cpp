#include "platform/progress_throttle.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProgressThrottle, FirstPassesThenOnePerIntervalAndAForcedOneRestartsIt) {
    std::chrono::steady_clock::time_point now{};
    std::vector<int> seen;
    ProgressThrottle<int> throttle(
        250ms, [&](const int& event) { seen.push_back(event); }, [&] { return now; });

    throttle.offer(1);                    // first: passes
    now += 100ms, throttle.offer(2);      // inside the interval: dropped
    now += 150ms, throttle.offer(3);      // exactly one interval later: passes
    now += 10ms, throttle.offer(4, true); // forced: passes, restarts the interval
    now += 240ms, throttle.offer(5);      // within 250 ms of the forced one: dropped
    now += 10ms, throttle.offer(6);
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 6}));

    ProgressThrottle<int> silent(1s, {});
    silent.offer(1, true); // no sink: nothing to call, nothing thrown
    EXPECT_FALSE(silent.hasSink());
}

} // namespace
} // namespace orvel::platform
