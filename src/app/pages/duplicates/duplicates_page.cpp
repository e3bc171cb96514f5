/*
 * Shows the duplicates model and sends the user's actions back to it. Data flows one way: a button
 * calls the model, the model emits a signal, and a sync method reads the model again and updates
 * its part of the page. No sync method takes arguments or trusts an earlier state, so each can run
 * at any time and in any number. Signals that lead to deleting widgets are handled through the
 * event queue, because the click that caused them may still be running inside such a widget.
 * Results sit in a lazy column whose rows are found by key, and group cards use their group id for
 * it.
 */
#include "app/pages/duplicates/duplicates_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/pages/duplicates/confirm_trash_sheet.h"
#include "app/pages/duplicates/group_card.h"
#include "app/services/file_panels.h"
#include "app/shell/app_context.h"
#include "app/shell/page_view.h"
#include "app/shell/workspace.h"
#include "design/busy_indicator.h"
#include "design/card.h"
#include "design/divider.h"
#include "design/empty_state.h"
#include "design/glyph_button.h"
#include "design/lazy_column.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/stat_tile.h"
#include "design/symbol_view.h"
#include "design/text_label.h"
#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::app::duplicates {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;

namespace {

QString grouped(int64_t value) {
    return qs(platform::groupedInteger(value));
}
// `plural` is needed only for words whose plural is irregular, as in "extra copy" and "extra
// copies".
QString count(int64_t value, const char* singular, std::optional<std::string> plural = std::nullopt) {
    return qs(design::OrvelText::count(value, singular, plural));
}
QString bytes(int64_t value) {
    return qs(design::OrvelText::bytes(value));
}

// Clears a layout's widgets (they are deleted later, so a signal from one of them may still finish).
void clear(QLayout* layout) {
    // Taking index 0 until nothing is left works because the remaining items move up after each
    // take.
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            // deleteLater() waits for the event loop, so without hiding the old widget could still
            // be seen beside its replacement.
            w->hide();
            w->deleteLater();
        }
        // A layout item does not own its widget, so the two are deleted separately.
        delete item;
    }
}

// Needs a report, since it dereferences one. The sum depends on the chosen keepers: keeping a 2 MB
// file of a pair instead of a 5 MB one changes what can be freed.
int64_t recoverable(const DuplicatesModel& model) {
    int64_t total = 0;
    for (const auto* list : {&model.report()->exactGroups, &model.report()->similarGroups})
        for (const auto& g : *list) total += g.reclaimableBytes(model.keeperOf(g));
    return total;
}

// The three figures over every group, exact or similar, included or not.
class FiguresCard : public design::Card {
public:
    // Takes its numbers once, from the report present at construction. Only the space figure is
    // updated later; a new report gets a new card.
    FiguresCard(const DuplicatesModel& model, QWidget* parent) : Card(parent), model_(model) {
        setObjectName(QStringLiteral("figures"));
        const auto& report = *model.report();
        int64_t extras = 0;
        // One file of each group is kept, so a group of 3 and a group of 2 give 2 + 1 = 3 extras.
        for (const auto* list : {&report.exactGroups, &report.similarGroups})
            for (const auto& g : *list) extras += int64_t(g.files.size()) - 1;
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(new design::StatTile(
            QStringLiteral("Groups"), grouped(int64_t(report.exactGroups.size() + report.similarGroups.size())),
            grouped(int64_t(report.exactGroups.size())) + QStringLiteral(" identical \u00B7 ") +
                grouped(int64_t(report.similarGroups.size())) + QStringLiteral(" similar"),
            design::OrvelTone::neutral, this));
        row->addWidget(new design::StatTile(QStringLiteral("Extra copies"), grouped(extras),
                                            QStringLiteral("One copy is kept in every group"),
                                            design::OrvelTone::neutral, this));
        space_ = new design::StatTile(QStringLiteral("Space recoverable"), bytes(recoverable(model)),
                                      QStringLiteral("Identical copies: ") + bytes(report.exactReclaimableBytes()),
                                      design::OrvelTone::accent, this);
        space_->setObjectName(QStringLiteral("spaceRecoverable"));
        row->addWidget(space_);
        contentLayout()->addLayout(row);
        connect(&model, &DuplicatesModel::choicesChanged, this, [this] {
            // The model emits choicesChanged for a cancelled scan too, when there is no report, so
            // the test has to come before recoverable().
            if (model_.report()) space_->setValue(bytes(recoverable(model_)), true);
        });
    }

private:
    const DuplicatesModel& model_;
    design::StatTile* space_;
};

} // namespace

