#pragma once
// The one way to ask long work to stop. A CancelFlag is a cheap handle to a
// shared flag: copies see the same state, any thread may cancel or ask, and a
// default-constructed flag is never cancelled (nothing can cancel it). A call
// that only polls it between steps while it runs takes it as a const
// reference; whatever keeps it or hands it on past the call holds a copy. A
// pause (pacing a read rate, say) waits through waitFor, which cancel() cuts
// short.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/error.h"

namespace orvel::platform {

// Thrown by work that stopped because it was asked to. Kept apart from every
// file or parse error, so callers can end a whole run on it while one bad file
// only becomes a finding.
class Cancelled : public Error {
public:
    Cancelled() : Error("The work was cancelled.") {}
};

class CancelFlag {
public:
    // Never cancelled; cancel() on it does nothing.
    CancelFlag() = default;

    // A fresh flag that can be cancelled.
    static CancelFlag make() { return CancelFlag(std::make_shared<State>()); }

    // Follows a stop token: cancelled once its source asks for a stop (or once
    // cancel() is called on this flag).
    static CancelFlag from(std::stop_token token) {
        auto state = std::make_shared<State>();
        state->token = std::move(token);
        return CancelFlag(std::move(state));
    }

    void cancel() const {
        if (!state_) return;
        {
            // Taken so a waiter between its check and its sleep cannot miss the wake-up.
            std::lock_guard guard(state_->lock);
            state_->cancelled.store(true, std::memory_order_release);
        }
        state_->wake.notify_all();
    }

    bool isCancelled() const {
        if (!state_) return false;
        return state_->cancelled.load(std::memory_order_acquire) || state_->token.stop_requested();
    }

    // Whether cancel() can ever take effect (false for the default flag).
    bool canBeCancelled() const { return state_ != nullptr; }

    // Throws Cancelled once the flag is cancelled.
    void throwIfCancelled() const {
        if (isCancelled()) throw Cancelled();
    }

    // Sleeps for the duration or until the flag is cancelled (by cancel() or by
    // the followed token), whichever comes first. Answers true when cancelled.
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> duration) const {
        if (!state_) {
            std::this_thread::sleep_for(duration);
            return false;
        }
        std::unique_lock guard(state_->lock);
        const auto cancelledNow = [this] { return state_->cancelled.load(std::memory_order_acquire); };
        return state_->wake.wait_for(guard, state_->token, duration, cancelledNow) || isCancelled();
    }

    // waitFor, throwing Cancelled when the wait was cut short.
    template <class Rep, class Period>
    void pause(std::chrono::duration<Rep, Period> duration) const {
        if (waitFor(duration)) throw Cancelled();
    }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::stop_token token;
        std::mutex lock;
        std::condition_variable_any wake;
    };

    explicit CancelFlag(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

} // namespace orvel::platform
