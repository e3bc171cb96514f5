/*
 * Shows backups and finished backup runs as two compact tables. Each table owns its model and is
 * handed a complete list through setBackups or setRecords; an unchanged list is ignored, a new one
 * replaces the rows and sets the table's height. The models answer item roles, and CellDelegate
 * turns those roles into badges, symbols, links and one or two lines of text. Clicks, keys and
 * context menus are resolved to row numbers, then at once to a record or path, which goes to a
 * callback or to the workspace.
 */
#include "app/pages/devices/devices_tables.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>

#include "app/pages/devices/devices_texts.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelTone;
using design::plainToolTip;
using design::qs;
namespace Texts = DevicesTexts;

// The break goes before every line but the first, so nothing trails: "a" and "b" give a, break, b,
// and an empty list gives an empty string.
QString joinedLines(const std::vector<std::string>& lines) {
    QString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += QLatin1Char('\n');
        text += qs(lines[i]);
    }
    return text;
}

// Both actions keep their own copy of the paths, so the caller's vector may go away while the menu
// is open. The workspace is held by reference and must outlive the menu.
void addRevealAndCopy(QMenu* menu, Workspace& workspace, const std::vector<std::string>& paths) {
    QStringList all;
    for (const auto& path : paths) all << qs(path);
    // All the paths go over in a single call, where DeviceHistoryTable::revealEach makes one call
    // per row.
    QObject::connect(menu->addAction(QStringLiteral("Show in Folder")), &QAction::triggered, menu,
                     [&workspace, all] { workspace.revealInFileManager(all); });
    QObject::connect(menu->addAction(QStringLiteral("Copy Path")), &QAction::triggered, menu,
                     [&workspace, text = joinedLines(paths)] { workspace.copyToClipboard(text); });
}

// Cells

namespace {

// Prose too long for its cell ends after its last whole word that fits, then an ellipsis.
QString wordElided(const QString& text, const QFontMetrics& metrics, int width) {
    // Text that fits leaves here unchanged; everything further down ends in an ellipsis.
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    QString kept = metrics.elidedText(text, Qt::ElideRight, width);
    // The ellipsis comes off first so that the cut can be moved; it is put back at the end.
    kept.chop(kept.endsWith(ellipsis) ? 1 : 0);
    // The character after the cut tells whether a word was split. "Backup was not done" cut to
    // "Backup was no" is followed by "t", so it goes back to "Backup was"; cut right after "was"
    // it is followed by a space and stays. The size test keeps the index inside the text.
    if (kept.size() < text.size() && !text.at(kept.size()).isSpace()) {
        const qsizetype blank = kept.lastIndexOf(QLatin1Char(' '));
        // A single long word has no blank to go back to, so its cut in mid-word stands.
        if (blank > 0) kept.truncate(blank);
    }
    while (!kept.isEmpty() && (kept.back().isSpace() || kept.back().isPunct())) kept.chop(1);
    // Spaces and punctuation at the end are gone by now, so "failed, " comes out as "failed" with
    // the ellipsis directly behind it.
    return kept + ellipsis;
}

} // namespace

