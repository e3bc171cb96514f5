/*
 * Keeps widgets only for the part of long content near the viewport, while heights stand in for
 * the rest. One watch per scroll area signals scrolling and viewport changes; each lazy widget
 * answers by posting itself one low-priority event, which runs layoutNow. That builds what lies
 * within a screen of the viewport, places it by hand and drops what is over three screens away. A
 * column that moved rows pokes the shared watch, so grids inside those rows look again.
 */
#include "design/lazy_column.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace orvel::design {

// ---- ViewportWatch ---------------------------------------------------------------

ViewportWatch::ViewportWatch(QScrollArea* scroll) : QObject(scroll), scroll_(scroll) {
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ViewportWatch::changed);
    connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ViewportWatch::changed);
    scroll->viewport()->installEventFilter(this);
}

// Returns the scroll area's one watch, making it on first use. It has to be shared, since a
// column's poke reaches the grids in its rows through it. Only direct children are searched, so
// the watch of a scroll area nested in the content is not picked up.
ViewportWatch* ViewportWatch::of(QScrollArea* scroll) {
    if (!scroll) return nullptr;
    if (auto* found = scroll->findChild<ViewportWatch*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    return new ViewportWatch(scroll);
}

bool ViewportWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) emit changed();
    return QObject::eventFilter(watched, event);
}

// The result is not clipped to the widget. With the widget's top 500 above the top of a viewport
// 600 high, it spans 500 to 1099, and with a margin of 600 it spans -100 to 1699.
QRect ViewportWatch::visiblePart(const QWidget* widget, int margin) const {
    QWidget* viewport = scroll_->viewport();
    if (!widget->isVisible() || !viewport->isAncestorOf(widget)) return {};
    const QPoint origin = widget->mapFrom(viewport, QPoint(0, 0));
    return QRect(origin, viewport->size()).adjusted(0, -margin, 0, margin);
}

namespace {

// Touching edges count as overlap. An empty zone, as a hidden widget gets, overlaps nothing.
bool overlapsVertically(const QRect& zone, int top, int bottom) {
    return !zone.isEmpty() && bottom >= zone.top() && top <= zone.bottom();
}

// Building widgets is the costly part of a layout. What is in view is built at
// once; what lies near it (built ahead, for scrolling) gets no more than this
// per turn of the event loop and the rest in the turns that follow, so it
// never holds up input or painting.
constexpr qint64 kBuildBudgetMs = 8;

bool holdsFocus(const QWidget* widget) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

} // namespace

// ---- LazyArea ---------------------------------------------------------------------

LazyArea::LazyArea(QScrollArea* scroll, QWidget* parent) : QWidget(parent), watch_(ViewportWatch::of(scroll)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (watch_) connect(watch_, &ViewportWatch::changed, this, &LazyArea::scheduleLayout);
}

// Lays out at once instead of queueing, so the children follow the new width in the same turn.
void LazyArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutNow();
}

void LazyArea::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleLayout();
}

// Posted below the normal priority so the layouts of the page run first: a
// grid placed by a layout not yet run sees itself in view and builds tiles
// that the layout then moves away.
const QEvent::Type LazyArea::laterLayout = QEvent::Type(QEvent::registerEventType());

void LazyArea::scheduleLayout() {
    if (scheduled_) return;
    scheduled_ = true;
    QCoreApplication::postEvent(this, new QEvent(laterLayout), Qt::LowEventPriority);
}

bool LazyArea::event(QEvent* event) {
    if (event->type() == laterLayout) {
        // Cleared before the layout runs, so a request made during it posts a new event and is not
        // swallowed.
        scheduled_ = false;
        layoutNow();
        return true;
    }
    return QWidget::event(event);
}

// ---- LazyColumn -------------------------------------------------------------------

LazyColumn::LazyColumn(QScrollArea* scroll, QWidget* parent) : LazyArea(scroll, parent) {}

// Rows are matched to old slots by id. A match with a built widget moves over with its measured
// height, and build is not called again for it; a row without a widget starts from its estimate.
// Widgets nobody claimed are deleted once control returns, as one of them may be the sender of the
// event behind this call.
void LazyColumn::setRows(std::vector<Row> rows) {
    std::vector<Slot> next;
    next.reserve(rows.size());
    for (auto& row : rows) {
        Slot slot;
        for (auto& old : slots_) {
            if (old.row.id != row.id || !old.widget) continue;
            slot = std::move(old);
            // Marks the widget as claimed, so the clean-up below spares it and a second row with
            // the same id cannot take it.
            old.widget = nullptr;
            break;
        }
        slot.row = std::move(row);
        next.push_back(std::move(slot));
    }
    for (auto& old : slots_)
        if (old.widget) {
            old.widget->hide();
            old.widget->deleteLater();
        }
    slots_ = std::move(next);
    updateGeometry();
    scheduleLayout();
}

void LazyColumn::setSpacing(int spacing) {
    spacing_ = spacing;
    updateGeometry();
    scheduleLayout();
}

QWidget* LazyColumn::rowWidget(const QString& id) const {
    for (const auto& slot : slots_)
        if (slot.row.id == id) return slot.widget;
    return nullptr;
}

