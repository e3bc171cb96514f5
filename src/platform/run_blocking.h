#pragma once
// Runs one synchronous, cancellable piece of work on a worker pool (the shared
// one unless told) and hands its result on. The work receives a fresh
// CancelFlag; cancel() sets it, and the work notices it and returns early with
// what it has: cancelling never abandons the work, its result still comes.
// The result is either waited for (get) or handed to a function on the worker
// once it is there (then); the app's runInBackground and whenDone are then
// with a hop to the main thread. Work that throws still ends: get() throws
// what it threw, then() hands it to its failure function.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/cancel_flag.h"
#include "platform/task_pool.h"

namespace orvel::platform {

template <class T>
class BlockingTask {
    static_assert(!std::is_void_v<T>, "the work returns a value");

public:
    struct State {
        std::mutex lock;
        std::condition_variable finished;
        std::optional<T> result;
        std::exception_ptr failure;  // what the work threw, instead of a result
        std::function<void(T)> next; // set by then(), with failed
        std::function<void(std::exception_ptr)> failed;
        bool ended = false;

        // On the worker as the work ends, with its result or its failure.
        void end(std::optional<T> value, std::exception_ptr thrown) {
            std::unique_lock guard(lock);
            ended = true;
            if (next) {
                auto onResult = std::move(next);
                auto onFailure = std::move(failed);
                guard.unlock();
                if (thrown)
                    onFailure(std::move(thrown));
                else
                    onResult(std::move(*value));
                return;
            }
            result = std::move(value);
            failure = std::move(thrown);
            finished.notify_all();
        }
    };

    BlockingTask(CancelFlag flag, std::shared_ptr<State> state) : flag_(std::move(flag)), state_(std::move(state)) {}
    BlockingTask(BlockingTask&&) noexcept = default;
    BlockingTask& operator=(BlockingTask&&) = delete;
    // A task dropped while its result is still owed here is cancelled and
    // waited for: its work never outlives the handle.
    ~BlockingTask() {
        if (!state_) return;
        flag_.cancel();
        std::unique_lock guard(state_->lock);
        state_->finished.wait(guard, [this] { return state_->ended; });
    }

    // May be called from any thread, any number of times.
    void cancel() const { flag_.cancel(); }
    // The work's flag, for cancelling once the handle was handed on with then().
    const CancelFlag& flag() const { return flag_; }

    // Waits for the work and returns its result, or throws what it threw;
    // once, and never from a task of the pool the work waits in.
    T get() {
        auto state = std::move(state_);
        std::unique_lock guard(state->lock);
        state->finished.wait(guard, [&] { return state->ended; });
        if (state->failure) std::rethrow_exception(state->failure);
        return std::move(*state->result);
    }

    // Hands the result to `next`, or what the work threw to `failed`, once: on
    // the worker as the work ends, or here at once when it already has. The
    // handle is spent.
    template <class Next, class Failed>
    void then(Next next, Failed failed) && {
        auto state = std::move(state_);
        std::unique_lock guard(state->lock);
        if (!state->ended) {
            state->next = std::move(next);
            state->failed = std::move(failed);
            return;
        }
        guard.unlock();
        if (state->failure)
            failed(state->failure);
        else
            next(std::move(*state->result));
    }

private:
    CancelFlag flag_;
    std::shared_ptr<State> state_;
};

template <class Work>
auto runBlocking(Work work, WorkerPool& pool = WorkerPool::shared())
    -> BlockingTask<std::invoke_result_t<Work&, CancelFlag>> {
    using Result = std::invoke_result_t<Work&, CancelFlag>;
    using State = typename BlockingTask<Result>::State;
    CancelFlag flag = CancelFlag::make();
    auto state = std::make_shared<State>();
    pool.start([work = std::move(work), flag, state]() mutable {
        std::optional<Result> result;
        std::exception_ptr thrown;
        try {
            result.emplace(work(flag));
        } catch (...) {
            thrown = std::current_exception();
        }
        state->end(std::move(result), std::move(thrown));
    });
    return BlockingTask<Result>(std::move(flag), std::move(state));
}

} // namespace orvel::platform