// Paints in a fixed order: selection, then either a badge alone or symbol, icon and text. Symbol
// and icon each push the left edge of the cell to the right, so the text is measured and elided
// against the width that remains.
void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& p = design::paletteOf(option.widget);
    // Font and pen are changed below, and the view reuses the painter for the next cell, so every
    // way out has to restore it.
    painter->save();
    // Alternate rows come from the view in the theme's colours.
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, design::toQColor(p.rowSelected));
    QRect cell = option.rect.adjusted(8, 0, -8, 0);
    const QString text = index.data(Qt::DisplayRole).toString();
    QVariant tone = index.data(CellRole::badgeTone);
    // A valid tone makes the whole cell a badge around the display text; symbol, link and second
    // line are not looked at.
    if (tone.isValid()) {
        design::Badge::paint(*painter, cell, text, static_cast<OrvelTone>(tone.toInt()), p);
        painter->restore();
        return;
    }
    // The models hand out a ColorRole as an int. A role without an answer takes the fallback, so a
    // model names a colour only where it differs.
    auto colorOf = [&](int role, ColorRole fallback) {
        QVariant v = index.data(role);
        return design::toQColor(p.color(v.isValid() ? static_cast<ColorRole>(v.toInt()) : fallback));
    };
    QVariant symbolName = index.data(CellRole::symbol);
    if (symbolName.isValid()) {
        // For a cell 38 high starting at 0, the centre is 18 and the box covers 10 to 25. With the
        // 8 pixel margin it covers 8 to 23 across, and the text then starts at 31.
        QRect box(cell.left(), cell.center().y() - 8, 16, 16);
        design::Symbols::paint(*painter, design::Symbol{symbolName.toString().toStdString()}, box,
                               colorOf(CellRole::symbolColor, ColorRole::accent), 14);
        cell.setLeft(box.right() + 8);
    }
    // A model without a decoration yields a null icon here, and the text keeps its place.
    if (const auto icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole)); !icon.isNull()) {
        const QRect box(cell.left(), cell.center().y() - 8, 16, 16);
        icon.paint(painter, box);
        cell.setLeft(box.right() + 8);
    }
    QFont font = design::OrvelFont::ui(12.5);
    QVariant alignment = index.data(Qt::TextAlignmentRole);
    Qt::Alignment align = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignLeft;
    const bool link = index.data(CellRole::link).toBool();
    QColor color = link ? design::toQColor(p.accent) : colorOf(CellRole::textColor, ColorRole::text);
    // No answer for the enabled role counts as false, so a model that marks a cell as a link must
    // also answer enabled, or the link is drawn muted.
    if (link && !index.data(CellRole::enabled).toBool()) color = design::toQColor(p.textMuted, 0.6);
    const QString second = index.data(CellRole::secondLine).toString();
    QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(color);
    // Whether the role is answered decides the layout, not whether its text is empty. A row with
    // an empty second line therefore keeps its first line level with that of the other rows.
    if (second.isEmpty() && !index.data(CellRole::secondLine).isValid()) {
        // Sentences are cut at the end, between words. Other text loses its middle, so that both
        // its start and its end stay readable.
        const QString shown = index.data(CellRole::sentence).toBool()
                                  ? wordElided(text, metrics, cell.width())
                                  : metrics.elidedText(text, Qt::ElideMiddle, cell.width());
        painter->drawText(cell, align | Qt::AlignVCenter, shown);
    } else {
        QFont small = design::OrvelFont::ui(11);
        QFontMetrics smallMetrics(small);
        // The extra 1 is the gap between the lines. With heights 16 and 14 the total is 31; around
        // a centre of 18 the first line covers 3 to 18 and the second starts at 20, since bottom()
        // is the last pixel inside the rectangle.
        int total = metrics.height() + 1 + smallMetrics.height();
        QRect top(cell.left(), cell.center().y() - total / 2, cell.width(), metrics.height());
        painter->drawText(top, align | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, cell.width()));
        QRect bottom(cell.left(), top.bottom() + 2, cell.width(), smallMetrics.height());
        painter->setFont(small);
        painter->setPen(design::toQColor(p.textMuted));
        painter->drawText(bottom, align | Qt::AlignVCenter,
                          smallMetrics.elidedText(second, Qt::ElideMiddle, cell.width()));
    }
    painter->restore();
}

// Short table

