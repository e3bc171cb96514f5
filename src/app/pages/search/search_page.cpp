/*
 * Builds the Search page and keeps it in step with a SearchModel. User actions go to the model,
 * whose changed signal starts a zero-delay timer, and the sync that follows copies the model's
 * state into the widgets, with syncing_ raised so that widget signals caused by the copying are
 * not sent back. A new result list takes a longer way: it is staged in ResultsModel, laid out in
 * slices of a few milliseconds, then swapped into the table on a later turn of the event loop. The
 * generation number tells a queued turn whether its list is still the staged one, and
 * prepareQueued_ keeps to one queued turn at a time. ResultDelegate draws the cells from that
 * prepared text, so its width calculation has to agree with the one used while preparing.
 */
#include "app/pages/search/search_page.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <unordered_map>

#include "app/pages/page_body.h"
#include "app/pages/review/quick_look.h"
#include "app/shell/app_context.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/busy_indicator.h"
#include "design/card.h"
#include "design/empty_state.h"
#include "design/framed_box.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/search_field.h"
#include "design/skeleton.h"
#include "design/spring.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/calendar.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using search::HighlightedText;
using search::SearchResult;

namespace {

// Reads the palette in force for the widget at the time of the call, so painting code that calls
// it on each repaint follows a theme change without storing colours.
QColor colour(const QWidget* widget, ColorRole role) {
    return design::toQColor(design::paletteOf(widget).color(role));
}

// The order is shared by kColumnWidths, the header titles, the cell arrays and the switch
// statements below; columnCount has to stay last, since it sizes the arrays.
enum Column { nameColumn, matchColumn, folderColumn, modifiedColumn, sizeColumn, columnCount };
constexpr size_t kColumns = columnCount;
// Starting widths in Column order. The match column stretches and the size column is measured when
// the table is built, so their entries here do not last; fitColumns starts from the name and
// folder entries each time.
constexpr int kColumnWidths[] = {260, 280, 160, 100, 72};
// In a narrow window the name and folder columns give up width, down to these,
// before the match column (which takes the rest) drops below its own least.
constexpr int kLeastName = 180;
constexpr int kLeastFolder = 90;
// Below this width of the match column, fitColumns starts to take width from the name and folder
// columns.
constexpr int kLeastMatch = 220;

// What comes and goes with an indexing run, and the placeholders of the results area.
constexpr design::Spring kIndexingSpring{0.2, 1.0};

// One of two widgets in the same place: the leaving one goes at once, the coming one fades in.
void swapFaded(QWidget* shown, QWidget* hidden) {
    // Hidden before the other one is shown, so the row does not have to make room for both at
    // once.
    hidden->hide();
    design::fadeVisible(shown, true, kIndexingSpring);
}

} // namespace

namespace IconCache {

// Finds a file's icon by extension and keeps it for the life of the process. The path counts only
// on the first call for an extension, and only when the extension alone names no type. The cache
// is a plain static map without a lock, so calls belong on the main thread.
QIcon icon(const std::string& ext, const std::string& path) {
    static std::unordered_map<std::string, QIcon> byExt;
    if (auto found = byExt.find(ext); found != byExt.end()) return found->second;
    static QMimeDatabase mimes;
    QIcon result;
    // A made-up name such as "x.pdf" with MatchExtension asks about the extension alone, so the
    // file itself is not touched.
    const auto type = mimes.mimeTypeForFile(QStringLiteral("x.") + qs(ext), QMimeDatabase::MatchExtension);
    if (!type.isDefault()) {
        result = QIcon::fromTheme(type.iconName());
        if (result.isNull()) result = QIcon::fromTheme(type.genericIconName());
    } else {
        // With the extension unknown, the real path is looked up, which may read the file's
        // content to tell its type.
        const auto own = mimes.mimeTypeForFile(qs(path));
        result = QIcon::fromTheme(own.iconName());
    }
    // The icon theme may have neither icon, or there may be no theme at all; a drawn symbol takes
    // its place, and it is cached like the others so the lookups are not repeated on each paint.
    if (result.isNull()) result = design::Symbols::icon(design::symbol("doc"), QColor(0x8a, 0x8f, 0x98), 36);
    return byExt.emplace(ext, result).first->second;
}

} // namespace IconCache

// One cell's text as pieces shaped once and drawn on every repaint: shaping
// the interface font costs far more than drawing it, and a table repaints on
// every hover, selection and scroll.
struct CellText {
    // One run of text in a single font. x is the sum of the widths of the pieces before it,
    // counted from the left edge of the cell's text and not from the column.
    struct Piece {
        QStaticText text;
        QFont font;
        double x = 0;
        double width = 0;
        bool match = false;
    };
    // Left to right without gaps. A plain cell has one piece, a highlighted one a piece for each
    // segment laid out.
    std::vector<Piece> pieces;
    // Stays -1 for highlighted cells, which are not shortened in advance and so do not depend on
    // an exact width.
    int width = -1; // the width a plain text was shortened for
    // Stays -1 when all segments were laid out; such a highlighted cell fits a column of any
    // width.
    int cutAt = -1; // the width past which highlighted pieces were left out
    bool built = false;
    // Whether the text laid out fits a column of this width as it should.
    bool fits(int columnWidth) const {
        // A plain text shortened for 148 pixels fits 148 and nothing else, as a wider column could
        // show more of it. A highlighted text cut at 400 fits widths up to 400, since the delegate
        // shortens it further while painting.
        return built && (width < 0 || width == columnWidth) && (cutAt < 0 || columnWidth <= cutAt);
    }
};

