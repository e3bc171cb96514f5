#pragma once
// The app-wide inbox review: the scanned items with the rules' destinations,
// what the user included and re-routed, the copy plan, and the running or
// last copy into the vault. Lives on the main thread; scans, measuring,
// planning and copying run on workers and come back here.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "activity/activity_record.h"
#include "core/copy_engine.h"
#include "core/copy_planner.h"
#include "core/organizer_settings.h"
#include "core/review_item.h"
#include "core/review_selection.h"
#include "platform/cancel_flag.h"
#include "platform/task_pool.h"

namespace orvel::activity {
class ActivityStore;
}
namespace orvel::core {
class TransferJournal;
}

namespace orvel::app {

// One copy run as the store drives it; the real one wraps core::CopyEngine.
class CopyRun {
public:
    virtual ~CopyRun() = default;
    // Blocks; events arrive on any thread. Throws when the copy cannot start.
    virtual core::CopySummary run(const core::CopyPlan& plan, const core::CopyEngine::EventHandler& onEvent) = 0;
    // Any thread, any number of times.
    virtual void cancel() = 0;
};

// Everything the store asks of the file system, the rules and the journals.
// Tests replace single members with scripted ones.
struct ReviewBackend {
    std::function<core::OrganizerSettings()> loadSettings;
    // Runs on a worker.
    std::function<core::ReviewScanReport(const core::OrganizerSettings&, platform::CancelFlag)> scan;
    // Runs on a worker; onSize may be called from several threads.
    std::function<void(const std::vector<core::ReviewItem>&, const std::function<void(const std::string&, int64_t)>&,
                       platform::CancelFlag)>
        measureFolders;
    // Rewrites destinations by the user's rules; runs on a worker. True when the
    // rules' patterns ran out of time, so some items may have missed their rule.
    std::function<bool(std::vector<core::ReviewItem>&, const core::OrganizerSettings&)> applyRules;
    // Runs on a worker.
    std::function<core::CopyPlan(const std::vector<core::ReviewItem>&, const core::OrganizerSettings&)> plan;
    // Runs on a worker.
    std::function<int64_t(const std::string& folder)> folderSize;
    std::function<std::unique_ptr<CopyRun>(const core::OrganizerSettings&)> makeRun;
    std::function<void(const activity::NewActivity&)> record;
    // Runs on a worker.
    std::function<std::optional<int64_t>(const std::optional<std::string>&)> freeBytes;

