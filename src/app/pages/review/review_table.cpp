/*
 * Shows the review items as a table, with file icons and an animated placeholder for the time of a
 * scan. Rows flow one way: refresh() copies the store's visible items into the model, and the
 * delegate paints each cell from the model's item plus live store state such as selection, phase
 * and destination. User input flows back into the store, as inclusion from clicks, keys and the
 * menu, highlight from the view's selection, and sort order from the header. The store therefore
 * holds the state, and a change to it reaches the row list, highlight and sort arrow through the
 * next refresh().
 */
#include "app/pages/review/review_table.h"

#include <cmath>
#include <map>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "app/pages/review/destination_editor.h"
#include "app/pages/review/quick_look.h"
#include "app/pages/review/review_texts.h"
#include "app/services/review_store.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/calendar.h"
#include "platform/enum_text.h"
#include "platform/text.h"

namespace orvel::app {

using design::plainToolTip;
using design::qs;

using core::ReviewItem;
using design::ColorRole;
using design::toQColor;

namespace {

// The complete form is for the tooltip. The shorter one is painted in the cell and also measured
// by the table's constructor, so a change of style here changes the column width too.
QString modifiedText(std::chrono::system_clock::time_point when, bool complete) {
    return qs(complete ? platform::formatDateTime(when, platform::DateStyle::full, platform::DateStyle::medium)
                       : platform::formatDateTime(when, platform::DateStyle::medium, platform::DateStyle::shortStyle));
}

// The include column has no key, and the empty result is what makes the model's sort() ignore it.
std::optional<core::SortKey> keyOf(int column) {
    switch (column) {
    case ReviewTableModel::name: return core::SortKey::name;
    case ReviewTableModel::kind: return core::SortKey::type;
    case ReviewTableModel::destination: return core::SortKey::destination;
    case ReviewTableModel::size: return core::SortKey::size;
    case ReviewTableModel::modified: return core::SortKey::date;
    default: return std::nullopt;
    }
}

// Searches keyOf() backwards so that the mapping is written down once. A key that no column
// carries falls back to the name column.
int columnOf(core::SortKey key) {
    for (int c = 0; c < ReviewTableModel::columnCount_; ++c)
        if (keyOf(c) == key) return c;
    return ReviewTableModel::name;
}

// Painting and hit testing share this box, so they cannot drift apart. In a cell 22 wide and 26
// high at 0,0 the centre is 10,12, and the box covers x 3 to 16 and y 5 to 18.
const QRect checkRect(const QRect& cell) {
    return QRect(cell.center().x() - 7, cell.center().y() - 7, 14, 14);
}
// Shared by painting, clicks and tooltips. QRect::right() is the last pixel inside, so a cell 220
// wide at x 0 has right 219, and the pencil covers x 197 to 214 with 5 pixels left free after it.
const QRect pencilRect(const QRect& cell) {
    return QRect(cell.right() - 22, cell.center().y() - 9, 18, 18);
}

// Paints the design's badge at the trailing edge; returns its width.
int paintBadge(QPainter& painter, const design::Palette& p, const ReviewTexts::BadgeLook& look, int right,
               int centerY) {
    // The badge is a real widget that lives only for this call: it is sized to its hint, rendered
    // off screen and drawn as a pixmap.
    design::Badge badge(qs(look.text), look.tone,
                        look.symbol ? std::optional<design::Symbol>(design::symbol("checkmark")) : std::nullopt);
    // The badge has no parent widget, so it is handed the palette of the view being painted.
    design::setEnvironmentPalette(&badge, p);
    badge.setAttribute(Qt::WA_TranslucentBackground);
    QSize size = badge.sizeHint();
    badge.resize(size);
    painter.drawPixmap(QPoint(right - size.width(), centerY - size.height() / 2), badge.grab());
    return size.width();
}

// Reads selection, states, destinations and phase from the store at the moment of painting, so a
// repaint is enough to show a change in them. Only the item itself comes from the model.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(ReviewStore& store, QObject* parent) : QStyledItemDelegate(parent), store_(store) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        auto* view = qobject_cast<const QWidget*>(option.widget);
        const auto& p = design::paletteOf(view);
        const auto item = index.data(ReviewTableModel::itemRole).value<const ReviewItem*>();
        if (!item) return;
        painter->save();
        // Alternate rows come from the view in the theme's colours.
        if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, toQColor(p.rowSelected));
        QRect cell = option.rect.adjusted(6, 0, -6, 0);
        QFont font = design::OrvelFont::ui(12.5);
        painter->setFont(font);
        QFontMetrics metrics(font);
        auto text = [&](const QString& s, ColorRole role, QRect r, Qt::Alignment a, Qt::TextElideMode elide) {
            painter->setPen(toQColor(p.color(role)));
            painter->drawText(r, a | Qt::AlignVCenter, metrics.elidedText(s, elide, r.width()));
        };
        switch (index.column()) {
        case ReviewTableModel::include: {
            bool on = store_.selection().isSelected(*item);
            // The same two conditions block the click in editorEvent(). Keep them in step, or a
            // box would look active and not respond.
            bool enabled = !item->previewOnly && store_.phase() != ReviewStore::Phase::copying;
            QRect box = checkRect(option.rect);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setOpacity(enabled ? 1.0 : 0.4);
            if (on) {
                design::fillRounded(*painter, box, 4, toQColor(p.accent));
                design::Symbols::paint(*painter, design::symbol("checkmark"), box, toQColor(p.accentText), 12);
            } else {
                design::fillRounded(*painter, box, 4, toQColor(p.surface));
                design::strokeInside(*painter, box, 4, toQColor(p.borderStrong), 1);
            }
            break;
        }
        case ReviewTableModel::name: {
            QRect iconRect(cell.left(), cell.center().y() - 9, 18, 18);
            FileIcons::icon(*item).paint(painter, iconRect);
            // The name gives up room to the badge. With the right edge at 300 and a badge 60 wide,
            // the text must end by 300 - (60 + 4) = 236. Without a badge it may use the whole
            // cell.
            int right = cell.right();
            auto state = store_.states().find(item->path);
            if (state != store_.states().end())
                if (auto look = ReviewTexts::copyStateBadge(state->second))
                    right -= paintBadge(*painter, p, *look, right, cell.center().y()) + 4;
            text(design::oneLine(qs(item->name)), ColorRole::text,
                 QRect(iconRect.right() + 8, cell.top(), right - iconRect.right() - 8, cell.height()), Qt::AlignLeft,
                 Qt::ElideMiddle);
            break;
        }
        case ReviewTableModel::kind:
            text(qs(item->kindLabel()), ColorRole::text2, cell, Qt::AlignLeft, Qt::ElideRight);
            break;
        case ReviewTableModel::destination: {
            // An override is recognised by its presence under the item's path, whatever its value,
            // and selects the stronger text colour and the filled pencil.
            bool overridden = store_.destinationOverrides().count(item->path) > 0;
            QRect pencil = pencilRect(option.rect);
            text(qs(store_.destination(*item)), overridden ? ColorRole::text : ColorRole::text2,
                 QRect(cell.left(), cell.top(), pencil.left() - cell.left() - 2, cell.height()), Qt::AlignLeft,
                 Qt::ElideLeft);
            painter->setOpacity(store_.phase() == ReviewStore::Phase::copying ? 0.4 : 1.0);
            design::Symbols::paint(*painter,
                                   overridden ? design::symbol("pencil.circle.fill") : design::symbol("pencil.circle"),
                                   pencil, toQColor(overridden ? p.accent : p.textMuted), 15);
            break;
        }
        case ReviewTableModel::size: {
            // A folder of size 0 counts as not yet measured while the store is measuring. An empty
            // folder is therefore muted too until measuring ends.
            bool measuring = item->isDirectory && store_.measuring() && item->sizeBytes == 0;
            text(qs(ReviewTexts::sizeText(*item, store_.measuring())),
                 measuring ? ColorRole::textMuted : ColorRole::text2, cell, Qt::AlignRight, Qt::ElideRight);
            break;
        }
        case ReviewTableModel::modified:
            text(modifiedText(item->modifiedAt, false), ColorRole::text2, cell, Qt::AlignLeft, Qt::ElideRight);
            break;
        default: break;
        }
        // Undoes the opacity, pen and font set above. The painter is shared between cells, so a
        // faded checkbox would otherwise fade the cells drawn after it.
        painter->restore();
    }

    // The view offers mouse events here before it considers editing, so this works although the
    // table has no edit triggers. Returning true marks the release as handled, and false leaves it
    // to the view.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const auto item = index.data(ReviewTableModel::itemRole).value<const ReviewItem*>();
        if (!item) return false;
        bool copying = store_.phase() == ReviewStore::Phase::copying;
        // The target is 4 pixels larger than the painted box on each side, which makes it 22 by
        // 22. A click there counts as handled even when the item cannot be changed.
        if (index.column() == ReviewTableModel::include &&
            checkRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->pos())) {
            // Changes the clicked item alone, even if several rows are highlighted. The space key
            // is the way to toggle the whole highlight.
            if (!item->previewOnly && !copying) store_.setIncluded({item->path}, !store_.selection().isSelected(*item));
            return true;
        }
        if (index.column() == ReviewTableModel::destination && pencilRect(option.rect).contains(mouse->pos())) {
            if (!copying) {
                auto* view = const_cast<QWidget*>(option.widget);
                QRect anchor = pencilRect(option.rect);
                // The editor is anchored to the pencil in screen coordinates, because the option's
                // rectangle is relative to the viewport.
                DestinationEditor::open(store_, *item, QRect(view->mapToGlobal(anchor.topLeft()), anchor.size()), view);
            }
            return true;
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const auto item = index.data(ReviewTableModel::itemRole).value<const ReviewItem*>();
        if (!item) return false;
        QString tip;
        switch (index.column()) {
        case ReviewTableModel::include:
            tip = store_.selection().isSelected(*item) ? QStringLiteral("Included in the copy")
                                                       : QStringLiteral("Not included");
            break;
        case ReviewTableModel::name: {
            auto state = store_.states().find(item->path);
            auto look = state != store_.states().end() ? ReviewTexts::copyStateBadge(state->second) : std::nullopt;
            // The badge's help appears only in the right half of the cell, the side where the
            // badge is painted. Elsewhere, or if the badge has no help, the tip is the item's
            // reason.
            tip = look && !look->help.empty() && event->pos().x() > option.rect.center().x() ? qs(look->help)
                                                                                             : qs(item->reason);
            break;
        }
        case ReviewTableModel::destination:
            tip = pencilRect(option.rect).contains(event->pos()) ? QStringLiteral("Change where this goes")
                                                                 : qs(store_.destination(*item));
            break;
        case ReviewTableModel::modified: tip = modifiedText(item->modifiedAt, true); break;
        default: return false;
        }
        QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
        return true;
    }