// The rows the table shows: a copy of the model's list taken when the page
// swaps it in, with each cell's laid-out text. The page prepares the cells of
// a new list a few rows per turn of the event loop before it swaps them in,
// so a new page of results never lays out a screenful of text in one go.
class ResultsModel : public QAbstractTableModel {
public:
    // The search model is kept by reference and asked for folder names whenever a cell is laid out
    // or read, so it has to outlive this object.
    ResultsModel(SearchModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {}

    const std::vector<SearchResult>& shown() const { return shown_; }
    // False while a list is staged, even if the rows on show happen to equal the results, so that
    // a staged list is replaced or finished and not forgotten.
    bool isShowing(const std::vector<SearchResult>& results) const { return !staging_ && sameRows(shown_, results); }
    // Starts preparing results; an earlier list still being prepared is dropped.
    void stage(const std::vector<SearchResult>& results) {
        // sync runs on many model changes that leave the results alone; staging the same list
        // again would throw away the cells prepared so far.
        if (staging_ && sameRows(pending_, results)) return;
        // Raised before the new list is stored, so a turn queued for the earlier list sees a
        // different number and prepares again.
        ++generation_;
        pending_ = results;
        // Default cells are not built, so prepare will lay out each one that the loop below does
        // not copy over.
        pendingCells_.assign(pending_.size(), {});
        // Rows kept from the list on show (a next page appended) keep their text.
        for (size_t i = 0; i < std::min(shown_.size(), pending_.size()); ++i)
            if (shown_[i].path == pending_[i].path && shown_[i].rank == pending_[i].rank) pendingCells_[i] = cells_[i];
        staging_ = true;
    }
    bool staging() const { return staging_; }
    // Counts the lists staged: a slice prepared for one list never swaps in another.
    int generation() const { return generation_; }
    // Lays out the first `rows` staged rows until the budget is spent; true when
    // they are done. Plain texts are shortened to `widths`, highlighted ones
    // laid out as far as `reach`, the widest their column may become.
    // The cells are also drawn once off screen at the table's pixel ratio:
    // a glyph or icon met for the first time is rendered and cached then,
    // in a slice, not inside the table's first paint.
    bool prepare(int rows, const std::array<int, kColumns>& widths, const std::array<int, kColumns>& reach,
                 double pixelRatio, std::chrono::milliseconds budget) {
        // Each call begins again at the first row, and finished cells are skipped by the fits
        // test, so no position has to be kept between slices. The time is checked before a cell is
        // built, so a slice can overrun its budget by the cost of one cell.
        QElapsedTimer clock;
        clock.start();
        // A negative row count is taken as none, and a count beyond the list stops at its end.
        const size_t upTo = std::min(pending_.size(), size_t(std::max(rows, 0)));
        for (size_t row = 0; row < upTo; ++row)
            for (int column = 0; column < int(kColumns); ++column) {
                CellText& cell = pendingCells_[row][size_t(column)];
                const size_t c = size_t(column);
                // A highlighted cell has to satisfy both widths: one cut at 300 fits a column of
                // 280, but with a reach of 340 it is laid out again, so that widening the column
                // later does not force that work into a paint.
                if (cell.fits(widths[c]) && (cell.cutAt < 0 || cell.cutAt >= reach[c])) continue;
                // Checked per cell: a row of long highlighted text takes a few milliseconds.
                if (clock.elapsed() >= budget.count()) return false;
                // The width is used for plain texts and the reach for highlighted ones; build
                // picks by column and snippet.
                build(cell, pending_[row], column, widths[c], reach[c]);
                // Done inside the same budget, because drawing a glyph for the first time can cost
                // as much as laying it out.
                warm(cell, pending_[row], column, pixelRatio);
            }
        return true;
    }
    // Makes the staged list the shown one. Called with no list staged, it would empty the table,
    // so callers check staging() first.
    void swapIn() {
        // A list as long as the one shown only changes the cells' data: a reset
        // would repaint the header and scroll bar with them.
        const bool sameCount = pending_.size() == shown_.size();
        // Qt wants the reset announced before the rows change. A reset also drops the view's
        // selection, while the same-count way leaves it, which is why swapRowsIn clears the
        // selection itself.
        if (!sameCount) beginResetModel();
        shown_ = std::move(pending_);
        cells_ = std::move(pendingCells_);
        // After the move the vectors are only valid, not certain to be empty; clearing them puts
        // them in a known state.
        pending_.clear();
        pendingCells_.clear();
        // Lowered before the view is told, so a slot that runs on the signal already finds the new
        // list in place.
        staging_ = false;
        if (!sameCount)
            endResetModel();
        else if (!shown_.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    // The generation stays as it is: a turn still queued finds staging_ false and ends, and a list
    // staged later raises the number anyway.
    void clearStaged() {
        pending_.clear();
        pendingCells_.clear();
        staging_ = false;
    }
    // Empties the table, keeping what is staged.
    void clearShown() {
        // Skips the reset, and the repaint that follows it, when there is nothing to remove.
        if (shown_.empty()) return;
        beginResetModel();
        shown_.clear();
        cells_.clear();
        endResetModel();
    }
    // A shown cell's text for the given width, laid out on first use.
    const CellText& cell(int row, int column, int width) {
        // The row has to be in range. The returned reference lasts until the rows are swapped or
        // cleared, or until this cell is asked for at a width it does not fit.
        CellText& cell = cells_[size_t(row)][size_t(column)];
        // Rows below the prepared ones are laid out here, when they are first scrolled into view.
        // Width serves as reach too, so such a highlighted cell is laid out again if its column
        // grows past the point where it was cut.
        if (!cell.fits(width)) build(cell, shown_[size_t(row)], column, width, width);
        return cell;
    }

    // Qt asks for the children of a cell through a valid parent; a table has none.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(shown_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columnCount_; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* titles[] = {"Name", "Match", "Folder", "Modified", "Size"};
        // Indexed by section, so the titles have to follow the order of Column.
        return QString::fromLatin1(titles[section]);
    }
    // The delegate draws from the laid-out pieces and does not read the display texts given here.
    // Qt itself still does, for instance for accessibility and for finding a row by typing, so
    // they follow the same wording as the cells.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const SearchResult& r = shown_[size_t(index.row())];
        switch (index.column()) {
        case nameColumn:
            if (role == Qt::DecorationRole) return IconCache::icon(r.ext, r.path);
            if (role == Qt::ToolTipRole) return design::plainToolTip(r.path);
            if (role == Qt::DisplayRole) return design::oneLine(qs(r.name));
            break;
        case matchColumn:
            if (role == Qt::ToolTipRole) return design::plainToolTip(r.snippet.plain());
            // An empty snippet gives the title of the file's kind here, as it does in the painted
            // cell.
            if (role == Qt::DisplayRole) return plainText(r, matchColumn);
            break;
        case folderColumn:
            if (role == Qt::DisplayRole) return plainText(r, folderColumn);
            if (role == Qt::ToolTipRole) return design::plainToolTip(platform::parentPath(r.path));
            break;
        case modifiedColumn:
            if (role == Qt::DisplayRole) return plainText(r, modifiedColumn);
            if (role == Qt::ToolTipRole)
                return qs(
                    platform::formatDateTime(r.modified, platform::DateStyle::full, platform::DateStyle::shortStyle));
            break;
        case sizeColumn:
            if (role == Qt::DisplayRole) return plainText(r, sizeColumn);
            if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
            break;
        }
        return {};
    }

private:
    static constexpr int columnCount_ = int(Column::columnCount);

    // Compares path, rank and the number of snippet segments row by row, which is cheap enough for
    // each sync. Order counts: the same files ranked differently are a new list. Other fields,
    // such as size or date, do not take part, so a difference in them alone does not bring in new
    // rows.
    static bool sameRows(const std::vector<SearchResult>& a, const std::vector<SearchResult>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].path != b[i].path || a[i].rank != b[i].rank ||
                a[i].snippet.segments.size() != b[i].snippet.segments.size())
                return false;
        return true;
    }
    // A column's text where it is one plain run.
    QString plainText(const SearchResult& r, int column) const {
        // Shared by data() and build(), which keeps the text Qt reads and the painted text alike.
        // build() comes here for names and non-empty snippets in no case, as those are laid out
        // segment by segment.
        switch (column) {
        case matchColumn:
            return r.snippet.isEmpty() ? qs(core::Catalog::title(r.kind)) : design::foldedLine(qs(r.snippet.plain()));
        case folderColumn: return design::oneLine(qs(model_.folderOf(r)));
        case modifiedColumn:
            return qs(platform::formatDateTime(r.modified, platform::DateStyle::medium, platform::DateStyle::none));
        case sizeColumn: return qs(design::OrvelText::bytes(r.size));
        default: return design::oneLine(qs(r.name));
        }
    }
    // Draws a prepared cell where no one sees it; only the caches it fills matter.
    void warm(const CellText& cell, const SearchResult& r, int column, double pixelRatio) {
        // The image is made again when the ratio changes, as when the window moves to another
        // screen. At a ratio of 2 it is 48 by 48 pixels and still covers 24 by 24 in painter
        // units.
        if (scratch_.isNull() || scratch_.devicePixelRatio() != pixelRatio) {
            scratch_ = QImage(QSize(24, 24) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
            scratch_.setDevicePixelRatio(pixelRatio);
        }
        QPainter painter(&scratch_);
        // The same 18 by 18 size the delegate paints, since an icon is rendered and cached per
        // size.
        if (column == nameColumn) IconCache::icon(r.ext, r.path).paint(&painter, QRect(0, 0, 18, 18));
        // At the piece's own offset: glyphs are cached per fraction of a pixel they start at.
        for (const auto& piece : cell.pieces) {
            painter.setFont(piece.font);
            // Only the fraction of the offset is kept, so a piece starting at 41.3 is drawn at 0.3
            // and its first glyphs land on the small image.
            painter.drawStaticText(QPointF(piece.x - std::floor(piece.x), 0), piece.text);
        }
    }
    // Lays out one cell from nothing in one of two ways: a name or a non-empty snippet becomes one
    // piece per segment, up to reach; any other text becomes a single piece already shortened to
    // width.
    void build(CellText& cell, const SearchResult& r, int column, int width, int reach) {
        // Also puts width and cutAt back to -1, which fits() reads as no limit; a value left from
        // an earlier layout would make it judge the new text wrongly.
        cell = {};
        cell.built = true;
        const bool name = column == nameColumn;
        // Null means plain text. A match cell without a snippet falls in that group and shows the
        // kind.
        const HighlightedText* marked =
            name ? &r.nameHighlight : (column == matchColumn && !r.snippet.isEmpty() ? &r.snippet : nullptr);
        double x = 0;
        auto add = [&](const QString& text, const QFont& font, bool match) {
            CellText::Piece piece;
            // Set before the text: by default QStaticText guesses the format, and a file name
            // holding tags could be laid out as rich text.
            piece.text.setTextFormat(Qt::PlainText);
            piece.text.setPerformanceHint(QStaticText::AggressiveCaching);
            piece.text.setText(text);
            // Laid out with the font at once, because the size read below depends on it. Drawing
            // later with another font would make Qt lay the text out again.
            piece.text.prepare(QTransform(), font);
            piece.font = font;
            piece.x = x;
            piece.width = piece.text.size().width();
            piece.match = match;
            // The next piece starts where this one ends, which also lets the segment loop see how
            // far the text has come.
            x += piece.width;
            cell.pieces.push_back(std::move(piece));
        };
        if (marked) {
            // Names and snippets as plain text: matches semibold, nothing read as markup.
            // A snippet runs far past its column; what cannot show is not laid out.
            for (const auto& segment : marked->segments) {
                // Tested before a segment is added. With a reach of 400 and segments of 250, 180
                // and 90 pixels, the first two are laid out up to 430 and the third is dropped
                // with cutAt set to 400. A cutAt set this way also tells the delegate that text is
                // missing and an ellipsis is due.
                if (x >= reach) {
                    cell.cutAt = reach;
                    break;
                }
                // Matches are heavier than the text around them in both columns, so a match stays
                // visible on a selected row, where the accent colours are not used.
                QFont font = design::OrvelFont::ui(12.5, segment.isMatch ? QFont::DemiBold
                                                         : name          ? QFont::Medium
                                                                         : QFont::Normal);
                // A name shows its line breaks; a snippet is running text, its lines joined.
                add(name ? design::oneLine(qs(segment.text)) : design::foldedLine(qs(segment.text)), font,
                    segment.isMatch);
            }
            return;
        }
        const QFont font = design::OrvelFont::ui(12.5);
        // Recorded because the shortened text holds for this width alone.
        cell.width = width;
        // A column narrower than its padding gives a negative width, which is raised to zero
        // before the text is shortened.
        add(QFontMetricsF(font).elidedText(plainText(r, column), Qt::ElideRight, std::max(width, 0)), font, false);
    }

    // Not owned; used for folderOf.
    SearchModel& model_;
    std::vector<SearchResult> shown_;
    // Runs parallel to shown_: the two change together in swapIn and clearShown, and cell()
    // indexes both with the same row.
    std::vector<std::array<CellText, kColumns>> cells_;
    std::vector<SearchResult> pending_;
    // Runs parallel to pending_, with cells filled in by prepare and moved to cells_ on the swap.
    std::vector<std::array<CellText, kColumns>> pendingCells_;
    // The off-screen target for warm, kept between calls so that it is not allocated for each
    // cell.
    QImage scratch_;
    // True from stage until swapIn or clearStaged. The page's queued turns read it first to learn
    // whether there is still anything to do.
    bool staging_ = false;
    int generation_ = 0;
};