ShortTable::ShortTable(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new CellDelegate(this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // Double click and Return are free for the tables' own actions because no cell goes into
    // editing.
    setEditTriggers(NoEditTriggers);
    // Without this policy customContextMenuRequested is not emitted, and the menus of both derived
    // tables depend on it.
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Columns have to fit the width, as there is no bar to reach the rest; the derived tables let
    // their device column stretch for this.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(38);
    auto* header = horizontalHeader();
    header->setFixedHeight(30);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    // A click on a column that does not sort leaves the order; the indicator
    // goes back to the column the model sorts by (after the model had its say).
    connect(
        header, &QHeaderView::sortIndicatorChanged, this,
        [this, header](int column, Qt::SortOrder order) {
            QVariant kept = model() ? model()->property(sortColumnProperty) : QVariant();
            // Without a model, or with one that has not set the property, there is no order to go
            // back to.
            if (!kept.isValid()) return;
            auto keptOrder = Qt::SortOrder(model()->property(sortOrderProperty).toInt());
            if (kept.toInt() == column && keptOrder == order) return;
            // Setting the indicator would emit sortIndicatorChanged again and make the view sort
            // once more; the blocker keeps this a correction of the arrow alone.
            QSignalBlocker block(header);
            header->setSortIndicator(kept.toInt(), keptOrder);
        },
        Qt::QueuedConnection);
    design::styleFlatTable(this, 8);
    design::themeItemView(this);
}

// The selection model promises no row order, so the rows are sorted to make menus and copied paths
// follow the table from top to bottom. A model must be set, as there is no selection model before
// that.
std::vector<int> ShortTable::selectedRowsInOrder() const {
    std::vector<int> rows;
    for (const auto& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// With rows 1 and 3 selected, a click on 3 gives both, a click on 2 gives only 2 and leaves the
// selection as it is. A click below the last row gives nothing, and the callers then show no menu.
std::vector<int> ShortTable::chosenRows(const QModelIndex& clicked) const {
    if (!clicked.isValid()) return {};
    if (selectionModel()->isRowSelected(clicked.row(), {})) return selectedRowsInOrder();
    return {clicked.row()};
}

// Backups on this computer

BackupsTableModel::BackupsTableModel()
    : SortedRowsModel({"Device", "Date", "Size", "Status", "Encrypted", ""}, {device, date, size}, date, before) {}

QVariant BackupsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == size)
        return design::plainToolTip(QStringLiteral("The size of the backup's files. Free up space counts the space "
                                                   "they take on disk, which can be more."));
    return SortedRowsModel::headerData(section, orientation, role);
}

// A backup whose id has no measured size gets -1, which is kept apart from a real 0: data() shows
// an ellipsis for it, and it sorts below every measured size.
void BackupsTableModel::setRows(const std::vector<iosbackup::BackupInfo>& backups,
                                const std::map<std::string, int64_t>& sizes) {
    std::vector<Row> rows;
    for (const auto& info : backups) {
        auto size = sizes.find(info.id);
        rows.push_back({info, size == sizes.end() ? -1 : size->second});
    }
    replaceRows(std::move(rows));
}

// Roles without an answer return an invalid QVariant, and CellDelegate relies on that to tell "not
// set" from a set value such as 0 or an empty string.
QVariant BackupsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rowAt(index);
    const auto& info = row.info;
    // Clicks, Return and the context menu test the same format on their own, so a change to what
    // can be opened has to be made in all of those places.
    const bool opens = info.format == iosbackup::BackupFormat::manifestDb;
    switch (index.column()) {
    case device:
        if (role == Qt::DisplayRole) return design::oneLine(qs(Texts::backupName(info)));
        if (role == CellRole::secondLine) return design::oneLine(qs(Texts::backupDeviceLine(info)));
        if (role == CellRole::symbol) return QStringLiteral("iphone");
        break;
    case date:
        // The current time is read at each call, so the relative wording moves on whenever the
        // cell is repainted.
        if (role == Qt::DisplayRole)
            return qs(Texts::relativeDate(Texts::hasDate(info) ? std::optional(Texts::backupDate(info)) : std::nullopt,
                                          std::chrono::system_clock::now()));
        if (role == Qt::ToolTipRole)
            return Texts::hasDate(info) ? plainToolTip(Texts::dateToolTip(Texts::backupDate(info))) : QString();
        break;
    case size:
        if (role == Qt::DisplayRole)
            return row.size >= 0 ? qs(design::OrvelText::bytes(row.size)) : QStringLiteral("\u2026");
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight);
        if (role == CellRole::textColor) return int(ColorRole::text2);
        break;
    case status:
        if (role == Qt::DisplayRole) return info.complete ? QStringLiteral("Complete") : QStringLiteral("Incomplete");
        if (role == CellRole::badgeTone) return int(info.complete ? OrvelTone::ok : OrvelTone::warn);
        // Only the first reason fits the tip; a backup with no reasons has none.
        if (role == Qt::ToolTipRole)
            return info.incompleteReasons.empty() ? QString() : plainToolTip(info.incompleteReasons.front());
        break;
    case encrypted:
        if (role == Qt::DisplayRole) return info.encrypted ? QStringLiteral("Yes") : QStringLiteral("No");
        if (role == CellRole::symbol) return info.encrypted ? QStringLiteral("lock.fill") : QStringLiteral("lock.open");
        if (role == CellRole::symbolColor) return int(info.encrypted ? ColorRole::info : ColorRole::text2);
        break;
    case action:
        if (role == Qt::DisplayRole) return info.encrypted ? QStringLiteral("Unlock\u2026") : QStringLiteral("Open");
        if (role == CellRole::link) return true;
        // This affects only how the link is drawn. The click handler checks the format for itself.
        if (role == CellRole::enabled) return opens;
        if (role == Qt::ToolTipRole)
            return opens ? QStringLiteral("Browse this backup") : QStringLiteral("This backup format cannot be opened");
        break;
    default: break;
    }
    return {};
}

