/*
 * Shows the biggest or longest-unopened files of a folder and the actions on them. VaultModel
 * holds the filters, the results and the selected paths; the controls here write user edits into
 * it, and LargeTab::sync() copies its state back into the widgets. A new result goes from sync()
 * to LargeFilesTable::setItems() and on to LargeFilesModel, which sorts the rows and formats the
 * cells. Selection runs both ways between table and vault, keyed by path, and the syncing_ flag
 * keeps a selection made by code from being written back as a user's choice. Moving files to the
 * Trash is only requested from the model here.
 */
#include "app/pages/vault/large_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>

#include <QMenu>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/pages/review/quick_look.h"
#include "app/pages/review/review_table.h"
#include "app/pages/vault/vault_model.h"
#include "app/pages/vault/vault_page.h"
#include "app/pages/vault/vault_texts.h"
#include "app/shell/workspace.h"
#include "core/catalog.h"
#include "design/card.h"
#include "design/empty_state.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/skeleton.h"
#include "design/symbol_view.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/enum_text.h"
#include "platform/paths.h"
#include "vault/vault_walker.h"

namespace orvel::app {

using design::qs;
using vault::LargeFileItem;

// Only the part after the last slash is passed on, so "/a/b/report.pdf" is looked up as
// "report.pdf".
QIcon FileIconCache::icon(const QString& path) {
    return FileIcons::icon(path.section(QLatin1Char('/'), -1).toStdString(), false);
}

namespace {

// A missing date counts as the earliest possible one, so rows shown as "Unknown" come first in
// ascending order and last in descending order.
vault::TimePoint sortDate(const std::optional<vault::TimePoint>& date) {
    return date.value_or(vault::TimePoint::min());
}

QString kindTitle(const LargeFileItem& item) {
    return qs(core::Catalog::title(item.kind));
}

// With keyboard tracking off, valueChanged waits until typing ends with Enter or loss of focus.
// Typing 250 then sends the model 250 once, not 2, 25 and 250 in turn.
QSpinBox* stepper(int minimum, int maximum, int step, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setFont(design::OrvelFont::ui(12.5));
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

// The headings must stay in the order of the Column enum, because data() and before() switch on
// those numbers. The folder column is left out of the second list, and before() has no case of its
// own for it.
LargeFilesModel::LargeFilesModel(const VaultModel& vault)
    : SortedRowsModel({"Name", "Kind", "Size", "Modified", "Last opened", "Folder"},
                      {name, kind, size, modified, lastOpened}, size, &LargeFilesModel::before),
      vault_(vault) {}

void LargeFilesModel::setItems(const std::vector<LargeFileItem>& items) {
    replaceRows(items);
}

// Works out a three-way result first and applies the sort direction afterwards. Sizes 5 and 9 give
// -1, which is true for ascending and false for descending.
bool LargeFilesModel::before(const LargeFileItem& a, const LargeFileItem& b, int column, Qt::SortOrder order) {
    const auto compare = [&]() -> int {
        switch (column) {
        case name:
            // Equality is tested first because plainTextLess() alone can't tell "equal" from
            // "greater": both come back false.
            if (a.name == b.name) return 0;
            return vault::plainTextLess(a.name, b.name) ? -1 : 1;
        case kind: {
            // Kinds are compared by their titles, so the rows follow the words the user reads and
            // not the order of the enum.
            const std::string ka = core::Catalog::title(a.kind), kb = core::Catalog::title(b.kind);
            return ka == kb ? 0 : (vault::plainTextLess(ka, kb) ? -1 : 1);
        }
        case modified:
            return sortDate(a.modified) == sortDate(b.modified)
                       ? 0
                       : (sortDate(a.modified) < sortDate(b.modified) ? -1 : 1);
        case lastOpened:
            return sortDate(a.accessed) == sortDate(b.accessed)
                       ? 0
                       : (sortDate(a.accessed) < sortDate(b.accessed) ? -1 : 1);
        // Size is the fallback, so a column without a case above also sorts by size.
        default: return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
        }
    }();
    // Equal rows must give false in both directions, since a sort needs a strict order. Simply
    // negating the ascending answer for descending would make two equal rows each come before the
    // other.
    if (compare == 0) return false;
    return order == Qt::AscendingOrder ? compare < 0 : compare > 0;
}

// Answers per column, then per role; a role that a column doesn't handle breaks out of the switch
// and gets an empty QVariant, which leaves the view's default in place. The current time comes
// from the vault, so the relative dates follow its clock.
QVariant LargeFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const LargeFileItem& item = rowAt(index);
    const auto now = vault_.now();
    switch (index.column()) {
    case name:
        if (role == Qt::DisplayRole) return design::oneLine(qs(item.name));
        if (role == Qt::DecorationRole) return FileIconCache::icon(qs(item.path));
        if (role == Qt::ToolTipRole) return design::plainToolTip(item.path);
        break;
    case kind:
        if (role == Qt::DisplayRole) return kindTitle(item);
        // Colours are handed out as role numbers under CellRole::textColor and not as QColor
        // values, so nothing here depends on the current theme.
        if (role == CellRole::textColor) return int(design::ColorRole::text2);
        break;
    case size:
        if (role == Qt::DisplayRole) return qs(design::OrvelText::bytes(item.size));
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight);
        break;
    case modified:
        if (role == Qt::DisplayRole)
            return item.modified ? qs(design::OrvelText::relative(*item.modified, now)) : QStringLiteral("Unknown");
        if (role == CellRole::textColor) return int(design::ColorRole::text2);
        break;
    case lastOpened:
        // The tilde marks the date as approximate, in line with the tool tip below; "Unknown" goes
        // without it.
        if (role == Qt::DisplayRole)
            return item.accessed ? QStringLiteral("~") + qs(design::OrvelText::relative(*item.accessed, now))
                                 : QStringLiteral("Unknown");
        if (role == CellRole::textColor) return int(design::ColorRole::textMuted);
        if (role == Qt::ToolTipRole) return QStringLiteral("Approximate: file systems update this date unreliably.");
        break;
    case folder:
        if (role == Qt::DisplayRole) return design::oneLine(qs(platform::parentPath(item.path)));
        if (role == CellRole::textColor) return int(design::ColorRole::textMuted);
        if (role == Qt::ToolTipRole) return design::plainToolTip(platform::parentPath(item.path));
        break;
    default: break;
    }
    return {};
}

// LargeFilesModel takes no parent in its constructor, so setParent() below is what ties its
// lifetime to the table.
LargeFilesTable::LargeFilesTable(VaultModel& model, Workspace& workspace, QWidget* parent)
    : ShortTable(parent), vault_(model), workspace_(workspace), model_(new LargeFilesModel(model)) {
    model_->setParent(this);
    setModel(model_);
    setSortingEnabled(true);
    // Sorting is already enabled here, so setting the indicator also sorts the model: the table
    // starts with the biggest files on top.
    horizontalHeader()->setSortIndicator(LargeFilesModel::size, Qt::DescendingOrder);
    verticalHeader()->setDefaultSectionSize(26);
    horizontalHeader()->setFixedHeight(36);
    setIconSize(QSize(16, 16));
    auto* header = horizontalHeader();
    // Name and Folder share whatever width is left after the four fixed columns, which take 90 +
    // 90 + 110 + 110 = 400 pixels.
    header->setSectionResizeMode(LargeFilesModel::name, QHeaderView::Stretch);
    header->setSectionResizeMode(LargeFilesModel::folder, QHeaderView::Stretch);
    for (const auto& [column, width] : {std::pair{LargeFilesModel::kind, 90},
                                        {LargeFilesModel::size, 90},
                                        {LargeFilesModel::modified, 110},
                                        {LargeFilesModel::lastOpened, 110}}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        setColumnWidth(column, width);
    }
    // This must come after setModel(), which gives the view a new selection model; a connection
    // made earlier would listen to the old one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The change came from setItems() or showSelection() and not from the user, so the vault
        // already knows the right selection.
        if (syncing_) return;
        // Paths selected but not listed (another mode's) stay selected.
        std::set<std::string> selected = vault_.selected();
        // Takes the listed paths out of the vault's selection, then puts back those whose rows are
        // selected now. With {a, x} in the vault, rows a and b listed and only b selected, the
        // result is {b, x}: a is dropped and the unlisted x is kept.
        std::set<std::string> listed;
        for (const auto& item : model_->rows()) listed.insert(item.path);
        for (const auto& path : listed) selected.erase(path);
        for (const auto& path : pathsOf(selectedRowsInOrder())) selected.insert(path);
        vault_.setSelected(std::move(selected));
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = menuFor(pathsOf(chosenRows(indexAt(at))));
        // popup() returns at once while the menu stays open, so the menu has to delete itself on
        // closing; otherwise each right-click would leave one more child on the table.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(at));
    });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { openEach(pathsOf(chosenRows(index))); });
}