namespace {

// Left and right padding, used by textWidth, by paint and by the measured size column; the three
// have to agree or prepared texts will not fit.
constexpr int kCellPadding = 6;
// The 18 pixel icon and a gap of 8 before the name.
constexpr int kIconSpace = 26;

// Draws every cell from its laid-out pieces: in a name or a snippet the
// matches are accent on accentSoft; on a selected row the selection colour
// with the matches underlined.
class ResultDelegate : public QStyledItemDelegate {
public:
    ResultDelegate(ResultsModel& rows, QWidget* view) : QStyledItemDelegate(view), rows_(rows), view_(view) {}

    // The width a column's text is laid out for.
    static int textWidth(int column, int columnWidth) {
        // Both the preparing and the painting go through this sum, so a prepared cell is found
        // fitting. A name column of 260 leaves 260 - 12 - 26 = 222 pixels, a folder column of 160
        // leaves 148.
        return columnWidth - 2 * kCellPadding - (column == nameColumn ? kIconSpace : 0);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        // A row beyond the list has no cell to draw from and is left to Qt's own painting.
        if (row >= rows_.rowCount()) return QStyledItemDelegate::paint(painter, option, index);
        // The row's background and focus only; the text is ours.
        QStyleOptionViewItem plain = option;
        plain.state = option.state;
        // initStyleOption is not called here, so the background brush has to be fetched by hand.
        plain.backgroundBrush = qvariant_cast<QBrush>(index.data(Qt::BackgroundRole));
        // Without these two flags the style draws neither icon nor text, which would otherwise lie
        // under the ones drawn below.
        plain.features = option.features & ~QStyleOptionViewItem::HasDecoration & ~QStyleOptionViewItem::HasDisplay;
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, view_);
        QRect area = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        const SearchResult& r = rows_.shown()[size_t(row)];
        if (column == nameColumn) {
            // Half of the icon's 18 pixels above the middle of the row centres it.
            IconCache::icon(r.ext, r.path).paint(painter, QRect(area.left(), area.center().y() - 9, 18, 18));
            area.setLeft(area.left() + kIconSpace);
        }
        // For rows prepared at this column width this is a lookup; otherwise the cell is laid out
        // now, inside the paint.
        const CellText& cell = rows_.cell(row, column, textWidth(column, option.rect.width()));
        const auto* table = qobject_cast<const QAbstractItemView*>(view_);
        // The selection model is asked as well as the option's state, so the text colour follows
        // the row even if the option for this cell does not carry the selected flag.
        const bool selected = (option.state & QStyle::State_Selected) ||
                              (table && table->selectionModel() && table->selectionModel()->isRowSelected(row, {}));
        // The palette in force is looked up once per cell, not per colour.
        const design::Palette& palette = design::paletteOf(view_);
        auto tone = [&palette](ColorRole role) { return design::toQColor(palette.color(role)); };
        // Taken from the option's palette and not from the theme, so the ink matches the selection
        // background the style has just drawn.
        const QColor selectedInk = option.palette.color(QPalette::HighlightedText);
        const QColor ink = column == nameColumn                            ? tone(ColorRole::text)
                           : column == matchColumn && !r.snippet.isEmpty() ? tone(ColorRole::text2)
                                                                           : option.palette.color(QPalette::Text);
        double left = area.left();
        // Sizes are set flush right. QRect::right() is one less than the true edge, hence the 1:
        // an area from 6 with a width of 60 has right() 65, and a 40 pixel text starts at 66 - 40
        // = 26.
        if (column == sizeColumn && !cell.pieces.empty()) left = area.right() + 1 - cell.pieces.front().width;
        painter->save();
        // Keeps match backgrounds and glyphs that lean past their advance out of the neighbouring
        // column; undone by the restore at the end.
        painter->setClipRect(area);
        // Pieces that run past the column end in an ellipsis, cut at a character
        // as plain cells are; only the piece that crosses the edge is shaped again.
        const double room = area.width();
        // Text overflows if segments were left out at layout or if the last piece ends beyond the
        // column. The half pixel lets rounding of fractional widths pass without an ellipsis.
        const bool overflows =
            cell.cutAt >= 0 || (!cell.pieces.empty() && cell.pieces.back().x + cell.pieces.back().width > room + 0.5);
        for (const auto& piece : cell.pieces) {
            if (piece.x >= room) break;
            const QFontMetricsF metrics(piece.font);
            // In an overflowing text, the first piece that leaves no room for an ellipsis after it
            // is the one to cut, even if it fits itself. With a room of 200 and an ellipsis of 10,
            // a piece from 150 to 195 is cut, since it ends past 190.
            const bool cut = overflows && piece.x + piece.width > room - metrics.horizontalAdvance(QChar(0x2026));
            // The appended ellipsis makes the text too long on purpose. In the same example 45
            // pixels would fit the remaining 50 and come back unchanged, with nothing to show that
            // text follows; with the ellipsis it is 55 and gets shortened.
            const QString shortened =
                cut ? metrics.elidedText(piece.text.text() + QChar(0x2026), Qt::ElideRight, room - piece.x) : QString();
            // Uses the shortened width for a cut piece, so the match background and the underline
            // end with the visible text.
            const QSizeF size(cut ? metrics.horizontalAdvance(shortened) : piece.width, piece.text.size().height());
            const QPointF at(left + piece.x, area.top() + (area.height() - size.height()) / 2);
            if (piece.match && !selected) painter->fillRect(QRectF(at, size), tone(ColorRole::accentSoft));
            // Has to be the font the piece was laid out with, or the prepared layout is of no use
            // and is made again.
            painter->setFont(piece.font);
            painter->setPen(selected ? selectedInk : piece.match ? tone(ColorRole::accent) : ink);
            // drawText places the baseline and drawStaticText the top left corner, so the ascent
            // is added here to keep a cut piece on the same line as the others.
            if (cut)
                painter->drawText(QPointF(at.x(), at.y() + metrics.ascent()), shortened);
            else
                painter->drawStaticText(at, piece.text);
            if (piece.match && selected) {
                const double y = at.y() + metrics.ascent() + 1.5;
                painter->drawLine(QPointF(at.x(), y), QPointF(at.x() + size.width(), y));
            }
            // Whatever comes after the ellipsis is not drawn.
            if (cut) break;
        }
        painter->restore();
    }

private:
    // Not const, because painting a row that was not prepared lays out its cell in the model.
    ResultsModel& rows_;
    QWidget* view_;
};

// A kind or date menu drawn as a capsule: accent on accentSoft while its filter is set.
class FilterPill : public QToolButton {
public:
    explicit FilterPill(QWidget* parent) : QToolButton(parent) {
        setPopupMode(QToolButton::InstantPopup);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(26);
        setFont(design::OrvelFont::ui(12.5, QFont::Medium));
    }
    // Called on each sync, so it asks for a repaint only on a real change.
    void setActive(bool active) {
        if (active_ == active) return;
        active_ = active;
        update();
    }
    bool active() const { return active_; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The 36 pixels beside the text match the painting below: 10 to its left and 26 to its
        // right for the chevron. Change them together or the text is clipped.
        return {metrics.horizontalAdvance(text()) + 20 + 16, 26};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half the 0.75 pen, so the outline lies inside the widget and is not cut at
        // its edge.
        const QRectF box = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
        QColor edge = colour(this, active_ ? ColorRole::accent : ColorRole::border);
        if (active_) edge.setAlphaF(0.35);
        painter.setPen(QPen(edge, 0.75));
        painter.setBrush(colour(this, active_ ? ColorRole::accentSoft : ColorRole::surface));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        const QColor ink = colour(this, active_ ? ColorRole::accent : ColorRole::text2);
        painter.setPen(ink);
        painter.setFont(font());
        const QRect textArea = rect().adjusted(10, 0, -26, 0);
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, text());
        // Drawn again when the ink changes, that is when the filter is set or cleared or the theme
        // changes.
        if (ink != chevronInk_ || chevron_.isNull()) {
            chevron_ = design::Symbols::icon(design::symbol("chevron.down"), ink, 12);
            chevronInk_ = ink;
        }
        // Starting 22 pixels from the right edge with a width of 12, it leaves a margin of 10, the
        // same as to the left of the text.
        chevron_.paint(&painter, QRect(width() - 22, height() / 2 - 6, 12, 12));
    }

private:
    bool active_ = false;
    QIcon chevron_; // drawn once per colour: a symbol is a font glyph to shape
    // The colour chevron_ was drawn in, compared on each paint to see whether it still holds.
    QColor chevronInk_;
};

// A recognised filter: its label and a cross, accent on an accentSoft capsule.
class FilterChip : public QToolButton {
public:
    FilterChip(const QString& label, QWidget* parent) : QToolButton(parent) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(26);
        setFont(design::OrvelFont::ui(12, QFont::Medium));
    }
    // The 34 pixels beside the text are the 10 and 24 that the painting keeps free of it.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 20 + 14, 26}; }

