/*
 * Lays out the month sections as plain arithmetic over a cached list of section tops, and uses
 * that one layout for painting, hit testing and the pinned header. The cache belongs to one width
 * at a time, so the geometry methods call relayout before they read it. Painting walks the
 * sections that touch the dirty area, draws what the thumbnail service has cached and requests the
 * rest; its loaded signal repaints the visible part. Mouse and key events turn into a selected
 * path, a preview path or a call to the workspace, and the signals tell the page about the first
 * two.
 */
#include "app/pages/library/library_grid.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolTip>
#include <QUrl>

#include "app/pages/library/library_texts.h"
#include "app/pages/library/thumbnail_service.h"
#include "app/shell/workspace.h"
#include "design/lazy_column.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::qs;
using library::MediaItem;

namespace {

constexpr double kTileRadius = 6;
constexpr int kHeaderPad = 8;

// Gives null when no ancestor is a scroll area; the grid then counts its whole area as visible.
QScrollArea* enclosingScrollArea(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) return scroll;
    return nullptr;
}

} // namespace

LibraryGrid::LibraryGrid(Workspace& workspace, ThumbnailService& thumbnails, QWidget* parent)
    : QWidget(parent), workspace_(workspace), thumbnails_(thumbnails) {
    setObjectName(QStringLiteral("libraryGrid"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Library"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height follows from how many columns fit the width, so the parent layout has to ask
    // heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The repaint finds the new image in the cache. Tiles out of view need none, as they look it
    // up when they are scrolled in.
    connect(&thumbnails_, &ThumbnailService::loaded, this, [this] { update(visibleRect()); });
}

void LibraryGrid::setSections(std::vector<LibrarySection> sections) {
    sections_ = std::move(sections);
    // relayout returns early for a width it already knows. It raises widths to at least 1, so -1
    // matches none and forces a new layout for the new sections.
    layoutWidth_ = -1;
    relayout(width());
    updateGeometry();
    update();
}

void LibraryGrid::setSide(double side) {
    if (side == side_) return;
    side_ = side;
    layoutWidth_ = -1;
    relayout(width());
    // The height changes with the side even at the same width, so the parent layout must ask
    // again.
    updateGeometry();
    update();
}

// Stores a path and not an item pointer, so the selection outlives a change of sections. The path
// is not looked up in them: without a matching tile no accent border is drawn, yet the keys still
// act on it.
void LibraryGrid::setSelection(std::optional<std::string> path) {
    if (path == selection_) return;
    selection_ = std::move(path);
    update();
    emit selectionChanged();
}

// Needs no repaint, since the tiles do not show which file is previewed.
void LibraryGrid::setQuickLook(std::optional<std::string> path) {
    if (path == quickLook_) return;
    quickLook_ = std::move(path);
    emit quickLookChanged();
}

// ---- Geometry ---------------------------------------------------------------------

int LibraryGrid::columnsFor(int width) const {
    return design::adaptiveColumns(width, int(std::lround(side_)), kSpacing);
}

int LibraryGrid::tileWidthFor(int width) const {
    return design::adaptiveTileWidth(width, int(std::lround(side_)), int(std::lround(side_ * 1.5)), kSpacing);
}

// Fills the mutable cache from const methods. heightForWidth may be asked about a width the widget
// does not have and leaves the cache at that width, so readers must call relayout(width()) first
// or they would use the wrong columns.
void LibraryGrid::relayout(int width) const {
    width = std::max(width, 1);
    if (width == layoutWidth_) return;
    layoutWidth_ = width;
    columns_ = columnsFor(width);
    tileWidth_ = tileWidthFor(width);
    const int tileHeight = int(std::lround(side_));
    tops_.clear();
    int y = 0;
    for (const auto& section : sections_) {
        tops_.push_back(y);
        // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. An empty section gets no row
        // and keeps its header.
        const int rows = (int(section.items.size()) + columns_ - 1) / columns_;
        // Each row brings the gap below it. With a side of 120 and 3 rows a section takes 34 + 3 *
        // 126 = 412 px, so the next one starts at 412.
        y += kHeaderHeight + rows * (tileHeight + kSpacing);
    }
    // Drops the gap after the last row, 412 becoming 406. Without sections y is 0 and the maximum
    // keeps the height from going negative.
    height_ = std::max(0, y - kSpacing);
}

int LibraryGrid::heightForWidth(int width) const {
    relayout(width);
    return height_;
}

QSize LibraryGrid::sizeHint() const {
    // Before the widget has a width, four tile sides stand in for it: 480 px at a side of 120.
    const int w = width() > 0 ? width() : 4 * int(side_);
    return {w, heightForWidth(w)};
}

QSize LibraryGrid::minimumSizeHint() const {
    return {int(side_), 0};
}

QRect LibraryGrid::headerRect(size_t section) const {
    // Brings the cache back to the real width. An index past the last section then throws in at().
    relayout(width());
    return {0, tops_.at(section), layoutWidth_, kHeaderHeight};
}

QRect LibraryGrid::tileRect(size_t section, size_t index) const {
    relayout(width());
    const int tileHeight = int(std::lround(side_));
    // Tiles fill row by row: index 7 in 3 columns is column 1 of row 2.
    const int column = int(index) % columns_;
    const int row = int(index) / columns_;
    return {column * (tileWidth_ + kSpacing), tops_.at(section) + kHeaderHeight + row * (tileHeight + kSpacing),
            tileWidth_, tileHeight};
}

// The reverse of tileRect. The pointer leads into sections_ and is good until setSections replaces
// them.
const MediaItem* LibraryGrid::itemAt(const QPoint& point) const {
    relayout(width());
    // Finds the first section that starts below the point; the one before it holds the point. With
    // tops 0 and 412, y = 412 falls in the second section.
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), point.y());
    if (after == tops_.begin()) return nullptr;
    const size_t section = size_t(after - tops_.begin()) - 1;
    const int tileHeight = int(std::lround(side_));
    const int y = point.y() - tops_[section] - kHeaderHeight;
    // A negative y is on the header: at 430 in a section that starts at 412 it is 430 - 412 - 34 =
    // -16.
    if (y < 0 || point.x() < 0) return nullptr;
    const int row = y / (tileHeight + kSpacing);
    const int column = point.x() / (tileWidth_ + kSpacing);
    // The remainder tells tile from gap. At a side of 120 a row takes 126 px, so y = 250 is row 1
    // with remainder 124, which is in the gap.
    if (column >= columns_ || y % (tileHeight + kSpacing) >= tileHeight ||
        point.x() % (tileWidth_ + kSpacing) >= tileWidth_)
        return nullptr;
    const size_t index = size_t(row * columns_ + column);
    const auto& items = sections_[section].items;
    // The last row may be partly filled; a point past its last tile finds no item.
    return index < items.size() ? &items[index] : nullptr;
}

