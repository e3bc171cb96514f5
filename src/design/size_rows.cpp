/*
 * Draws rows of names with sizes and shares, and turns the glyphs at a row's right end into
 * pressable buttons. partRect() is the shared geometry: the delegate paints texts and glyphs into
 * its rectangles and controls() hands out the same ones, so what is drawn and what is pressed stay
 * together. Row contents come from the model; fonts, paddings and column widths come from the
 * look. setHot() stores a test that the delegate asks about a row while painting it.
 */
#include "design/size_rows.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

#include "design/shape.h"
#include "design/theme_environment.h"

namespace orvel::design {

namespace {

// Pixel sizes shared by rowHeight(), partRect() and paint(); the bar and the glyphs only fit the
// space reserved for them while all three use the same values.
constexpr int kLine = 18, kGap = 8, kIcon = 14, kReveal = 14, kOpen = 12, kBar = 4, kBarGap = 4;

} // namespace

QVariant SizeRowModel::data(const QModelIndex& index, int role) const {
    const SizeRow* row = rowAt(index.row());
    // The list is flat, so an index below another row has no data.
    if (!row || index.parent().isValid()) return {};
    if (role == Qt::DisplayRole) return row->name;
    if (role != Qt::AccessibleTextRole) return {};
    if (!row->accessibleName.isEmpty()) return row->accessibleName;
    QStringList parts;
    // Empty parts are skipped so no stray comma is read out: name "Photos", size "4 GB" and no
    // share give "Photos, 4 GB".
    for (const QString& part : {row->name, row->size, row->share})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral(", "));
}

class SizeRowDelegate : public QStyledItemDelegate {
public:
    explicit SizeRowDelegate(SizeRowList& list) : QStyledItemDelegate(&list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(list_.viewport()->width(), list_.rowHeight());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const SizeRow* row = list_.rows().rowAt(index.row());
        if (!row) return;
        const SizeRowLook& look = list_.look_;
        const Palette& p = paletteOf(&list_);
        const auto color = [&](ColorRole role) { return toQColor(p.color(role)); };
        // A chart branch wins over the row's own tint; the mark and the bar both use the result.
        const QColor tint = row->branch ? toQColor(branchColor(p, *row->branch)) : color(row->tint);
        const int r = index.row();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The gap to the next row is part of this row's height, so the highlight has to stop short
        // of it.
        const QRectF cell = QRectF(option.rect).adjusted(0, 0, 0, -look.spacing);
        if (look.hotRows && list_.hot_ && list_.hot_(*row)) fillRounded(*painter, cell, 6, color(ColorRole::surface2));

        const QRect mark = list_.partRect(r, SizeRowList::Part::name);
        const double middle = mark.center().y() + 0.5;
        const double left = option.rect.left() + look.padX;
        painter->setPen(Qt::NoPen);
        switch (row->mark) {
        case SizeRow::Mark::dot:
            painter->setBrush(tint);
            painter->drawEllipse(QRectF(left, middle - look.markSize / 2.0, look.markSize, look.markSize));
            break;
        case SizeRow::Mark::swatch:
            fillRounded(*painter, QRectF(left, middle - look.markSize / 2.0, look.markSize, look.markSize), 3, tint);
            break;
        case SizeRow::Mark::lock:
            Symbols::paint(*painter, symbol("lock.fill"),
                           QRectF(left, middle - look.markSize / 2.0, look.markSize, look.markSize), tint, 11);
            break;
        }
        if (row->icon)
            Symbols::paint(*painter, *row->icon,
                           QRectF(left + look.markSize + kGap, middle - kIcon / 2.0, kIcon, kIcon),
                           color(ColorRole::textMuted), 11);

        const QRect name = list_.partRect(r, SizeRowList::Part::name);
        painter->setFont(look.nameFont);
        painter->setPen(color(row->nameRole));
        // Cut in the middle, so both the start and the end of a long name stay readable.
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(look.nameFont).elidedText(row->name, Qt::ElideMiddle, name.width()));
        painter->setFont(look.sizeFont);
        painter->setPen(color(ColorRole::text));
        painter->drawText(list_.partRect(r, SizeRowList::Part::size), Qt::AlignRight | Qt::AlignVCenter, row->size);
        painter->setFont(look.shareFont);
        painter->setPen(color(look.shareRole));
        painter->drawText(list_.partRect(r, SizeRowList::Part::share), Qt::AlignRight | Qt::AlignVCenter, row->share);

        const bool pressed = list_.pressedRow() == r && list_.pressedControl() >= 0;
        const QColor glyph = toQColor(p.text2, pressed ? 0.6 : 1.0);
        if (row->canReveal)
            Symbols::paint(*painter, symbol("magnifyingglass"), list_.partRect(r, SizeRowList::Part::reveal), glyph,
                           12);
        if (row->canOpen)
            Symbols::paint(*painter, symbol("chevron.right"), list_.partRect(r, SizeRowList::Part::open), glyph, 11);

