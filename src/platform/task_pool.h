#pragma once
// Work handed out as it is found, on at most `width` threads of the pool's
// own, started as tasks arrive; the owner's thread takes the results back in
// the order the tasks finish. For an engine that walks and works at once (the
// caller stays on its own worker, the pool does the slow part beside it);
// parallelFor covers a list known up front.
//
// start(), take() and inFlight() belong to the owner's thread. A task must not
// throw: one that can fail returns its failure in its result. Destroying the
// pool drops the tasks not yet begun and waits for the ones under way.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::platform {

template <class Result>
class TaskPool {
public:
    explicit TaskPool(size_t width) : width_(width == 0 ? 1 : width) {}

    ~TaskPool() {
        {
            std::lock_guard guard(lock_);
            closing_ = true;
            queued_.clear();
        }
        wake_.notify_all();
        for (auto& worker : workers_) worker.join();
    }

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Tasks started and not yet taken back.
    size_t inFlight() const { return inFlight_; }

    void start(std::function<Result()> task) {
        {
            std::lock_guard guard(lock_);
            queued_.push_back(std::move(task));
        }
        ++inFlight_;
        if (workers_.size() < std::min(inFlight_, width_)) workers_.emplace_back([this] { work(); });
        wake_.notify_one();
    }

    // The next finished result; with `wait`, waits for one. None when nothing
    // is in flight, or without `wait` when nothing has finished yet.
    std::optional<Result> take(bool wait) {
        if (inFlight_ == 0) return std::nullopt;
        std::unique_lock guard(lock_);
        if (wait)
            done_.wait(guard, [this] { return !finished_.empty(); });
        else if (finished_.empty())
            return std::nullopt;
        std::optional<Result> result(std::move(finished_.front()));
        finished_.pop_front();
        --inFlight_;
        return result;
    }

    // Takes back every result still to come, dropping them.
    void drain() {
        while (take(true)) {}
    }

private:
    void work() {
        for (;;) {
            std::function<Result()> task;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return closing_ || !queued_.empty(); });
                if (queued_.empty()) return;
                task = std::move(queued_.front());
                queued_.pop_front();
            }
            Result result = task();
            {
                std::lock_guard guard(lock_);
                finished_.push_back(std::move(result));
            }
            done_.notify_all();
        }
    }

    const size_t width_;
    std::vector<std::thread> workers_;
    size_t inFlight_ = 0; // the owner's thread only
    std::mutex lock_;
    std::condition_variable wake_; // a task or closing, for the workers
    std::condition_variable done_; // a result, for the owner
    std::deque<std::function<Result()>> queued_;
    std::deque<Result> finished_;
    bool closing_ = false;
};

} // namespace orvel::platform
