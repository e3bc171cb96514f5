#pragma once
// Waiting on the main thread for a span that keeps counting while the
// computer is suspended, so a periodic job does not drift by the hours the
// machine slept. Tests use their own sleeper and wake it by hand.
#include <chrono>
#include <functional>

#include <QObject>

#include "app/services/boot_clock_timer.h"

namespace orvel::app {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Calls wake on the main thread once the span has passed. A new sleep
    // replaces one still pending.
    virtual void sleep(std::chrono::milliseconds span, std::function<void()> wake) = 0;
    virtual void cancel() = 0;
};

// The boot-clock timer the reclaim scheduler uses too.
class BootClockSleeper : public QObject, public Sleeper {
    Q_OBJECT
public:
    explicit BootClockSleeper(QObject* parent = nullptr);

    void sleep(std::chrono::milliseconds span, std::function<void()> wake) override;
    void cancel() override;

private:
    BootClockTimer timer_;
    std::function<void()> wake_;
};

} // namespace orvel::app
