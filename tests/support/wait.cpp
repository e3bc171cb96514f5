/*
 * Blocks a test thread until something has happened or a time limit has passed, either by polling
 * a callback or by sleeping on a condition variable.
 */
#include "support/wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvel::test {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
               const std::function<void()>& between) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The limit is looked at only after `done` has answered false, so even a zero limit polls
        // once.
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (between) between();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Gate::open() {
    std::lock_guard guard(lock_);
    // The flag stays set, so a wait that starts after the opening returns at once.
    open_ = true;
    opened_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    if (opened_.wait_for(guard, limit, [&] { return open_; })) return true;
    ADD_FAILURE() << "Gave up waiting for " << what_ << " after " << limit.count() << " ms";
    return false;
}

bool Meeting::arriveAndWait(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // With two parties the first arrival leaves 1 and sleeps, the second leaves 0 and wakes it.
    // The count is not reset.
    if (--waiting_ <= 0) {
        arrived_.notify_all();
        return true;
    }
    if (arrived_.wait_for(guard, limit, [&] { return waiting_ <= 0; })) return true;
    ADD_FAILURE() << "Gave up waiting for " << what_ << " after " << limit.count() << " ms";
    return false;
}

} // namespace orvel::test