protected:
    // The cross is only drawn; the chip is one button and a click anywhere on it removes the
    // filter.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(this, ColorRole::accentSoft));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QColor ink = colour(this, ColorRole::accent);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(rect().adjusted(10, 0, -24, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        design::Symbols::icon(design::symbol("xmark"), ink, 9)
            .paint(&painter, QRect(width() - 19, height() / 2 - 4, 9, 9));
    }
};

} // namespace

// The kinds the menu offers, in its order. kindLabel counts against the same list, so a kind added
// here appears in both.
const std::vector<core::CatalogKind>& SearchPage::menuKinds() {
    using K = core::CatalogKind;
    static const std::vector<K> kinds{K::document, K::photo, K::screenshot, K::video,
                                      K::audio,    K::book,  K::archive,    K::other};
    return kinds;
}

QString SearchPage::filterLabel(const QString& title, const QString& value) {
    return title + QStringLiteral(": ") + value;
}

// Goes through the menu's list and not the set, so kinds the menu does not offer are left out: a
// photo and a video give "2 kinds", one kind gives its title, and a set with no menu kind gives
// "Any".
QString SearchPage::kindLabel(const std::set<core::CatalogKind>& kinds) {
    std::vector<core::CatalogKind> kept;
    for (const auto kind : menuKinds())
        if (kinds.count(kind)) kept.push_back(kind);
    if (kept.empty()) return QStringLiteral("Any");
    if (kept.size() == 1) return qs(core::Catalog::title(kept.front()));
    return QString::number(kept.size()) + QStringLiteral(" kinds");
}

QString SearchPage::dateMenuText(SearchDateFilter filter) {
    // There is no default case, so compilers can warn when a new filter lacks a text; the empty
    // string after the switch is for values outside the enumeration.
    switch (filter) {
    case SearchDateFilter::any: return QStringLiteral("Any date");
    case SearchDateFilter::week: return QStringLiteral("Past 7 days");
    case SearchDateFilter::month: return QStringLiteral("Past 30 days");
    case SearchDateFilter::year: return QStringLiteral("Past 12 months");
    case SearchDateFilter::older: return QStringLiteral("Older than a year");
    }
    return {};
}

QString SearchPage::dateLabelText(SearchDateFilter filter) {
    // The closed pill says "Any time" after "Date: ", where the menu's "Any date" would repeat the
    // word.
    return filter == SearchDateFilter::any ? QStringLiteral("Any time") : dateMenuText(filter);
}

QString SearchPage::statusText(const search::IndexStats& stats, bool hasVault, search::TimePoint now) {
    // The missing vault is reported first, even when an index from before still holds files,
    // because nothing can be updated without the folder.
    if (!hasVault) return QStringLiteral("No vault folder set");
    if (stats.fileCount == 0) return QStringLiteral("Not indexed yet");
    QString text = qs(design::OrvelText::count(stats.fileCount, "file")) + QStringLiteral(" indexed");
    if (stats.lastIndexedAt)
        text += QStringLiteral(" \u00b7 updated ") + qs(design::OrvelText::relative(*stats.lastIndexedAt, now));
    return text;
}

QString SearchPage::unmatchedNote(const std::string& words) {
    return QStringLiteral("Searched as text: \u201c") + design::oneLine(qs(words)) + QStringLiteral("\u201d");
}

QString SearchPage::statusHelp(const SearchModel& model) {
    QStringList lines{qs(design::OrvelText::count(model.stats().textCount, "file")) +
                      QStringLiteral(" with searchable text.")};
    if (const auto& s = model.lastSummary()) {
        const QLocale locale;
        // The five numbers go in through one arg call, which fills the places in a single pass, so
        // the text put in for one is not searched for another.
        QString line = QStringLiteral("Last update: %1 added, %2 changed, %3 removed, %4 unchanged, %5 skipped")
                           .arg(locale.toString(s->added), locale.toString(s->updated), locale.toString(s->removed),
                                locale.toString(s->unchanged), locale.toString(s->skipped));
        line += s->extractionFailures >= 1
                    ? QStringLiteral(", %1 unreadable (name only).").arg(locale.toString(s->extractionFailures))
                    : QStringLiteral(".");
        lines << line;
    }
    // The last progress can outlive its run in the model, so the current file is named only while
    // indexing goes on.
    if (model.indexing() && model.progress() && !model.progress()->currentName.empty())
        lines << qs(model.progress()->currentName);
    return lines.join(QLatin1Char('\n'));
}

QString SearchPage::footerText(int loaded, int total) {
    const QString all = qs(design::OrvelText::count(total, "result"));
    // With 50 of 120 loaded, it reads "Showing 50 of" followed by the counted total; once
    // everything is loaded the total stands alone.
    if (loaded < total) return QStringLiteral("Showing ") + QLocale().toString(loaded) + QStringLiteral(" of ") + all;
    return all;
}

int SearchPage::tableHeight(int rows) {
    // Counts 30 pixels for each row, the section size set in buildResults, and 34 for what
    // surrounds them. Ten rows give 334; up to five rows stay at the least height of 200, and from
    // 20 rows on the height stays at 620 and the table scrolls.
    return std::min(620, std::max(200, 30 * rows + 34));
}

// The widgets have to exist before the first sync, which touches nearly all of them, so the build
// steps come first and sync last. The vault path is read before it too, as the status, the build
// button and the prompt depend on it.
SearchPage::SearchPage(std::shared_ptr<SearchModel> model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), workspace_(workspace) {
    setObjectName(QStringLiteral("search"));
    QVBoxLayout* column = scrollingColumn(this);
    column->setSpacing(14);
    // In order down the page; the results area shows one of the placeholders or the table.
    buildHeader(column);
    buildSearchField(column);
    buildFilterRow(column);
    buildNotices(column);
    buildPlaceholders(column);
    buildResults(column);
    column->addStretch(1);

    // An editor saving the settings replaces the file, which drops it from the
    // watch; its folder stays watched and the file is taken up again.
    settingsWatch_ = new QFileSystemWatcher(this);
    connect(settingsWatch_, &QFileSystemWatcher::fileChanged, this, [this] { reloadSettings(); });
    connect(settingsWatch_, &QFileSystemWatcher::directoryChanged, this, [this] { reloadSettings(); });
    // Coming back to the application is one more occasion to read the settings, for changes the
    // watch did not report. A hidden page skips it, since showEvent reads them anyway.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) reloadSettings();
    });
    vaultPath_ = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).vaultPath;
    watchSettings();

    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+R")), [this] { startIndexingIfAllowed(); });
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+F")), [this] { field_->lineEdit()->setFocus(); });

    // Several changed signals within one turn of the event loop end in a single sync. The delay
    // also matters for safety of order: sync deletes filter chips and menu actions, and a click on
    // one of them changes the model while its own signal is still being delivered.
    auto* pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, [this] { sync(); });
    connect(model_.get(), &SearchModel::changed, pending, qOverload<>(&QTimer::start));
    // Fills the page at once, without waiting for a first signal from the model.
    sync();
}

// The title, its options menu, Stop and Build index.
void SearchPage::buildHeader(QVBoxLayout* column) {
    using Style = design::OrvelButton::Style;
    header_ = new design::PageHeader(QStringLiteral("Search"),
                                     QStringLiteral("Find anything in your vault by name, kind, date or the text "
                                                    "inside it. Everything stays on this computer."),
                                     this);
    options_ = new QToolButton(header_);
    options_->setIcon(design::Symbols::icon(design::symbol("slider.horizontal.3"), QColor(0x6b, 0x70, 0x78), 18));
    options_->setAutoRaise(true);
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setToolTip(QStringLiteral("Index options"));
    options_->setAccessibleName(QStringLiteral("Index options"));
    auto* optionsMenu = new QMenu(options_);
    ocr_ = optionsMenu->addAction(QStringLiteral("Read text in images (OCR)"));
    ocr_->setCheckable(true);
    // toggled also fires when sync sets the check mark; without the guard the model's own value
    // would be written back to it.
    connect(ocr_, &QAction::toggled, this, [this](bool on) {
        if (!syncing_) model_->setOcrEnabled(on);
    });
    // An action that cannot be chosen serves as an explanatory line under the option.
    optionsMenu
        ->addAction(QStringLiteral("Slow on large photo collections. Applies the next time you update the "
                                   "index."))
        ->setEnabled(false);
    options_->setMenu(optionsMenu);
    stop_ = new design::OrvelButton(QStringLiteral("Stop"), Style::outline, header_);
    build_ = new design::OrvelButton(QStringLiteral("Build index"), Style::outline,
                                     design::symbol("arrow.triangle.2.circlepath"), header_);
    build_->setToolTip(QStringLiteral("Read new and changed files in the vault (Ctrl+R)"));
    // Stop and Build index are both added, but sync shows one of them at a time.
    for (QWidget* action :
         {static_cast<QWidget*>(options_), static_cast<QWidget*>(stop_), static_cast<QWidget*>(build_)})
        header_->addAction(action);
    connect(stop_, &QPushButton::clicked, this, [this] { model_->cancelIndexing(); });
    // The model is called without a check here, because sync disables the button when no vault is
    // set; the keyboard shortcut goes through startIndexingIfAllowed for that reason.
    connect(build_, &QPushButton::clicked, this, [this] { model_->startIndexing(); });
    column->addWidget(header_);
}

