/*
 * Runs tasks from one queue on threads made on demand. start() queues a task and counts it in
 * busy_ under lock_, and work(), the loop of every pool thread, takes tasks from the front and
 * lowers the count once each has run. busy_ therefore covers queued and running tasks alike, and
 * its return to zero is what the destructor and waitForIdle() wait for.
 */
#include "platform/task_pool.h"

#include <algorithm>

namespace orvel::platform {

WorkerPool::WorkerPool(size_t width) : width_(width == 0 ? 1 : width) {}

WorkerPool::~WorkerPool() {
    {
        std::unique_lock guard(lock_);
        idle_.wait(guard, [this] { return busy_ == 0; });
        // Set only after the count reached zero, so no queued task is left behind when the threads
        // leave.
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::shared() {
    static auto* pool = new WorkerPool(cores());
    return *pool;
}

size_t WorkerPool::cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void WorkerPool::start(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        queued_.push_back(std::move(task));
        ++busy_;
        // A thread waiting for work takes it; otherwise one more, up to the width.
        if (waitingThreads_ < queued_.size() && threads_.size() < width_) threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

size_t WorkerPool::busy() const {
    std::lock_guard guard(lock_);
    return busy_;
}

bool WorkerPool::waitForIdle(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    const auto done = [this] { return busy_ == 0; };
    if (limit == std::chrono::milliseconds::max()) {
        idle_.wait(guard, done);
        return true;
    }
    return idle_.wait_for(guard, limit, done);
}

void WorkerPool::work() {
    std::unique_lock guard(lock_);
    for (;;) {
        ++waitingThreads_;
        wake_.wait(guard, [this] { return closing_ || !queued_.empty(); });
        --waitingThreads_;
        // An empty queue here means that closing_ ended the wait.
        if (queued_.empty()) return;
        auto task = std::move(queued_.front());
        queued_.pop_front();
        // The task runs unlocked, so it may call start() itself while other threads take work.
        guard.unlock();
        task();
        task = nullptr; // what it holds goes before the pool counts it ended
        guard.lock();
        if (--busy_ == 0) idle_.notify_all();
    }
}

} // namespace orvel::platform
