/*
 * Keeps one shared time point, which moveOn() updates before it emits moved(), so receivers
 * already read the new moment from now().
 */
#include "design/shown_time.h"

#include <QCoreApplication>
#include <QPointer>

namespace orvel::design {

ShownTime& ShownTime::instance() {
    static QPointer<ShownTime> shared;
    // The application object owns the instance; once that deletes it, the pointer reads null and
    // the next call makes a new one.
    if (!shared) shared = new ShownTime;
    return *shared;
}

ShownTime::ShownTime() : QObject(QCoreApplication::instance()), now_(std::chrono::system_clock::now()) {
    timer_.setInterval(30'000);
    connect(&timer_, &QTimer::timeout, this, &ShownTime::moveOn);
    timer_.start();
}

void ShownTime::moveOn() {
    now_ = std::chrono::system_clock::now();
    emit moved();
}

} // namespace orvel::design
