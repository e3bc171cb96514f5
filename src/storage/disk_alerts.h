#pragma once
// Free-space samples of a volume, the three-level low-space policy with its
// hysteresis and quiet interval, and the monitor that posts its alerts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/notifier.h"

namespace orvel::storage {

using TimePoint = std::chrono::system_clock::time_point;

struct DiskSample {
    int64_t freeBytes = 0;
    int64_t totalBytes = 0;

    int64_t usedBytes() const;
    // 1.0 when the total is 0 or less.
    double freeFraction() const;
    // The volume holding the path: its space available for important usage and
    // its capacity; none when they cannot be read.
    static std::optional<DiskSample> system(const std::string& path);
    bool operator==(const DiskSample&) const = default;
};

enum class DiskAlertLevel { normal = 0, warning = 1, critical = 2 };

struct DiskAlert {
    DiskAlertLevel level = DiskAlertLevel::normal;
    std::string title;
    std::string message;
    bool operator==(const DiskAlert&) const = default;
};

struct DiskAlertConfig {
    double warningFraction = 0.15;
    double criticalFraction = 0.05;
    int64_t criticalBytes = 10'000'000'000;
    double recoveryFractionMargin = 0.02;
    int64_t recoveryBytesMargin = 1'000'000'000;
    double minInterval = 21'600; // seconds
    bool operator==(const DiskAlertConfig&) const = default;
};

struct DiskAlertPolicy {
    DiskAlertConfig config;
    DiskAlertLevel level = DiskAlertLevel::normal;
    std::map<DiskAlertLevel, TimePoint> lastAlert;

    DiskAlertPolicy() = default;
    explicit DiskAlertPolicy(DiskAlertConfig config) : config(config) {}

    DiskAlertLevel rawLevel(const DiskSample& sample, double fractionMargin, int64_t bytesMargin) const;
    // Rising is immediate; falling needs the recovery margins.
    DiskAlertLevel nextLevel(const DiskSample& sample) const;
    // Updates `level`; an alert unless the level is normal or one of the same
    // level was delivered within minInterval.
    std::optional<DiskAlert> evaluate(const DiskSample& sample, TimePoint now);
    void markDelivered(const DiskAlert& alert, TimePoint at);
    static std::string message(DiskAlertLevel level, const DiskSample& sample);
    bool operator==(const DiskAlertPolicy&) const = default;
};

class DiskAlertNotifier {
public:
    virtual ~DiskAlertNotifier() = default;
    // Throws when the alert could not be posted.
    virtual void post(const DiskAlert& alert) = 0;
};

// Posts through the desktop's notifications as "orvel.disk." and the level's
// number; a sound for critical only. Refused permission posts nothing, silently.
class UserNotificationDiskAlertNotifier : public DiskAlertNotifier {
public:
    explicit UserNotificationDiskAlertNotifier(platform::Notifier& notifier) : notifier_(notifier) {}
    void post(const DiskAlert& alert) override;

private:
    platform::Notifier& notifier_;
};

// Ties sampler, clock, policy and notifier together; one operation at a time.
class DiskSpaceMonitor {
public:
    using Sampler = std::function<std::optional<DiskSample>()>;
    using Clock = std::function<TimePoint()>;

    DiskSpaceMonitor(DiskAlertConfig config, Sampler sampler, Clock clock, DiskAlertNotifier& notifier);

    // The alert posted, or none. Throws what the notifier throws; the level is
    // then updated but the alert not counted as delivered.
    std::optional<DiskAlert> check();
    DiskAlertLevel currentLevel();

private:
    std::mutex mutex_;
    DiskAlertPolicy policy_;
    Sampler sampler_;
    Clock clock_;
    DiskAlertNotifier& notifier_;
};

// The sampler of "/" every monitor uses unless told otherwise.
std::optional<DiskSample> sampleStartupVolume();

} // namespace orvel::storage