private:
    ReviewStore& store_;
};

} // namespace

// Icons

namespace FileIcons {

// Gives the cache key for an icon: "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name
// without a dot, with only a leading dot such as ".profile", or ending in a dot gives an empty
// key. Folders ignore their name, and the slash in their key cannot occur in a file's extension.
std::string key(const std::string& name, bool isDirectory) {
    if (isDirectory) return "/folder";
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return platform::Text::lowercased(name.substr(dot + 1));
}

std::string key(const ReviewItem& item) {
    return key(item.name, item.isDirectory);
}

// One icon is kept per key for the life of the process, including a fallback, so the lookup runs
// once per extension. The cache has no lock, so calls must stay on one thread.
QIcon icon(const std::string& name, bool isDirectory) {
    static std::map<std::string, QIcon> cache;
    auto k = key(name, isDirectory);
    auto found = cache.find(k);
    if (found != cache.end()) return found->second;
    QIcon result;
    if (isDirectory) {
        result = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        static QMimeDatabase mimes;
        // Looks up a made-up name such as "x.pdf" by extension alone, so the real file is never
        // opened and painting does not wait for the disk.
        auto type = k.empty() ? mimes.mimeTypeForName(QStringLiteral("application/octet-stream"))
                              : mimes.mimeTypeForFile(QStringLiteral("x.") + qs(k), QMimeDatabase::MatchExtension);
        // The exact type's icon is tried first, then the broader one for its family.
        result = QIcon::fromTheme(type.iconName());
        if (result.isNull()) result = QIcon::fromTheme(type.genericIconName());
    }
    // Without an icon theme the design symbols stand in.
    if (result.isNull())
        result = isDirectory ? design::Symbols::icon(design::symbol("folder.fill"), QColor(0x6b, 0x8d, 0xc9), 36)
                             : design::Symbols::icon(design::symbol("doc"), QColor(0x8a, 0x8f, 0x98), 36);
    cache.emplace(k, result);
    return result;
}

QIcon icon(const ReviewItem& item) {
    return icon(item.name, item.isDirectory);
}

} // namespace FileIcons

