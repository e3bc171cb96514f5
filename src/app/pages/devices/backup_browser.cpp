/*
 * Shows one opened backup and turns clicks into calls on the DevicesStore, which holds the
 * category, search text, page, rows and selection. Control runs in a circle: a button or field
 * changes the store, the store signals, and refresh or refreshRows copies its state back into the
 * widgets. The table's selection flows both ways, through pushTableSelection and refreshRows, with
 * syncing_ keeping the second from setting off the first. The widgets are built once, before the
 * signals are connected, since the refresh methods use them without null checks.
 */
#include "app/pages/devices/backup_browser.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

#include "app/pages/devices/backup_export_sheet.h"
#include "app/pages/devices/devices_store.h"
#include "app/pages/devices/devices_texts.h"
#include "app/pages/page_body.h"
#include "app/shell/workspace.h"
#include "design/card.h"
#include "design/focus_ring.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/search_field.h"
#include "design/section_header.h"
#include "design/shape.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelButton;
using design::qs;
using iosbackup::BackupCategoryID;
namespace Texts = DevicesTexts;

namespace {

// One category: label and size over each other, the count at the end, a
// rounded highlight when chosen.
class CategoryRow : public QAbstractButton {
public:
    // No exclusive group ties the rows together, and a click flips this row's own checked state.
    // The real choice is the store's, and refreshCategories sets the state of every row from it.
    CategoryRow(const QString& label, int64_t count, int64_t bytes, bool present, QWidget* parent)
        : QAbstractButton(parent), label_(label), count_(count), bytes_(bytes), present_(present) {
        setCheckable(true);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        design::showFocusRing(this, 8);
    }
    // A present category needs 44 pixels for label and size; an absent one has a single line and
    // takes 30.
    QSize sizeHint() const override { return {220, present_ ? 44 : 30}; }

protected:
    // The count is measured first so that the label's area ends 8 pixels before it. In a row 220
    // wide the inner area is 200, and a count 24 wide leaves 200 - 24 - 8 = 168 for the label.
    void paintEvent(QPaintEvent*) override {
        const auto& p = design::paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) design::fillRounded(painter, rect(), 8, design::toQColor(p.rowSelected));
        QRect inner = rect().adjusted(10, 5, -10, -5);
        QFont countFont = design::OrvelFont::ui(12);
        QString count = qs(platform::groupedInteger(count_));
        int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
        painter.setFont(countFont);
        painter.setPen(design::toQColor(p.text2));
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, count);
        QRect left = inner.adjusted(0, 0, -countWidth - 8, 0);
        QFont labelFont = design::OrvelFont::ui(13, QFont::Medium);
        painter.setFont(labelFont);
        painter.setPen(design::toQColor(present_ ? p.text : p.textMuted));
        // An absent category shows no size, so its label is centred over the full height. Its
        // count has already been drawn above.
        if (!present_) {
            painter.drawText(left, Qt::AlignLeft | Qt::AlignVCenter, label_);
            return;
        }
        QFontMetrics labelMetrics(labelFont);
        QRect top(left.left(), left.top(), left.width(), labelMetrics.height());
        painter.drawText(top, Qt::AlignLeft | Qt::AlignVCenter, label_);
        painter.setFont(design::OrvelFont::ui(11));
        painter.setPen(design::toQColor(p.textMuted));
        // QRect::bottom is the last row inside the rectangle, hence the + 1. With an area from 5
        // to 38 and a label 16 high, the label ends at 20 and the size gets 18 rows, from 21 to
        // 38.
        painter.drawText(QRect(left.left(), top.bottom() + 1, left.width(), left.bottom() - top.bottom()),
                         Qt::AlignLeft | Qt::AlignVCenter, qs(design::OrvelText::bytes(bytes_)));
    }

private:
    QString label_;
    int64_t count_;
    int64_t bytes_;
    // False means a lower row, a muted label and no size line.
    bool present_;
};

} // namespace