// Descending order swaps the operands instead of negating the result. Two equal sizes are then
// "not before" each other both ways, as a sort requires; a negation would claim both at once.
bool BackupsTableModel::before(const Row& a, const Row& b, int column, Qt::SortOrder order) {
    auto ordered = [order](auto x, auto y) { return order == Qt::AscendingOrder ? x < y : y < x; };
    switch (column) {
    case device: {
        auto x = Texts::backupName(a.info), y = Texts::backupName(b.info);
        return order == Qt::AscendingOrder ? Texts::nameBefore(x, y) : Texts::nameBefore(y, x);
    }
    case date: return ordered(Texts::backupDate(a.info), Texts::backupDate(b.info));
    case size: return ordered(a.size, b.size);
    // Columns without an order of their own treat all rows as equal.
    default: return false;
    }
}

BackupsTable::BackupsTable(Workspace& workspace, std::function<void(const iosbackup::BackupInfo&)> open,
                           QWidget* parent)
    : ShortTable(parent), workspace_(workspace), open_(std::move(open)), model_(new BackupsTableModel) {
    // The parent makes the table delete its model; a view does not own the model it is given.
    model_->setParent(this);
    setModel(model_);
    auto* header = horizontalHeader();
    header->setSectionResizeMode(BackupsTableModel::device, QHeaderView::Stretch);
    // The 0 stands for the stretching device column, which the loop skips. The others add up to
    // 439, so a table 700 wide leaves 261 for the device.
    const int ideal[] = {0, 110, 80, 95, 78, 76};
    for (int c = 1; c < BackupsTableModel::columnCount_; ++c) header->resizeSection(c, ideal[c]);
    header->setMinimumSectionSize(60);
    header->setSortIndicatorShown(true);
    // This has to come before setSortingEnabled, which sorts at once by the indicator's column and
    // order; the newest backup is thus on top from the start.
    header->setSortIndicator(BackupsTableModel::date, Qt::DescendingOrder);
    setSortingEnabled(true);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() != BackupsTableModel::action) return;
        const auto& info = model_->rows()[static_cast<size_t>(index.row())].info;
        if (info.format == iosbackup::BackupFormat::manifestDb) open_(info);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // The first click of a double click has already opened the backup in the action column, so
        // a second opening is avoided there.
        if (index.column() != BackupsTableModel::action) openSelection();
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        auto rows = chosenRows(indexAt(pos));
        if (rows.empty()) return;
        auto* menu = menuFor(rows);
        // popup() returns at once, so the menu cannot live on the stack. Deleting it on close
        // keeps old menus from piling up under the table.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(pos));
    });
}

