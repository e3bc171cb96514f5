#pragma once
// The space explorer's model: the last deep scan, kept in the explorer cache,
// and the drill-down trail with the entries of its last folder. Shared by the
// page and its running work, so a deep scan still saves its result after the
// page closed.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/background.h"
#include "platform/cancel_flag.h"
#include "reclaim/explorer/explorer_cache.h"
#include "reclaim/explorer/explorer_result.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {
class SpaceExplorer;
}

namespace orvel::app {

// How the model measures; both block and run on a worker.
struct ExplorerAccess {
    std::function<reclaim::ExplorerResult(const reclaim::ProgressFn& progress, platform::CancelFlag cancel)> scan;
    std::function<reclaim::ExplorerChildren(const std::string& path, platform::CancelFlag cancel)> children;

    static ExplorerAccess of(std::shared_ptr<const reclaim::SpaceExplorer> explorer);
    // The default explorer settings.
    static ExplorerAccess standard();
};

class ExplorerModel : public QObject {
    Q_OBJECT
public:
    struct Crumb {
        std::string name;
        std::string path;
        bool operator==(const Crumb&) const = default;
    };

    // Reads the cache on a worker; its result shows unless a scan answered first.
    static std::shared_ptr<ExplorerModel> make(ExplorerAccess access, reclaim::ExplorerCache cache);
    ~ExplorerModel() override;

    const std::optional<reclaim::ExplorerResult>& result() const { return result_; }
    bool scanning() const { return scanning_; }
    const std::string& progress() const { return progress_; }
    const std::vector<Crumb>& crumbs() const { return crumbs_; }
    const std::optional<reclaim::ExplorerChildren>& children() const { return children_; }
    bool loadingChildren() const { return loadingChildren_; }
    // The cache has been read (whatever it held).
    bool cacheRead() const { return cacheRead_; }

    void deepScan();
    void drill(const std::string& name, const std::string& path);
    // A negative position is the overview; one past the trail does nothing.
    void goToCrumb(int position);
    void goHome();
    // The user's stop: cancels the running scan and children load. The scan
    // still answers with what it measured; so does the children load.
    void cancel();

signals:
    // result, scanning, crumbs, children or loadingChildren changed.
    void changed();
    void progressChanged();

private:
    ExplorerModel(ExplorerAccess access, reclaim::ExplorerCache cache);
    void loadChildren(const std::string& path);
    void setProgress(const std::string& text);

    ExplorerAccess access_;
    reclaim::ExplorerCache cache_;
    std::optional<reclaim::ExplorerResult> result_;
    bool scanning_ = false;
    std::string progress_;
    std::vector<Crumb> crumbs_;
    std::optional<reclaim::ExplorerChildren> children_;
    bool loadingChildren_ = false;
    bool cacheRead_ = false;

    std::optional<platform::CancelFlag> scanTask_;
    std::optional<LatestProgress<std::string>> feed_; // of the deep scan under way
    struct ChildTask {
        platform::CancelFlag flag;
        uint64_t id = 0;
    };
    std::optional<ChildTask> childTask_;
    uint64_t nextChildID_ = 0;

    // Running work keeps the model alive.
    WorkPin<ExplorerModel> pin_;
};

// "<0.1%" below 0.1 (and for NaN), else one decimal and a point, whatever the locale.
std::string shareText(double percent);
// "Last scanned 3 hours ago · took 12 s"; seconds rounded half away from zero.
std::string lastScannedText(const reclaim::ExplorerResult& result, reclaim::TimePoint now);
// "1 location could not be read", "2 locations could not be read".
std::string deniedLocationsText(int64_t count);

} // namespace orvel::app