// File table model

void FileTableModel::setRows(std::vector<iosbackup::ManifestEntry> rows) {
    // A reset makes the view drop its selection and current cell, so refreshRows selects the
    // wanted rows again after calling this.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int FileTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The titles are looked up by column number, so their order must match the Column enum. A new
    // column needs a title here too, because the bound below is the enum's own count.
    static const char* titles[] = {"Name", "Domain", "Size"};
    return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

// Each cell answers just the roles it has something for; the rest leave the switch and return an
// empty QVariant, which lets the view use its default. The name cell carries two texts, the last
// part of the path for display and the whole path under secondLine. Text colours are returned as
// ColorRole numbers, not as QColor, so whatever draws the cells has to look them up.
QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& entry = rows_[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case name:
        if (role == Qt::DisplayRole) return design::oneLine(qs(platform::lastComponent(entry.relativePath)));
        if (role == CellRole::secondLine) return design::oneLine(qs(entry.relativePath));
        break;
    case domain:
        if (role == Qt::DisplayRole) return design::oneLine(qs(entry.domain));
        if (role == CellRole::textColor) return int(ColorRole::text2);
        break;
    case size:
        if (role == Qt::DisplayRole) return qs(design::OrvelText::bytes(entry.size));
        if (role == CellRole::textColor) return int(ColorRole::text2);
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight);
        break;
    default: break;
    }
    return {};
}

// Browser