// An equal list returns early, so repeated updates leave rows and selection alone. Otherwise the
// selection is carried over by id, because a new backup or a newly measured size can move a row;
// ids that are gone simply drop out.
void BackupsTable::setBackups(const std::vector<iosbackup::BackupInfo>& backups,
                              const std::map<std::string, int64_t>& sizes) {
    if (shown_ && shown_->first == backups && shown_->second == sizes) return;
    shown_.emplace(backups, sizes);
    std::vector<std::string> selected;
    // The ids must be read before setRows, while the selected row numbers still refer to the old
    // list.
    for (int row : selectedRowsInOrder()) selected.push_back(model_->rows()[static_cast<size_t>(row)].info.id);
    model_->setRows(backups, sizes);
    for (size_t i = 0; i < model_->rows().size(); ++i)
        if (std::find(selected.begin(), selected.end(), model_->rows()[i].info.id) != selected.end())
            selectionModel()->select(model_->index(static_cast<int>(i), 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Taken after the rows are replaced, since the height follows the new row count.
    setFixedHeight(Texts::tableHeight(model_->rowCount()));
}

void BackupsTable::openSelection() {
    auto rows = selectedRowsInOrder();
    // Opening works on one backup at a time; an empty or multiple selection does nothing.
    if (rows.size() != 1) return;
    const auto& info = model_->rows()[static_cast<size_t>(rows.front())].info;
    if (info.format == iosbackup::BackupFormat::manifestDb) open_(info);
}

void BackupsTable::keyPressEvent(QKeyEvent* event) {
    // A plain Return is used up here; other keys keep the table's usual handling, such as moving
    // the selection.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        openSelection();
        event->accept();
        return;
    }
    ShortTable::keyPressEvent(event);
}

// The chosen backups are copied out of the model, so the actions still mean the same ones if the
// list is replaced while the menu is open. Several rows get only the actions that make sense for
// many.
QMenu* BackupsTable::menuFor(const std::vector<int>& rows) {
    auto* menu = new QMenu(this);
    std::vector<iosbackup::BackupInfo> chosen;
    for (int row : rows) chosen.push_back(model_->rows()[static_cast<size_t>(row)].info);
    if (chosen.size() == 1) {
        const auto info = chosen.front();
        auto* open = menu->addAction(info.encrypted ? QStringLiteral("Unlock\u2026") : QStringLiteral("Open"));
        open->setEnabled(info.format == iosbackup::BackupFormat::manifestDb);
        connect(open, &QAction::triggered, this, [this, info] { open_(info); });
        menu->addSeparator();
    }
    std::vector<std::string> paths;
    for (const auto& info : chosen) paths.push_back(info.path);
    addRevealAndCopy(menu, workspace_, paths);
    // Only a backup listed from a folder picked by hand can be taken off the list, and only when a
    // remove callback has been set.
    if (chosen.size() == 1 && chosen.front().rootKind == iosbackup::BackupRootKind::picked && remove_) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Remove from List")), &QAction::triggered, this,
                [this, info = chosen.front()] { remove_(info); });
    }
    return menu;
}

// Made by Orvel

HistoryTableModel::HistoryTableModel()
    : SortedRowsModel({"Date", "Device", "Size", "Status", "Encrypted", ""}, {date, device, size}, date, before) {}

// An end time that cannot be parsed becomes the smallest time point, which marks the row as
// undated. It counts as older than every real date and so ends up last when the newest come first.
void HistoryTableModel::setRecords(const std::vector<device::BackupRecord>& records) {
    std::vector<Row> rows;
    for (const auto& record : records)
        rows.push_back(
            {record, Texts::parseFinished(record.finishedAt).value_or(std::chrono::system_clock::time_point::min())});
    replaceRows(std::move(rows));
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rowAt(index);
    const auto& r = row.record;
    const bool dated = row.date != std::chrono::system_clock::time_point::min();
    switch (index.column()) {
    case date:
        if (role == Qt::DisplayRole)
            return qs(
                Texts::relativeDate(dated ? std::optional(row.date) : std::nullopt, std::chrono::system_clock::now()));
        // For an undated row the tip shows the recorded text itself, so the unparsed value can
        // still be read.
        if (role == Qt::ToolTipRole) return plainToolTip(dated ? Texts::dateToolTip(row.date) : r.finishedAt);
        break;
    case device:
        if (role == Qt::DisplayRole) return design::oneLine(qs(r.deviceName));
        if (role == CellRole::secondLine) return design::oneLine(qs(Texts::historyDeviceLine(r)));
        break;
    case size:
        if (role == Qt::DisplayRole) return qs(design::OrvelText::bytes(r.bytes));
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight);
        break;
    case status: {
        auto badge = Texts::resultBadge(r.result);
        if (role == Qt::DisplayRole) return qs(badge.text);
        if (role == CellRole::badgeTone) return int(badge.tone);
        if (role == Qt::ToolTipRole) return plainToolTip(r.message);
        break;
    }
    case encrypted:
        if (role == Qt::DisplayRole) return qs(Texts::encryptedText(r.encrypted));
        if (role == CellRole::textColor) return int(ColorRole::text2);
        break;
    // The column has no display text, only a symbol, so the accessible text is what a screen
    // reader has to go by.
    case reveal:
        if (role == CellRole::symbol) return QStringLiteral("magnifyingglass");
        if (role == CellRole::symbolColor) return int(ColorRole::textMuted);
        if (role == Qt::ToolTipRole) return QStringLiteral("Show in Folder");
        if (role == Qt::AccessibleTextRole) return QStringLiteral("Show backup in folder");
        break;
    default: break;
    }
    return {};
}