int LazyColumn::builtRowCount() const {
    int count = 0;
    for (const auto& slot : slots_) count += slot.widget ? 1 : 0;
    return count;
}

QRect LazyColumn::rowRect(const QString& id) const {
    int y = 0;
    for (const auto& slot : slots_) {
        const int h = heightOf(slot, width());
        if (slot.row.id == id) return {0, y, width(), h};
        y += h + spacing_;
    }
    return {};
}

int LazyColumn::heightOf(const Slot& slot, int width) const {
    // A measurement holds only for the width it was taken at; at any other width the estimate
    // serves, or 0 without one.
    if (slot.measured >= 0 && slot.measuredWidth == width) return slot.measured;
    return slot.row.estimate ? std::max(0, slot.row.estimate(width)) : 0;
}

void LazyColumn::measure(Slot& slot, int width) {
    QWidget* w = slot.widget;
    int h = w->hasHeightForWidth() ? w->heightForWidth(width) : -1;
    if (h < 0) h = w->sizeHint().height();
    // The widget's own limits win over its hint: a row fixed at 40 high with a hint of 28 measures
    // 40.
    slot.measured = std::clamp(h, w->minimumHeight(), w->maximumHeight());
    slot.measuredWidth = width;
}

int LazyColumn::heightForWidth(int width) const {
    int total = 0;
    for (const auto& slot : slots_) total += heightOf(slot, width) + spacing_;
    // Each row added a gap, so the last one comes off: rows of 100 and 50 with spacing 14 give
    // 164.
    return slots_.empty() ? 0 : total - spacing_;
}

QSize LazyColumn::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

bool LazyColumn::event(QEvent* event) {
    // A row asked for a new size (its content changed): measure the built rows again.
    if (event->type() == QEvent::LayoutRequest) {
        // Only the width is reset, which makes the next layout measure again. Rows without a
        // widget keep their last height.
        for (auto& slot : slots_)
            if (slot.widget) slot.measuredWidth = -1;
        scheduleLayout();
        return true;
    }
    return LazyArea::event(event);
}

void LazyColumn::layoutNow() {
    const int w = width();
    // Building and placing rows can lead back here through a resize, and a nested run would work
    // on slots_ halfway through the outer one.
    if (laying_ || w <= 0 || !watch_) return;
    laying_ = true;
    const int screen = watch_->scrollArea()->viewport()->height();
    const QRect inView = watch_->visiblePart(this, 0);
    const QRect near = watch_->visiblePart(this, screen);
    // Built within one screen but kept within three, so scrolling back and forth does not destroy
    // and rebuild the same rows. While the column is hidden all three zones are empty: nothing is
    // built, and rows without focus are dropped.
    const QRect keep = watch_->visiblePart(this, 3 * screen);
    bool moved = false;

    for (auto& slot : slots_)
        if (slot.widget && slot.measuredWidth != w) measure(slot, w);
    QElapsedTimer clock;
    clock.start();
    bool more = false;
    // Building a row can change its height, and so what lies near: go again until nothing new is built.
    for (int pass = 0; pass < 8 && !more; ++pass) {
        bool built = false;
        int y = 0;
        for (auto& slot : slots_) {
            const int h = heightOf(slot, w);
            if (!slot.widget && slot.row.build && overlapsVertically(near, y, y + h)) {
                // Rows in view ignore the budget, though their time counts towards it.
                if (!overlapsVertically(inView, y, y + h) && clock.elapsed() >= kBuildBudgetMs) {
                    more = true;
                    break;
                }
                slot.widget = slot.row.build(this);
                if (slot.widget->parentWidget() != this) slot.widget->setParent(this);
                // The widget gets its width and estimated height first; the measured height is
                // applied by the placing loop below.
                slot.widget->setGeometry(0, y, w, h);
                slot.widget->show();
                measure(slot, w);
                built = moved = true;
            }
            y += heightOf(slot, w) + spacing_;
        }
        if (!built) break;
    }
    int y = 0;
    for (auto& slot : slots_) {
        const int h = heightOf(slot, w);
        if (slot.widget) {
            // A row holding the keyboard focus stays however far it scrolls, as deleting it would
            // take the focus away mid-use.
            if (!overlapsVertically(keep, y, y + h) && !holdsFocus(slot.widget)) {
                slot.widget->hide();
                slot.widget->deleteLater();
                // The deletion comes later, so the pointer is cleared by hand; otherwise the slot
                // would still count as built.
                slot.widget = nullptr;
                moved = true;
            } else if (const QRect place(0, y, w, h); slot.widget->geometry() != place) {
                slot.widget->setGeometry(place);
                moved = true;
            }
        }
        y += h + spacing_;
    }
    const int total = slots_.empty() ? 0 : y - spacing_;
    laying_ = false;
    // The parent is told only of a real change, as each notice makes it lay out again.
    if (total != lastHeight_) {
        lastHeight_ = total;
        updateGeometry();
    }
    // Grids inside the rows look again at what they show.
    if (moved) watch_->poke();
    if (more) scheduleLayout();
}

// ---- LazyGrid ---------------------------------------------------------------------

