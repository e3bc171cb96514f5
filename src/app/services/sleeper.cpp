/*
 * Pairs one boot-clock timer with one pending callback, which cancel drops.
 */
#include "app/services/sleeper.h"

namespace orvel::app {

BootClockSleeper::BootClockSleeper(QObject* parent) : QObject(parent) {
    connect(&timer_, &BootClockTimer::timeout, this, [this] {
        // Emptied before the call, because wake may itself call sleep and store the next callback.
        if (auto wake = std::move(wake_)) {
            wake_ = nullptr;
            wake();
        }
    });
}

void BootClockSleeper::sleep(std::chrono::milliseconds span, std::function<void()> wake) {
    wake_ = std::move(wake);
    timer_.start(static_cast<double>(span.count()) / 1000.0);
}

void BootClockSleeper::cancel() {
    wake_ = nullptr;
    timer_.stop();
}

} // namespace orvel::app
