/*
 * Builds the clean-up screen and keeps its parts in step with the scheduler, the page model, the
 * explorer model and the Trash model. The constructor lays everything out, connects the change
 * signals and then syncs controls, notice and bar once by hand, because signals only tell of later
 * changes. A scan request goes to the scheduler and its effect returns through the scheduler's
 * signals, which make the sync methods read the current state afresh. The two sheets stand outside
 * the layout and are held by guarded pointers, which turn null when a sheet is deleted.
 */
#include "app/pages/reclaim/reclaim_page.h"

#include "app/pages/reclaim/reclaim_confirm_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/pages/page_body.h"
#include "app/pages/reclaim/explorer_card.h"
#include "app/pages/reclaim/reclaim_empty_trash_sheet.h"
#include "app/pages/reclaim/reclaim_hero.h"
#include "app/pages/reclaim/reclaim_history_card.h"
#include "app/pages/reclaim/reclaim_keep_watch_card.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_results.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "app/pages/reclaim/reclaim_trash_card.h"
#include "app/services/reclaim_scheduler.h"
#include "app/shell/app_context.h"
#include "app/shell/workspace.h"
#include "core/organizer_settings.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/role_label.h"
#include "design/text_label.h"
#include "reclaim/execution/reclaim_executor.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;

namespace {

// Each shown folder is a widget of its own, so the cap bounds what a report with thousands of
// refused folders can cost.
constexpr size_t kDeniedShown = 30;

// The refused folders under the notice, folded at first.
class BlockedFolders : public QWidget {
public:
    BlockedFolders(const std::vector<std::string>& denied, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("blockedFolders"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 0);
        column->setSpacing(4);
        // The handler uses list_, which is assigned further down; that works because a click can
        // only arrive after construction. isHidden() reads the list's own flag, so it is right
        // even while the page around it is not shown.
        toggle_ = new ClickArea([this] { setOpen(list_->isHidden()); }, this);
        auto* line = new QHBoxLayout(toggle_);
        line->setContentsMargins(0, 0, 0, 0);
        label_ = new design::TextLabel(QString(), ui(12.5), ColorRole::text2, toggle_);
        line->addWidget(label_);
        column->addWidget(toggle_, 0, Qt::AlignLeft);
        list_ = new QWidget(this);
        auto* lines = new QVBoxLayout(list_);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        for (size_t i = 0; i < denied.size() && i < kDeniedShown; ++i) {
            auto* path =
                new design::RoleLabel(design::oneLine(qs(denied[i])), monoFont(11.5), ColorRole::textMuted, list_);
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            path->setObjectName(QStringLiteral("deniedPath"));
            lines->addWidget(path);
        }
        // With 45 refused folders, 30 are listed and this line says "and 15 more"; with exactly 30
        // it is left out.
        if (denied.size() > kDeniedShown) {
            auto* more = new design::TextLabel(QStringLiteral("and ") + QString::number(denied.size() - kDeniedShown) +
                                                   QStringLiteral(" more"),
                                               ui(12), ColorRole::textMuted, list_);
            more->setObjectName(QStringLiteral("deniedMore"));
            lines->addWidget(more);
        }
        column->addWidget(list_);
        // Comes last because it needs both the label and the list. It also gives the label its
        // first text, as it was made empty.
        setOpen(false);
    }
    QWidget* toggle() const { return toggle_; }
    void setOpen(bool open) {
        list_->setVisible(open);
        label_->setText((open ? QStringLiteral("\u25BE ") : QStringLiteral("\u25B8 ")) +
                        QStringLiteral("Blocked folders"));
    }

private:
    ClickArea* toggle_;
    design::TextLabel* label_;
    QWidget* list_;
};

} // namespace

