/*
 * Runs a repeating pass that takes a disk sample, records it in the history, checks the alert
 * level and publishes the outcome through signals. After start, tick sends the history work and
 * then the alert check to the pool, and finishTick publishes and asks the sleeper for the next
 * tick. Workers get copies of the parts they need; the published members change in the callbacks
 * that receive their results. reloadHistory does the reading half alone, without a sample or a new
 * wait.
 */
#include "app/services/storage_monitor_service.h"

#include "app/services/background.h"
#include "app/services/desktop_notifier.h"
#include "platform/calendar.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using storage::DiskAlertLevel;

namespace {

// The monitor's notifier with the desktop notifier it posts through.
struct AlertNotifier {
    DesktopNotifier desktop;
    // Built from desktop, so it must stay declared after it.
    storage::UserNotificationDiskAlertNotifier notifier{desktop};
};

} // namespace

StorageMonitorService::Parts StorageMonitorService::systemParts() {
    Parts parts;
    parts.history = std::make_shared<storage::StorageHistory>(storage::StorageHistory::defaultPath());
    auto alerts = std::make_shared<AlertNotifier>();
    parts.monitor = std::make_shared<storage::DiskSpaceMonitor>(
        storage::DiskAlertConfig{}, [] { return storage::sampleStartupVolume(); },
        [] { return std::chrono::system_clock::now(); }, alerts->notifier);
    // Holds the notifier for the life of the parts, since the monitor was given the one inside
    // this object.
    parts.keepAlive = alerts;
    parts.sampler = [] { return storage::sampleStartupVolume(); };
    parts.clock = [] { return std::chrono::system_clock::now(); };
    parts.defaults = &platform::UserDefaults::standard();
    parts.sleeper = std::make_unique<BootClockSleeper>();
    return parts;
}

StorageMonitorService::StorageMonitorService(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)) {}

StorageMonitorService::~StorageMonitorService() {
    // Cancelled first so no wake starts another tick; the wait then lets running workers end while
    // the members still exist.
    if (parts_.sleeper) parts_.sleeper->cancel();
    pool_.waitForIdle();
}

std::vector<StorageMonitorService::Point>
StorageMonitorService::points(const std::vector<storage::StorageHistoryEntry>& entries, const std::string& timeZone) {
    std::vector<Point> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        auto numbers = storage::dayNumbers(entry.date);
        if (!numbers) continue;
        bool inRange = true;
        // Checked before the casts to int: a component of -1 or 100000 drops the entry, while
        // 99999 goes on to startOfLocalDay.
        for (int64_t n : *numbers) inRange = inRange && n >= 0 && n <= 99999;
        if (!inRange) continue;
        std::optional<storage::TimePoint> day;
        try {
            day = platform::startOfLocalDay(static_cast<int>((*numbers)[0]), static_cast<int>((*numbers)[1]),
                                            static_cast<int>((*numbers)[2]), timeZone);
        } catch (const std::exception&) {}
        if (day) out.push_back(Point{*day, entry.usedBytes, entry.freeBytes});
    }
    return out;
}

StorageMonitorService::Snapshot
StorageMonitorService::readHistory(storage::StorageHistory& history,
                                   const std::function<std::optional<storage::DiskSample>()>* sampler,
                                   storage::TimePoint now, const std::string& timeZone) {
    // A null sampler means read only; otherwise the sample is recorded before the entries are read
    // below, so they can include it.
    if (sampler && *sampler) {
        if (auto sample = (*sampler)()) {
            try {
                history.record(*sample, now);
            } catch (const std::exception&) {
                // An unwritable or unreadable file: publish what it holds.
            }
        }
    }
    return Snapshot{points(history.entries(), timeZone), history.trendSentence(7, now)};
}

void StorageMonitorService::start() {
    // A second call would start a second chain of ticks, each rescheduling itself.
    if (started_) return;
    started_ = true;
    tick();
}

void StorageMonitorService::tick() {
    auto history = parts_.history;
    auto sampler = parts_.sampler;
    auto clock = parts_.clock;
    auto zone = parts_.timeZone;
    runInBackground(
        this, [history, sampler, clock, zone] { return readHistory(*history, &sampler, clock(), zone); },
        [this](Snapshot snapshot) {
            // Only a stored false turns the check off; missing or another type counts as on.
            const bool alertsOn = !parts_.defaults || parts_.defaults->boolValue(alertsKey).value_or(true);
            // With alerts off the check is skipped and level_ keeps its last value, yet finishTick
            // still runs and keeps the chain going.
            if (!alertsOn) {
                finishTick(snapshot);
                return;
            }
            auto monitor = parts_.monitor;
            runInBackground(
                this,
                [monitor] {
                    try {
                        monitor->check();
                    } catch (const std::exception&) {
                        // Posting failed; the level still holds.
                    }
                    return monitor->currentLevel();
                },
                [this, snapshot](DiskAlertLevel level) {
                    // Set before finishing, so listeners to passFinished already see this pass's
                    // level.
                    setLevel(level);
                    finishTick(snapshot);
                },
                &pool_);
        },
        &pool_);
}

void StorageMonitorService::finishTick(const Snapshot& snapshot) {
    publish(snapshot);
    // Scheduled only once a pass is done, so ticks do not overlap and the gap is period plus the
    // pass's own time; with no sleeper the chain ends here.
    if (parts_.sleeper) parts_.sleeper->sleep(period, [this] { tick(); });
}

void StorageMonitorService::reloadHistory() {
    auto history = parts_.history;
    auto clock = parts_.clock;
    auto zone = parts_.timeZone;
    runInBackground(
        this, [history, clock, zone] { return readHistory(*history, nullptr, clock(), zone); },
        [this](Snapshot snapshot) { publish(snapshot); }, &pool_);
}

void StorageMonitorService::publish(const Snapshot& snapshot) {
    if (points_ != snapshot.points) {
        points_ = snapshot.points;
        emit pointsChanged();
    }
    if (trend_ != snapshot.trend) {
        trend_ = snapshot.trend;
        emit trendChanged();
    }
    // Turns true on the first publish even when the history is empty, so having no points can be
    // told apart from not having read yet.
    if (!historyLoaded_) {
        historyLoaded_ = true;
        emit historyLoadedChanged();
    }
    emit passFinished();
}

void StorageMonitorService::setLevel(DiskAlertLevel level) {
    if (level_ == level) return;
    level_ = level;
    emit levelChanged();
}

} // namespace orvel::app
