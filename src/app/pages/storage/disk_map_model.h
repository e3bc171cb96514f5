#pragma once
// The disk map card's model: the folder to measure, the chart mode, the
// running scan with its progress, the last result and where the user is in
// it. Lives on the main thread. Owned through shared_ptr: a running scan
// keeps its model until the scan ends, even when the card has gone.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QObject>

#include "platform/cancel_flag.h"
#include "platform/enum_text.h"
#include "storage/disk_scanner.h"

namespace orvel::app {

class Workspace;

class DiskMapModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { sunburst, treemap };
    // Runs on a worker; throws to end without a result (cancellation among others).
    using ScanFunction = std::function<storage::DiskScanResult(
        const std::string& root, const storage::DiskScanner::ProgressFn& progress, platform::CancelFlag cancel)>;

    static storage::DiskScanOptions scanOptions() {
        return storage::DiskScanOptions(8, 40, 0.004, storage::DiskScanOptions().concurrency);
    }
    static std::shared_ptr<DiskMapModel> create(ScanFunction scan = {});
    ~DiskMapModel() override;

    const std::optional<std::string>& target() const { return target_; }
    void setTarget(const std::optional<std::string>& target);
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    bool isScanning() const { return isScanning_; }
    const std::optional<storage::ScanProgress>& progress() const { return progress_; }
    const std::shared_ptr<const storage::DiskScanResult>& result() const { return result_; }
    const std::optional<std::string>& focusID() const { return focusID_; }
    void setFocusID(const std::optional<std::string>& id);
    const std::optional<std::string>& hoverID() const { return hoverID_; }
    void setHoverID(const std::optional<std::string>& id);

    // Starts a scan of the target unless there is none or one runs already.
    void scan();
    // Asks the running scan to stop; it ends without a result.
    void cancel();
    // Focus on the parent of the focused node; always clears the hover.
    void up();
    // The root of the result down to the focused node (the root alone when the
    // focus names no node); empty without a result.
    std::vector<const storage::DiskNode*> chain() const;

    // Shows a file or folder in the file manager; nothing for the folded and unreadable nodes.
    static void reveal(const storage::DiskNode& node, Workspace& workspace);

signals:
    // The target, mode, scanning flag, result or focus changed.
    void stateChanged();
    void progressChanged();
    void hoverChanged();

private:
    explicit DiskMapModel(ScanFunction scan);
    void applyProgress(int generation, const storage::ScanProgress& report);
    void finish(int generation, std::shared_ptr<const storage::DiskScanResult> result);

    ScanFunction scanFunction_;
    std::weak_ptr<DiskMapModel> self_;
    std::optional<std::string> target_;
    Mode mode_ = Mode::sunburst;
    bool isScanning_ = false;
    std::optional<storage::ScanProgress> progress_;
    std::shared_ptr<const storage::DiskScanResult> result_;
    std::optional<std::string> focusID_;
    std::optional<std::string> hoverID_;
    platform::CancelFlag stop_;
    int generation_ = 0;
};

// "Sunburst" and "Treemap": the stored texts, also the picker's labels.
std::span<const platform::EnumName<DiskMapModel::Mode>> enumNames(DiskMapModel::Mode);

} // namespace orvel::app
