#pragma once
// The one way to ask long work to stop. A CancelFlag is a cheap handle to a
// shared flag: copies see the same state, any thread may cancel or ask, and a
// default-constructed flag is never cancelled (nothing can cancel it). Engines
// take one by value and poll it between steps.
#include <atomic>
#include <memory>
#include <stop_token>

namespace orvel::platform {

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
        if (state_) state_->cancelled.store(true, std::memory_order_release);
    }

    bool isCancelled() const {
        if (!state_) return false;
        return state_->cancelled.load(std::memory_order_acquire) || state_->token.stop_requested();
    }

    // Whether cancel() can ever take effect (false for the default flag).
    bool canBeCancelled() const { return state_ != nullptr; }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::stop_token token;
    };

    explicit CancelFlag(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

} // namespace orvel::platform
