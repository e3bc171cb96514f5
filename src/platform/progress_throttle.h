#pragma once
// Thins a stream of progress events to at most one per interval, so a run
// that reports per file or per chunk does not flood the receiver. The first
// event always passes, and a forced one (the last of a run) always passes and
// restarts the interval. The clock is the steady clock unless a test passes
// its own.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace orvel::platform {

// The decision alone, for callers that send events their own way.
class ThrottleGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ThrottleGate(std::chrono::steady_clock::duration interval, Clock now = {})
        : interval_(interval), now_(now ? std::move(now) : Clock(&std::chrono::steady_clock::now)) {}

    // True when the event may pass: forced, the first, or at least one
    // interval (equal counts) after the last one let through.
    bool pass(bool force = false) {
        std::lock_guard guard(lock_);
        const auto now = now_();
        if (!force && last_ && now - *last_ < interval_) return false;
        last_ = now;
        return true;
    }

private:
    std::chrono::steady_clock::duration interval_;
    Clock now_;
    std::optional<std::chrono::steady_clock::time_point> last_;
    std::mutex lock_;
};

// A gate with its sink: offer() calls the sink synchronously, on the caller's
// thread, for each event the gate lets through. Without a sink it does nothing.
template <class Event>
class ProgressThrottle {
public:
    using Sink = std::function<void(const Event&)>;

    ProgressThrottle(std::chrono::steady_clock::duration interval, Sink sink, ThrottleGate::Clock now = {})
        : gate_(interval, std::move(now)), sink_(std::move(sink)) {}

    void offer(const Event& event, bool force = false) {
        if (!sink_) return;
        if (gate_.pass(force)) sink_(event);
    }

    bool hasSink() const { return static_cast<bool>(sink_); }

private:
    ThrottleGate gate_;
    Sink sink_;
};

} // namespace orvel::platform
