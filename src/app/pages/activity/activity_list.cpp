/*
 * Shows the page model's loaded records as a table and hands the user's sorting, selection and
 * menu choices back to that model. ActivityTableModel holds no records, only positions into the
 * page model's vector, so it has to be refreshed after that vector changes. Control runs in a
 * loop: a click calls a setter on ActivityModel, its changed signal reaches
 * ActivityList::refresh(), and that rebuilds rows, sort arrow, selection, footer and visible pane
 * from the model's state. The syncing_ flag breaks the loop where refresh() itself moves the
 * selection.
 */
#include "app/pages/activity/activity_list.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTableView>

#include "app/pages/activity/activity_look.h"
#include "app/pages/activity/activity_model.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/empty_state.h"
#include "design/framed_box.h"
#include "design/icon_tile.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/formatters.h"

namespace orvel::app {

using design::plainToolTip;

using design::qs;

using activity::ActivityRecord;
using design::ColorRole;
using design::OrvelFont::ui;

namespace {

// The vertical header and tableHeight() both use this value, so the computed height fits the rows
// as drawn.
constexpr int kRowHeight = 28;
const QString kEmDash = QStringLiteral("\u2014");

// The result column's badge, painted: a widget per row would cost memory and
// time for every loaded record, not only the visible ones.
class ResultBadgeDelegate : public QStyledItemDelegate {
public:
    ResultBadgeDelegate(ActivityTableModel& rows, QObject* parent) : QStyledItemDelegate(parent), rows_(rows) {}

    // The style draws the cell first, without text, so the selection and the alternating row
    // colour lie under the badge. A row without a record gets only that background.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        const ActivityRecord* record = rows_.recordAt(index.row());
        if (!record) return;
        // Leaves 4 pixels free on the left and right: a cell 96 wide gives the badge 88.
        QRectF cell = QRectF(option.rect).adjusted(4, 0, -4, 0);
        design::Badge::paint(*painter, cell, qs(activity::label(record->result)), toneFor(record->result),
                             design::paletteOf(widget));
    }

private:
    ActivityTableModel& rows_;
};

} // namespace

ActivityTableModel::ActivityTableModel(ActivityModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {}

// Compares the revision seen last with the page model's counter, so a changed signal that is only
// about the selection or a message costs no reset. A reset makes attached views drop their current
// index, which is why the caller needs the true result: it tells ActivityList to select the row
// again.
bool ActivityTableModel::refresh() {
    if (revision_ == model_.rowsRevision()) return false;
    beginResetModel();
    rows_ = model_.sortedPositions();
    revision_ = model_.rowsRevision();
    endResetModel();
    return true;
}

// Goes from table row to position to record, checking both steps. The second check matters between
// a change of the records and the next refresh(): if they shrink from 200 to 10, an old position
// such as 150 gives null. An invalid index has row -1 and gives null as well. The pointer leads
// into the page model's vector, so it must not be kept past a change of the records.
const ActivityRecord* ActivityTableModel::recordAt(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    size_t position = rows_[static_cast<size_t>(row)];
    const auto& records = model_.records();
    return position < records.size() ? &records[position] : nullptr;
}

// Searches in display order and gives -1 for an id that is not among the loaded rows.
int ActivityTableModel::rowOf(const std::string& id) const {
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        if (const ActivityRecord* record = recordAt(row); record && record->id == id) return row;
    return -1;
}

// Qt also asks for the children of single cells; a flat table has to answer 0 for those.
int ActivityTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ActivityTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

// A role that a column does not answer leaves the switch by break and reaches the shared end,
// which supplies the font or an empty value.
QVariant ActivityTableModel::data(const QModelIndex& index, int role) const {
    const ActivityRecord* record = recordAt(index.row());
    if (!record) return {};
    // The palette of the view (no view: the light one), so a dark theme gets light text.
    const auto& palette = design::paletteOf(view_);
    switch (index.column()) {
    case when:
        if (role == Qt::DisplayRole) return relativeWhen(*record);
        if (role == Qt::ToolTipRole) return plainToolTip(fullWhen(*record));
        if (role == Qt::ForegroundRole) return design::toQColor(palette.text2);
        break;
    case action:
        if (role == Qt::DisplayRole) return qs(activity::label(record->kind));
        if (role == Qt::ToolTipRole) return plainToolTip(design::oneLine(qs(record->detail)));
        if (role == Qt::DecorationRole)
            return design::Symbols::icon(symbolFor(record->kind), design::toQColor(palette.accent), 14);
        if (role == Qt::ForegroundRole) return design::toQColor(palette.text);
        break;
    case items:
    case size: {
        // Both number columns share this branch. A value below 1 shows the dash: 0 items gives the
        // dash, 1 item gives the number.
        int64_t value = index.column() == items ? record->items : record->bytes;
        if (role == Qt::DisplayRole) {
            if (value < 1) return kEmDash;
            return index.column() == items ? qs(platform::groupedInteger(value)) : qs(design::OrvelText::bytes(value));
        }
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ForegroundRole) return design::toQColor(palette.text2);
        break;
    }
    case result:
        // The delegate paints this column and no display text is given for it, so assistive tools
        // get the result from here.
        if (role == Qt::AccessibleTextRole) return qs(activity::label(record->result));
        break;
    }
    if (role == Qt::FontRole) return ui(12.5);
    return {};
}