BackupBrowser::BackupBrowser(DevicesStore& store, std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels,
                             Workspace& workspace, QWidget* parent)
    : QWidget(parent), store_(store), session_(std::move(session)), panels_(std::move(panels)), workspace_(workspace) {
    setObjectName(QStringLiteral("backupBrowser"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* headerCard = new design::Card(this);
    headerCard->contentLayout()->setSpacing(10);
    headerCard->contentLayout()->addWidget(buildHeader());
    notices_ = new QVBoxLayout;
    notices_->setSpacing(10);
    headerCard->contentLayout()->addLayout(notices_);
    column->addWidget(headerCard);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    auto* categories = new design::Card(buildCategories(), this);
    categories->setFixedWidth(260);
    row->addWidget(categories, 0, Qt::AlignTop);
    row->addWidget(new design::Card(buildFiles(), this), 1, Qt::AlignTop);
    column->addLayout(row);

    // Connected after the widgets are built, since both slots write to them. The direct calls
    // below fetch the state the store already has, as the signals tell only of later changes.
    connect(&store_, &DevicesStore::changed, this, &BackupBrowser::refresh);
    connect(&store_, &DevicesStore::rowsChanged, this, &BackupBrowser::refreshRows);
    refreshRows();
    refresh();
}

// The name and the summary line are read once, here. refresh later touches just the Verify button
// in this header.
QWidget* BackupBrowser::buildHeader() {
    const auto& info = session_->info();
    auto* trailing = new QWidget;
    auto* buttons = new QHBoxLayout(trailing);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* exportButton =
        new OrvelButton(QStringLiteral("Export messages, contacts\u2026"), OrvelButton::Style::outline);
    exportButton->setObjectName(QStringLiteral("exportPersonal"));
    verify_ = new OrvelButton(QStringLiteral("Verify"), OrvelButton::Style::outline);
    verify_->setObjectName(QStringLiteral("verify"));
    verify_->setToolTip(QStringLiteral("Check that every file listed in the backup is present and readable"));
    auto* close = new OrvelButton(QStringLiteral("Close"), OrvelButton::Style::outline);
    close->setObjectName(QStringLiteral("closeBackup"));
    close->setToolTip(QStringLiteral("Close this backup and forget its password"));
    buttons->addWidget(exportButton);
    buttons->addWidget(verify_);
    buttons->addWidget(close);
    connect(exportButton, &QPushButton::clicked, this, &BackupBrowser::showExportSheet);
    connect(verify_, &QPushButton::clicked, this, [this] { store_.beginVerify(); });
    connect(close, &QPushButton::clicked, this, [this] { store_.close(); });
    auto summary = Texts::summaryLine(store_.summary(), info.date, std::chrono::system_clock::now());
    std::optional<QString> subtitle;
    if (summary) subtitle = qs(*summary);
    return new design::CardHeader(design::oneLine(qs(Texts::backupName(info))), subtitle, design::symbol("iphone"),
                                  trailing);
}

BackupExportSheet* BackupBrowser::exportSheet() const {
    return sheet_;
}

// sheet_ is a QPointer and turns null by itself when the sheet is destroyed. Until then further
// clicks do nothing, so a second sheet cannot be opened over the first.
void BackupBrowser::showExportSheet() {
    if (sheet_) return;
    sheet_ = openBackupExportSheet(session_, panels_, workspace_, window());
}

// The rows and their figures are taken from the store's summary once, at construction;
// refreshCategories later changes just the checked row and the note. Without a summary there is a
// single "All files" row with zeros.
QWidget* BackupBrowser::buildCategories() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* heading = new design::TextLabel(QStringLiteral("Categories"), design::OrvelFont::ui(13, QFont::DemiBold),
                                          ColorRole::text, box);
    column->addWidget(heading);
    column->addSpacing(6);
    categoryRows_ = new QVBoxLayout;
    categoryRows_->setSpacing(2);
    column->addLayout(categoryRows_);
    categoryNote_ = new design::TextLabel({}, design::OrvelFont::ui(11.5), ColorRole::textMuted, box);
    categoryNote_->setWordWrap(true);
    categoryNote_->setObjectName(QStringLiteral("categoryNote"));
    column->addSpacing(6);
    column->addWidget(categoryNote_);
    column->addStretch(1);

    const auto& summary = store_.summary();
    auto add = [&](std::optional<BackupCategoryID> id, const QString& label, int64_t count, int64_t bytes,
                   bool present) {
        auto* row = new CategoryRow(label, count, bytes, present, box);
        row->setObjectName(id ? QStringLiteral("category-") + qs(platform::rawValue(*id))
                              : QStringLiteral("category-all"));
        // -1 stands for "All files", which has no category id. refreshCategories reads this number
        // back to find the chosen row.
        row->setProperty("categoryIndex", id ? int(*id) : -1);
        // The id is captured by value, since the connection outlives this function and its locals.
        connect(row, &QAbstractButton::clicked, this, [this, id] { chooseCategory(id); });
        categoryRows_->addWidget(row);
    };
    add(std::nullopt, QStringLiteral("All files"), summary ? summary->totalFiles : 0, summary ? summary->totalBytes : 0,
        true);
    if (summary)
        for (const auto& c : summary->categories) add(c.id, qs(c.label), c.fileCount, c.bytes, c.present);
    return box;
}

// The page goes back to the first before the reload, because the old index may lie past the end of
// the new list: page 8 of all files means nothing in a category with two pages.
void BackupBrowser::chooseCategory(std::optional<BackupCategoryID> category) {
    store_.setCategory(category);
    if (store_.pageIndex() != 0) store_.setPageIndex(0);
    store_.reload();
}

// Builds the file card from top to bottom: search, actions, export notice, table or placeholder,
// paging. Several buttons and labels are created without text, because refresh fills them in at
// the end of the constructor.
QWidget* BackupBrowser::buildFiles() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* searchBar = new QHBoxLayout;
    searchBar->setSpacing(8);
    search_ = new design::SearchField(QStringLiteral("Search file paths"), box);
    search_->setMaximumWidth(300);
    // Set before textChanged is connected, so that showing the store's text does not write it
    // straight back.
    search_->lineEdit()->setText(qs(store_.search()));
    // textChanged: Escape in the field empties it without an edit.
    connect(search_->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { store_.setSearch(text.toStdString()); });
    // Typing passes the text to the store; Enter is what makes this widget go back to the first
    // page and reload.
    connect(search_->lineEdit(), &QLineEdit::returnPressed, this, &BackupBrowser::submitSearch);
    // The store's text is emptied here explicitly, so the reload does not depend on whether the
    // field itself has been cleared yet.
    connect(search_->clearButton(), &QToolButton::clicked, this, [this] {
        store_.setSearch({});
        submitSearch();
    });
    search_->clearButton()->setToolTip(QStringLiteral("Clear search"));
    search_->clearButton()->setAccessibleName(QStringLiteral("Clear search"));
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+F")),
                    [this] { search_->lineEdit()->setFocus(Qt::ShortcutFocusReason); });
    searchBar->addWidget(search_, 1);
    searchBar->addStretch(0);
    count_ = new design::TextLabel({}, design::OrvelFont::ui(12.5), ColorRole::textMuted, box);
    count_->setTabularDigits(true);
    count_->setObjectName(QStringLiteral("fileCount"));
    searchBar->addWidget(count_);
    column->addLayout(searchBar);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    exportSelected_ = new OrvelButton({}, OrvelButton::Style::primary, box);
    exportSelected_->setObjectName(QStringLiteral("exportSelected"));
    // Takes the entries from the store's selection, not from the table, so files chosen on other
    // pages are exported as well.
    connect(exportSelected_, &QPushButton::clicked, this, [this] {
        std::vector<iosbackup::ManifestEntry> entries;
        for (const auto& [id, entry] : store_.selection()) entries.push_back(entry);
        store_.exportFiles(entries);
    });
    exportAll_ = new OrvelButton({}, OrvelButton::Style::outline, box);
    exportAll_->setObjectName(QStringLiteral("exportAll"));
    // Asks the session for the category's entries, so the export is not limited to the page in the
    // table, and the search text plays no part. Without a chosen category the click does nothing.
    connect(exportAll_, &QPushButton::clicked, this, [this] {
        if (store_.session() && store_.category()) store_.exportFiles(store_.session()->entries(*store_.category()));
    });
    auto* selectPage = new OrvelButton(QStringLiteral("Select page"), OrvelButton::Style::outline, box);
    selectPage->setObjectName(QStringLiteral("selectPage"));
    connect(selectPage, &QPushButton::clicked, this, [this] { store_.selectPage(); });
    clear_ = new OrvelButton(QStringLiteral("Clear"), OrvelButton::Style::outline, box);
    clear_->setObjectName(QStringLiteral("clearSelection"));
    // Replaces the whole selection with an empty one, so choices on other pages go too.
    connect(clear_, &QPushButton::clicked, this, [this] { store_.setSelection({}); });
    actions->addWidget(exportSelected_);
    actions->addWidget(exportAll_);
    actions->addStretch(1);
    actions->addWidget(selectPage);
    actions->addWidget(clear_);
    column->addLayout(actions);

    exportNotice_ = new design::Notice(design::OrvelTone::ok, {}, std::nullopt, box);
    exportNotice_->setObjectName(QStringLiteral("exportNotice"));
    column->addWidget(exportNotice_);

    table_ = new ShortTable(box);
    table_->setObjectName(QStringLiteral("fileTable"));
    files_ = new FileTableModel;
    // A view does not take ownership of its model, so the table is made the parent and deletes the
    // model with itself.
    files_->setParent(table_);
    table_->setModel(files_);
    table_->setAlternatingRowColors(true);
    table_->setFixedHeight(Texts::fileTableHeight);
    table_->verticalHeader()->setDefaultSectionSize(38);
    auto* header = table_->horizontalHeader();
    header->setSectionResizeMode(FileTableModel::name, QHeaderView::Stretch);
    header->resizeSection(FileTableModel::domain, 160);
    header->resizeSection(FileTableModel::size, 80);
    header->setMinimumSectionSize(64);
    // Must follow setModel, which gives the view a new selection model; a connection made earlier
    // would listen to the old one. The same holds if the model is ever replaced.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &BackupBrowser::pushTableSelection);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A click that yields no rows, such as one on empty space with nothing chosen, opens no
        // menu.
        auto rows = table_->chosenRows(table_->indexAt(pos));
        if (rows.empty()) return;
        auto* menu = menuFor(rows);
        // popup returns at once, so the menu cannot be deleted here. It deletes itself on closing;
        // otherwise each right click would leave one more child on the browser.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // For scroll areas Qt reports the position in viewport coordinates. Mapping it from the
        // table itself would shift the menu by the height of the header.
        menu->popup(table_->viewport()->mapToGlobal(pos));
    });
    column->addWidget(table_);

    // Takes the table's place while there are no rows. refresh shows either the skeleton bars or
    // the "No files match." line inside it.
    placeholder_ = new QWidget(box);
    placeholder_->setMinimumHeight(120);
    auto* placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->setContentsMargins(0, 0, 0, 0);
    skeletons_ = new QWidget(placeholder_);
    auto* bars = new QVBoxLayout(skeletons_);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(8);
    for (int i = 0; i < 6; ++i) bars->addWidget(new design::Skeleton(std::nullopt, 18, skeletons_));
    noMatch_ = new design::TextLabel(QStringLiteral("No files match."), design::OrvelFont::ui(13), ColorRole::textMuted,
                                     placeholder_);
    noMatch_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    placeholderColumn->addWidget(skeletons_);
    placeholderColumn->addWidget(noMatch_);
    placeholderColumn->addStretch(1);
    column->addWidget(placeholder_);

    auto* pagingBar = new QHBoxLayout;
    pagingBar->setSpacing(8);
    pagingBar->addStretch(1);
    previous_ = new OrvelButton({}, OrvelButton::Style::outline, design::symbol("chevron.left"), box);
    previous_->setObjectName(QStringLiteral("previousPage"));
    previous_->setToolTip(QStringLiteral("Previous page"));
    previous_->setAccessibleName(QStringLiteral("Previous page"));
    connect(previous_, &QPushButton::clicked, this, [this] { store_.step(-1); });
    paging_ = new design::TextLabel({}, design::OrvelFont::ui(12.5), ColorRole::text2, box);
    paging_->setTabularDigits(true);
    paging_->setObjectName(QStringLiteral("pagingText"));
    next_ = new OrvelButton({}, OrvelButton::Style::outline, design::symbol("chevron.right"), box);
    next_->setObjectName(QStringLiteral("nextPage"));
    next_->setToolTip(QStringLiteral("Next page"));
    next_->setAccessibleName(QStringLiteral("Next page"));
    connect(next_, &QPushButton::clicked, this, [this] { store_.step(1); });
    pagingBar->addWidget(previous_);
    pagingBar->addWidget(paging_);
    pagingBar->addWidget(next_);
    column->addLayout(pagingBar);
    return box;
}

