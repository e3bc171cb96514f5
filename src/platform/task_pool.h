#pragma once
// Threads for work handed off the calling thread. WorkerPool runs tasks as
// they are started, at most `width` at once and the rest in starting order;
// WorkerPool::shared() is the process's pool that runBlocking and the app's
// runInBackground start on, and a pool of one's own serves work that must run
// one at a time or must not hold the shared threads. TaskPool adds results
// taken back on the owner's thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::platform {

// Any thread may start a task; a task must not throw. Threads are made as
// work needs them and kept until the pool goes. Destroying the pool waits for
// every task started, waiting ones included.
class WorkerPool {
public:
    explicit WorkerPool(size_t width);
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // As wide as the machine has cores; never destroyed (the application
    // waits for it before it ends).
    static WorkerPool& shared();
    // The machine's cores, at least 1.
    static size_t cores();

    size_t width() const { return width_; }
    void start(std::function<void()> task);
    // Tasks started and not yet ended.
    size_t busy() const;
    // Waits until every task started has ended; false when `limit` passed first.
    bool waitForIdle(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

private:
    void work();

    const size_t width_;
    mutable std::mutex lock_;
    std::condition_variable wake_; // a task or closing, for the threads
    std::condition_variable idle_; // the last task ended, for waiters
    std::deque<std::function<void()>> queued_;
    std::vector<std::thread> threads_;
    size_t waitingThreads_ = 0;
    size_t busy_ = 0;
    bool closing_ = false;
};

// Work handed out as it is found, on a pool of its own, the owner's thread
// taking the results back in the order the tasks finish. For an engine that
// walks and works at once (the caller stays on its own worker, the pool does
// the slow part beside it); parallelFor covers a list known up front.
//
// start(), take() and inFlight() belong to the owner's thread. A task must not
// throw: one that can fail returns its failure in its result. Destroying the
// pool drops the tasks not yet begun and waits for the ones under way.
template <class Result>
class TaskPool {
public:
    explicit TaskPool(size_t width) : box_(std::make_shared<Box>()), threads_(width == 0 ? 1 : width) {}

    ~TaskPool() {
        std::lock_guard guard(box_->lock);
        box_->dropping = true;
    } // threads_ goes first and waits

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Tasks started and not yet taken back.
    size_t inFlight() const { return inFlight_; }

    void start(std::function<Result()> task) {
        ++inFlight_;
        threads_.start([box = box_, task = std::move(task)] {
            {
                std::lock_guard guard(box->lock);
                if (box->dropping) return;
            }
            Result result = task();
            {
                std::lock_guard guard(box->lock);
                box->finished.push_back(std::move(result));
            }
            box->done.notify_all();
        });
    }

    // The next finished result; with `wait`, waits for one. None when nothing
    // is in flight, or without `wait` when nothing has finished yet.
    std::optional<Result> take(bool wait) {
        if (inFlight_ == 0) return std::nullopt;
        std::unique_lock guard(box_->lock);
        if (wait)
            box_->done.wait(guard, [this] { return !box_->finished.empty(); });
        else if (box_->finished.empty())
            return std::nullopt;
        std::optional<Result> result(std::move(box_->finished.front()));
        box_->finished.pop_front();
        --inFlight_;
        return result;
    }

    // Takes back every result still to come, dropping them.
    void drain() {
        while (take(true)) {}
    }

private:
    struct Box {
        std::mutex lock;
        std::condition_variable done; // a result, for the owner
        std::deque<Result> finished;
        bool dropping = false;
    };

    std::shared_ptr<Box> box_;
    size_t inFlight_ = 0; // the owner's thread only
    WorkerPool threads_;  // last: destroyed first, while box_ is still held
};

} // namespace orvel::platform
