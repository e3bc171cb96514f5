#pragma once
// The one sampler of free space on "/" while Orvel runs: at start and then
// 300 s after each pass it records the day's free and used bytes, publishes
// the history as chart points with the 7-day trend sentence, and, unless the
// user turned low-space alerts off, lets the alert monitor check the disk.
// File and volume work runs on workers; the published values live on the main
// thread and signal only when they really change.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app/services/sleeper.h"
#include "app/services/storage_monitoring.h"
#include "platform/task_pool.h"
#include "storage/disk_alerts.h"
#include "storage/storage_history.h"

namespace orvel::platform {
class Notifier;
class UserDefaults;
} // namespace orvel::platform

namespace orvel::app {

class StorageMonitorService : public QObject, public StorageMonitoring {
    Q_OBJECT
public:
    struct Point {
        storage::TimePoint date; // 00:00 of the recorded day
        int64_t usedBytes = 0;
        int64_t freeBytes = 0;
        bool operator==(const Point&) const = default;
    };

    // What one pass reads on its worker.
    struct Snapshot {
        std::vector<Point> points;
        std::string trend;
    };

    struct Parts {
        std::shared_ptr<storage::StorageHistory> history;
        std::shared_ptr<storage::DiskSpaceMonitor> monitor;
        std::function<std::optional<storage::DiskSample>()> sampler; // the sample recorded in the history
        std::function<storage::TimePoint()> clock;
        std::string timeZone; // empty: the system's
        platform::UserDefaults* defaults = nullptr;
        std::unique_ptr<Sleeper> sleeper;
        // Kept alive for the monitor's notifier.
        std::shared_ptr<void> keepAlive;
    };

    static constexpr std::chrono::seconds period{300};
    static constexpr const char* alertsKey = "orvel-low-space-alerts";

    // The running system: the default history file, the alert monitor posting
    // desktop notifications, the standard user defaults.
    static Parts systemParts();

    explicit StorageMonitorService(Parts parts, QObject* parent = nullptr);
    ~StorageMonitorService() override;

    // Starts the loop once; later calls do nothing.
    void start() override;
    // Re-reads the stored history without sampling and publishes it.
    void reloadHistory();

    const std::string& trend() const { return trend_; }
    storage::DiskAlertLevel level() const { return level_; }
    const std::vector<Point>& points() const { return points_; }
    bool historyLoaded() const { return historyLoaded_; }
    bool isStarted() const { return started_; }

    // The background half of a pass: a sample recorded (failures ignored) when
    // a sampler is given, then the entries as points and the trend sentence.
    static Snapshot readHistory(storage::StorageHistory& history,
                                const std::function<std::optional<storage::DiskSample>()>* sampler,
                                storage::TimePoint now, const std::string& timeZone);
    // Entries whose day text gives three numbers of a real day, in order.
    static std::vector<Point> points(const std::vector<storage::StorageHistoryEntry>& entries,
                                     const std::string& timeZone);

signals:
    void trendChanged();
    void levelChanged();
    void pointsChanged();
    void historyLoadedChanged();
    // After each pass and each reload, whether or not anything changed.
    void passFinished();

private:
    void tick();
    void finishTick(const Snapshot& snapshot);
    void publish(const Snapshot& snapshot);
    void setLevel(storage::DiskAlertLevel level);

    Parts parts_;
    platform::WorkerPool pool_{2}; // one pass at a time; a reload may run beside it
    bool started_ = false;
    std::string trend_;
    storage::DiskAlertLevel level_ = storage::DiskAlertLevel::normal;
    std::vector<Point> points_;
    bool historyLoaded_ = false;
};

} // namespace orvel::app
