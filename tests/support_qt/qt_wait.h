#pragma once
// waitUntil for Qt tests: the event loop turns between polls, so results a
// worker posts to the main thread reach the object under test.
#include <QCoreApplication>

#include "platform/task_pool.h"
#include "support/wait.h"

namespace orvel::test::qt {

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    return test::waitUntil(done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

// Runs the shared worker pool dry: every task started so far, and every task
// their results start on the main thread, has ended and its result has been
// delivered. "Nothing more happened" is then a fact, not a guess about time.
// False when the work did not end within `limit`.
inline bool drainWorkers(std::chrono::milliseconds limit = kWaitLimit,
                         platform::WorkerPool* pool = &platform::WorkerPool::shared()) {
    return test::waitUntil(
        [pool] {
            if (pool->busy() > 0) return false;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return pool->busy() == 0;
        },
        limit, [pool] { pool->waitForIdle(std::chrono::milliseconds(10)); });
}

} // namespace orvel::test::qt
