#pragma once
// waitUntil for Qt tests: the event loop turns between polls, so results a
// worker posts to the main thread reach the object under test.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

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

// For a Qt test program's main, after its tests: a model keeps itself alive
// until the result of its work is stored, so work a test left running lands
// here and those models go before the program ends, as the leak checker
// expects. Work on a pool of a model's own may still be ending: the loop turns
// until a few rounds in a row find nothing to do, within a fifth of a second.
inline void landLeftWork() {
    drainWorkers(std::chrono::seconds(10));
    QEventLoop loop;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    int quiet = 0;
    while (quiet < 3 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quiet = loop.processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
        if (quiet > 0) QThread::msleep(5);
    }
}

} // namespace orvel::test::qt