QRect LibraryGrid::visibleRect() const {
    if (!watch_) return rect();
    return watch_->visiblePart(this, 0).intersected(rect());
}

std::optional<size_t> LibraryGrid::pinnedSection() const {
    relayout(width());
    const QRect visible = visibleRect();
    if (visible.isEmpty() || tops_.empty()) return std::nullopt;
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), visible.top());
    if (after == tops_.begin()) return std::nullopt;
    const size_t section = size_t(after - tops_.begin()) - 1;
    // The search already ensures the top is not below the viewport's, so this catches equality: a
    // header exactly at the edge is painted in place and needs no pinned copy.
    if (tops_[section] >= visible.top()) return std::nullopt; // its header is where it belongs
    return section;
}

// ---- Painting ---------------------------------------------------------------------

void LibraryGrid::paintEvent(QPaintEvent* event) {
    relayout(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect clip = event->rect();
    const int bucket = LibraryTexts::thumbnailBucket(side_);
    for (size_t s = 0; s < sections_.size(); ++s) {
        // A section reaches to the top of the next one, the last to the height of the grid.
        const int bottom = s + 1 < tops_.size() ? tops_[s + 1] : height_;
        if (bottom < clip.top() || tops_[s] > clip.bottom()) continue;
        paintHeader(painter, sections_[s], headerRect(s));
        const auto& items = sections_[s].items;
        for (size_t i = 0; i < items.size(); ++i) {
            const QRect tile = tileRect(s, i);
            // Tops never decrease with the index, so the first tile below the dirty area ends the
            // section.
            if (tile.top() > clip.bottom()) break;
            if (!tile.intersects(clip)) continue;
            paintTile(painter, items[i], tile);
            // Asked for from the paint code, so scrolling and resizing need no request logic of
            // their own.
            if (!thumbnails_.cached(bucket, items[i].sourcePath)) thumbnails_.request(bucket, items[i].sourcePath);
        }
    }
    // Comes after all tiles, because the pinned header must cover those that have scrolled under
    // it.
    if (const auto pinned = pinnedSection()) {
        const QRect visible = visibleRect();
        int top = visible.top();
        // The next header pushes the pinned one out. With the viewport at 390 and the next section
        // at 412, it moves to min(390, 412 - 34) = 378, so 22 px of it still show.
        if (*pinned + 1 < tops_.size()) top = std::min(top, tops_[*pinned + 1] - kHeaderHeight);
        paintHeader(painter, sections_[*pinned], QRect(0, top, layoutWidth_, kHeaderHeight));
    }
}

void LibraryGrid::paintHeader(QPainter& painter, const LibrarySection& section, const QRect& rect) {
    const auto& palette = design::paletteOf(this);
    // The opaque fill hides the tiles beneath when this header is the pinned one.
    painter.fillRect(rect, design::toQColor(palette.bg));
    const QFont titleFont = design::OrvelFont::ui(14, QFont::DemiBold);
    const QFont countFont = design::OrvelFont::ui(12);
    const QString title = design::oneLine(qs(section.title));
    // Title and counts use different font sizes; sharing the title's baseline keeps them on one
    // line.
    const int baseline = rect.top() + kHeaderPad + QFontMetrics(titleFont).ascent();
    painter.setFont(titleFont);
    painter.setPen(design::toQColor(palette.text));
    painter.drawText(QPoint(rect.left(), baseline), title);
    const int x = rect.left() + QFontMetrics(titleFont).horizontalAdvance(title) + 8;
    painter.setFont(countFont);
    painter.setPen(design::toQColor(palette.textMuted));
    design::drawTabular(painter, LibraryTexts::sectionCounts(section), QPointF(x, baseline));
}

void LibraryGrid::paintTile(QPainter& painter, const MediaItem& item, const QRect& rect) {
    const auto& palette = design::paletteOf(this);
    const bool video = item.kind == library::MediaKind::video;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), kTileRadius, kTileRadius);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(rect, design::toQColor(palette.surface2));
    if (const QImage* image = thumbnails_.cachedAnyBucket(LibraryTexts::thumbnailBucket(side_), item.sourcePath)) {
        // Scaled to fill the tile, the overflow cut evenly on both sides.
        const QSizeF fitted = QSizeF(image->size()).scaled(QSizeF(rect.size()), Qt::KeepAspectRatioByExpanding);
        // A 400 by 200 image in a 120 by 120 tile becomes 240 by 120, and the clip hides about 60
        // px on either side.
        const QRectF target(rect.center().x() + 0.5 - fitted.width() / 2, rect.center().y() + 0.5 - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *image);
    } else {
        design::Symbols::paint(painter, design::symbol(video ? "film" : "photo"), QRectF(rect),
                               design::toQColor(palette.textMuted), 18);
    }
    if (video) {
        // QRect::bottom() is the last pixel row inside the rectangle, so 1 is added to get the
        // edge. In a tile from 0 to 120 the badge runs from 119 + 1 - 5 - 19 = 96 to 115, 5 px
        // above the edge.
        const QRectF badge(rect.left() + 5, rect.bottom() + 1 - 5 - 19, 19, 19);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 115));
        painter.drawEllipse(badge);
        design::Symbols::paint(painter, design::symbol("play.fill"), badge, Qt::white, 9);
    }
    // Ends the clip before the border is drawn, so the rounded shape does not cut into its stroke.
    painter.restore();
    const bool selected = selection_ && *selection_ == item.sourcePath;
    const double width = selected ? 2.5 : 0.5;
    // A pen draws half its width on each side of the path. Moving the path in by 1.25 px for the
    // 2.5 px selection keeps the stroke inside the tile, and the radius shrinks by the same amount
    // to stay parallel.
    const QRectF inner = QRectF(rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(design::toQColor(selected ? palette.accent : palette.border), width));
    painter.drawRoundedRect(inner, kTileRadius - width / 2, kTileRadius - width / 2);
}

