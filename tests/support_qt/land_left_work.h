#pragma once
// For a Qt test program's main, after its tests: a model keeps itself alive
// until the result of its work is stored, so work a test left running is let
// land here, and those models go before the program ends, as the leak
// checker expects.
#include <chrono>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include "platform/task_pool.h"

namespace orvel::test {

inline void landLeftWork() {
    platform::WorkerPool::shared().waitForIdle(std::chrono::seconds(10));
    // Work on a pool of a model's own may still be ending: until a few rounds
    // in a row find nothing to do, within a fifth of a second.
    QEventLoop loop;
    QElapsedTimer spent;
    spent.start();
    int quiet = 0;
    while (quiet < 3 && spent.elapsed() < 200) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quiet = loop.processEvents(QEventLoop::AllEvents) ? 0 : quiet + 1;
        if (quiet > 0) QThread::msleep(5);
    }
}

} // namespace orvel::test