// The scheduler and workspace are kept by reference and must outlive the page. The raw widget
// members are Qt children, freed with their parents, while the explorer and Trash models are
// shared.
ReclaimPage::ReclaimPage(ReclaimScheduler& scheduler, std::shared_ptr<reclaim::ReclaimExecuting> executor,
                         Workspace& workspace, QWidget* parent, std::shared_ptr<ExplorerModel> explorer,
                         std::shared_ptr<ReclaimTrashModel> trash)
    : QWidget(parent), scheduler_(scheduler), workspace_(workspace) {
    setObjectName(QStringLiteral("reclaim"));
    model_ = new ReclaimModel(scheduler_, std::move(executor), this);
    // Remembers a report that was there before the page, so a later signal about that same report
    // is not taken for a new one and does not reset the model.
    if (const auto& report = scheduler_.lastReport()) shownReportAt_ = report->scannedAt;

    QVBoxLayout* column = scrollingColumnOverBar(this);
    QWidget* body = column->parentWidget();

    header_ = new design::PageHeader(
        QStringLiteral("Free up space"),
        QStringLiteral("Find what is safe to remove. Nothing is removed until you approve it."), body);
    // Made in the order they stand, which is the order Tab visits them.
    deepScan_ = new design::OrvelButton(QStringLiteral("Deep scan"), design::OrvelButton::Style::outline,
                                        design::symbol("chart.bar.doc.horizontal"), header_);
    deepScan_->setObjectName(QStringLiteral("deepScan"));
    deepScan_->setToolTip(QStringLiteral("Measure which folders use your disk. Only reads sizes."));
    stopDeepScan_ =
        new design::OrvelButton(QStringLiteral("Stop deep scan"), design::OrvelButton::Style::outline, header_);
    stopDeepScan_->setObjectName(QStringLiteral("stopDeepScan"));
    header_->addAction(deepScan_);
    header_->addAction(stopDeepScan_);
    // Made without text; syncScanControl() fills it in before the constructor ends.
    scan_ = new design::OrvelButton(QString(), design::OrvelButton::Style::primary, design::symbol("magnifyingglass"),
                                    header_);
    scan_->setToolTip(QStringLiteral("Look for space that can be freed (Ctrl+R). Only reads files."));
    connect(scan_, &QPushButton::clicked, this, [this] { scanOrCancel(true); });
    cancel_ = new design::OrvelButton(QStringLiteral("Cancel scan"), design::OrvelButton::Style::outline, header_);
    cancel_->setAccessibleDescription(QStringLiteral("Stops the scan and keeps the previous results"));
    connect(cancel_, &QPushButton::clicked, this, [this] { scanOrCancel(false); });
    header_->addAction(cancel_);
    header_->addAction(scan_);
    // Only one of the two exists for the user at a time, so each key works only in its state.
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+R")), [this] { scanOrCancel(true); });
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+.")), [this] { scanOrCancel(false); });
    column->addWidget(header_);

    hero_ = new ReclaimHero(*model_, body);
    column->addWidget(hero_);
    // An empty holder that keeps the notice's place between the hero and the results. syncNotice()
    // fills and clears it as reports change.
    fdaHolder_ = new QWidget(body);
    auto* fdaColumn = new QVBoxLayout(fdaHolder_);
    fdaColumn->setContentsMargins(0, 0, 0, 0);
    fdaColumn->setSpacing(6);
    column->addWidget(fdaHolder_);
    results_ = new ReclaimResults(*model_, workspace_, body);
    column->addWidget(results_);

    cardsRow_ = new QHBoxLayout;
    cardsRow_->setSpacing(14);
    keepWatch_ = new ReclaimKeepWatchCard(scheduler_, body);
    cardsRow_->addWidget(keepWatch_, 1);
    column->addLayout(cardsRow_);
    explorerSlot_ = new QVBoxLayout;
    explorerSlot_->setSpacing(14);
    column->addLayout(explorerSlot_);
    historySlot_ = new QVBoxLayout;
    historySlot_->setSpacing(14);
    column->addLayout(historySlot_);
    history_ = new ReclaimHistoryCard(*model_, workspace_, body);
    historySlot_->addWidget(history_);
    // Shown only while there are past clean-ups.
    history_->setVisible(!model_->history().empty());
    connect(model_, &ReclaimModel::historyChanged, history_,
            [this] { history_->setVisible(!model_->history().empty()); });
    column->addStretch(1);
    // Both builders need what stands above: the header for its parent widget and deep scan
    // buttons, the explorer slot, the cards row and the page model's signals.
    buildExplorer(std::move(explorer));
    buildTrash(std::move(trash));

    // A child of the page and not of the scrolling body, so it does not scroll away with the
    // cards.
    bar_ = new ReclaimSelectionBar(*model_, this);
    pinUnderColumn(this, bar_);

    connect(&scheduler_, &ReclaimScheduler::isScanningChanged, this, [this] { syncScanControl(); });
    // The model is reset first, so the controls and the notice are brought up to date after the
    // old report's selection is gone.
    connect(&scheduler_, &ReclaimScheduler::lastReportChanged, this, [this] {
        reportChanged();
        syncScanControl();
        syncNotice();
    });
    connect(model_, &ReclaimModel::selectedChanged, this, [this] { syncBar(); });
    connect(model_, &ReclaimModel::showSheetChanged, this, [this](bool shown) {
        if (shown)
            openSheet();
        else
            sheet_.clear(); // it closes and deletes itself
    });
    syncScanControl();
    syncNotice();
    syncBar();
}

