/*
 * Runs one folder scan at a time on a background worker and holds what the user sees of it:
 * target, chart mode, progress, result, focus and hover. A scan copies its inputs, posts progress
 * back to the model and ends in finish(), which stores the result or null. Each scan carries a
 * generation number that reports must match to be applied. Setters emit a signal only on a real
 * change, and focus and hover are kept as ids that are looked up in the current result.
 */
#include "app/pages/storage/disk_map_model.h"

#include <set>

#include <QPointer>

#include "app/services/background.h"
#include "app/shell/workspace.h"

namespace orvel::app {

namespace {

// Models whose scan is running, kept here on the main thread so that the
// last reference to a model is never dropped on a worker.
std::set<std::shared_ptr<DiskMapModel>>& runningScans() {
    static std::set<std::shared_ptr<DiskMapModel>> models;
    return models;
}

} // namespace

std::span<const platform::EnumName<DiskMapModel::Mode>> enumNames(DiskMapModel::Mode) {
    // Static storage, because the returned span only points at the array.
    static constexpr platform::EnumName<DiskMapModel::Mode> names[] = {{DiskMapModel::Mode::sunburst, "Sunburst"},
                                                                       {DiskMapModel::Mode::treemap, "Treemap"}};
    return names;
}

std::shared_ptr<DiskMapModel> DiskMapModel::create(ScanFunction scan) {
    if (!scan) {
        scan = [](const std::string& root, const storage::DiskScanner::ProgressFn& progress,
                  platform::CancelFlag cancel) {
            return storage::DiskScanner(scanOptions()).scan(root, progress, std::move(cancel));
        };
    }
    std::shared_ptr<DiskMapModel> model(new DiskMapModel(std::move(scan)));
    // A weak self reference lets scan() obtain an owning pointer later without the model keeping
    // itself alive.
    model->self_ = model;
    return model;
}

DiskMapModel::DiskMapModel(ScanFunction scan) : scanFunction_(std::move(scan)) {}

DiskMapModel::~DiskMapModel() = default;

void DiskMapModel::setTarget(const std::optional<std::string>& target) {
    // A changed target leaves the last result in place and does not redirect a running scan, which
    // works on its own copy of the path.
    if (target_ == target) return;
    target_ = target;
    emit stateChanged();
}

void DiskMapModel::setMode(Mode mode) {
    if (mode_ == mode) return;
    mode_ = mode;
    emit stateChanged();
}

void DiskMapModel::setFocusID(const std::optional<std::string>& id) {
    if (focusID_ == id) return;
    focusID_ = id;
    emit stateChanged();
}

void DiskMapModel::setHoverID(const std::optional<std::string>& id) {
    if (hoverID_ == id) return;
    hoverID_ = id;
    emit hoverChanged();
}

void DiskMapModel::scan() {
    if (!target_ || isScanning_) return;
    isScanning_ = true;
    // The old result goes at the start, so a cancelled or failed scan ends with none.
    result_.reset();
    focusID_.reset();
    hoverID_.reset();
    progress_.reset();
    const int generation = ++generation_;
    stop_ = platform::CancelFlag::make();
    runningScans().insert(self_.lock());
    emit stateChanged();
    emit hoverChanged();
    emit progressChanged();

    // The scan function runs on a worker, so reports are posted rather than applied to the members
    // directly.
    QPointer<QObject> guard(this);
    auto progress = [guard, generation, this](const storage::ScanProgress& report) {
        postTo(guard, [this, generation, report] { applyProgress(generation, report); });
    };
    runInBackground(
        this,
        [scan = scanFunction_, root = *target_, progress,
         token = stop_]() -> std::shared_ptr<const storage::DiskScanResult> {
            try {
                return std::make_shared<const storage::DiskScanResult>(scan(root, progress, token));
            } catch (const std::exception&) {
                return nullptr; // cancelled or failed: no result and no message
            }
        },
        [this, generation](std::shared_ptr<const storage::DiskScanResult> result) {
            finish(generation, std::move(result));
        });
}

void DiskMapModel::applyProgress(int generation, const storage::ScanProgress& report) {
    // Reports of an earlier scan, late ones and ones overtaken by a larger one are dropped.
    if (generation != generation_ || !isScanning_) return;
    // Bytes never go backwards: after 500, a report of 300 is dropped, while another 500 passes if
    // it differs elsewhere.
    if (report.bytes < (progress_ ? progress_->bytes : 0)) return;
    if (progress_ == report) return;
    progress_ = report;
    emit progressChanged();
}

void DiskMapModel::finish(int generation, std::shared_ptr<const storage::DiskScanResult> result) {
    if (generation != generation_) return;
    result_ = std::move(result);
    isScanning_ = false;
    progress_.reset();
    emit stateChanged();
    emit progressChanged();
    // Last: this may drop the last reference to the model.
    runningScans().erase(self_.lock());
}

void DiskMapModel::cancel() {
    // Only raises the flag. isScanning_ stays true until finish() arrives, so scan() is refused
    // until then.
    if (isScanning_) stop_.cancel();
}

std::vector<const storage::DiskNode*> DiskMapModel::chain() const {
    if (!result_) return {};
    if (focusID_) {
        if (auto found = result_->root.chain(*focusID_)) return *found;
    }
    return {&result_->root};
}

void DiskMapModel::up() {
    auto nodes = chain();
    // For root, a, b the size is 3 and index 1 gives a. At the root alone the focus stays as it
    // is.
    if (nodes.size() >= 2) setFocusID(nodes[nodes.size() - 2]->id().str());
    setHoverID(std::nullopt);
}

void DiskMapModel::reveal(const storage::DiskNode& node, Workspace& workspace) {
    using Kind = storage::DiskNode::Kind;
    if (node.kind == Kind::other || node.kind == Kind::unreadable) return;
    workspace.revealInFileManager(QString::fromStdString(node.path().str()));
}

} // namespace orvel::app