// Model

ReviewTableModel::ReviewTableModel(ReviewStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {}

// With the same paths in the same order, only the contents are swapped, so selection and scroll
// position survive. Any other list, including a mere reordering, resets the model and drops the
// view's selection, which refresh() then restores. Both branches invalidate item pointers handed
// out earlier.
void ReviewTableModel::setRows(std::vector<ReviewItem> rows) {
    bool samePaths =
        rows.size() == rows_.size() && std::equal(rows.begin(), rows.end(), rows_.begin(),
                                                  [](const auto& a, const auto& b) { return a.path == b.path; });
    if (samePaths) {
        rows_ = std::move(rows);
        // An empty table has no last row to name, so the signal is skipped.
        if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ReviewTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReviewTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

// Supplies no display text, since the delegate draws every cell from the item. Only that item and
// the accessible texts are answered here.
QVariant ReviewTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& item = rows_[index.row()];
    // The pointer leads into rows_ and is valid only until the next setRows(), so use it at once
    // and do not store it. The delegate must ask for exactly this pointer type, const included, or
    // it gets null.
    if (role == itemRole) return QVariant::fromValue(&item);
    if (role == Qt::AccessibleTextRole) {
        if (index.column() == include) return qs("Include " + item.name);
        // A name holding a line break stays on its row: the break shows as a symbol.
        if (index.column() == name) return design::oneLine(qs(item.name));
    }
    return {};
}

QVariant ReviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by column number, so the titles must follow the order of the column constants, as
    // must the widths in the table's constructor.
    static const char* titles[] = {"", "Name", "Kind", "Destination", "Size", "Modified"};
    return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

// Moves no rows itself. It passes the wish to the store, and the new order appears when refresh()
// next fetches the visible items.
void ReviewTableModel::sort(int column, Qt::SortOrder order) {
    auto key = keyOf(column);
    if (!key) return;
    store_.setSort(*key,
                   order == Qt::AscendingOrder ? core::SortDirection::ascending : core::SortDirection::descending);
}

// Table

ReviewTable::ReviewTable(ReviewStore& store, Workspace& workspace, QWidget* parent)
    : QTableView(parent), store_(store), workspace_(workspace), model_(new ReviewTableModel(store, this)) {
    setModel(model_);
    setItemDelegate(new CellDelegate(store, this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(26);
    verticalHeader()->setMinimumSectionSize(26);
    auto* header = horizontalHeader();
    header->setFixedHeight(34);
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(ReviewTableModel::include, QHeaderView::Fixed);
    header->resizeSection(ReviewTableModel::include, 22);
    // The kind column holds its longest label ("Screenshot folder") whole.
    const QFontMetrics kindMetrics(design::OrvelFont::ui(12.5));
    // Uses the delegate's font and size. If one changes, the other must follow, or the measured
    // widths no longer fit the painted text.
    int kindText = 0;
    for (const auto kind : platform::all<core::CatalogKind>())
        for (const bool folder : {false, true})
            kindText = std::max(kindText, kindMetrics.horizontalAdvance(qs(core::Catalog::label(kind, folder))));
    // The modified column holds the widest date of a year whole, in the user's format.
    int dateText = 0;
    // Day 28 exists in every month, and all twelve are tried because their written forms can
    // differ in width. The hours 10 and 23 cover both morning and evening in formats that mark
    // them.
    for (unsigned month = 1; month <= 12; ++month)
        for (const int hour : {10, 23}) {
            const auto day = std::chrono::sys_days(std::chrono::year(2026) / std::chrono::month(month) / 28);
            dateText = std::max(dateText, kindMetrics.horizontalAdvance(modifiedText(
                                              day + std::chrono::hours(hour) + std::chrono::minutes(58), false)));
        }
    // The delegate insets text by 6 pixels on each side, so the extra 14 leaves 2 to spare: a
    // label 110 wide gets a column of 124 and a text area of 112. The widths for name and
    // destination do not last, as both columns are set to stretch below.
    const int ideal[] = {22, 300, kindText + 14, 220, 84, std::max(150, dateText + 14)};
    for (int c = 1; c < ReviewTableModel::columnCount_; ++c) header->resizeSection(c, ideal[c]);
    header->setMinimumSectionSize(22);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ReviewTableModel::name, QHeaderView::Stretch);
    header->setSectionResizeMode(ReviewTableModel::destination, QHeaderView::Stretch);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Enabling this sorts at once by the header's current column. That is still the first one,
    // which has no sort key, so the order kept in the store is not overwritten before refresh()
    // reads it.
    setSortingEnabled(true);

    design::styleFlatTable(this, 6);
    // Must come after setModel(), which creates the selection model connected here.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { pushHighlight(); });
    connect(this, &QWidget::customContextMenuRequested, this, &ReviewTable::showMenu);
    // Double clicks in these two columns are left out because a single click there already toggles
    // or edits, and quick clicking must not open files.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == ReviewTableModel::include || index.column() == ReviewTableModel::destination) return;
        open(menuTargets(index.row()));
    });
    refresh();
    design::themeItemView(this);
}

// Brings the view in line with the store. Rows must come first, since a model reset clears the
// selection that is rebuilt after it.
void ReviewTable::refresh() {
    // Keeps pushHighlight() quiet while the selection is rebuilt. If a and b are highlighted but
    // the filter shows only a, the view selects a alone, and without this flag that would be
    // written back and b lost.
    syncing_ = true;
    model_->setRows(store_.visible());
    const auto& highlighted = store_.tableSelection();
    QItemSelection wanted;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (highlighted.count(model_->rows()[row].path))
            wanted.select(model_->index(row, 0), model_->index(row, ReviewTableModel::columnCount_ - 1));
    selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
    const auto& view = store_.view();
    // With sorting enabled, a changed arrow makes the view call the model's sort(), which hands
    // the same key and direction back to the store if the key has a column.
    horizontalHeader()->setSortIndicator(columnOf(view.sortKey), view.sortDirection == core::SortDirection::ascending
                                                                     ? Qt::AscendingOrder
                                                                     : Qt::DescendingOrder);
    int rows = model_->rowCount();
    setAlternatingRowColors(ReviewTexts::tableAlternates(rows));
    setFixedHeight(ReviewTexts::tableHeight(rows));
    viewport()->update();
    syncing_ = false;
}

// The opposite direction to refresh(): replaces the store's highlight with the paths of the rows
// selected by the user.
void ReviewTable::pushHighlight() {
    if (syncing_) return;
    std::set<std::string> paths;
    for (const auto& index : selectionModel()->selectedRows()) paths.insert(model_->rows()[index.row()].path);
    store_.setTableSelection(std::move(paths));
}

// With a and b highlighted, row b gives both, while row c gives c alone and leaves the highlight
// as it is. A row out of range gives an empty set.
std::set<std::string> ReviewTable::menuTargets(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    const auto& path = model_->rows()[row].path;
    if (store_.tableSelection().count(path)) return store_.tableSelection();
    return {path};
}

void ReviewTable::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // An ignored event passes on to the parent widget, so space can still do something else
        // when there is nothing to toggle.
        if (store_.phase() == ReviewStore::Phase::copying || store_.tableSelection().empty()) {
            event->ignore();
            return;
        }
        store_.toggleIncluded(store_.tableSelection());
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
        !store_.tableSelection().empty()) {
        open(store_.tableSelection());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool ReviewTable::viewportEvent(QEvent* event) {
    // Tooltips come from the delegate as plain text; the view adds none.
    return QTableView::viewportEvent(event);
}

// At most 20 items are opened for one request: of 35, the first 20 in the store's order are opened
// and the rest dropped without a message.
void ReviewTable::open(const std::set<std::string>& paths) {
    auto items = store_.items(paths);
    if (items.size() > 20) items.resize(20);
    for (const auto& item : items) workspace_.open(QUrl::fromLocalFile(qs(item.path)));
}

// Browses the whole highlight, starting at the first requested item. With a, b and c highlighted,
// a request for b lists all three and starts at b. A request for d, which is outside the
// highlight, first makes d the highlight and lists only d.
void ReviewTable::quickLook(const std::set<std::string>& paths) {
    bool allHighlighted = std::all_of(paths.begin(), paths.end(),
                                      [&](const auto& path) { return store_.tableSelection().count(path) > 0; });
    if (!allHighlighted) store_.setTableSelection(paths);
    auto first = store_.items(paths);
    if (first.empty()) return;
    std::vector<std::string> files;
    for (const auto& item : store_.items(store_.tableSelection())) files.push_back(item.path);
    // Created on first use and then reused. The top-level window is its parent and so owns it.
    if (!quickLook_) quickLook_ = new QuickLookWindow(window());
    quickLook_->show(files, first.front().path);
}

void ReviewTable::showMenu(const QPoint& pos) {
    auto index = indexAt(pos);
    if (!index.isValid()) return;
    auto paths = menuTargets(index.row());
    // Preview-only items are left out here, and this reduced list decides the entries and feeds
    // reveal and copy paths. The other actions receive the full set of paths.
    std::vector<ReviewItem> targets;
    for (auto& item : store_.items(paths))
        if (!item.previewOnly) targets.push_back(std::move(item));
    auto entries = ReviewTexts::rowMenu(targets, store_.selection(), store_.phase() == ReviewStore::Phase::copying);
    if (entries.empty()) return;
    std::set<std::string> targetPaths;
    for (const auto& item : targets) targetPaths.insert(item.path);
    QMenu menu(this);
    using A = ReviewTexts::MenuEntry::Action;
    for (const auto& entry : entries) {
        // An empty label stands for a separator.
        if (entry.label.empty()) {
            menu.addSeparator();
            continue;
        }
        auto* action = menu.addAction(qs(entry.label));
        action->setEnabled(entry.enabled);
        // Everything is captured by copy. Events still run while the menu is open, so the rows may
        // be replaced before an entry is chosen.
        connect(action, &QAction::triggered, this, [this, entry, paths, targets, targetPaths] {
            switch (entry.action) {
            case A::include: store_.setIncluded(paths, true); break;
            case A::exclude: store_.setIncluded(paths, false); break;
            case A::open: open(paths); break;
            case A::quickLook: quickLook(paths); break;
            case A::reveal: {
                QStringList revealed;
                for (const auto& item : targets) revealed << qs(item.path);
                workspace_.revealInFileManager(revealed);
                break;
            }
            case A::copyPaths: {
                QStringList lines;
                for (const auto& item : targets) lines << qs(item.path);
                workspace_.copyToClipboard(lines.join(QLatin1Char('\n')));
                break;
            }
            default: break;
            }
        });
    }
    // Blocks until the menu closes, which lets the menu live on the stack. The position is
    // relative to the viewport, not to the table's frame.
    menu.exec(viewport()->mapToGlobal(pos));
}

// Skeleton

ReviewSkeletonTable::ReviewSkeletonTable(QWidget* parent) : ThemedWidget(parent) {
    setAccessibleName(QStringLiteral("Scanning your inboxes"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    auto* column = new QVBoxLayout(this);
    // The top margin of 35 is the 34 pixel header plus the 1 pixel line below it, both drawn in
    // paintEvent(). Rows are 26 high like the real table's.
    column->setContentsMargins(0, 35, 0, 6);
    column->setSpacing(0);
    for (double width : widths_) {
        auto* row = new QWidget(this);
        row->setFixedHeight(26);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 0, 14, 0);
        line->setSpacing(12);
        line->addWidget(new design::Skeleton(14, 14, row));
        line->addWidget(new design::Skeleton(18, 18, row));
        line->addWidget(new design::Skeleton(width, 11, row));
        line->addStretch(1);
        line->addWidget(new design::Skeleton(90, 11, row));
        auto* measuring =
            new design::TextLabel(QStringLiteral("Measuring…"), design::OrvelFont::ui(12), ColorRole::textMuted, row);
        measuring->setFixedWidth(80);
        measuring->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(measuring);
        column->addWidget(row);
    }
    // Ticks every 50 ms. Each tick advances the phase by 0.04, so the arc needs 25 ticks, or 1.25
    // seconds, for a full turn.
    startTimer(50);
}

QSize ReviewSkeletonTable::sizeHint() const {
    // Header, line, rows and bottom margin, matching the layout's margins. Six rows would give 34
    // + 1 + 156 + 6 = 197.
    return QSize(600, 34 + 1 + static_cast<int>(widths_.size()) * 26 + 6);
}

void ReviewSkeletonTable::timerEvent(QTimerEvent*) {
    phase_ = std::fmod(phase_ + 0.04, 1.0);
    // Repaints only the corner that holds the arc, not the whole placeholder on every tick.
    update(QRect(0, 0, 40, 34));
}

void ReviewSkeletonTable::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the outline on whole pixels and keeps it inside the widget.
    QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    design::fillRounded(painter, frame, 16, role(ColorRole::surface));
    painter.save();
    // Keeps the square row stripes and the header line within the rounded corners.
    painter.setClipPath(design::roundedRect(frame, 16));
    // Shades every second row, beginning with the second, whose top is at 35 + 26 = 61.
    for (size_t i = 1; i < widths_.size(); i += 2)
        painter.fillRect(QRectF(0, 35 + 26.0 * static_cast<double>(i), width(), 26), design::rowColours(p()).alternate);
    // The header: a turning arc as the small progress indicator, then the text.
    painter.setPen(QPen(role(ColorRole::textMuted), 1.6));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the minus sign makes it
    // turn clockwise. A phase of 0.25 starts at -1440, which is -90 degrees, and the arc spans
    // three quarters of the circle.
    painter.drawArc(QRectF(14, 11, 12, 12), static_cast<int>(-phase_ * 360 * 16), 270 * 16);
    painter.setFont(design::OrvelFont::ui(12.5, QFont::Medium));
    painter.setPen(role(ColorRole::text2));
    painter.drawText(QRectF(34, 0, width() - 48, 34), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("Scanning your inboxes…"));
    painter.fillRect(QRectF(0, 34, width(), 1), role(ColorRole::border));
    painter.restore();
    // Drawn last and after the clip is lifted, so neither the stripes nor the clip edge cut into
    // the outline.
    design::strokeInside(painter, frame, 16, role(ColorRole::border), 0.5);
}

} // namespace orvel::app