ReclaimPage::~ReclaimPage() = default;

// The cast holds because openSheet() alone fills sheet_, and with this type. The result is null
// while no sheet is open.
ReclaimConfirmSheet* ReclaimPage::sheet() const {
    return static_cast<ReclaimConfirmSheet*>(sheet_.data());
}

void ReclaimPage::openSheet() {
    // A repeated request while the sheet stands must not put a second one on top of it.
    if (sheet_) return;
    auto* sheet = new ReclaimConfirmSheet(*model_, workspace_, this);
    // Closing frees the sheet, and the guarded pointer then turns null by itself, so openSheet()
    // can make a new one next time.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    sheet->open();
}

// Disk space and the Trash can change while another page is in front, so both are read again each
// time this one is shown.
void ReclaimPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduler_.refreshDisk();
    // The callback holds the scheduler and not the page: the Trash model is shared and may outlive
    // the page, and a captured page pointer would then dangle.
    ReclaimScheduler* scheduler = &scheduler_;
    trash_->setOnEmptied([scheduler] { scheduler->refreshDisk(); });
    trash_->refresh();
}

void ReclaimPage::scanOrCancel(bool scan) {
    // Buttons and shortcuts both end here, so a key pressed in the wrong state does nothing.
    // Asking to scan during a scan compares true with false and returns; asking to cancel while
    // idle compares false with true and returns as well.
    if (scan != !scheduler_.isScanning()) return; // the other control is shown
    if (scan)
        scheduler_.scan(ReclaimScheduler::ScanReason::manual);
    else
        scheduler_.cancelScan();
}

void ReclaimPage::syncScanControl() {
    const bool scanning = scheduler_.isScanning();
    scan_->setVisible(!scanning);
    cancel_->setVisible(scanning);
    // The wording depends on whether a report exists, so this has to run when the report changes
    // and not only when scanning starts or stops.
    scan_->setText(scheduler_.lastReport() ? QStringLiteral("Scan again") : QStringLiteral("Scan this computer"));
}

void ReclaimPage::reportChanged() {
    const auto& report = scheduler_.lastReport();
    std::optional<reclaim::TimePoint> at;
    if (report) at = report->scannedAt;
    // Reports are told apart by their scan time alone. A repeated signal for the same report
    // leaves the selection as it is, while a report that disappears counts as a change, since an
    // empty time differs from a set one.
    if (at == shownReportAt_) return;
    shownReportAt_ = at;
    // Nothing of the previous report stays selected, handled or measured.
    model_->resetForNewReport();
}