// A new search can have fewer pages than the old one, so it starts again at the first. The reload
// runs in either case.
void BackupBrowser::submitSearch() {
    if (store_.pageIndex() != 0) store_.setPageIndex(0);
    store_.reload();
}

// The two actions cover different sets: Export takes the store's whole selection, Copy Path just
// the rows passed in. With 5 files chosen over several pages and 2 rows passed, it exports 5 and
// copies 2 paths. The caller owns the closing of the menu; until it is deleted it remains a child
// of the browser.
QMenu* BackupBrowser::menuFor(const std::vector<int>& rows) {
    auto* menu = new QMenu(this);
    auto* exportAction = menu->addAction(
        qs("Export " + design::OrvelText::count(static_cast<int64_t>(store_.selection().size()), "file") + "\u2026"));
    exportAction->setEnabled(!store_.exporting() && !store_.selection().empty());
    // The count in the title is fixed when the menu is built, while the entries are read when the
    // action is triggered.
    connect(exportAction, &QAction::triggered, this, [this] {
        std::vector<iosbackup::ManifestEntry> entries;
        for (const auto& [id, entry] : store_.selection()) entries.push_back(entry);
        store_.exportFiles(entries);
    });
    std::vector<std::string> lines;
    for (int row : rows) {
        // Each number must be a row of the model as it is now; it is used as an index without a
        // check.
        const auto& entry = files_->rows()[static_cast<size_t>(row)];
        lines.push_back(entry.domain + "/" + entry.relativePath);
    }
    connect(menu->addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
            [this, text = joinedLines(lines)] { workspace_.copyToClipboard(text); });
    return menu;
}

