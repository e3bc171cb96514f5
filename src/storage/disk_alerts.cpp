/*
 * Turns samples of a volume's free space into low-space alerts. A check takes a sample, lets the
 * policy move its level and decide whether an alert is due, posts it and then records the delivery
 * time. The level and delivery times persist between checks: the first keeps the state from
 * flickering around a limit, the second keeps an alert from repeating too soon.
 */
#include "storage/disk_alerts.h"

#include <algorithm>
#include <cmath>

#include "platform/formatters.h"
#include "platform/volume.h"

namespace orvel::storage {

int64_t DiskSample::usedBytes() const {
    // Saturating: hand-made samples may hold anything.
    __int128 used = static_cast<__int128>(totalBytes) - freeBytes;
    // More free space than capacity counts as nothing used.
    if (used <= 0) return 0;
    return used > INT64_MAX ? INT64_MAX : static_cast<int64_t>(used);
}

double DiskSample::freeFraction() const {
    // Without a capacity the disk reads as wholly free, which also avoids dividing by zero; the
    // byte limit in rawLevel still applies.
    if (totalBytes <= 0) return 1.0;
    return static_cast<double>(freeBytes) / static_cast<double>(totalBytes);
}

std::optional<DiskSample> DiskSample::system(const std::string& path) {
    try {
        auto space = platform::space(path);
        return DiskSample{space.availableForImportantUsage, space.capacity};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<DiskSample> sampleStartupVolume() {
    return DiskSample::system("/");
}

DiskAlertLevel DiskAlertPolicy::rawLevel(const DiskSample& sample, double fractionMargin, int64_t bytesMargin) const {
    const double f = sample.freeFraction();
    if (config.criticalFraction + fractionMargin > f) return DiskAlertLevel::critical;
    // The sum stops at the largest value, as a plain addition could overflow.
    const int64_t bytesLimit =
        config.criticalBytes > INT64_MAX - bytesMargin ? INT64_MAX : config.criticalBytes + bytesMargin;
    if (sample.freeBytes < bytesLimit) return DiskAlertLevel::critical;
    if (config.warningFraction + fractionMargin > f) return DiskAlertLevel::warning;
    return DiskAlertLevel::normal;
}

DiskAlertLevel DiskAlertPolicy::nextLevel(const DiskSample& sample) const {
    const DiskAlertLevel raw = rawLevel(sample, 0, 0);
    // A worse or equal level takes effect at once; only a recovery has to clear the margins.
    if (level <= raw) return raw;
    const DiskAlertLevel recovery = rawLevel(sample, config.recoveryFractionMargin, config.recoveryBytesMargin);
    // With a critical limit of 5%, a warning limit of 10% and a margin of 2%, a critical disk at
    // 6% free stays critical, since 7% is still above it; at 8% it drops to warning. The min keeps
    // the widened limits from raising the level.
    return std::max(raw, std::min(level, recovery));
}

std::optional<DiskAlert> DiskAlertPolicy::evaluate(const DiskSample& sample, TimePoint now) {
    level = nextLevel(sample);
    if (level == DiskAlertLevel::normal) return std::nullopt;
    // Times are kept per level, so a recent warning does not hold back a critical alert.
    auto last = lastAlert.find(level);
    if (last != lastAlert.end()) {
        const double since = std::chrono::duration<double>(now - last->second).count();
        if (since < config.minInterval) return std::nullopt;
    }
    return DiskAlert{level, level == DiskAlertLevel::critical ? "Disk almost full" : "Disk space is getting low",
                     message(level, sample)};
}

void DiskAlertPolicy::markDelivered(const DiskAlert& alert, TimePoint at) {
    lastAlert[alert.level] = at;
}

std::string DiskAlertPolicy::message(DiskAlertLevel, const DiskSample& sample) {
    const long percent =
        sample.totalBytes <= 0
            ? 100
            : std::lround(static_cast<double>(sample.freeBytes) / static_cast<double>(sample.totalBytes) * 100.0);
    return "Only " + platform::byteCountFile(sample.freeBytes) + " free (" + std::to_string(percent) +
           "% of the disk). Open Orvel to see what is using space.";
}

void UserNotificationDiskAlertNotifier::post(const DiskAlert& alert) {
    if (!notifier_.requestAuthorization()) return;
    platform::Notification notification;
    notification.identifier = "orvel.disk." + std::to_string(static_cast<int>(alert.level));
    notification.title = alert.title;
    notification.body = alert.message;
    notification.sound = alert.level == DiskAlertLevel::critical;
    notification.urgent = alert.level == DiskAlertLevel::critical;
    notifier_.post(notification);
}

DiskSpaceMonitor::DiskSpaceMonitor(DiskAlertConfig config, Sampler sampler, Clock clock, DiskAlertNotifier& notifier)
    : policy_(config), sampler_(std::move(sampler)), clock_(std::move(clock)), notifier_(notifier) {}

std::optional<DiskAlert> DiskSpaceMonitor::check() {
    // Held through sampling and posting, so concurrent checks cannot both find the same alert due.
    std::lock_guard lock(mutex_);
    auto sample = sampler_();
    // A failed sample leaves the level and delivery times as they were.
    if (!sample) return std::nullopt;
    const TimePoint now = clock_();
    auto alert = policy_.evaluate(*sample, now);
    if (!alert) return std::nullopt;
    notifier_.post(*alert);
    // Recorded after posting, so a post that throws does not start the quiet interval.
    policy_.markDelivered(*alert, now);
    return alert;
}

DiskAlertLevel DiskSpaceMonitor::currentLevel() {
    std::lock_guard lock(mutex_);
    return policy_.level;
}

} // namespace orvel::storage
