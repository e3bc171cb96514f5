#pragma once
// waitUntil for Qt tests: the event loop turns between polls, so results a
// worker posts to the main thread reach the object under test.
#include <QCoreApplication>

#include "support/wait.h"

namespace orvel::test::qt {

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    return test::waitUntil(done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

} // namespace orvel::test::qt
