#pragma once
// When a run moving a long folder's children brings its receipt up to date.
// Each save rewrites the whole journal, so with large receipts in it a save is
// slow: after a save that took t the next waits at least costFactor × t, which
// keeps saving to about 1 / (costFactor + 1) of the run.
#include <algorithm>
#include <chrono>
#include <cstddef>

namespace orvel::reclaim {

class CheckpointPace {
public:
    using Clock = std::chrono::steady_clock;

    // Due every `children` moved or every `interval`, whichever comes first.
    CheckpointPace(size_t children, Clock::duration interval, int costFactor, Clock::time_point start)
        : children_(children), interval_(interval), costFactor_(costFactor), last_(start), earliest_(start) {}

    void moved(size_t count) { since_ += count; }

    // How many of `group` may move before a checkpoint due by count.
    size_t fit(size_t group) const { return since_ < children_ ? std::min(group, children_ - since_) : group; }

    bool due(Clock::time_point now) const {
        return (since_ >= children_ || now - last_ >= interval_) && now >= earliest_;
    }

    void saved(Clock::time_point began, Clock::time_point ended) {
        since_ = 0;
        last_ = ended;
        earliest_ = ended + costFactor_ * (ended - began);
    }

private:
    size_t children_;
    Clock::duration interval_;
    int costFactor_;
    size_t since_ = 0;
    Clock::time_point last_;
    Clock::time_point earliest_;
};

} // namespace orvel::reclaim