// Listing shows only a running number, because the total is not part of its text; hashing and
// fingerprinting show both. The other phases have fixed texts.
QString DuplicatesPage::phaseText(const engine::ScanProgress& progress) {
    switch (progress.phase) {
    case engine::ScanPhase::listing: return QStringLiteral("Listing files\u2026 ") + grouped(progress.done);
    case engine::ScanPhase::hashing:
        return QStringLiteral("Comparing contents ") + grouped(progress.done) + QStringLiteral(" of ") +
               grouped(progress.total);
    case engine::ScanPhase::fingerprinting:
        return QStringLiteral("Looking at images ") + grouped(progress.done) + QStringLiteral(" of ") +
               grouped(progress.total);
    case engine::ScanPhase::comparing: return QStringLiteral("Matching similar images\u2026");
    case engine::ScanPhase::done: return QStringLiteral("Done");
    }
    // Reached only by a value outside the listed phases; there is no default case, so a compiler
    // can warn when a phase is added.
    return {};
}

// Makes a model of its own and hands it to the other constructor. The model is then made a child
// of the page, so it is deleted with it. That happens after the page's destructor body, which
// still uses the model.
DuplicatesPage::DuplicatesPage(std::shared_ptr<DuplicatesEngine> engine, FilePanels& panels, Workspace& workspace,
                               QWidget* parent)
    : DuplicatesPage(*new DuplicatesModel(std::move(engine), panels), workspace, parent) {
    model_->setParent(this);
}