        if (row->bar) {
            const QRectF track(left, option.rect.top() + look.padY + kLine + kBarGap,
                               option.rect.width() - 2 * look.padX, kBar);
            painter->setPen(Qt::NoPen);
            painter->setBrush(color(ColorRole::surface3));
            painter->drawRoundedRect(track, kBar / 2.0, kBar / 2.0);
            // A share that is not finite counts as 0, others are held to 0..1. The fill is at
            // least 2 wide: on a track of 200, 0.25 gives 50, while 0.001 gives 2 instead of 0.2.
            const double share = std::isfinite(*row->bar) ? std::clamp(*row->bar, 0.0, 1.0) : 0.0;
            painter->setBrush(tint);
            painter->drawRoundedRect(QRectF(track.left(), track.top(), std::max(share * track.width(), 2.0), kBar),
                                     kBar / 2.0, kBar / 2.0);
        }
        painter->restore();
    }

private:
    SizeRowList& list_;
};

SizeRowList::SizeRowList(SizeRowLook look, QWidget* parent)
    : PaintedList(parent), look_(std::move(look)), rows_(new SizeRowModel(this)) {
    setModel(rows_);
    setItemDelegate(new SizeRowDelegate(*this));
    setUniformItemSizes(true);
    finishSetup();
}

void SizeRowList::setHot(std::function<bool(const SizeRow&)> hot) {
    hot_ = std::move(hot);
    // The test is not part of the model, so no model change would repaint the rows.
    viewport()->update();
}

// One row with a bar raises the height of them all, because the view is told that item sizes are
// uniform. With the default paddings this is 5 * 2 + 18 + 2 = 30 without bars and 38 with one.
int SizeRowList::rowHeight() const {
    bool bars = false;
    for (const auto& row : rows_->rows()) bars = bars || row.bar.has_value();
    return look_.padY * 2 + kLine + (bars ? kBarGap + kBar : 0) + look_.spacing;
}

// Null for a row that has no place in the view and for a glyph the row does not offer. A missing
// glyph still keeps its column, so shares and sizes line up down the list.
QRect SizeRowList::partRect(int row, Part part) const {
    const QRect cell = visualRect(rows_->index(row));
    const SizeRow* data = rows_->rowAt(row);
    if (!cell.isValid() || !data) return {};
    const int top = cell.top() + look_.padY;
    // QRect::right() is the last pixel inside, hence the 1. In a cell 300 wide at x 0 with the
    // default look, open starts at 288, reveal at 266 and share at 206; a size 40 wide starts at
    // 158, and the name gets 125 from x 17.
    const int right = cell.right() + 1 - look_.padX;
    // From the right: open, reveal, share, size; the name takes what is left.
    const int openLeft = right - kOpen;
    const int revealLeft = openLeft - kGap - kReveal;
    const int shareLeft = revealLeft - kGap - look_.shareWidth;
    const int sizeWidth = int(std::ceil(QFontMetricsF(look_.sizeFont).horizontalAdvance(data->size)));
    const int sizeLeft = shareLeft - kGap - sizeWidth;
    int nameLeft = cell.left() + look_.padX + look_.markSize + kGap;
    if (data->icon) nameLeft += kIcon + kGap;
    switch (part) {
    case Part::open: return data->canOpen ? QRect(openLeft, top, kOpen, kLine) : QRect();
    case Part::reveal: return data->canReveal ? QRect(revealLeft, top, kReveal, kLine) : QRect();
    case Part::share: return QRect(shareLeft, top, look_.shareWidth, kLine);
    case Part::size: return QRect(sizeLeft, top, sizeWidth, kLine);
    // In a narrow cell the name shrinks to nothing, while the columns to its right keep their
    // widths.
    case Part::name: return QRect(nameLeft, top, std::max(0, sizeLeft - 2 * kGap - nameLeft), kLine);
    }
    return {};
}

// The name comes first as text, then a button for each glyph the row offers, so a button's
// position varies: open is at index 2 after reveal, but at 1 without it.
std::vector<PaintedControl> SizeRowList::controls(int row) const {
    const SizeRow* data = rows_->rowAt(row);
    if (!data) return {};
    std::vector<PaintedControl> list{PaintedControl::text(data->name, partRect(row, Part::name))};
    auto* self = const_cast<SizeRowList*>(this);
    // Copied, because the row it is read from may be gone by the time the button is pressed; an id
    // no longer in the list then emits nothing.
    const std::string id = data->id;
    // Pressed later: find the row again by its id, it may have moved.
    const auto act = [self, id](void (SizeRowList::*signal)(int)) {
        return [self, id, signal] {
            const auto& rows = self->rows_->rows();
            const auto found = std::find_if(rows.begin(), rows.end(), [&](const SizeRow& r) { return r.id == id; });
            if (found != rows.end()) emit(self->*signal)(int(found - rows.begin()));
        };
    };
    if (data->canReveal) {
        auto c = PaintedControl::button(look_.revealName.arg(data->name), partRect(row, Part::reveal), true,
                                        act(&SizeRowList::revealRequested));
        c.tip = look_.revealTip;
        list.push_back(std::move(c));
    }
    if (data->canOpen) {
        auto c = PaintedControl::button(look_.openName.arg(data->name), partRect(row, Part::open), true,
                                        act(&SizeRowList::openRequested));
        c.tip = look_.openTip;
        list.push_back(std::move(c));
    }
    return list;
}

} // namespace orvel::design