    // The real scanner, rule store and engine over the program's journals.
    static ReviewBackend live(core::TransferJournal& journal, activity::ActivityStore& activity);
};

class ReviewStore : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, scanning, copying, finished };
    static constexpr int maxItems = 4000;

    explicit ReviewStore(ReviewBackend backend, QObject* parent = nullptr);
    ~ReviewStore() override;

    // State (read-only outside the store, except the view-owned members below).
    const core::OrganizerSettings& settings() const { return settings_; }
    const std::vector<core::ReviewItem>& items() const { return items_; }
    const std::optional<core::ReviewScanReport>& report() const { return report_; }
    // The last scan's rules ran out of pattern time (see ReviewBackend::applyRules).
    bool rulesCutShort() const { return rulesCutShort_; }
    Phase phase() const { return phase_; }
    const std::map<std::string, core::CopyItemState>& states() const { return states_; }
    const std::optional<core::CopySummary>& summary() const { return summary_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    int64_t bytesDone() const { return bytesDone_; }
    int64_t bytesTotal() const { return bytesTotal_; }
    bool measuring() const { return measuring_; }
    bool cloningOnly() const { return cloningOnly_; }
    std::chrono::system_clock::time_point copyStart() const { return copyStart_; }
    const core::ReviewSelection& selection() const { return selection_; }
    const core::ReviewView& view() const { return view_; }
    const std::map<std::string, std::string>& destinationOverrides() const { return overrides_; }
    const std::set<std::string>& tableSelection() const { return tableSelection_; }
    bool showInspector() const { return showInspector_; }
    std::optional<int64_t> vaultFreeBytes() const { return vaultFreeBytes_; }
    const std::optional<core::CopyPlan>& plan() const { return plan_; }
    bool showPreview() const { return showPreview_; }
    // True while an engine runs (a copy's phase may be overtaken by nothing else).
    bool copyRunning() const { return run_ != nullptr; }
    // True while startCopy() measures and plans on a worker.
    bool planning() const { return planning_; }

    // Derived.
    std::vector<core::ReviewItem> visible() const;
    int waitingCount() const;
    std::vector<core::ReviewItem> items(const std::set<std::string>& paths) const;
    std::string destination(const core::ReviewItem& item) const;
    double speedBytesPerSecond() const;
    double copyProgress() const;

    // Scan.
    void rescan();

    // View-owned members.
    void setQuery(const std::string& query);
    void setFilter(core::ReviewFilter filter);
    void setSort(core::SortKey key, core::SortDirection direction);
    void setTableSelection(std::set<std::string> paths);
    void setShowInspector(bool shown);
    // Hides the preview and drops its plan unless a copy runs.
    void dismissPreview();
    // Done in the copy panel: back to idle, states cleared, rescan.
    void closeResult();

    // Inclusion and destinations.
    void toggleIncluded(const std::set<std::string>& paths);
    void setIncluded(const std::set<std::string>& paths, bool included);
    void setAllVisible(bool included);
    bool setDestination(const std::string& typed, const core::ReviewItem& item);
    void resetDestination(const core::ReviewItem& item);

    // Copy.
    void startCopy();
    void confirmCopy();
    void cancel();

    static std::optional<int64_t> freeBytes(const std::optional<std::string>& path);

    // Waits until no worker of the store runs; what they posted is then in the
    // event queue. False when `limit` passed first.
    bool waitForWorkers(std::chrono::milliseconds limit) { return pool_.waitForIdle(limit); }

signals:
    // Any member changed.
    void changed();
    // Only the copy states and byte counters changed (frequent while copying).
    void progressChanged();

private:
    // What a scan's worker hands back: the report as scanned, its items with the rules applied.
    struct Scanned {
        core::ReviewScanReport report;
        std::vector<core::ReviewItem> items;
        bool rulesCutShort = false;
    };
    void publishScan(uint64_t generation, Scanned scanned);
    void refreshVaultFree();
    void setSize(const std::string& path, int64_t size);
    void apply(const core::CopyEvent& event);
    void finishRun(std::optional<core::CopySummary> summary, std::optional<std::string> error,
                   const std::vector<core::ReviewItem>& planned);
    void record(const core::CopySummary& summary, const std::vector<core::ReviewItem>& planned);
    int64_t itemSize(const std::string& path) const;
    int64_t bytesOf(const core::CopyItemState* state, const std::string& path) const;

    ReviewBackend backend_;
    platform::WorkerPool pool_{platform::WorkerPool::cores()};

    core::OrganizerSettings settings_;
    std::vector<core::ReviewItem> items_;
    std::optional<core::ReviewScanReport> report_;
    bool rulesCutShort_ = false;
    Phase phase_ = Phase::idle;
    std::map<std::string, core::CopyItemState> states_;
    std::optional<core::CopySummary> summary_;
    std::optional<std::string> errorMessage_;
    int64_t bytesDone_ = 0;
    int64_t bytesTotal_ = 0;
    bool measuring_ = false;
    bool cloningOnly_ = false;
    std::chrono::system_clock::time_point copyStart_;
    std::shared_ptr<CopyRun> run_;
    core::ReviewSelection selection_;
    core::ReviewView view_;
    std::map<std::string, std::string> overrides_;
    std::set<std::string> tableSelection_;
    bool showInspector_ = false;
    std::optional<int64_t> vaultFreeBytes_;
    std::optional<core::CopyPlan> plan_;
    bool showPreview_ = false;
    bool planning_ = false;

    // A newer scan supersedes an older one's results; the same for free space and plans.
    uint64_t scanGeneration_ = 0;
    platform::CancelFlag scanCancel_;
    uint64_t freeGeneration_ = 0;
    uint64_t planGeneration_ = 0;
    // Folder paths whose size a measurement has reported.
    std::set<std::string> measured_;
};

// Duration texts of the copy views.
namespace Format {
std::string eta(double seconds);
}

} // namespace orvel::app
