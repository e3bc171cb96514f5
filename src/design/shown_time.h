#pragma once
// The moment that relative times on screen ("Scanned 5 min. ago") are told
// against: one for every widget, moved on every 30 seconds, so two texts about
// the same moment never disagree and none stays stale while a page is open.
#include <chrono>

#include <QObject>
#include <QTimer>

namespace orvel::design {

class ShownTime : public QObject {
    Q_OBJECT
public:
    static ShownTime& instance();
    std::chrono::system_clock::time_point now() const { return now_; }
    // Takes the clock's time at once (a new moment to tell about arrived).
    void moveOn();

signals:
    void moved();

private:
    ShownTime();
    std::chrono::system_clock::time_point now_;
    QTimer timer_;
};

} // namespace orvel::design
