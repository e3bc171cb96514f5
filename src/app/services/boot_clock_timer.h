#pragma once
// A single-shot timer that keeps counting while the machine sleeps: a timerfd
// on CLOCK_BOOTTIME watched by the event loop. A QTimer follows the monotonic
// clock, which stops during suspend, so a 15-minute wait could last hours.
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace orvel::app {

class BootClockTimer : public QObject {
    Q_OBJECT
public:
    explicit BootClockTimer(QObject* parent = nullptr);
    ~BootClockTimer() override;

    // Fires once after `seconds`; a second start replaces the first.
    void start(double seconds);
    void stop();
    bool isActive() const { return active_; }
    // Seconds until it fires; 0 when it is not armed.
    double remainingSeconds() const;

signals:
    void timeout();

private:
    void fired();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool active_ = false;
};

} // namespace orvel::app