// Carries a change made in the table over to the store. It works on a copy keyed by fileID and
// hands it back in one call. With 3 files chosen on page one and 2 on page two, unselecting one on
// page two erases that key and leaves 4.
void BackupBrowser::pushTableSelection() {
    // The change came from refreshRows, so the store already has it. Writing it back would make
    // the store and the table answer each other.
    if (syncing_) return;
    // Only the entries of this page change; the rest of the selection stays.
    auto selection = store_.selection();
    const auto& rows = files_->rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (table_->selectionModel()->isRowSelected(static_cast<int>(i), {}))
            selection[rows[i].fileID] = rows[i];
        else
            selection.erase(rows[i].fileID);
    }
    store_.setSelection(std::move(selection));
}

// Brings the table in line with the store, rows first and then the selection, because the
// selection is expressed in row numbers. The flag stays set throughout, as select emits
// selectionChanged before it returns.
void BackupBrowser::refreshRows() {
    syncing_ = true;
    // Skipped when the rows are equal, since a reset would needlessly lose the current cell.
    if (files_->rows() != store_.rows()) files_->setRows(store_.rows());
    QItemSelection wanted;
    const auto& rows = files_->rows();
    // Chosen files that are not on this page match no row and are passed over; they stay in the
    // store's selection. Each range spans from the first column to the last, because isRowSelected
    // is true only for a fully selected row.
    for (size_t i = 0; i < rows.size(); ++i)
        if (store_.selection().count(rows[i].fileID))
            wanted.select(files_->index(static_cast<int>(i), 0),
                          files_->index(static_cast<int>(i), FileTableModel::columnCount_ - 1));
    table_->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void BackupBrowser::refreshCategories() {
    const auto& category = store_.category();
    for (int i = 0; i < categoryRows_->count(); ++i) {
        // CategoryRow has no Q_OBJECT, so qobject_cast cannot target it. Its base class is enough
        // for the property and the checked state.
        auto* row = qobject_cast<QAbstractButton*>(categoryRows_->itemAt(i)->widget());
        if (!row) continue;
        int index = row->property("categoryIndex").toInt();
        row->setChecked(category ? index == int(*category) : index == -1);
    }
    // The reason for an absence comes before the general note, each on its own line. If the
    // category has neither, or none is chosen, the label is hidden so that it takes no space.
    QStringList note;
    if (category && store_.summary())
        for (const auto& c : store_.summary()->categories)
            if (c.id == *category) {
                if (c.absentReason) note << qs(*c.absentReason);
                if (c.note) note << qs(*c.note);
            }
    categoryNote_->setText(note.join(QLatin1Char('\n')));
    categoryNote_->setVisible(!note.isEmpty());
}

void BackupBrowser::refresh() {
    if (!store_.session()) return; // the page removes the browser
    verify_->setText(store_.verifying() ? QStringLiteral("Verifying\u2026") : QStringLiteral("Verify"));
    verify_->setEnabled(!store_.verifying());

    // Verification notices are rebuilt: at most two, and rarely.
    while (auto* item = notices_->takeAt(0)) {
        // Taking an item out of a layout leaves its widget alive and visible, so the widget is
        // hidden at once. It is deleted later because the click on its own "Try again" button may
        // still be running when the store's signal leads here.
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (store_.verifyError()) {
        auto* notice = new design::Notice(design::OrvelTone::danger, QStringLiteral("Could not verify"),
                                          qs(*store_.verifyError()), this);
        notice->setObjectName(QStringLiteral("verifyError"));
        auto* again = new OrvelButton(QStringLiteral("Try again"), OrvelButton::Style::outline, notice);
        connect(again, &QPushButton::clicked, this, [this] { store_.beginVerify(); });
        notice->addAction(again);
        notices_->addWidget(notice);
    }
    if (store_.verifyReport()) {
        auto look = Texts::verifyNotice(*store_.verifyReport());
        std::optional<QString> message;
        if (look.message) message = qs(*look.message);
        auto* notice = new design::Notice(look.tone, qs(look.title), message, this);
        notice->setObjectName(QStringLiteral("verifyReport"));
        notices_->addWidget(notice);
    }
    refreshCategories();

    count_->setText(qs(design::OrvelText::count(store_.total(), "file")));
    // Written only when the texts differ. setText moves the cursor to the end, which would disturb
    // someone typing in the middle of the text each time the store signals.
    if (search_->lineEdit()->text().toStdString() != store_.search()) search_->lineEdit()->setText(qs(store_.search()));
    const size_t selected = store_.selection().size();
    exportSelected_->setText(qs(Texts::exportSelectedTitle(selected)));
    exportSelected_->setEnabled(selected > 0 && !store_.exporting());
    auto all = Texts::exportAllTitle(store_.category(), store_.summary());
    // No title means there is nothing to offer as a whole, and the button is hidden rather than
    // disabled.
    exportAll_->setVisible(all.has_value());
    if (all) exportAll_->setText(design::menuText(qs(*all)));
    exportAll_->setEnabled(!store_.exporting());
    clear_->setEnabled(selected > 0);

    exportNotice_->setVisible(store_.exportMessage().has_value());
    if (store_.exportMessage()) {
        // An error outranks a running export, so a failure shows as danger even if exporting is
        // still set. A message with neither is a finished export and shows as ok.
        exportNotice_->setTone(store_.exportIsError() ? design::OrvelTone::danger
                               : store_.exporting()   ? design::OrvelTone::info
                                                      : design::OrvelTone::ok);
        exportNotice_->setTitle(qs(*store_.exportMessage()));
    }

    const bool hasRows = !store_.rows().empty();
    table_->setVisible(hasRows);
    if (hasRows) {
        // While a new listing runs, the old rows stay readable but dimmed to 0.6. The effect is
        // created once and found again through graphicsEffect; passing nullptr makes Qt delete it.
        // With no rows it is left as it is, since the table is hidden.
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(table_->graphicsEffect());
        if (store_.listing() && !effect) {
            effect = new QGraphicsOpacityEffect(table_);
            effect->setOpacity(0.6);
            table_->setGraphicsEffect(effect);
        } else if (!store_.listing() && effect) {
            table_->setGraphicsEffect(nullptr);
        }
    }
    placeholder_->setVisible(!hasRows);
    // Exactly one of the two is set to show, so an empty list reads as loading until the listing
    // ends and as "No files match." after that.
    skeletons_->setVisible(store_.listing());
    noMatch_->setVisible(!store_.listing());

    const int64_t pages = store_.pageCount();
    paging_->setText(qs(Texts::pagingText(store_.pageIndex(), pages)));
    previous_->setEnabled(store_.pageIndex() > 0);
    // Page numbers start at 0. With 3 pages, index 1 gives 2 < 3 and the button works; index 2
    // gives 3 < 3 and it is off. With 0 pages and index 0 both paging buttons are off.
    next_->setEnabled(store_.pageIndex() + 1 < pages);
}

} // namespace orvel::app