// Row numbers hold only for the current sort order, so they are turned into paths straight away;
// the paths still name the same files after a re-sort or a new scan.
std::vector<std::string> LargeFilesTable::pathsOf(const std::vector<int>& rows) const {
    std::vector<std::string> paths;
    for (int row : rows) paths.push_back(model_->itemAt(row).path);
    return paths;
}

// While the rows are swapped, a lost selection must not reach the vault, or it would look as if
// the user had deselected everything. showSelection() then brings the highlight back from the
// vault's paths. The height is set last because it depends on the new row count.
void LargeFilesTable::setItems(const std::vector<LargeFileItem>& items) {
    syncing_ = true;
    model_->setItems(items);
    syncing_ = false;
    showSelection();
    setFixedHeight(VaultTexts::tableHeight(model_->rowCount(), 520));
}

// Collects whole rows, columns 0 to 5, into one selection and applies it in a single step.
// ClearAndSelect also removes the highlight from rows whose paths have left the vault's selection.
// The flag is a plain bool and is cleared at the end, so a caller that needs it afterwards has to
// set it again.
void LargeFilesTable::showSelection() {
    syncing_ = true;
    QItemSelection selection;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (vault_.selected().contains(model_->itemAt(row).path))
            selection.select(model_->index(row, 0), model_->index(row, LargeFilesModel::columnCount_ - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

// fromLocalFile() keeps characters such as # and ? as part of the file name, where parsing the
// path as URL text would cut it there.
void LargeFilesTable::openEach(const std::vector<std::string>& paths) {
    for (const auto& path : paths) workspace_.open(QUrl::fromLocalFile(qs(path)));
}

// Each action captures its own copy of the paths or of text made from them, so the menu acts on
// the files it was opened for even if the table is sorted or refilled meanwhile. The menu is a
// child of the table, and the caller decides when it is deleted.
QMenu* LargeFilesTable::menuFor(const std::vector<std::string>& paths) {
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this, [this, paths] { openEach(paths); });
    QAction* look = menu->addAction(QStringLiteral("Preview"));
    look->setEnabled(paths.size() == 1);
    connect(look, &QAction::triggered, this, [this, paths] {
        // front() needs at least one path, so an empty list ends here.
        if (paths.empty()) return;
        auto* window = new QuickLookWindow(this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show(paths, paths.front());
    });
    connect(menu->addAction(QStringLiteral("Show in Folder")), &QAction::triggered, this,
            [this, paths] { revealExisting(workspace_, paths); });
    connect(menu->addAction(paths.size() < 2 ? QStringLiteral("Copy Path") : QStringLiteral("Copy Paths")),
            &QAction::triggered, this, [this, text = joinedLines(paths)] { workspace_.copyToClipboard(text); });
    menu->addSeparator();
    // Zero or one path gives the plain label; three paths give "Move 3 Files to Trash…".
    const QString trash = paths.size() < 2 ? QStringLiteral("Move to Trash\u2026")
                                           : QStringLiteral("Move %1 Files to Trash\u2026").arg(paths.size());
    // The QPointer turns null when the vault model is destroyed, so the action then does nothing
    // instead of using a dead object.
    QPointer<VaultModel> guard(&vault_);
    connect(menu->addAction(trash), &QAction::triggered, this, [guard, paths] {
        if (!guard) return;
        // requestTrash() takes no paths, so the selection has to be set first. This replaces the
        // whole selection, including paths selected but not listed, so that only the menu's files
        // are put forward.
        guard->setSelected({paths.begin(), paths.end()});
        guard->requestTrash();
    });
    return menu;
}

// Puts the receipt, the placeholder, the table, the action bar and the three empty states into one
// column; sync() decides which of them are visible.
LargeTab::LargeTab(VaultModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(model), workspace_(workspace) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    column->addWidget(buildControls());

    receipt_ = new design::Notice(design::OrvelTone::ok, QString(), QString(), this);
    auto* dismiss = new design::OrvelButton(QStringLiteral("Dismiss"), design::OrvelButton::Style::outline, receipt_);
    // Clears the receipt in the model only; the notice itself is hidden when sync() next finds the
    // receipt empty.
    connect(dismiss, &QPushButton::clicked, this, [this] { model_.clearReceipt(); });
    receipt_->addAction(dismiss);
    column->addWidget(receipt_);

    loading_ = buildLoading();
    column->addWidget(loading_);

    auto* tableCard = new design::Card(this);
    tableCard->contentLayout()->setSpacing(10);
    summary_ = new design::TextLabel(QString(), design::OrvelFont::ui(11.5), design::ColorRole::textMuted, tableCard);
    summary_->setWordWrap(true);
    tableCard->contentLayout()->addWidget(summary_);
    table_ = new LargeFilesTable(model, workspace, tableCard);
    tableCard->contentLayout()->addWidget(table_);
    tableCard_ = tableCard;
    column->addWidget(tableCard_);

    actionBar_ = buildActionBar();
    column->addWidget(actionBar_);

    // The order matters: sync() picks by index, 0 for a result without files, 1 for a folder not
    // yet searched and 2 for no folder.
    empties_[0] = new design::EmptyState(design::symbol("doc.text.magnifyingglass"), QStringLiteral("Nothing matches"),
                                         QStringLiteral("No files match these filters in this folder. Try a smaller "
                                                        "minimum size or another kind."),
                                         this);
    empties_[1] = new design::EmptyState(design::symbol("magnifyingglass"), QStringLiteral("Ready to look"),
                                         QStringLiteral("Press Find files (Ctrl+R) to list the biggest files in this "
                                                        "folder. Nothing is changed."),
                                         this);
    empties_[2] = new design::EmptyState(design::symbol("folder.badge.questionmark"), QStringLiteral("Choose a folder"),
                                         QStringLiteral("Pick a folder with Choose folder, then Find files to list its "
                                                        "biggest files."),
                                         this);
    for (auto* empty : empties_) column->addWidget(empty);
    // Has to stay last, because sync() uses nearly every widget pointer set above and those fields
    // have no initial value.
    sync();
}

// The folder, the mode, the filters and the note on access times.
QWidget* LargeTab::buildControls() {
    auto* controls = new design::Card(this);
    controls->contentLayout()->setSpacing(12);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(8);
    auto* folderIcon = new design::SymbolView(design::symbol("folder"), 14, design::ColorRole::textMuted, controls);
    row1->addWidget(folderIcon);
    folder_ = new design::TextLabel(QString(), design::OrvelFont::ui(12.5, QFont::Medium), design::ColorRole::text2,
                                    controls);
    // Eliding in the middle keeps both the start of the path and the folder's own name readable.
    folder_->setElideMode(Qt::ElideMiddle);
    row1->addWidget(folder_, 1);
    row1->addSpacing(8);
    mode_ = new design::OrvelSegmented({{int(LargeMode::biggest), largeModeLabel(LargeMode::biggest)},
                                        {int(LargeMode::notAccessed), largeModeLabel(LargeMode::notAccessed)}},
                                       int(model_.largeMode()), controls);
    connect(mode_, &design::OrvelSegmented::selectionChanged, this,
            [this](const QVariant& value) { model_.setLargeMode(LargeMode(value.toInt())); });
    row1->addWidget(mode_);
    controls->contentLayout()->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(16);
    auto* kindLabel =
        new design::TextLabel(QStringLiteral("Kind"), design::OrvelFont::ui(12.5), design::ColorRole::text2, controls);
    kindPicker_ = new QComboBox(controls);
    // -1 stands for "no kind filter". The handler below turns it into nullopt, and sync() looks up
    // the same -1 to select this row again.
    kindPicker_->addItem(QStringLiteral("Any kind"), -1);
    for (const auto kind : platform::all<core::CatalogKind>())
        kindPicker_->addItem(qs(core::Catalog::title(kind)), int(kind));
    kindPicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on a user's choice, not on setCurrentIndex(), so sync() can move the
    // picker without calling setKind() again.
    connect(kindPicker_, &QComboBox::activated, this, [this](int index) {
        const int value = kindPicker_->itemData(index).toInt();
        model_.setKind(value < 0 ? std::nullopt : std::optional<core::CatalogKind>(core::CatalogKind(value)));
    });
    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(6);
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(kindPicker_);
    row2->addLayout(kindRow);
    minSize_ = stepper(0, 100000, 50, controls);
    minSize_->setPrefix(QStringLiteral("At least "));
    minSize_->setSuffix(QStringLiteral(" MB"));
    minSize_->setGroupSeparatorShown(true);
    connect(minSize_, &QSpinBox::valueChanged, this, [this](int value) { model_.setMinMB(value); });
    row2->addWidget(minSize_);
    // The age filter has a container of its own so that sync() can hide it as a whole outside the
    // notAccessed mode.
    ageBox_ = new QWidget(controls);
    auto* ageRow = new QHBoxLayout(ageBox_);
    ageRow->setContentsMargins(0, 0, 0, 0);
    age_ = stepper(30, 3650, 30, ageBox_);
    age_->setPrefix(QStringLiteral("Not opened in "));
    connect(age_, &QSpinBox::valueChanged, this, [this](int value) {
        model_.setOlderThanDays(value);
        age_->setSuffix(value == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
    });
    ageRow->addWidget(age_);
    row2->addWidget(ageBox_);
    top_ = stepper(10, 500, 10, controls);
    top_->setPrefix(QStringLiteral("Show top "));
    connect(top_, &QSpinBox::valueChanged, this, [this](int value) { model_.setTopN(value); });
    row2->addWidget(top_);
    row2->addStretch(1);
    controls->contentLayout()->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    row3->setSpacing(6);
    // Aligned to the top so the icon stays beside the first line when the note wraps.
    row3->addWidget(new design::SymbolView(design::symbol("info.circle"), 13, design::ColorRole::textMuted, controls),
                    0, Qt::AlignTop);
    auto* caveat = new design::TextLabel(qs(vault::LargeFileFinder::accessTimeCaveat), design::OrvelFont::ui(11.5),
                                         design::ColorRole::textMuted, controls);
    caveat->setWordWrap(true);
    row3->addWidget(caveat, 1);
    controls->contentLayout()->addLayout(row3);
    return controls;
}

// Placeholder rows while the folder is read.
QWidget* LargeTab::buildLoading() {
    auto* loadingCard = new design::Card(this);
    loadingCard->contentLayout()->setSpacing(12);
    for (int i = 0; i < 7; ++i) {
        auto* bars = new QHBoxLayout;
        bars->setSpacing(12);
        bars->addWidget(new design::Skeleton(16, 16, loadingCard));
        // Varies the name bars so the rows look like a real list: the widths run 180, 217, 254,
        // 291, 188, 225, 262, and the remainder keeps them below 320.
        bars->addWidget(new design::Skeleton(180 + (37 * i) % 140, 11, loadingCard));
        bars->addStretch(1);
        bars->addWidget(new design::Skeleton(70, 11, loadingCard));
        bars->addWidget(new design::Skeleton(90, 11, loadingCard));
        loadingCard->contentLayout()->addLayout(bars);
    }
    return loadingCard;
}

// The selection's count and what can be done with it.
QWidget* LargeTab::buildActionBar() {
    auto* actionBar = new QWidget(this);
    auto* bar = new QHBoxLayout(actionBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(12);
    selectionText_ =
        new design::TextLabel(QString(), design::OrvelFont::ui(12.5), design::ColorRole::textMuted, actionBar);
    // Digits of equal width keep the text from shifting as the count and size change.
    selectionText_->setTabularDigits(true);
    bar->addWidget(selectionText_, 1);
    reveal_ = new design::OrvelButton(QStringLiteral("Show in Folder"), design::OrvelButton::Style::outline, actionBar);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        // The selection is read at the click, not when the button is built, so it is the current
        // one.
        revealExisting(workspace_, {model_.selected().begin(), model_.selected().end()});
    });
    bar->addWidget(reveal_);
    trash_ =
        new design::OrvelButton(QStringLiteral("Move to Trash\u2026"), design::OrvelButton::Style::outline, actionBar);
    trash_->setToolTip(QStringLiteral("Shows the exact files first. They go to the Trash and can be put back."));
    trash_->setAccessibleDescription(
        QStringLiteral("Opens a list of the exact paths. Nothing moves until you confirm there."));
    connect(trash_, &QPushButton::clicked, this, [this] { model_.requestTrash(); });
    bar->addWidget(trash_);
    return actionBar;
}

// Copies the model's state into the widgets and can be run any number of times. Whatever could
// disturb the user or call back into the model, such as spin box values, receipt text and table
// rows, is touched only when it differs.
void LargeTab::sync() {
    folder_->setText(model_.folder().empty() ? QStringLiteral("No folder chosen")
                                             : design::oneLine(qs(model_.folder())));
    folder_->setRole(model_.folder().empty() ? design::ColorRole::textMuted : design::ColorRole::text2);
    mode_->setSelection(int(model_.largeMode()));
    const int kindIndex = kindPicker_->findData(model_.kind() ? int(*model_.kind()) : -1);
    if (kindIndex != kindPicker_->currentIndex()) kindPicker_->setCurrentIndex(kindIndex);
    for (auto [box, value] :
         {std::pair{minSize_, model_.minMB()}, {age_, model_.olderThanDays()}, {top_, model_.topN()}}) {
        // While the user types, value() is still the last committed number, so an equal value is
        // skipped; setValue() would overwrite the half-typed text.
        if (box->value() == value) continue;
        // Without the blocker, valueChanged would send the model's own value back to its setter.
        QSignalBlocker block(box);
        box->setValue(value);
    }
    // The blocked signal also skips the handler that sets the suffix, so it is set here, which
    // covers the first display too.
    age_->setSuffix(model_.olderThanDays() == 1 ? QStringLiteral(" day") : QStringLiteral(" days"));
    ageBox_->setVisible(model_.largeMode() == LargeMode::notAccessed);

    const auto& receipt = model_.trashReceipt();
    receipt_->setVisible(!receipt.empty());
    if (!receipt.empty() && receipt != shownReceipt_) {
        // One failed file is enough for the warning tone, even if all the others were moved.
        const bool failed =
            std::any_of(receipt.begin(), receipt.end(), [](const auto& o) { return o.error.has_value(); });
        receipt_->setTone(failed ? design::OrvelTone::warn : design::OrvelTone::ok);
        receipt_->setTitle(VaultTexts::receiptTitle(receipt));
        receipt_->setMessage(VaultTexts::receiptMessage(receipt));
    }
    shownReceipt_ = receipt;

    const auto& items = model_.items();
    const bool scanning = model_.scanning();
    const bool table = !scanning && model_.result() && !items.empty();
    loading_->setVisible(scanning);
    tableCard_->setVisible(table);
    actionBar_->setVisible(table);
    // -1 hides all three. A scan in progress wins over everything else; after it, a result without
    // files gives 0, a folder without a result 1, and no folder 2.
    const int emptyShown = scanning || table ? -1 : model_.result() ? 0 : !model_.folder().empty() ? 1 : 2;
    for (int i = 0; i < 3; ++i) empties_[i]->setVisible(i == emptyShown);
    if (model_.result()) {
        // shownItems_ starts as nullopt, which differs from any list, so the first result always
        // fills the table, even an empty one. For an unchanged list only the highlight is
        // refreshed and the rows stay as they are.
        if (shownItems_ != items) {
            table_->setItems(items);
            shownItems_ = items;
        } else {
            table_->showSelection();
        }
        summary_->setText(qs(design::OrvelText::count(static_cast<int64_t>(items.size()), "file")) +
                          QStringLiteral(" shown of ") +
                          qs(design::OrvelText::count(model_.result()->scanned, "file")) +
                          QStringLiteral(" looked at. Protected folders, hidden files, symlinks and app or Photos "
                                         "library packages are skipped."));
    }

    const auto& selected = model_.selected();
    int64_t bytes = 0;
    // The selection holds only paths, so the sizes are looked up in the listed items.
    for (const auto& item : items)
        if (selected.contains(item.path)) bytes += item.size;
    const auto n = static_cast<int64_t>(selected.size());
    if (n >= 1) {
        selectionText_->setText(qs(design::OrvelText::count(n, "file")) + QStringLiteral(" selected \u00b7 ") +
                                qs(design::OrvelText::bytes(bytes)));
        selectionText_->setFont(design::OrvelFont::ui(12.5, QFont::DemiBold));
        selectionText_->setRole(design::ColorRole::text);
    } else {
        selectionText_->setText(
            QStringLiteral("Select files to act on them. Ctrl-click or Shift-click selects several."));
        selectionText_->setFont(design::OrvelFont::ui(12.5));
        selectionText_->setRole(design::ColorRole::textMuted);
    }
    // With nothing selected the reveal button disappears, while the Trash button stays in view but
    // disabled.
    reveal_->setVisible(n >= 1);
    trash_->setEnabled(n >= 1);
}

} // namespace orvel::app
