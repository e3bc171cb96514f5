#pragma once
// The Free up space screen: header with the scan control, the hero, the Full
// Disk Access notice, the findings by risk, the keep-watch card, and the
// selection bar pinned to the bottom while something is selected. It only
// wires the page model to the shared scheduler; it decides nothing itself.
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "reclaim/scan/reclaim_candidate.h"
#include "reclaim/execution/reclaim_records.h"

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvel::design {
class PageHeader;
}

namespace orvel::app {

class AppContext;
class ExplorerCard;
class ExplorerModel;
class ReclaimEmptyTrashSheet;
class ReclaimTrashCard;
class ReclaimTrashModel;
class ReclaimConfirmSheet;
class ReclaimHero;
class ReclaimHistoryCard;
class ReclaimKeepWatchCard;
class ReclaimModel;
class ReclaimResults;
class ReclaimScheduler;
class ReclaimSelectionBar;
class Workspace;

class ReclaimPage : public QWidget {
    Q_OBJECT
public:
    // No explorer model: one over the default explorer and the standard cache;
    // no Trash model: one over the home Trash.
    ReclaimPage(ReclaimScheduler& scheduler, std::shared_ptr<reclaim::ReclaimExecuting> executor, Workspace& workspace,
                QWidget* parent = nullptr, std::shared_ptr<ExplorerModel> explorer = nullptr,
                std::shared_ptr<ReclaimTrashModel> trash = nullptr);
    ~ReclaimPage() override;

    ReclaimModel& model() const { return *model_; }
    design::PageHeader* header() const { return header_; }
    QPushButton* scanButton() const { return scan_; }
    ReclaimHero* hero() const { return hero_; }
    QWidget* fullDiskAccessNotice() const { return fdaHolder_; }
    ReclaimResults* results() const { return results_; }
    ReclaimKeepWatchCard* keepWatch() const { return keepWatch_; }
    ReclaimSelectionBar* selectionBar() const { return bar_; }
    // The row beside the keep-watch card (the Trash card goes first), and the
    // places under it for the explorer and history cards.
    QHBoxLayout* cardsRow() const { return cardsRow_; }
    QVBoxLayout* explorerSlot() const { return explorerSlot_; }
    QVBoxLayout* historySlot() const { return historySlot_; }
    ReclaimHistoryCard* historyCard() const { return history_; }
    const std::shared_ptr<ExplorerModel>& explorer() const { return explorer_; }
    ExplorerCard* explorerCard() const { return explorerCard_; }
    QPushButton* deepScanButton() const { return deepScan_; }
    QPushButton* stopDeepScanButton() const { return stopDeepScan_; }
    const std::shared_ptr<ReclaimTrashModel>& trash() const { return trash_; }
    ReclaimTrashCard* trashCard() const { return trashCard_; }
    ReclaimEmptyTrashSheet* trashSheet() const;
    // The confirmation sheet while it is open.
    ReclaimConfirmSheet* sheet() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void syncScanControl();
    void syncNotice();
    void syncBar();
    void reportChanged();
    void scanOrCancel(bool scan);
    void buildExplorer(std::shared_ptr<ExplorerModel> explorer);
    void syncDeepScan();
    void buildTrash(std::shared_ptr<ReclaimTrashModel> trash);
    void syncTrashSheet();
    void openSheet();

    ReclaimScheduler& scheduler_;
    Workspace& workspace_;
    ReclaimModel* model_;
    design::PageHeader* header_;
    QPushButton* scan_;
    QPushButton* cancel_;
    ReclaimHero* hero_;
    QWidget* fdaHolder_;
    ReclaimResults* results_;
    QHBoxLayout* cardsRow_;
    ReclaimKeepWatchCard* keepWatch_;
    QVBoxLayout* explorerSlot_;
    QVBoxLayout* historySlot_;
    ReclaimHistoryCard* history_ = nullptr;
    ReclaimSelectionBar* bar_;
    std::optional<reclaim::TimePoint> shownReportAt_;
    std::shared_ptr<ExplorerModel> explorer_;
    ExplorerCard* explorerCard_ = nullptr;
    QPushButton* deepScan_ = nullptr;
    QPushButton* stopDeepScan_ = nullptr;
    std::shared_ptr<ReclaimTrashModel> trash_;
    ReclaimTrashCard* trashCard_ = nullptr;
    QPointer<ReclaimEmptyTrashSheet> trashSheet_;
    QPointer<QWidget> sheet_;
};

// The page for the reclaim screen, over the shared scheduler and the home's executor.
QWidget* makeReclaimPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