// Follows the same rule as the backups table: operands are swapped for descending order, so equal
// rows stay equal in both directions.
bool HistoryTableModel::before(const Row& a, const Row& b, int column, Qt::SortOrder order) {
    auto ordered = [order](auto x, auto y) { return order == Qt::AscendingOrder ? x < y : y < x; };
    switch (column) {
    case date: return ordered(a.date, b.date);
    case device:
        return order == Qt::AscendingOrder ? Texts::nameBefore(a.record.deviceName, b.record.deviceName)
                                           : Texts::nameBefore(b.record.deviceName, a.record.deviceName);
    case size: return ordered(a.record.bytes, b.record.bytes);
    default: return false;
    }
}

DeviceHistoryTable::DeviceHistoryTable(Workspace& workspace, QWidget* parent)
    : ShortTable(parent), workspace_(workspace), model_(new HistoryTableModel) {
    model_->setParent(this);
    setModel(model_);
    auto* header = horizontalHeader();
    header->setSectionResizeMode(HistoryTableModel::device, QHeaderView::Stretch);
    // The 0 again marks the stretching device column and is skipped by the loop; the fixed widths
    // add up to 387.
    const int ideal[] = {110, 0, 80, 95, 74, 28};
    for (int c = 0; c < HistoryTableModel::columnCount_; ++c)
        if (ideal[c]) header->resizeSection(c, ideal[c]);
    // The reveal column is just 28 wide, so the minimum may not be higher than that.
    header->setMinimumSectionSize(28);
    header->setSectionResizeMode(HistoryTableModel::reveal, QHeaderView::Fixed);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(HistoryTableModel::date, Qt::DescendingOrder);
    setSortingEnabled(true);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A click on the magnifier shows its own row only, whatever else is selected.
        if (index.column() == HistoryTableModel::reveal)
            workspace_.revealInFileManager(qs(model_->rows()[static_cast<size_t>(index.row())].record.path));
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double click elsewhere shows every selected row if it hits the selection. The reveal
        // column is left out because its single click has already acted.
        if (index.column() != HistoryTableModel::reveal) revealEach(chosenRows(index));
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        auto rows = chosenRows(indexAt(pos));
        if (rows.empty()) return;
        auto* menu = menuFor(rows);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(pos));
    });
}

void DeviceHistoryTable::setRecords(const std::vector<device::BackupRecord>& records) {
    // The same records again leave the model, and with it the selection, untouched.
    if (shown_ == records) return;
    shown_ = records;
    model_->setRecords(records);
    setFixedHeight(Texts::tableHeight(model_->rowCount()));
}

void DeviceHistoryTable::revealEach(const std::vector<int>& rows) {
    for (int row : rows) workspace_.revealInFileManager(qs(model_->rows()[static_cast<size_t>(row)].record.path));
}

// Only paths are needed here, and addRevealAndCopy copies them into its actions, so the menu does
// not depend on the rows staying as they are.
QMenu* DeviceHistoryTable::menuFor(const std::vector<int>& rows) {
    auto* menu = new QMenu(this);
    std::vector<std::string> paths;
    for (int row : rows) paths.push_back(model_->rows()[static_cast<size_t>(row)].record.path);
    addRevealAndCopy(menu, workspace_, paths);
    return menu;
}

} // namespace orvel::app