// The search field with its busy mark and key hint.
void SearchPage::buildSearchField(QVBoxLayout* column) {
    field_ = new design::SearchField(QStringLiteral("Search your vault, for example \u201cinvoice pdf from 2024\u201d"),
                                     {54, 14, 18, 12, 18}, this);
    // Escape empties the query; the cursor stays for the next one.
    field_->setEscapeKeepsFocus(true);
    field_->lineEdit()->setAccessibleName(QStringLiteral("Search"));
    field_->lineEdit()->setFont(design::OrvelFont::ui(18));
    busy_ = new design::BusyIndicator(field_);
    auto* hintLabel =
        new design::TextLabel(QStringLiteral("Ctrl+F"), design::OrvelFont::ui(11, QFont::Medium), ColorRole::textMuted);
    auto* hint = new design::FramedBox(5, ColorRole::surface2, std::nullopt, 1, field_);
    hint->setFixedHeight(20);
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(6, 0, 6, 0);
    hintRow->addWidget(hintLabel);
    // The mark and the hint join the field's own row, so they sit inside its frame to the right of
    // the text.
    if (auto* row = qobject_cast<QHBoxLayout*>(field_->layout())) {
        row->addWidget(busy_);
        row->addWidget(hint);
    }
    // textEdited reports typing only, so the text that sync puts into the field does not come back
    // as a new query.
    connect(field_->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setText(text.toStdString()); });
    // Emptying the field from code fires textChanged but not textEdited, so that case is caught
    // here. When the user deletes the last character both fire, and the second call finds the text
    // empty already.
    connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!syncing_ && text.isEmpty()) model_->setText({});
    });
    connect(field_->lineEdit(), &QLineEdit::returnPressed, this, [this] { model_->submit(); });
    // Needed for the Up and Down keys, which eventFilter turns into moves of the table's
    // selection.
    field_->lineEdit()->installEventFilter(this);
    column->addWidget(field_);
}

// Kind and date filters, recognised-filter chips, Clear filters and the index status.
void SearchPage::buildFilterRow(QVBoxLayout* column) {
    auto* filterRow = new QWidget(this);
    auto* filters = new QHBoxLayout(filterRow);
    filters->setContentsMargins(0, 0, 0, 0);
    filters->setSpacing(8);
    kind_ = new FilterPill(filterRow);
    kind_->setToolTip(QStringLiteral("Filter by kind"));
    kindMenu_ = new QMenu(kind_);
    kind_->setMenu(kindMenu_);
    date_ = new FilterPill(filterRow);
    date_->setToolTip(QStringLiteral("Filter by date modified"));
    dateMenu_ = new QMenu(date_);
    date_->setMenu(dateMenu_);
    // Changes reach the menus through the queued sync; bringing them up to date here covers a
    // change made just before the menu opens.
    connect(kindMenu_, &QMenu::aboutToShow, this, [this] { syncFilters(); });
    connect(dateMenu_, &QMenu::aboutToShow, this, [this] { syncFilters(); });
    // The chips have a box and layout of their own, so syncFilters can empty it completely without
    // touching the pills beside it.
    chipBox_ = new QWidget(filterRow);
    chips_ = new QHBoxLayout(chipBox_);
    chips_->setContentsMargins(0, 0, 0, 0);
    chips_->setSpacing(8);
    clearFilters_ = new QToolButton(filterRow);
    clearFilters_->setText(QStringLiteral("Clear filters"));
    clearFilters_->setAutoRaise(true);
    clearFilters_->setCursor(Qt::PointingHandCursor);
    clearFilters_->setFont(design::OrvelFont::ui(12));
    connect(clearFilters_, &QToolButton::clicked, this, [this] { model_->clearFilters(); });
    statusLine_ = new QWidget(filterRow);
    auto* statusRow = new QHBoxLayout(statusLine_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(7);
    dot_ = new design::StatusDot(design::OrvelTone::neutral, statusLine_);
    statusBusy_ = new design::BusyIndicator(statusLine_);
    status_ = new design::TextLabel(QString(), design::OrvelFont::ui(12), ColorRole::textMuted, statusLine_);
    // Digits of equal width keep the line from jittering while the counts rise during a run.
    status_->setTabularDigits(true);
    statusRow->addWidget(dot_);
    statusRow->addWidget(statusBusy_);
    // Stands in for the counts until the first progress of a run arrives.
    statusWait_ = new design::Skeleton(140, 9, statusLine_);
    statusWait_->hide();
    statusRow->addWidget(statusWait_);
    statusRow->addWidget(status_);
    for (QWidget* item :
         {static_cast<QWidget*>(kind_), static_cast<QWidget*>(date_), chipBox_, static_cast<QWidget*>(clearFilters_)})
        filters->addWidget(item);
    // Takes up the free width, which keeps the filters at the left and the index status at the
    // right.
    filters->addStretch(1);
    filters->addSpacing(8);
    filters->addWidget(statusLine_);
    column->addWidget(filterRow);
}

// The error notice and the card that offers to build the index.
void SearchPage::buildNotices(QVBoxLayout* column) {
    using Style = design::OrvelButton::Style;
    error_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("Something went wrong"), QString(), this);
    auto* retry = new design::OrvelButton(QStringLiteral("Try again"), Style::outline, error_);
    // Starts over from the first page, whatever raised the error.
    connect(retry, &QPushButton::clicked, this, [this] { model_->search(true); });
    error_->addAction(retry);
    column->addWidget(error_);

    // Enter on a file no application takes: say so and offer its folder.
    unopened_ = new design::Notice(design::OrvelTone::info, QString(),
                                   QStringLiteral("Show it in its folder to open it another way."), this);
    auto* showFolder = new design::OrvelButton(QStringLiteral("Show in Folder"), Style::outline, unopened_);
    connect(showFolder, &QPushButton::clicked, this, [this] {
        // The optional is copied, so the result passed on stays valid even if the model drops its
        // own copy during the call.
        if (const auto result = model_->unopened()) model_->reveal(*result);
    });
    auto* dismiss = new design::OrvelButton(QStringLiteral("Dismiss"), Style::outline, unopened_);
    connect(dismiss, &QPushButton::clicked, this, [this] { model_->dismissUnopened(); });
    unopened_->addAction(showFolder);
    unopened_->addAction(dismiss);
    column->addWidget(unopened_);

    // The prompt repeats the header's Build index action, with the explanation that sync writes
    // into promptText_ because it names the vault folder.
    auto* promptBody = new QWidget(this);
    auto* promptColumn = new QVBoxLayout(promptBody);
    promptColumn->setSpacing(10);
    promptColumn->addWidget(new design::TextLabel(QStringLiteral("Build the search index first?"),
                                                  design::OrvelFont::ui(14, QFont::DemiBold), ColorRole::text,
                                                  promptBody));
    promptText_ = new design::TextLabel(QString(), design::OrvelFont::ui(12.5), ColorRole::text2, promptBody);
    promptText_->setWordWrap(true);
    promptColumn->addWidget(promptText_);
    auto* promptButtons = new QHBoxLayout;
    promptBuild_ = new design::OrvelButton(QStringLiteral("Build index"), Style::primary,
                                           design::symbol("bolt.horizontal"), promptBody);
    auto* notNow = new design::OrvelButton(QStringLiteral("Not now"), Style::outline, promptBody);
    connect(promptBuild_, &QPushButton::clicked, this, [this] { model_->startIndexing(); });
    // Only takes the prompt away; the index can still be built from the header.
    connect(notNow, &QPushButton::clicked, this, [this] { model_->setNeedsIndexPrompt(false); });
    promptButtons->addWidget(promptBuild_);
    promptButtons->addWidget(notNow);
    promptButtons->addStretch(1);
    promptColumn->addLayout(promptButtons);
    prompt_ = new design::Card(promptBody, this);
    column->addWidget(prompt_);
}