LazyGrid::LazyGrid(QScrollArea* scroll, Look look, QWidget* parent) : LazyArea(scroll, parent), look_(look) {}

// Unlike a column's rows, no tile survives: all are dropped, and the new ones are built by later
// layouts. A negative count becomes 0.
void LazyGrid::setTiles(int count, std::function<QWidget*(int, QWidget*)> build) {
    for (auto& tile : tiles_)
        if (tile) {
            tile->hide();
            tile->deleteLater();
        }
    count_ = std::max(0, count);
    build_ = std::move(build);
    tiles_.assign(size_t(count_), nullptr);
    updateGeometry();
    scheduleLayout();
}

void LazyGrid::forEachBuiltTile(const std::function<void(int, QWidget*)>& fn) const {
    for (int i = 0; i < count_; ++i)
        if (tiles_[size_t(i)]) fn(i, tiles_[size_t(i)]);
}

QWidget* LazyGrid::tile(int index) const {
    return index >= 0 && index < count_ ? tiles_[size_t(index)].data() : nullptr;
}

int LazyGrid::builtTileCount() const {
    int count = 0;
    for (const auto& tile : tiles_) count += tile ? 1 : 0;
    return count;
}

int adaptiveColumns(int width, int minTileWidth, int spacing) {
    // Adding one spacing to the width makes up for the last column having no gap after it. Width
    // 600 with tiles of 168 and spacing 12 gives 612 / 180, so 3 columns; a width too small for
    // one tile still gives 1.
    return std::max(1, (width + spacing) / (minTileWidth + spacing));
}

int adaptiveTileWidth(int width, int minTileWidth, int maxTileWidth, int spacing) {
    const int columns = adaptiveColumns(width, minTileWidth, spacing);
    // The gaps come off before sharing: 600 less 24 over 3 columns is 192, under a largest width
    // of 240.
    const int share = (width - (columns - 1) * spacing) / columns;
    return std::max(1, std::min(maxTileWidth, share));
}

int LazyGrid::columnsFor(int width) const {
    return adaptiveColumns(width, look_.minTileWidth, look_.spacing);
}

int LazyGrid::tileWidthFor(int width) const {
    return adaptiveTileWidth(width, look_.minTileWidth, look_.maxTileWidth, look_.spacing);
}

QRect LazyGrid::tileRect(int index, int width) const {
    const int columns = columnsFor(width);
    const int tileWidth = tileWidthFor(width);
    // Tiles fill row by row: with 3 columns of 192, spacing 12 and height 100, index 4 is column
    // 1, row 1, at 204, 112.
    return {(index % columns) * (tileWidth + look_.spacing), (index / columns) * (look_.tileHeight + look_.spacing),
            tileWidth, look_.tileHeight};
}

int LazyGrid::heightForWidth(int width) const {
    // Rounds up to whole rows: 7 tiles in 3 columns take 3 rows, 324 high with height 100 and
    // spacing 12.
    const int rows = (count_ + columnsFor(width) - 1) / columnsFor(width);
    return rows == 0 ? 0 : rows * look_.tileHeight + (rows - 1) * look_.spacing;
}

QSize LazyGrid::sizeHint() const {
    const int w = width() > 0 ? width() : 2 * look_.minTileWidth + look_.spacing;
    return {w, heightForWidth(w)};
}

void LazyGrid::layoutNow() {
    const int w = width();
    if (w <= 0 || !watch_) return;
    const int screen = watch_->scrollArea()->viewport()->height();
    const QRect inView = watch_->visiblePart(this, 0);
    const QRect near = watch_->visiblePart(this, screen);
    const QRect keep = watch_->visiblePart(this, 3 * screen);
    QElapsedTimer clock;
    clock.start();
    bool more = false;
    // Tiles in view at once, then those near it within the turn's budget.
    for (const bool ahead : {false, true}) {
        // Two rounds, so a tile in view never waits behind one above it that is merely near.
        const QRect& zone = ahead ? near : inView;
        for (int i = 0; i < count_ && !more && build_; ++i) {
            auto& tile = tiles_[size_t(i)];
            const QRect place = tileRect(i, w);
            if (tile || !overlapsVertically(zone, place.top(), place.bottom())) continue;
            // The clock has run since before the first round, so slow tiles in view leave less
            // time for those ahead.
            if (ahead && clock.elapsed() >= kBuildBudgetMs) {
                more = true;
                break;
            }
            tile = build_(i, this);
            if (tile->parentWidget() != this) tile->setParent(this);
            tile->setGeometry(place);
            tile->show();
        }
    }
    for (int i = 0; i < count_; ++i) {
        const QRect place = tileRect(i, w);
        auto& tile = tiles_[size_t(i)];
        if (!tile) continue;
        // The same rule as for rows: far tiles go unless they hold the focus.
        if (!overlapsVertically(keep, place.top(), place.bottom()) && !holdsFocus(tile)) {
            tile->hide();
            tile->deleteLater();
            tile = nullptr;
        } else if (tile->geometry() != place) {
            tile->setGeometry(place);
        }
    }
    if (more) scheduleLayout();
}

} // namespace orvel::design