void ReclaimPage::syncNotice() {
    auto* column = fdaHolder_->layout();
    // takeAt() gives up the layout item but does not delete the widget in it, so each is disposed
    // of separately. The widget is hidden at once because deleteLater() waits for the event loop,
    // and until then the old notice would show beside the new one.
    while (auto* item = column->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& report = scheduler_.lastReport();
    const bool shown = report && !report->denied.empty();
    fdaHolder_->setVisible(shown);
    if (!shown) return;
    auto* notice = new design::Notice(
        design::OrvelTone::warn,
        QStringLiteral("Orvel could not read ") +
            qs(design::OrvelText::count(static_cast<int64_t>(report->denied.size()), "folder")),
        QStringLiteral(
            "They may hold more than the totals show. Your user may not read these folders; their permissions "
            "decide who may."),
        fdaHolder_);
    auto* open = new design::OrvelButton(QStringLiteral("Show in Folder"), design::OrvelButton::Style::outline, notice);
    Workspace* ws = &workspace_;
    // The click handler gets its own copy of the paths, so it does not depend on the report still
    // being there when the button is pressed.
    QStringList paths;
    for (const auto& path : report->denied) paths << qs(path);
    connect(open, &QPushButton::clicked, this, [ws, paths] { ws->revealInFileManager(paths); });
    notice->addAction(open);
    column->addWidget(notice);
    auto* blocked = new BlockedFolders(report->denied, fdaHolder_);
    column->addWidget(blocked);
    // Made after the rest of the page, visited where it stands: after the scan controls.
    QWidget::setTabOrder(scan_, open);
    QWidget::setTabOrder(open, blocked->toggle());
}

void ReclaimPage::syncBar() {
    bar_->setVisible(!model_->selected().empty());
}

void ReclaimPage::buildExplorer(std::shared_ptr<ExplorerModel> explorer) {
    explorer_ = explorer ? std::move(explorer)
                         : ExplorerModel::make(ExplorerAccess::standard(), reclaim::ExplorerCache::standard());
    // The header carries the deep scan, so the card offers no scan button of its own.
    explorerCard_ = new ExplorerCard(explorer_, false, workspace_, header_->parentWidget());
    explorerSlot_->addWidget(explorerCard_);
    // The click handlers hold a share of the model itself, so it stays alive as long as these
    // connections do. The changed connection has the page as its context and ends with it, even if
    // others still hold the model.
    auto model = explorer_;
    connect(deepScan_, &QPushButton::clicked, this, [model] { model->deepScan(); });
    connect(stopDeepScan_, &QPushButton::clicked, this, [model] { model->cancel(); });
    connect(explorer_.get(), &ExplorerModel::changed, this, [this] { syncDeepScan(); });
    // A model passed in may already be scanning, so the right button has to be chosen now and not
    // at the first change.
    syncDeepScan();
}

// Shows one of the two buttons at a time, following the explorer model; the main scan runs apart
// from this and has its own pair.
void ReclaimPage::syncDeepScan() {
    deepScan_->setVisible(!explorer_->scanning());
    stopDeepScan_->setVisible(explorer_->scanning());
}

void ReclaimPage::buildTrash(std::shared_ptr<ReclaimTrashModel> trash) {
    trash_ = trash ? std::move(trash) : ReclaimTrashModel::make(ReclaimTrashAccess::system());
    trashCard_ = new ReclaimTrashCard(trash_, workspace_, header_->parentWidget());
    // Position 0 puts this card before the keep-watch card, which is already in the row; equal
    // stretch shares the width between them.
    cardsRow_->insertWidget(0, trashCard_, 1);
    connect(trash_.get(), &ReclaimTrashModel::changed, this, [this] { syncTrashSheet(); });
    // What a clean-up moved to the Trash shows on the card once the confirmation sheet closes.
    connect(model_, &ReclaimModel::showSheetChanged, this, [this](bool shown) {
        if (!shown) trash_->refresh();
    });
}

ReclaimEmptyTrashSheet* ReclaimPage::trashSheet() const {
    return trashSheet_;
}

// Brings the sheet in line with what the model wants: opens one if it is wanted and absent,
// removes it if it is present and unwanted. In the other cases nothing happens, so repeated change
// signals do not open a second sheet.
void ReclaimPage::syncTrashSheet() {
    if (trash_->showSheet() && !trashSheet_) {
        trashSheet_ = new ReclaimEmptyTrashSheet(trash_, workspace_, this);
        trashSheet_->setWindowModality(Qt::WindowModal);
        trashSheet_->open();
    } else if (!trash_->showSheet() && trashSheet_) {
        auto* sheet = trashSheet_.data();
        // Cleared before hiding, so anything that hiding sets off and that comes back here finds
        // no sheet to remove twice. Deletion is deferred because the change may have started in
        // one of the sheet's own handlers, which still has to return.
        trashSheet_ = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

QWidget* makeReclaimPage(AppContext& context, QWidget* parent) {
    // The vault is read again at every plan, so a vault chosen meanwhile is guarded too.
    auto executor = reclaim::ReclaimExecutor::makeDefault([]() -> std::optional<std::string> {
        auto vault = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).vaultPath;
        // An empty path in the settings counts as no vault, so the executor gets either a path
        // with text in it or nothing.
        if (vault && vault->empty()) return std::nullopt;
        return vault;
    });
    // No explorer or Trash model is passed, so the page makes the standard ones itself.
    return new ReclaimPage(context.reclaimScheduler(), std::move(executor), context.workspace(), parent);
}

} // namespace orvel::app