// What stands in for results: the skeleton, the first-search prompt with its samples, and no results.
void SearchPage::buildPlaceholders(QVBoxLayout* column) {
    using Style = design::OrvelButton::Style;
    skeleton_ = new QWidget(this);
    auto* skeletonRows = new QVBoxLayout(skeleton_);
    skeletonRows->setContentsMargins(14, 6, 14, 6);
    skeletonRows->setSpacing(0);
    for (int i = 0; i < 6; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new design::Skeleton(18, 18, skeleton_));
        // Uneven widths make the rows look like names: 140, 177, 214, 251, 168 and 205 pixels for
        // the six of them.
        row->addWidget(new design::Skeleton(140 + (37 * i) % 120, 10, skeleton_));
        row->addStretch(1);
        row->addWidget(new design::Skeleton(120, 10, skeleton_));
        row->addWidget(new design::Skeleton(70, 10, skeleton_));
        auto* holder = new QWidget(skeleton_);
        holder->setFixedHeight(34);
        holder->setLayout(row);
        skeletonRows->addWidget(holder);
    }
    column->addWidget(skeleton_);

    auto* firstBox = new QWidget(this);
    auto* firstColumn = new QVBoxLayout(firstBox);
    firstColumn->setContentsMargins(0, 20, 0, 20);
    firstColumn->setSpacing(12);
    first_ = new design::EmptyState(design::symbol("magnifyingglass"), QString(), QString(), firstBox);
    firstColumn->addWidget(first_);
    samples_ = new QWidget(firstBox);
    auto* sampleRow = new QHBoxLayout(samples_);
    sampleRow->setSpacing(8);
    sampleRow->addStretch(1);
    for (const char* sample : {"invoice pdf from 2024", "photos over 10mb", "screenshots last month"}) {
        auto* chip = new design::OrvelButton(QString::fromUtf8(sample), Style::outline, samples_);
        chip->setToolTip(QStringLiteral("Try this search"));
        // Capturing the pointer is enough, since the samples are string literals and live as long
        // as the program. The field takes over the text at the next sync, and the search starts
        // after the typing delay without a submit.
        connect(chip, &QPushButton::clicked, this, [this, sample] {
            model_->setText(sample);
            field_->lineEdit()->setFocus();
        });
        sampleRow->addWidget(chip);
    }
    sampleRow->addStretch(1);
    firstColumn->addWidget(samples_);
    column->addWidget(firstBox);
    // Lets syncResults find the box again. It shows and hides the box and not first_ alone, so the
    // samples and the margins go with it.
    first_->setProperty("box", QVariant::fromValue(static_cast<QObject*>(firstBox)));

    none_ = new design::EmptyState(design::symbol("doc.text.magnifyingglass"), QStringLiteral("No results"),
                                   QStringLiteral("Nothing matches. Try fewer words, remove a filter, or update the "
                                                  "index if files were added recently."),
                                   this);
    // The returned button is kept so that syncResults can hide it when no filter is set and
    // clearing would change nothing.
    clearNone_ = none_->setAction(
        QStringLiteral("Clear filters"), [this] { model_->clearFilters(); },
        design::EmptyState::ActionPlace::belowMessage);
    column->addWidget(none_);
}

// The results table with its menu, and the footer's count and actions.
void SearchPage::buildResults(QVBoxLayout* column) {
    using Style = design::OrvelButton::Style;
    results_ = new QWidget(this);
    auto* resultsColumn = new QVBoxLayout(results_);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(8);
    table_ = new QTableView(results_);
    // Has to be set on the table before the selection model is connected below, because setModel
    // gives the view a new selection model.
    rows_ = new ResultsModel(*model_, table_);
    table_->setModel(rows_);
    table_->setItemDelegate(new ResultDelegate(*rows_, table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setAlternatingRowColors(true);
    table_->setShowGrid(false);
    // The rows keep the order in which the search returned them, and row numbers index shown()
    // directly; sorting in the view would break that match.
    table_->setSortingEnabled(false);
    table_->setFont(design::OrvelFont::ui(12.5));
    table_->verticalHeader()->hide();
    // tableHeight counts with the same 30 pixels; prepareRows reads the size from here to work out
    // how many rows are visible.
    table_->verticalHeader()->setDefaultSectionSize(30);
    table_->setIconSize(QSize(18, 18));
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    // For the Space key, which opens and closes the preview.
    table_->installEventFilter(this);
    for (int c = 0; c < columnCount; ++c) table_->setColumnWidth(c, kColumnWidths[c]);
    // The size column is measured: it holds the widest size text whole ("999 bytes", "999.99 GB").
    const QFontMetrics sizeMetrics(table_->font());
    int sizeText = 0;
    for (const char* widest : {"999 bytes", "999.99 GB", "999.9 MB"})
        sizeText = std::max(sizeText, sizeMetrics.horizontalAdvance(QString::fromLatin1(widest)));
    table_->setColumnWidth(sizeColumn, sizeText + 2 * kCellPadding + 2);
    // Takes whatever width the other columns leave, so fitColumns never sets this one.
    table_->horizontalHeader()->setSectionResizeMode(matchColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setMinimumSectionSize(56);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Swapping rows in clears the selection and sets it again under syncing_; passing
                // those steps on would overwrite the model's choice with intermediate ones.
                if (syncing_ || !current.isValid() || current.row() >= rows_->rowCount()) return;
                // The path comes from the rows on show, not from the model's results, which may
                // already be a newer list that is still being prepared.
                model_->setSelectedPath(rows_->shown()[size_t(current.row())].path);
            });
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.row() < rows_->rowCount()) model_->open(rows_->shown()[size_t(index.row())]);
    });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = table_->indexAt(at);
        if (!index.isValid() || index.row() >= rows_->rowCount()) return;
        // A copy, because exec() below runs its own event loop: a new list may be swapped in while
        // the menu is open, and a reference into the old rows would dangle.
        const SearchResult result = rows_->shown()[size_t(index.row())];
        QMenu menu(this);
        connect(menu.addAction(QStringLiteral("Open")), &QAction::triggered, this,
                [this, result] { model_->open(result); });
        connect(menu.addAction(QStringLiteral("Preview")), &QAction::triggered, this,
                [this, result] { quickLook(result); });
        connect(menu.addAction(QStringLiteral("Show in Folder")), &QAction::triggered, this,
                [this, result] { model_->reveal(result); });
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("Copy Path")), &QAction::triggered, this,
                [this, result] { workspace_.copyToClipboard(qs(result.path)); });
        menu.exec(table_->viewport()->mapToGlobal(at));
    });
    // The table's rounded surface with its thin outline, the flat table over it.
    design::styleFlatTable(table_, 8);
    auto* tableFrame = new design::FramedBox(16, ColorRole::surface, ColorRole::border, 0.5, results_);
    tableFrame->setContent(table_, 1);
    resultsColumn->addWidget(tableFrame);
    auto* footerRow = new QHBoxLayout;
    footerRow->setSpacing(10);
    footer_ = new design::TextLabel(QString(), design::OrvelFont::ui(12), ColorRole::textMuted, results_);
    footer_->setTabularDigits(true);
    more_ = new design::OrvelButton(QStringLiteral("Show more"), Style::outline, results_);
    // Asks for the next page to be appended. Rows that keep their place also keep their laid-out
    // text when the longer list is staged.
    connect(more_, &QPushButton::clicked, this, [this] { model_->search(false); });
    look_ = new design::OrvelButton(QStringLiteral("Preview"), Style::outline, results_);
    look_->setToolTip(QStringLiteral("Preview (Space)"));
    reveal_ = new design::OrvelButton(QStringLiteral("Show in Folder"), Style::outline, results_);
    open_ = new design::OrvelButton(QStringLiteral("Open"), Style::primary, results_);
    open_->setToolTip(QStringLiteral("Open (Return in the search field)"));
    connect(look_, &QPushButton::clicked, this, [this] {
        // The selection is looked up at the moment of the click and is empty when the selected
        // path is not among the loaded results; the two buttons below do the same.
        if (auto r = selected()) quickLook(*r);
    });
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (auto r = selected()) model_->reveal(*r);
    });
    connect(open_, &QPushButton::clicked, this, [this] {
        if (auto r = selected()) model_->open(*r);
    });
    footerRow->addWidget(footer_);
    footerRow->addWidget(more_);
    footerRow->addStretch(1);
    footerRow->addWidget(look_);
    footerRow->addWidget(reveal_);
    footerRow->addWidget(open_);
    resultsColumn->addLayout(footerRow);
    column->addWidget(results_);
}

// Shares out a lack of width between name and folder in proportion to what each can give. With an
// inner width of 700 and 172 for date and size, the match column would get 108, so 112 are
// missing. Name can give 80 and folder 70, so name gives 112 * 80 / 150 = 59 and folder 53, which
// makes them 201 and 107 and the match column 220.
void SearchPage::fitColumns() {
    // The table is as wide as the page; its own width lags while it is hidden.
    const int inner = width() - 2 * table_->frameWidth() - 2; // the frame's edge
    const int fixed = table_->columnWidth(modifiedColumn) + table_->columnWidth(sizeColumn);
    int name = kColumnWidths[nameColumn], folder = kColumnWidths[folderColumn];
    const int missing = kLeastMatch - (inner - fixed - name - folder);
    const int room = (name - kLeastName) + (folder - kLeastFolder);
    // Nothing is taken when the match column has its least width. The test of room also protects
    // the division below, should the starting widths ever equal the least ones.
    if (missing > 0 && room > 0) {
        const int taken = std::min(missing, room);
        const int fromName = taken * (name - kLeastName) / room;
        name -= fromName;
        // Folder gives the remainder and not its own rounded share, so the two parts add up to
        // exactly what was taken.
        folder -= taken - fromName;
    }
    // Set only when different, so a resize that changes neither column does not make the header
    // lay out its sections again.
    if (table_->columnWidth(nameColumn) != name) table_->setColumnWidth(nameColumn, name);
    if (table_->columnWidth(folderColumn) != folder) table_->setColumnWidth(folderColumn, folder);
}

void SearchPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

bool SearchPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == field_->lineEdit() && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // The arrows move the selection; the cursor stays where it is.
        model_->moveSelection(key == Qt::Key_Down ? 1 : -1);
        // Swallowed, so the line edit does not act on the key as well.
        return true;
    }
    if (watched == table_ && key == Qt::Key_Space) {
        const auto result = selected();
        // With nothing selected the table handles Space in its own way.
        if (!result) return false;
        // Space closes an open preview, whatever file it shows, and opens one for the selected
        // result otherwise.
        if (previewOpen())
            preview_->close();
        else
            quickLook(*result);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SearchPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Settings may have changed while the page was hidden, so the vault path is brought up to date
    // before the model loads.
    reloadSettings();
    model_->load();
    // The focus is set on the next turn, once the showing is finished. The line edit is also the
    // timer's context, so the call is dropped if the field is gone by then.
    QTimer::singleShot(0, field_->lineEdit(), [edit = QPointer<QLineEdit>(field_->lineEdit())] {
        if (edit) edit->setFocus();
    });
}