QVariant ActivityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The section number is the index, so the titles must follow the Column enum. value() gives an
    // empty string for a section out of range.
    static const QStringList titles{"When", "Action", "Items", "Size", "Result"};
    return titles.value(section);
}

// Moves no rows itself: it stores one key in the page model, whose changed signal leads to
// refresh() and new positions. The keys follow the Column enum, so column 3 (size) becomes bytes.
// Asking again for the order in force changes nothing and emits nothing, which stops the header
// and the model from calling each other without end.
void ActivityTableModel::sort(int column, Qt::SortOrder order) {
    static const ActivitySortKey::Column keys[] = {ActivitySortKey::Column::at, ActivitySortKey::Column::kind,
                                                   ActivitySortKey::Column::items, ActivitySortKey::Column::bytes,
                                                   ActivitySortKey::Column::result};
    // Qt uses column -1 for "no sort column", which would read before the start of keys.
    if (column < 0 || column >= columnCount_) return;
    model_.setSortOrder({ActivitySortKey{keys[column], order == Qt::AscendingOrder}});
}

// Room for the rows plus 34, held between 220 and 600: 5 rows need 174 and get 220, 10 rows get
// 314, 21 rows need 622 and get 600, after which the table scrolls.
int ActivityList::tableHeight(int loaded) {
    return std::min(600, std::max(220, kRowHeight * loaded + 34));
}

ActivityList::ActivityList(ActivityModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    rows_ = new ActivityTableModel(model, this);
    stack_ = new QStackedLayout(this);

    listPane_ = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listPane_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    // The table sits on the surface in a rounded frame with a thin inner edge.
    auto* frame = new design::FramedBox(16, ColorRole::surface, ColorRole::border, 0.5, listPane_);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    table_ = new QTableView(frame);
    table_->setModel(rows_);
    rows_->setView(table_);
    // A view does not own its delegate, so the table is made its parent to have it deleted.
    table_->setItemDelegateForColumn(ActivityTableModel::result, new ResultBadgeDelegate(*rows_, table_));
    table_->setFrameShape(QFrame::NoFrame);
    table_->setAttribute(Qt::WA_TranslucentBackground);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt sorts by the header's current column as soon as this is on, so the call already reaches
    // the page model through ActivityTableModel::sort().
    table_->setSortingEnabled(true);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setWordWrap(false);
    table_->setFont(ui(12.5));
    design::styleFlatTable(table_, 8);
    design::themeItemView(table_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table_->horizontalHeader()->setSortIndicator(ActivityTableModel::when, Qt::DescendingOrder);
    table_->horizontalHeader()->setHighlightSections(false);
    // One entry per column in the order of the Column enum, because the loop below indexes both
    // arrays up to columnCount_. The larger value wins, here 110, 170, 64, 80 and 96.
    const int ideal[] = {110, 170, 64, 80, 96};
    const int minimum[] = {80, 120, 50, 60, 80};
    table_->horizontalHeader()->setMinimumSectionSize(50);
    for (int c = 0; c < ActivityTableModel::columnCount_; ++c)
        table_->setColumnWidth(c, std::max(ideal[c], minimum[c]));
    // Action takes whatever width the other columns leave, so its 170 above does not hold once the
    // header lays itself out.
    table_->horizontalHeader()->setSectionResizeMode(ActivityTableModel::action, QHeaderView::Stretch);
    frameLayout->addWidget(table_);
    listLayout->addWidget(frame);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    summary_ = new design::TextLabel(QString(), ui(12), ColorRole::textMuted, listPane_);
    summary_->setTabularDigits(true);
    loadMore_ = new design::OrvelButton(QStringLiteral("Load more"), design::OrvelButton::Style::outline, listPane_);
    footer->addWidget(summary_);
    footer->addStretch(1);
    footer->addWidget(loadMore_);
    listLayout->addLayout(footer);
    listLayout->addStretch(1);
    stack_->addWidget(listPane_);

    buildEmptyState();

    connect(loadMore_, &QPushButton::clicked, this, [this] { model_.loadMore(); });
    // The selection model exists only since setModel(), so this connection has to come after it. A
    // user's click stores the id, and the refresh that follows finds the current row already right
    // and leaves it alone.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (syncing_) return;
        if (const ActivityRecord* record = rows_->recordAt(now.row())) model_.setSelectedID(record->id);
    });
    // A double click or Enter on a row (the view's activation) is its primary action.
    connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) {
        const ActivityRecord* record = rows_->recordAt(index.row());
        if (record && model_.canShowInFinder(*record)) model_.showInFinder(*record);
    });
    connect(table_, &QTableView::customContextMenuRequested, this, &ActivityList::showMenu);
    connect(&model_, &ActivityModel::changed, this, &ActivityList::refresh);
    // The signal was connected only just now, so this first call brings in the state the page
    // model already has.
    refresh();
}