// The model belongs to someone else and may already hold a report, notices or a running scan from
// an earlier page. The constructor therefore builds all widgets, connects the signals and then
// runs the sync methods by hand, since no signal will come for state that is already there.
DuplicatesPage::DuplicatesPage(DuplicatesModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(&model), workspace_(workspace) {
    setObjectName(QStringLiteral("duplicates"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport; with the horizontal bar switched off,
    // wider content would otherwise be cut.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll_);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 14);
    column->setSpacing(14);
    scroll_->setWidget(body);
    outer->addWidget(scroll_, 1);

    header_ = new design::PageHeader(
        QStringLiteral("Duplicates"),
        QStringLiteral("Find extra copies, keep the best one and move the rest to the Trash. Undo any time."), body);
    // Undo and Scan are made without text, as syncHeader() writes it from the model's state.
    undo_ = new design::OrvelButton(QString(), design::OrvelButton::Style::outline,
                                    design::symbol("arrow.uturn.backward"), header_);
    undo_->setObjectName(QStringLiteral("undo"));
    undo_->setToolTip(QStringLiteral("Puts the files from the last cleanup back where they were"));
    connect(undo_, &QPushButton::clicked, model_, &DuplicatesModel::undo);
    cancel_ = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, header_);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QPushButton::clicked, model_, &DuplicatesModel::cancelScan);
    scan_ = new design::OrvelButton(QString(), design::OrvelButton::Style::primary, design::symbol("magnifyingglass"),
                                    header_);
    scan_->setObjectName(QStringLiteral("scan"));
    scan_->setToolTip(QStringLiteral("Scan the folders (Ctrl+R)"));
    connect(scan_, &QPushButton::clicked, model_, &DuplicatesModel::scan);
    header_->addAction(undo_);
    header_->addAction(cancel_);
    header_->addAction(scan_);
    auto* scanKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+R")), this);
    // The key works only while the focus is inside this page, so it cannot start a scan from
    // another page of the window.
    scanKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(scanKey, &QShortcut::activated, this, [this] {
        // Asking the button keeps key and click under one rule: no scan without folders or during
        // another scan.
        if (scan_->isEnabled()) model_->scan();
    });
    column->addWidget(header_);

    noticeHolder_ = new QWidget(body);
    auto* notices = new QVBoxLayout(noticeHolder_);
    notices->setContentsMargins(0, 0, 0, 0);
    notices->setSpacing(8);
    column->addWidget(noticeHolder_);

    buildSetupCard(column);

    // The column gets the scroll area as well as its parent, since the rows it needs depend on
    // what is scrolled into view.
    results_ = new design::LazyColumn(scroll_, body);
    results_->setObjectName(QStringLiteral("results"));
    results_->setSpacing(14);
    column->addWidget(results_);
    column->addStretch(1);

    // The bar goes into the outer layout, below the scroll area, so it stays in place while the
    // results scroll.
    bar_ = new ActionBar(*model_, this);
    outer->addWidget(bar_);

    // The header depends on the folders too: Scan is disabled while the list is empty.
    connect(model_, &DuplicatesModel::foldersChanged, this, [this] {
        syncFolders();
        syncHeader();
    });
    // Starting or ending a scan touches the header buttons, the setup controls and the progress
    // row, so all three are brought up to date.
    connect(model_, &DuplicatesModel::scanningChanged, this, [this] {
        syncHeader();
        syncControls();
        syncProgress();
    });
    connect(model_, &DuplicatesModel::progressChanged, this, &DuplicatesPage::syncProgress);
    connect(model_, &DuplicatesModel::settingsChanged, this, &DuplicatesPage::syncControls);
    // Rows are rebuilt after the event that changed the report, never inside it.
    connect(model_, &DuplicatesModel::reportChanged, this, &DuplicatesPage::syncResults, Qt::QueuedConnection);
    // The header only changes texts and states of lasting widgets, so unlike the results it can
    // follow at once.
    connect(model_, &DuplicatesModel::reportChanged, this, &DuplicatesPage::syncHeader);
    // Queued because a notice's own button can cause this signal, and syncNotices() throws that
    // notice away.
    connect(model_, &DuplicatesModel::noticesChanged, this, &DuplicatesPage::syncNotices, Qt::QueuedConnection);
    connect(model_, &DuplicatesModel::busyChanged, this, &DuplicatesPage::syncHeader);
    connect(model_, &DuplicatesModel::undoBatchChanged, this, &DuplicatesPage::syncHeader);
    // Queued so that a click in the sheet finishes first: confirm() clears pending_, the sheet
    // accepts and closes itself, and only then does syncSheet() look at it.
    connect(model_, &DuplicatesModel::pendingChanged, this, &DuplicatesPage::syncSheet, Qt::QueuedConnection);
    // The first run for the state the model already has. syncSheet() is not among these calls, as
    // a leaving page clears its pending plan.
    syncHeader();
    syncNotices();
    syncFolders();
    syncControls();
    syncProgress();
    syncResults();
}

DuplicatesPage::~DuplicatesPage() {
    // The confirmation goes with the page; a kept model must not wait for it.
    if (model_->pending()) model_->clearPending();
}

// Takes its parent from the column, so the column must already be set on the page's body. It only
// creates and connects widgets; states and values come later from syncControls(), syncFolders()
// and syncProgress().
void DuplicatesPage::buildSetupCard(QVBoxLayout* column) {
    auto* card = new design::Card(column->parentWidget());
    card->setObjectName(QStringLiteral("setup"));
    auto* inside = card->contentLayout();
    inside->setSpacing(10);
    addFolder_ = new design::OrvelButton(QStringLiteral("Add folder\u2026"), design::OrvelButton::Style::outline, card);
    addFolder_->setObjectName(QStringLiteral("addFolder"));
    connect(addFolder_, &QPushButton::clicked, model_, &DuplicatesModel::addFolder);
    inside->addWidget(
        new design::CardHeader(QStringLiteral("Folders to check"),
                               QStringLiteral("Skipped on purpose: symlinks, hidden folders such as ~/.ssh "
                                              "and ~/.gnupg, the keyrings (~/.local/share/keyrings), "
                                              "key stores, your protected folders, package folders "
                                              "(apps, plug-ins, photo and music libraries) and "
                                              "project folders."),
                               design::symbol("folder"), addFolder_, card));
    folderList_ = new QWidget(card);
    folderList_->setObjectName(QStringLiteral("folders"));
    auto* rows = new QVBoxLayout(folderList_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    inside->addWidget(folderList_);
    inside->addWidget(new design::Divider(card));

    auto* similarRow = new QHBoxLayout;
    similarRow->setSpacing(14);
    similar_ = new QCheckBox(QStringLiteral("Also find similar images"), card);
    similar_->setObjectName(QStringLiteral("findSimilar"));
    similar_->setFont(ui(12.5));
    // The check box writes straight to the model. The way back, in syncControls(), is muted so
    // that it does not come through here again.
    connect(similar_, &QCheckBox::toggled, model_, &DuplicatesModel::setFindSimilar);
    similarRow->addWidget(similar_);
    sensitivity_ = new QSpinBox(card);
    sensitivity_->setObjectName(QStringLiteral("sensitivity"));
    // These limits are repeated in syncControls(), which clamps the model's value to them; change
    // both together.
    sensitivity_->setRange(0, 20);
    sensitivity_->setPrefix(QStringLiteral("Sensitivity "));
    sensitivity_->setFont(ui(12.5));
    sensitivity_->setToolTip(
        QStringLiteral("Maximum difference between two image fingerprints (0 to 64). Lower is stricter. Default 6."));
    connect(sensitivity_, &QSpinBox::valueChanged, model_, [this](int value) { model_->setThreshold(value); });
    similarRow->addWidget(sensitivity_);
    similarRow->addStretch(1);
    inside->addLayout(similarRow);

    // The row holds four widgets for three situations: nothing reported yet, progress without a
    // total, and progress with a total. syncProgress() decides which are visible.
    progressRow_ = new QWidget(card);
    progressRow_->setObjectName(QStringLiteral("progress"));
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    spinner_ = new design::BusyIndicator(progressRow_);
    progress->addWidget(spinner_);
    progressBar_ = new QProgressBar(progressRow_);
    progressBar_->setFixedWidth(180);
    progressBar_->setTextVisible(false);
    progressBar_->setMaximumHeight(8);
    progress->addWidget(progressBar_);
    skeleton_ = new design::Skeleton(180, 9, progressRow_);
    progress->addWidget(skeleton_);
    phase_ = new design::TextLabel(QString(), ui(12), ColorRole::textMuted, progressRow_);
    // Digits of equal width keep the text from jittering while the numbers run up.
    phase_->setTabularDigits(true);
    phase_->setElideMode(Qt::ElideMiddle);
    progress->addWidget(phase_, 1);
    inside->addWidget(progressRow_);
    column->addWidget(card);
}

ConfirmTrashSheet* DuplicatesPage::sheet() const {
    return sheet_.data();
}

// Gives null when the row has no widget at present or when the key belongs to another kind of row,
// so callers have to test the result.
GroupCard* DuplicatesPage::card(const std::string& groupID) const {
    return qobject_cast<GroupCard*>(results_->rowWidget(qs(groupID)));
}

// Covers all three header buttons in one place, because their states depend on several signals:
// folders, scan, report, busy and undo batch.
void DuplicatesPage::syncHeader() {
    const auto& batch = model_->undoBatch();
    undo_->setVisible(batch.has_value());
    // The number counts the entries of the batch that are still pending, not all it once held.
    // Without a batch the button is hidden and its old text does not matter.
    if (batch)
        undo_->setText(QStringLiteral("Undo last cleanup (") + grouped(int64_t(batch->pendingEntries().size())) +
                       QStringLiteral(")"));
    undo_->setEnabled(!model_->busy());
    cancel_->setVisible(model_->scanning());
    scan_->setText(model_->scanning() ? QStringLiteral("Scanning\u2026")
                   : model_->report() ? QStringLiteral("Scan again")
                                      : QStringLiteral("Scan"));
    // The same test stands at the top of the model's scan(), so the button does not offer a scan
    // that would be ignored.
    scan_->setEnabled(!model_->scanning() && !model_->folders().empty());
}

// Builds the notices anew each time instead of editing them. An error and a message can both be
// set, and then the error stands first.
void DuplicatesPage::syncNotices() {
    clear(noticeHolder_->layout());
    // The old notices are now waiting for deletion, so the pointers must not keep them.
    errorNotice_ = nullptr;
    infoNotice_ = nullptr;
    if (const auto& error = model_->error()) {
        errorNotice_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("Could not move the files"), *error,
                                          noticeHolder_);
        errorNotice_->setObjectName(QStringLiteral("errorNotice"));
        auto* dismiss =
            new design::OrvelButton(QStringLiteral("Dismiss"), design::OrvelButton::Style::outline, errorNotice_);
        // Clearing the error removes the notice that holds this button, so the call waits until
        // the click has been handled.
        connect(dismiss, &QPushButton::clicked, model_, &DuplicatesModel::clearError, Qt::QueuedConnection);
        errorNotice_->addAction(dismiss);
        noticeHolder_->layout()->addWidget(errorNotice_);
    }
    if (const auto& message = model_->message()) {
        infoNotice_ = new design::Notice(design::OrvelTone::info, *message, std::nullopt, noticeHolder_);
        infoNotice_->setObjectName(QStringLiteral("infoNotice"));
        auto* dismiss = new design::GlyphButton(design::symbol("xmark"), 12, ColorRole::textMuted, infoNotice_);
        dismiss->setObjectName(QStringLiteral("dismissMessage"));
        dismiss->setToolTip(QStringLiteral("Dismiss"));
        dismiss->setAccessibleName(QStringLiteral("Dismiss"));
        connect(dismiss, &QAbstractButton::clicked, model_, &DuplicatesModel::clearMessage, Qt::QueuedConnection);
        infoNotice_->addAction(dismiss);
        noticeHolder_->layout()->addWidget(infoNotice_);
    }
    // A hidden widget takes no room in the layout, so without notices there is no gap under the
    // header.
    noticeHolder_->setVisible(errorNotice_ || infoNotice_);
}

// Replaces all rows for every change of the list. A folder list is short, so keeping single rows
// alive would gain little.
void DuplicatesPage::syncFolders() {
    auto* rows = folderList_->layout();
    clear(rows);
    if (model_->folders().empty()) {
        auto* hint = new design::TextLabel(QStringLiteral("Add a folder to check."), ui(12.5), ColorRole::textMuted,
                                           folderList_);
        hint->setObjectName(QStringLiteral("noFolders"));
        hint->setContentsMargins(8, 0, 8, 0);
        rows->addWidget(hint);
    }
    for (const auto& folder : model_->folders()) {
        auto* row = new QWidget(folderList_);
        row->setObjectName(QStringLiteral("folderRow"));
        row->setFixedHeight(28);
        design::hoverHighlight(row, 8);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(8);
        line->addWidget(new design::SymbolView(design::symbol("folder.fill"), 14, ColorRole::accent, row));
        auto* path = new design::TextLabel(design::oneLine(qs(folder)), ui(12.5), ColorRole::text2, row);
        // Cutting in the middle leaves the start and the last folder readable, which tell similar
        // paths apart.
        path->setElideMode(Qt::ElideMiddle);
        path->setObjectName(QStringLiteral("folderPath"));
        line->addWidget(path, 1);
        auto* remove = new design::GlyphButton(design::symbol("minus.circle"), 13, ColorRole::textMuted, row);
        remove->setObjectName(QStringLiteral("removeFolder"));
        remove->setToolTip(QStringLiteral("Remove from the list (the folder is not touched)"));
        remove->setAccessibleName(QStringLiteral("Remove ") + design::oneLine(qs(platform::lastComponent(folder))) +
                                  QStringLiteral(" from the list"));
        // Rows can be made during a scan, for instance when the default folder arrives late, so
        // the state is set here as well as in syncControls().
        remove->setEnabled(!model_->scanning());
        // The handler has its own copy of the folder, because the loop variable refers to the
        // model's list. It is queued since the removal leads back to syncFolders(), which discards
        // this very row.
        connect(
            remove, &QAbstractButton::clicked, model_, [this, folder] { model_->remove(folder); },
            Qt::QueuedConnection);
        line->addWidget(remove);
        rows->addWidget(row);
    }
}

// Locks everything that defines a scan while one is running, so what the page shows matches what
// is being scanned.
void DuplicatesPage::syncControls() {
    const bool idle = !model_->scanning();
    addFolder_->setEnabled(idle);
    // The remove buttons have no members, as they come and go with the rows; they are found by the
    // object name that syncFolders() gives them.
    for (auto* remove : folderList_->findChildren<QAbstractButton*>(QStringLiteral("removeFolder")))
        remove->setEnabled(idle);
    {
        // Setting the box by code would emit toggled and call the model again from inside its own
        // signal.
        const QSignalBlocker quiet(similar_);
        similar_->setChecked(model_->findSimilar());
    }
    similar_->setEnabled(idle);
    {
        const QSignalBlocker quiet(sensitivity_);
        // The clamp keeps a model value outside the box's range from overflowing the int. With the
        // signals blocked, a threshold of 25 is shown as 20 but stays 25 in the model until the
        // user turns the box.
        sensitivity_->setValue(int(std::clamp<int64_t>(model_->threshold(), 0, 20)));
    }
    // Without similar images the threshold has no use, so the box is hidden; its value is kept for
    // the next time.
    sensitivity_->setVisible(model_->findSimilar());
    sensitivity_->setEnabled(idle);
}

// Before the first event the spinner and the skeleton show. With a total of 0 the spinner stays
// and the text joins it. With a total of 200 and 50 done, the bar replaces the spinner and stands
// at a quarter.
void DuplicatesPage::syncProgress() {
    const bool scanning = model_->scanning();
    progressRow_->setVisible(scanning);
    if (!scanning) return;
    const auto& progress = model_->progress();
    // A total of 0 must not reach the bar, because Qt treats the range 0 to 0 as a busy display.
    const bool determinate = progress && progress->total > 0;
    spinner_->setVisible(!determinate);
    progressBar_->setVisible(determinate);
    skeleton_->setVisible(!progress);
    phase_->setVisible(progress.has_value());
    if (!progress) return;
    if (determinate) {
        // The bar takes int while the counts are 64-bit, so both are capped; above the cap the bar
        // looks full instead of turning negative.
        progressBar_->setRange(0, int(std::min<int64_t>(progress->total, INT32_MAX)));
        progressBar_->setValue(int(std::min<int64_t>(progress->done, INT32_MAX)));
    }
    phase_->setText(phaseText(*progress));
}

// Describes the whole result list as rows of key, height estimate and widget maker, and leaves it
// to the column when to build a widget. There are three outcomes: no report gives no rows, a
// report without groups gives one empty-state row, and any other gives figures, summary and up to
// two sections.
void DuplicatesPage::syncResults() {
    std::vector<design::LazyColumn::Row> rows;
    // Rows that show figures of the whole report are made anew for each report
    // (a clean-up narrows it); group cards keep their widgets by group id.
    const QString generation = QString::number(++reportGeneration_);
    const auto& report = model_->report();
    if (report && report->exactGroups.empty() && report->similarGroups.empty()) {
        const QString message = QStringLiteral("Checked ") + count(report->filesScanned, "file") +
                                QStringLiteral(". Add another folder or turn on similar images to look further.");
        // The message is captured by value, since the maker runs after this method's locals are
        // gone.
        rows.push_back({QStringLiteral("empty-") + generation, [](int) { return 160; },
                        [message](QWidget* parent) -> QWidget* {
                            auto* empty =
                                new design::EmptyState(design::symbol("checkmark.seal"),
                                                       QStringLiteral("No duplicates found"), message, parent);
                            empty->setObjectName(QStringLiteral("noDuplicates"));
                            return empty;
                        }});
    } else if (report) {
        // The number is the height assumed for the row at any width, so the column can plan its
        // length before the card exists.
        rows.push_back({QStringLiteral("figures-") + generation, [](int) { return 118; },
                        [this](QWidget* parent) -> QWidget* { return new FiguresCard(*model_, parent); }});
        // The text is composed now, from this report, while the label that shows it may be made
        // much later.
        const QString summary =
            QStringLiteral("Checked ") + count(report->filesScanned, "file") + QStringLiteral(" and skipped ") +
            count(int64_t(report->skipped.size()), "protected, package or linked item") +
            QStringLiteral(". Similar images are not identical, so they are left out of the cleanup until you include "
                           "them.");
        rows.push_back({QStringLiteral("summary-") + generation, [](int) { return 36; },
                        [summary](QWidget* parent) -> QWidget* {
                            auto* line = new design::TextLabel(summary, ui(12), ColorRole::textMuted, parent);
                            line->setObjectName(QStringLiteral("summary"));
                            line->setWordWrap(true);
                            return line;
                        }});
        auto section = [&](const std::vector<engine::DuplicateGroup>& groups, const QString& title, const QString& id) {
            // An empty list gets no header either, so a report with exact groups only shows a
            // single section.
            if (groups.empty()) return;
            const QString counted = count(int64_t(groups.size()), "group");
            // The key joins the section's own id and the generation number, so the two headers
            // differ from each other and from those of the last report.
            rows.push_back({id + QStringLiteral("-") + generation, [](int) { return 24; },
                            [title, counted](QWidget* parent) -> QWidget* {
                                auto* trailing = new design::TextLabel(counted, ui(11.5), ColorRole::textMuted);
                                trailing->setTabularDigits(true);
                                return new design::SectionHeader(title, trailing, parent);
                            }});
            for (const auto& group : groups) {
                // The row keeps the id and not the group, because drop() rebuilds the lists and a
                // reference into them would then dangle.
                const std::string groupID = group.id;
                rows.push_back({qs(groupID),
                                [this, groupID](int width) {
                                    // Looked up at each call, as the estimate depends on the
                                    // current files, the width and whether the card is unfolded. A
                                    // group that has just left the report counts as height 0 until
                                    // the queued rebuild removes its row.
                                    const auto* g = findGroup(groupID);
                                    return g ? GroupCard::estimateHeight(*g, width, unfolded_.contains(groupID)) : 0;
                                },
                                [this, groupID](QWidget* parent) -> QWidget* {
                                    return new GroupCard(*findGroup(groupID), *model_, scroll_, workspace_, unfolded_,
                                                         parent);
                                }});
            }
        };
        // Identical copies come first; they are the groups a clean-up includes from the start.
        section(report->exactGroups, QStringLiteral("Identical copies"), QStringLiteral("identicalHeader"));
        section(report->similarGroups, QStringLiteral("Similar images"), QStringLiteral("similarHeader"));
    }
    results_->setRows(std::move(rows));
    // Hidden without a report, so the empty column adds no spacing under the setup card.
    results_->setVisible(report.has_value());
    bar_->sync();
}

// Brings the open sheet in line with the model's pending plan.
void DuplicatesPage::syncSheet() {
    const auto& pending = model_->pending();
    if (!pending) {
        // Closing a visible dialog runs its reject(), which calls back into clearPending(). With
        // pending_ already empty that call returns at once, so the two do not chase each other.
        if (sheet_) sheet_->close();
        return;
    }
    if (sheet_) sheet_->close();
    // The confirm callback holds this copy, so it acts on exactly the plan whose paths were shown,
    // whatever happens to pending_.
    const PendingTrash shown = *pending;
    auto* sheet = new ConfirmTrashSheet(
        shown, [this] { model_->clearPending(); }, [this, shown] { model_->confirm(shown); }, this);
    // The sheet deletes itself after closing, so nothing here does it. sheet_ is tested before
    // each use for that reason.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    // open() returns at once and starts no event loop of its own; the answer comes through the two
    // callbacks.
    sheet->open();
}

// The pointer leads into the model's report and holds only until the report changes, so use it at
// once and do not store it. Null means no report or no such group.
const engine::DuplicateGroup* DuplicatesPage::findGroup(const std::string& id) const {
    const auto& report = model_->report();
    if (!report) return nullptr;
    for (const auto* list : {&report->exactGroups, &report->similarGroups})
        for (const auto& g : *list)
            if (g.id == id) return &g;
    return nullptr;
}

// ---- ActionBar ------------------------------------------------------------------------

ActionBar::ActionBar(DuplicatesModel& model, QWidget* parent) : design::ActionBar(parent), model_(model) {
    setObjectName(QStringLiteral("actionBar"));
    QHBoxLayout* row = this->row();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    count_ = new design::TextLabel(QString(), ui(13.5, QFont::DemiBold), ColorRole::text, this);
    count_->setObjectName(QStringLiteral("extraCount"));
    count_->setTabularDigits(true);
    texts->addWidget(count_);
    groups_ = new design::TextLabel(QString(), ui(11.5), ColorRole::textMuted, this);
    groups_->setObjectName(QStringLiteral("groupCount"));
    groups_->setTabularDigits(true);
    texts->addWidget(groups_);
    row->addLayout(texts);
    row->addStretch(1);
    move_ = new design::OrvelButton(QString(), design::OrvelButton::Style::primary, this);
    move_->setObjectName(QStringLiteral("moveToTrash"));
    move_->setAccessibleDescription(
        QStringLiteral("Opens a list of the exact files. Nothing moves until you confirm there."));
    // The click only asks for a plan to be put up; the files move after the sheet's own
    // confirmation.
    connect(move_, &QPushButton::clicked, &model_, &DuplicatesModel::requestTrash);
    row->addWidget(move_);
    // Three sources change the bar: choices alter the plan, a report replaces the groups, and busy
    // blocks the button.
    connect(&model_, &DuplicatesModel::choicesChanged, this, &ActionBar::sync);
    connect(&model_, &DuplicatesModel::reportChanged, this, &ActionBar::sync);
    connect(&model_, &DuplicatesModel::busyChanged, this, &ActionBar::sync);
    sync();
}

QString ActionBar::countLine() const {
    return count_->text();
}
QString ActionBar::groupsLine() const {
    return groups_->text();
}

// Makes a new plan at each call, so the numbers agree with what requestTrash() would put up at
// this moment. An invalid choice of keeper gives no plan and is shown as 0 copies and 0 bytes.
void ActionBar::sync() {
    const auto& report = model_.report();
    // Visible only with at least one group. If groups exist but none is included, the bar stays,
    // with its button disabled.
    setVisible(report && !(report->exactGroups.empty() && report->similarGroups.empty()));
    const auto plan = model_.currentPlan();
    const int64_t n = plan ? int64_t(plan->trashFiles.size()) : 0;
    const int64_t b = plan ? plan->bytes() : 0;
    count_->setText(count(n, "extra copy", std::string("extra copies")) + QStringLiteral(" \u00B7 ") + bytes(b));
    // This counts the included groups, while the line above counts files.
    groups_->setText(QStringLiteral("From ") + count(model_.includedGroupCount(), "group") +
                     QStringLiteral(". Files go to the Trash and can be put back."));
    move_->setText(QStringLiteral("Move ") + count(n, "extra") + QStringLiteral(" to Trash\u2026"));
    // A plan with no files or a running clean-up or undo disables the button; the first case would
    // be ignored by requestTrash() anyway.
    move_->setEnabled(n > 0 && !model_.busy());
}

// The model comes from `kept`, filed under this screen, and the lambda says how to make one. The
// page gets it by reference and does not become its parent, unlike a page made from an engine, so
// closing the page does not delete the report.
QWidget* makeDuplicatesPage(AppContext& context, KeptModels& kept, QWidget* parent) {
    auto& model = kept.model<DuplicatesModel>(Screen::duplicates, [&context] {
        return new DuplicatesModel(DuplicatesEngine::standard(context.activityStore()), context.panels());
    });
    return new DuplicatesPage(model, context.workspace(), parent);
}

} // namespace orvel::app::duplicates