// Puts the watch on the right folder and file, and can be called again at any time. If the
// settings lie in a/b/c and c does not exist yet, a/b is watched; when c appears the folder signal
// leads back here and the watch moves on to c.
void SearchPage::watchSettings() {
    const QString file = qs(core::OrganizerSettings::defaultFileURL());
    QString folder = QFileInfo(file).absolutePath();
    // Until the settings folder exists, its nearest existing parent tells when it appears.
    while (!QFileInfo(folder).isDir() && folder != QStringLiteral("/")) folder = QFileInfo(folder).absolutePath();
    // directories() returns a copy, so removing paths while going through it is fine. Folders
    // watched on the way to the real one are dropped here.
    for (const QString& watched : settingsWatch_->directories())
        if (watched != folder) settingsWatch_->removePath(watched);
    if (!settingsWatch_->directories().contains(folder)) settingsWatch_->addPath(folder);
    // A path that does not exist cannot be watched, so a missing file waits for the next signal of
    // its folder.
    if (!settingsWatch_->files().contains(file) && QFileInfo(file).isFile()) settingsWatch_->addPath(file);
}

void SearchPage::reloadSettings() {
    // Renewed before the file is read, so that a save falling between the two steps still raises a
    // signal.
    watchSettings();
    auto vault = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).vaultPath;
    // The folder signal also fires for unrelated files, and the vault path is the one setting this
    // page shows; without a change in it there is nothing to sync.
    if (vault == vaultPath_) return;
    vaultPath_ = std::move(vault);
    sync();
}

void SearchPage::startIndexingIfAllowed() {
    // The shortcut works while the button is hidden or disabled, so the conditions the button
    // shows are tested here.
    if (!model_->indexing() && hasVault()) model_->startIndexing();
}

// Searches the model's loaded results, not the table, so it is right even while a new list is
// being prepared. An empty selectedPath() equals no path and gives nothing. The result is a copy
// that callers may keep across model changes.
std::optional<SearchResult> SearchPage::selected() const {
    for (const auto& r : model_->results())
        if (r.path == model_->selectedPath()) return r;
    return std::nullopt;
}

void SearchPage::quickLook(const SearchResult& result) {
    const auto root = model_->stats().vaultRoot;
    // The preview opens only for a file that still exists and lies inside the vault root recorded
    // with the index. That root comes from the index statistics and may differ from the folder now
    // set; without one nothing is previewed.
    if (!QFileInfo::exists(qs(result.path)) || !root || !platform::isInside(result.path, *root)) return;
    // Created on first use and then kept, so preview() gives null until something has been
    // previewed.
    if (!preview_) {
        preview_ = new QuickLookWindow(this);
        // Stepping in the preview moves the table's selection with it.
        connect(preview_, &QuickLookWindow::stepped, this,
                [this](const QString& path) { model_->setSelectedPath(path.toStdString()); });
    }
    // Gets the paths of all loaded results in table order, so the preview can step to the
    // neighbours of the one it opens on.
    preview_->show(loadedPaths(), result.path);
}

std::vector<std::string> SearchPage::loadedPaths() const {
    std::vector<std::string> files;
    for (const auto& r : model_->results()) files.push_back(r.path);
    return files;
}

QuickLookWindow* SearchPage::preview() const {
    return preview_;
}

bool SearchPage::previewOpen() const {
    return preview_ && preview_->isVisible();
}

// An open preview shows the selected result wherever the selection was moved.
void SearchPage::previewFollows() {
    const auto result = selected();
    // Stops when the preview already shows the selected file, which ends the circle of stepping in
    // the preview, selecting in the model and following again.
    if (!previewOpen() || !result || result->path == preview_->currentFile()) return;
    const auto root = model_->stats().vaultRoot;
    // The same conditions as in quickLook; when they fail the open preview stays on the file it
    // has.
    if (!QFileInfo::exists(qs(result->path)) || !root || !platform::isInside(result->path, *root)) return;
    preview_->follow(loadedPaths(), result->path);
}

// Copies the whole state of the model into the widgets, so it can run at any time and any number
// of times. The parts that are costly or would disturb the user compare first and change only what
// differs.
void SearchPage::sync() {
    // Raised until the end of the function; the handlers for the OCR option, the emptied field and
    // the table's current row do nothing meanwhile.
    syncing_ = true;
    const bool vault = hasVault();
    const bool indexing = model_->indexing();
    if (indexing)
        swapFaded(stop_, build_);
    else
        swapFaded(build_, stop_);
    build_->setText(model_->stats().fileCount != 0 ? QStringLiteral("Update index") : QStringLiteral("Build index"));
    build_->setEnabled(vault);
    ocr_->setChecked(model_->ocrEnabled());
    // Locked during a run, as a change would not apply to it.
    ocr_->setEnabled(!indexing);
    // Compared first because setText moves the cursor to the end and drops the undo history, which
    // would get in the way of someone typing.
    if (field_->lineEdit()->text().toStdString() != model_->text()) field_->lineEdit()->setText(qs(model_->text()));
    busy_->setVisible(model_->searching());
    syncFilters();

    if (indexing)
        swapFaded(statusBusy_, dot_);
    else
        swapFaded(dot_, statusBusy_);
    // A missing vault outranks the file count, as in statusText: the dot warns even when an index
    // exists.
    dot_->setTone(!vault                           ? design::OrvelTone::warn
                  : model_->stats().fileCount != 0 ? design::OrvelTone::ok
                                                   : design::OrvelTone::neutral);
    // Three cases: a run with counts, a run that has reported nothing yet, where the text is empty
    // and the grey bar stands in, and no run, where the index state is shown, after the note on
    // unmatched words if there is one.
    if (indexing && model_->progress()) {
        const auto& p = *model_->progress();
        status_->setText(QStringLiteral("Indexing \u00b7 ") + qs(design::OrvelText::count(p.scanned, "file")) +
                             QStringLiteral(" looked at \u00b7 ") + QLocale().toString(p.indexed) +
                             QStringLiteral(" read"),
                         true);
    } else if (indexing) {
        status_->setText(QString());
    } else {
        const QString state = statusText(model_->stats(), vault, std::chrono::system_clock::now());
        status_->setText(model_->unmatchedText().empty()
                             ? state
                             : unmatchedNote(model_->unmatchedText()) + QStringLiteral(" \u00b7 ") + state);
    }
    statusWait_->setVisible(indexing && !model_->progress());
    // isVisibleTo tells whether the bar would show if its parent did. isVisible would be false
    // while the page is hidden, and the empty label would then be shown beside the bar.
    status_->setVisible(!statusWait_->isVisibleTo(statusLine_));
    statusLine_->setToolTip(design::plainToolTip(statusHelp(*model_)));

    error_->setVisible(model_->error().has_value());
    if (model_->error()) error_->setMessage(qs(*model_->error()));
    unopened_->setVisible(model_->unopened().has_value());
    if (const auto& result = model_->unopened())
        unopened_->setTitle(QStringLiteral("No application on this computer opens \u201c") +
                            design::oneLine(qs(result->name)) + QStringLiteral("\u201d"));
    prompt_->setVisible(model_->needsIndexPrompt());
    promptText_->setText(QStringLiteral("Orvel reads the files in your vault (") +
                         (vaultPath_ ? design::oneLine(qs(*vaultPath_)) : QStringLiteral("not set")) +
                         QStringLiteral(") once, extracts their text and keeps a small index on this computer. It "
                                        "never changes, moves or uploads your files. Keys, passwords and hidden files "
                                        "are skipped."));
    promptBuild_->setEnabled(vault);
    // Runs while syncing_ is still raised, because it may select a row in the table.
    syncResults();
    syncing_ = false;
}