void ActivityList::buildEmptyState() {
    empty_ = new design::EmptyState(design::symbol("clock.arrow.circlepath"), QString(), QString(), this);
    clearFilters_ = empty_->setAction(QStringLiteral("Clear filters"), [this] {
        // The setters store the filter and announce it but do not read the store; without the
        // reload() at the end the old rows would stay.
        model_.setGroupID("all");
        model_.setResult(std::nullopt);
        model_.setSearch("");
        model_.reload();
    });

    emptyPane_ = new QWidget(this);
    auto* layout = new QVBoxLayout(emptyPane_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(empty_);
    layout->addStretch(1);
    stack_->addWidget(emptyPane_);
}

void ActivityList::refresh() {
    // Selecting a row below fires currentRowChanged. Without the flag that would call
    // setSelectedID() and could start a second refresh inside this one.
    syncing_ = true;
    bool rebuilt = rows_->refresh();
    const auto& sort = model_.sortOrder();
    if (!sort.empty()) {
        // The cast needs the sort key's columns to be numbered like the table's. Only the first
        // key can be shown, as the header has one arrow.
        int column = static_cast<int>(sort.front().column);
        table_->horizontalHeader()->setSortIndicator(column,
                                                     sort.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    int loaded = static_cast<int>(model_.records().size());
    // The frame's layout has margins of 6 above and below, hence 12 less for the table: with 10
    // rows the frame is 314 high and the table 302.
    table_->setFixedHeight(tableHeight(loaded) - 12);
    table_->parentWidget()->setFixedHeight(tableHeight(loaded));
    // Selects again after a rebuild or when the current row shows another record; otherwise the
    // view is left as it is. An id that is not loaded gives row -1 and changes nothing.
    if (model_.selectedID()) {
        const ActivityRecord* current = rows_->recordAt(table_->currentIndex().row());
        if (rebuilt || !current || current->id != *model_.selectedID()) {
            int row = rows_->rowOf(*model_.selectedID());
            if (row >= 0) table_->selectRow(row);
        }
    } else {
        table_->clearSelection();
    }
    syncing_ = false;

    int total = model_.total();
    // The total counts the matches in the store, not the rows here. While some are still to be
    // loaded, the footer names both numbers and the button shows.
    if (loaded < total) {
        summary_->setText("Showing " + qs(platform::groupedInteger(loaded)) + " of " +
                          qs(design::OrvelText::count(total, "entry", std::string("entries"))));
    } else if (model_.isFiltered()) {
        summary_->setText(qs(design::OrvelText::count(total, "matching entry", std::string("matching entries"))));
    } else {
        summary_->setText(qs(design::OrvelText::count(total, "entry", std::string("entries"))));
    }
    loadMore_->setVisible(loaded < total);

    bool filtered = model_.isFiltered();
    empty_->setTitle(filtered ? QStringLiteral("No matching activity") : QStringLiteral("No activity yet"));
    empty_->setMessage(filtered ? QStringLiteral("Nothing in the history matches these filters.")
                                : QStringLiteral("When Orvel copies, checks or removes something, it is "
                                                 "recorded here and stays here."));
    clearFilters_->setVisible(filtered);
    // The pane depends on the loaded rows alone; whether a filter is set only changes the words
    // and the button of the empty state.
    stack_->setCurrentWidget(loaded == 0 ? emptyPane_ : listPane_);
}

void ActivityList::showMenu(const QPoint& position) {
    const ActivityRecord* found = rows_->recordAt(table_->indexAt(position).row());
    if (!found) return;
    // A copy, because the menu runs its own event loop: a reload finishing meanwhile can replace
    // the records and leave the pointer dangling.
    ActivityRecord record = *found;
    QMenu menu(this);
    QAction* reveal =
        menu.addAction(QStringLiteral("Show in Folder"), this, [this, record] { model_.showInFinder(record); });
    reveal->setEnabled(model_.canShowInFinder(record));
    // The destination is preferred over the source; a record with neither gets no such entry.
    if (auto path = record.destination ? record.destination : record.source)
        menu.addAction(QStringLiteral("Copy Path"), this, [this, path] { model_.copyToClipboard(*path); });
    QAction* detail =
        menu.addAction(QStringLiteral("Copy Detail"), this, [this, record] { model_.copyToClipboard(record.detail); });
    detail->setEnabled(!record.detail.empty());
    // Choosing the entry only prepares a plan. Nothing is undone until
    // ActivityModel::confirmUndo() runs.
    if (model_.canUndo(record)) {
        menu.addSeparator();
        menu.addAction(QStringLiteral("Undo This Copy\u2026"), this, [this, record] { model_.prepareUndo(record); });
    }
    // The position is relative to the viewport, so it is mapped from there; mapped from the table
    // it would be off by the header's height.
    menu.exec(table_->viewport()->mapToGlobal(position));
}

} // namespace orvel::app
