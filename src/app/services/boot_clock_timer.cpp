/*
 * Wraps a kernel timer descriptor as a one-shot Qt timer. start() arms the descriptor, the
 * notifier sees it become readable, and fired() reads the expiration and emits the signal. Without
 * a descriptor, start() and stop() do nothing.
 */
#include "app/services/boot_clock_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cmath>
#include <cstdint>

namespace orvel::app {

BootClockTimer::BootClockTimer(QObject* parent) : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    // Where the boot clock is refused the timer still works, but time spent suspended lengthens
    // the wait.
    if (fd_ < 0) fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &BootClockTimer::fired);
    }
}

BootClockTimer::~BootClockTimer() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

void BootClockTimer::start(double seconds) {
    if (fd_ < 0) return;
    // A zero value would disarm the timer: the shortest wait is one nanosecond.
    double wait = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    struct itimerspec spec {};
    spec.it_value.tv_sec = static_cast<time_t>(wait);
    // 1.5 seconds gives tv_sec 1 and tv_nsec 500,000,000; the interval stays zero, so it fires
    // once.
    spec.it_value.tv_nsec = static_cast<long>((wait - std::floor(wait)) * 1e9);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    if (::timerfd_settime(fd_, 0, &spec, nullptr) == 0) active_ = true;
}

void BootClockTimer::stop() {
    if (fd_ < 0) return;
    struct itimerspec off {};
    ::timerfd_settime(fd_, 0, &off, nullptr);
    uint64_t expirations = 0;
    // Takes off an expiration not yet read, so fired() finds nothing to report. The loop ends
    // because the descriptor is non-blocking.
    while (::read(fd_, &expirations, sizeof expirations) > 0) {}
    active_ = false;
}

double BootClockTimer::remainingSeconds() const {
    struct itimerspec spec {};
    if (fd_ < 0 || ::timerfd_gettime(fd_, &spec) != 0) return 0;
    return double(spec.it_value.tv_sec) + double(spec.it_value.tv_nsec) / 1e9;
}

void BootClockTimer::fired() {
    uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
    // Cleared before the signal, so a slot may call start() and stay active.
    active_ = false;
    emit timeout();
}

} // namespace orvel::app