// ---- Events -----------------------------------------------------------------------

void LibraryGrid::open(const std::string& path) {
    workspace_.open(QUrl::fromLocalFile(qs(path)));
}

QMenu* LibraryGrid::menuFor(const MediaItem& item, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // The actions capture a copy of the path, because the item may be gone by the time one is
    // chosen if setSections runs while the menu is open.
    const std::string path = item.sourcePath;
    menu->addAction(QStringLiteral("Open"), this, [this, path] { open(path); });
    menu->addAction(QStringLiteral("Preview"), this, [this, path] { setQuickLook(path); });
    menu->addAction(QStringLiteral("Show in Folder"), this, [this, path] { workspace_.revealInFileManager(qs(path)); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Copy Path"), this, [this, path] { workspace_.copyToClipboard(qs(path)); });
    return menu;
}

void LibraryGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A click on a header or a gap leaves the selection as it is.
    if (const MediaItem* item = itemAt(event->position().toPoint())) {
        setSelection(item->sourcePath);
        setFocus(Qt::MouseFocusReason);
    }
}

void LibraryGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // Qt sends a normal press before the double click, so the tile is already selected here.
    if (const MediaItem* item = itemAt(event->position().toPoint())) open(item->sourcePath);
}

void LibraryGrid::contextMenuEvent(QContextMenuEvent* event) {
    const MediaItem* item = itemAt(event->pos());
    if (!item) return QWidget::contextMenuEvent(event);
    QMenu* menu = menuFor(*item, this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LibraryGrid::keyPressEvent(QKeyEvent* event) {
    // The Enter key of the number pad carries KeypadModifier, which is let through. With Shift,
    // Ctrl or another modifier the key goes on to the base class.
    if (!selection_ || event->modifiers() & ~Qt::KeypadModifier) return QWidget::keyPressEvent(event);
    switch (event->key()) {
    // Acts as a toggle: an open preview closes, even if it shows a file other than the selected
    // one.
    case Qt::Key_Space: setQuickLook(quickLook_ ? std::nullopt : selection_); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: open(*selection_); break;
    case Qt::Key_Escape: setSelection(std::nullopt); break;
    default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

bool LibraryGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const MediaItem* item = itemAt(help->pos()))
            QToolTip::showText(help->globalPos(), design::plainToolTip(design::oneLine(qs(item->fileName))), this);
        else
            QToolTip::hideText();
        // Handled also when there is no item, so the event does not go on to a parent's tooltip.
        return true;
    }
    return QWidget::event(event);
}

void LibraryGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout(width());
}

void LibraryGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on show, since the grid may be constructed before it is placed in its scroll area.
    watchViewport();
}

void LibraryGrid::watchViewport() {
    // Later shows keep the existing watch and do not connect twice. The QPointer becomes null if
    // the watch is destroyed, and the next show then looks for one again.
    if (watch_) return;
    QScrollArea* scroll = enclosingScrollArea(this);
    if (!scroll) return;
    watch_ = design::ViewportWatch::of(scroll);
    // The pinned header moves with every scroll: paint what is in view again.
    connect(watch_, &design::ViewportWatch::changed, this, [this] { update(visibleRect()); });
}

} // namespace orvel::app