void SearchPage::syncFilters() {
    const auto& kinds = model_->manualKinds();
    // Only what changed is redone: this runs on every progress step of an indexing run.
    const QString kindText = filterLabel(QStringLiteral("Kind"), kindLabel(kinds));
    if (kind_->text() != kindText) {
        kind_->setText(kindText);
        kind_->updateGeometry();
    }
    // The member has the type of a plain tool button; buildFilterRow creates it as a FilterPill,
    // which this cast and the one for the date rely on.
    static_cast<FilterPill*>(kind_)->setActive(!kinds.empty());
    // menusBuilt_ forces the first build, when the remembered kinds and the model's can both be
    // empty and would compare equal.
    if (!menusBuilt_ || builtKinds_ != kinds) {
        kindMenu_->clear();
        for (const auto kind : menuKinds()) {
            QAction* action = kindMenu_->addAction(qs(core::Catalog::title(kind)));
            action->setCheckable(true);
            action->setChecked(kinds.count(kind) > 0);
            connect(action, &QAction::triggered, this, [this, kind] { model_->toggle(kind); });
        }
        // Offered only while a kind is set, as it would do nothing otherwise.
        if (!kinds.empty()) {
            kindMenu_->addSeparator();
            connect(kindMenu_->addAction(QStringLiteral("Any kind")), &QAction::triggered, this, [this] {
                model_->setManualKinds({});
                // The kinds are set first and the search started after, so the new search runs
                // without the kind filter.
                model_->search(true);
            });
        }
    }
    const QString dateText = filterLabel(QStringLiteral("Date"), dateLabelText(model_->dateFilter()));
    if (date_->text() != dateText) {
        date_->setText(dateText);
        date_->updateGeometry();
    }
    static_cast<FilterPill*>(date_)->setActive(model_->dateFilter() != SearchDateFilter::any);
    if (!menusBuilt_ || builtDate_ != model_->dateFilter()) {
        dateMenu_->clear();
        for (const auto filter : platform::all<SearchDateFilter>()) {
            // The action is built with the check mark the model calls for; choosing it changes the
            // model, and the next sync builds the menu again from there.
            QAction* action = dateMenu_->addAction(dateMenuText(filter));
            action->setCheckable(true);
            action->setChecked(model_->dateFilter() == filter);
            connect(action, &QAction::triggered, this, [this, filter] { model_->setDate(filter); });
        }
    }
    menusBuilt_ = true;
    builtKinds_ = kinds;
    builtDate_ = model_->dateFilter();
    if (!chipsBuilt_ || builtChips_ != model_->recognized()) {
        // Taking an item out of the layout does not delete its widget, so both are deleted by
        // hand. Immediate deletion works because this does not run inside a chip's own click: the
        // model's change comes round through the queued sync.
        while (QLayoutItem* item = chips_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& filter : model_->recognized()) {
            auto* chip = new FilterChip(design::oneLine(qs(filter.label)), chipBox_);
            chip->setToolTip(design::plainToolTip(QStringLiteral("Remove \u201c") + qs(filter.phrase) +
                                                  QStringLiteral("\u201d from the search")));
            chip->setAccessibleName(QStringLiteral("Remove filter ") + qs(filter.label));
            // The filter is captured by value, as the model's list may be replaced while the chip
            // is still on the page.
            connect(chip, &QToolButton::clicked, this, [this, filter] { model_->remove(filter); });
            chips_->addWidget(chip);
        }
        chipsBuilt_ = true;
        builtChips_ = model_->recognized();
    }
    clearFilters_->setVisible(model_->hasFilters());
    const QColor link = colour(this, ColorRole::accent);
    // Setting a style sheet makes Qt style the widget anew, so it is done only when the theme's
    // accent colour has changed.
    if (link != clearFiltersInk_) {
        clearFilters_->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }").arg(link.name()));
        clearFiltersInk_ = link;
    }
}

// Exactly one of the five states below is true, tested in order of precedence. An indexing run
// with no results shows the skeleton before anything else, while one that starts with results
// loaded leaves them in place.
void SearchPage::syncResults() {
    const auto& results = model_->results();
    const bool skeleton = model_->indexing() && results.empty();
    const bool prompt = !skeleton && model_->needsIndexPrompt();
    const bool first = !skeleton && !prompt && !model_->hasSearched();
    const bool none = !skeleton && !prompt && !first && results.empty();
    const bool list = !skeleton && !prompt && !first && !none;
    design::fadeVisible(skeleton_, skeleton, kIndexingSpring);
    auto* firstBox = qobject_cast<QWidget*>(first_->property("box").value<QObject*>());
    firstBox->setVisible(first);
    if (model_->stats().fileCount == 0) {
        first_->setTitle(QStringLiteral("Search needs an index"));
        first_->setMessage(QStringLiteral("Use Build index above (Ctrl+R) once and Orvel can search names, dates and "
                                          "the text inside your files."));
    } else {
        first_->setTitle(QStringLiteral("Search your vault"));
        first_->setMessage(QStringLiteral("Type a name, a word inside a document, or describe it in plain words."));
    }
    samples_->setVisible(model_->stats().fileCount > 0);
    design::fadeVisible(none_, none, kIndexingSpring);
    clearNone_->setVisible(model_->hasFilters());
    if (!list) {
        // Drops a list still being prepared, so that its queued turn does not bring the table back
        // over a placeholder.
        rows_->clearStaged();
        results_->setVisible(false);
        return;
    }
    // A different list is prepared first and the rows on show stay until it is ready; the footer
    // and buttons change together with the rows, in showResults.
    if (!rows_->isShowing(results)) {
        rows_->stage(results);
        prepareRows();
        return;
    }
    // The list is the same, so only the selection, the count and the buttons are brought up to
    // date.
    showResults();
}

// Lays out the rows a new list shows first a slice per turn of the event
// loop, then swaps the list in on a turn of its own: the swap brings the
// table's first paint of the new rows, and a turn that held a slice as well
// would keep the window from input for longer than a frame.
void SearchPage::prepareRows() {
    if (prepareQueued_) return; // the queued turn goes on with whatever list is staged then
    std::array<int, kColumns> widths{};
    // Measured as paint measures them. A column width that changes between here and the painting
    // makes the visible cells be laid out again.
    for (int c = 0; c < columnCount; ++c) widths[size_t(c)] = ResultDelegate::textWidth(c, table_->columnWidth(c));
    // The match column takes what the others leave of the page's width, less
    // the page's scroll bar while it shows; a table not shown yet has no width
    // of its own. Its reach is measured on the whole page so that neither needs
    // the rows laid out again while they are painted.
    std::array<int, kColumns> reach = widths;
    int others = 2 * table_->frameWidth();
    for (int c = 0; c < columnCount; ++c)
        if (c != matchColumn) others += table_->columnWidth(c);
    // The larger of the present width and the one worked out from the page. On a page of 900
    // pixels with 592 taken by the others, 308 remain, and 296 of them are text.
    reach[matchColumn] = std::max(widths[matchColumn], ResultDelegate::textWidth(matchColumn, width() - others));
    // The rows that fit the table's height and one more, which may show in part: 50 results give a
    // height of 620 and 620 / 30 + 1 = 21 rows. Rows further down are laid out when they scroll
    // into view.
    const int visible = tableHeight(int(model_->results().size())) / table_->verticalHeader()->defaultSectionSize() + 1;
    // The first slice runs right here, within the sync that staged the list; later ones run on
    // their own turns.
    const bool ready =
        rows_->prepare(visible, widths, reach, table_->devicePixelRatioF(), std::chrono::milliseconds(4));
    prepareQueued_ = true;
    QTimer::singleShot(0, this, [this, ready, staged = rows_->generation()] {
        prepareQueued_ = false;
        // The list was dropped in the meantime because a placeholder took over.
        if (!rows_->staging()) return;
        // Either cells are left to do or another list has been staged since; both go on with a
        // further slice, which works on the list staged now.
        if (!ready || staged != rows_->generation()) return prepareRows();
        // A hidden results area needs one more turn, so it is first shown empty.
        if (!results_->isVisible()) return frameResults();
        swapRowsIn();
    });
}

// A results area coming into view is drawn without rows first and gets them
// on the next turn: its header, footer and the page around it laid out and
// painted in the same turn as a screenful of rows would hold the window for
// longer than a frame. The area before it was empty already (the prompt
// leaves as soon as a list is known).
void SearchPage::frameResults() {
    // Rows left from an earlier search would otherwise flash up when the area is shown. The staged
    // list is kept for the next turn.
    rows_->clearShown();
    // Already the height for the coming rows, so the page does not move when they arrive.
    table_->setFixedHeight(tableHeight(int(model_->results().size())));
    footer_->setText(footerText(int(model_->results().size()), model_->total()), true);
    more_->setVisible(false);
    // Left hidden until showResults decides, since they act on a selection the empty table does
    // not show.
    for (auto* button : {look_, reveal_, open_}) button->setVisible(false);
    results_->setVisible(true);
    // Uses the same flag as prepareRows, so a sync in between does not queue a second turn beside
    // this one.
    prepareQueued_ = true;
    QTimer::singleShot(0, this, [this, staged = rows_->generation()] {
        prepareQueued_ = false;
        if (!rows_->staging()) return;
        // Another list was staged meanwhile and may not be laid out yet, so it goes through the
        // preparing first.
        if (staged != rows_->generation()) return prepareRows();
        swapRowsIn();
    });
}

void SearchPage::swapRowsIn() {
    // This runs from a timer and not from sync, so it has to raise the flag itself before the
    // selection is cleared and set again.
    syncing_ = true;
    rows_->swapIn();
    // The new rows start unselected, as after a reset; showResults selects the model's choice.
    table_->selectionModel()->clear();
    showResults();
    syncing_ = false;
}

void SearchPage::showResults() {
    // Works from the rows in the table, so row numbers, height and the loaded count agree with
    // what is on screen.
    const auto& results = rows_->shown();
    table_->setFixedHeight(tableHeight(int(results.size())));
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].path == model_->selectedPath()) table_->selectRow(int(i));
    footer_->setText(footerText(int(results.size()), model_->total()), true);
    more_->setVisible(model_->hasMore());
    const bool chosen = selected().has_value();
    for (auto* button : {look_, reveal_, open_}) button->setVisible(chosen);
    results_->setVisible(true);
    // Comes last, so an open preview moves on only once the table shows the new selection.
    previewFollows();
}

QWidget* makeSearchPage(AppContext& context, QWidget* parent) {
    // The page shares ownership of the model; searches that hold the model themselves can finish
    // after the page is deleted.
    return new SearchPage(SearchModel::make(SearchModelDeps::system(context.workspace(), context.defaults())),
                          context.workspace(), parent);
}

} // namespace orvel::app
