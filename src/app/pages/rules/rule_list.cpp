/*
 * Shows the filing rules as a list whose rows are painted instead of built from widgets. Columns
 * and Lines hold the geometry, which the delegate uses to paint and the view uses for hit testing,
 * tooltips and accessibility, so a change there moves all of them together. The view has no
 * scrolling of its own: fitHeight adds up the row heights and fixes the widget's height to the
 * sum. Clicks, menu entries and accessible actions are queued calls into RulesPageModel, which
 * holds the rules. Its signals and RuleListModel::reset bring the changes back to the screen.
 */
#include "app/pages/rules/rule_list.h"

#include <array>
#include <optional>

#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "app/pages/rules/rule_text.h"
#include "app/pages/rules/rules_page_model.h"
#include "design/badge.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_toggle.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using rules::Rule;

namespace {

// kChevron is the side of the box that reacts to a click; the arrow painted inside it is smaller.
constexpr int kPadX = 6, kPadY = 11, kSpacing = 12, kDisc = 22, kChevron = 22;
const QString kEdit = QStringLiteral("Edit");

QFont nameFont() {
    return design::OrvelFont::ui(13.5, QFont::DemiBold);
}
QFont summaryFont() {
    return design::OrvelFont::ui(12.5);
}
QFont destinationFont() {
    return design::OrvelFont::ui(12, QFont::Medium);
}

// Used for measuring as well as painting. Both need the same string, or a row could be given one
// line for a text that wraps to two.
QString summaryText(const Rule& rule) {
    return rule.conditions.empty() ? QStringLiteral("No conditions yet")
                                   : QStringLiteral("When ") + design::oneLine(qs(RuleText::summary(rule)));
}

// Measured once and kept, since Columns is built anew for every row painted or tested.
double editWidth() {
    static const double width = design::OrvelButton::outlineSize(kEdit).width();
    return width;
}

// Horizontal places of a row's parts, for a row `width` wide starting at 0.
struct Columns {
    double disc, infoLeft, infoRight, up, down, edit, toggle;

    // Worked out from the right edge inwards, so the controls keep their places and the text gets
    // what is left. If edit begins at 500, down is 500 - 12 - 22 = 466, up is 466 - 2 - 22 = 442
    // and the text ends at 442 - 24 = 418. It always begins at 6 + 22 + 12 = 40.
    explicit Columns(double width) {
        const double editWidth = app::editWidth();
        toggle = width - kPadX - design::OrvelSwitchStyle::trackWidth;
        edit = toggle - kSpacing - editWidth;
        down = edit - kSpacing - kChevron;
        up = down - 2 - kChevron;
        disc = kPadX;
        infoLeft = disc + kDisc + kSpacing;
        // In a very narrow row the controls would reach over the text column; the limit makes its
        // width zero instead of negative.
        infoRight = std::max(infoLeft, up - kSpacing - kSpacing);
    }
};

// Heights of a row's three lines; the summary takes one or two lines.
struct Lines {
    double title, summary, destination;
    // Both paddings and the two gaps of 3 come to 28 on top of the three line heights. paint steps
    // through the same gaps, so they have to be changed there too.
    double total() const { return kPadY + title + 3 + summary + 3 + destination + kPadY; }
};

// summaryLines: 1 or 2.
Lines linesFor(int summaryLines) {
    // Asked for every row at every width: the fonts never change, so neither do their heights.
    static const double title = std::max(QFontMetricsF(nameFont()).height(), 20.0);
    static const double summary = QFontMetricsF(summaryFont()).height();
    static const double destination = QFontMetricsF(destinationFont()).height();
    return {title, summaryLines * summary, destination};
}

// The text's advance summed character by character, without shaping; none for
// text outside Latin and common punctuation, where shaping changes widths a lot.
std::optional<double> roughAdvance(const QString& text) {
    // The metrics and both tables live as long as the program, so a character is measured once for
    // all rules together. They are shared without a lock, which suits calls from the GUI thread
    // only.
    static const QFontMetricsF metrics(summaryFont());
    static std::array<double, 0x250> latin{};      // 0: not measured yet
    static std::array<double, 0x30> punctuation{}; // U+2010 to U+203F: dashes, quotes, ellipsis
    double total = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Picks the table entry of the character: "A" (U+0041) is latin[0x41], the ellipsis
        // (U+2026) is punctuation[0x16]. Control characters, surrogate halves and other scripts
        // have no entry and end the rough measurement, leaving the caller to shape the text.
        double* slot = u >= 0x20 && u < 0x250      ? &latin[u]
                       : u >= 0x2010 && u < 0x2040 ? &punctuation[u - 0x2010]
                                                   : nullptr;
        if (!slot) return std::nullopt;
        if (*slot == 0) *slot = metrics.horizontalAdvance(c);
        total += *slot;
    }
    return total;
}

// The exact width, with kerning and ligatures. It costs far more than the rough sum, so
// summaryLines calls it only where the answer could depend on it.
double shapedAdvance(const QString& text) {
    return QFontMetricsF(summaryFont()).horizontalAdvance(text);
}

class RuleRowDelegate : public QStyledItemDelegate {
public:
    // The view is also the QObject parent and deletes the delegate; setItemDelegate does not take
    // ownership.
    RuleRowDelegate(RulesPageModel& model, RuleListView& view)
        : QStyledItemDelegate(&view), model_(model), view_(view) {}

    // Uses the same rowHeight that fitHeight adds up. If the two differed, the rows would no
    // longer fill the fixed height exactly.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(view_.viewport()->width(), view_.rowHeight(index.row()));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& list = model_.rules();
        const int row = index.row();
        // The rules are read live, whereas the view learns of a changed list only through
        // RuleListModel::reset. In between it may still ask for a row past the end.
        if (row >= int(list.size())) return;
        const Rule& rule = list[size_t(row)];
        const design::Palette& p = design::paletteOf(&view_);
        const auto color = [&](ColorRole role) { return design::toQColor(p.color(role)); };
        const QRectF r(option.rect);
        const Columns columns(r.width());
        // The width is computed as in rowHeight, so the text gets the number of lines the row was
        // sized for.
        const Lines lines = linesFor(view_.summaryLines(row, columns.infoRight - columns.infoLeft));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Before every row but the first, a divider inset 36 from the leading edge.
        if (row > 0) painter->fillRect(QRectF(r.left() + 36, r.top(), r.width() - 36, 1), color(ColorRole::border));
        // Starts one pixel lower to leave the divider at the top visible.
        if (view_.hoveredRow() == row)
            design::fillRounded(*painter, r.adjusted(0, 1, 0, 0), 8, color(ColorRole::surface2));
        const double middle = r.center().y();

        // Position on a small filled disc.
        const QRectF disc(r.left() + columns.disc, middle - kDisc / 2.0, kDisc, kDisc);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color(ColorRole::surface2));
        painter->drawEllipse(disc);
        // Four-digit positions shrink to stay inside the disc instead of being cut.
        const QString position = QString::number(row + 1);
        QFont positionFont = design::OrvelFont::ui(11.5, QFont::DemiBold);
        const double positionWidth = QFontMetricsF(positionFont).horizontalAdvance(position);
        // The text may take 22 - 4 = 18 of the disc. A number 24 wide has its point size
        // multiplied by 18 / 24 = 0.75.
        if (positionWidth > kDisc - 4) positionFont.setPointSizeF(positionFont.pointSizeF() * (kDisc - 4) / positionWidth);
        painter->setFont(positionFont);
        painter->setPen(color(ColorRole::textMuted));
        painter->drawText(disc, Qt::AlignCenter, position);

        // Name and badge, summary, destination.
        const ColorRole main = rule.enabled ? ColorRole::text : ColorRole::textMuted;
        const double left = r.left() + columns.infoLeft;
        const double width = columns.infoRight - columns.infoLeft;
        // total() includes both paddings, so they are taken off to get the height of the text
        // alone. The block is then centred, which matters when the row's minimum height is larger
        // than the text needs.
        double y = r.top() + (r.height() - (lines.total() - 2 * kPadY)) / 2;
        const QString name = rule.name.empty() ? QStringLiteral("Untitled rule") : design::oneLine(qs(rule.name));
        const auto badge = model_.badge(rule);
        const double badgeWidth =
            badge ? QFontMetricsF(design::OrvelFont::ui(11, QFont::DemiBold)).horizontalAdvance(qs(badge->text)) + 20
                  : 0;
        const QFontMetricsF nameMetrics(nameFont());
        // Room for the badge and its gap is set aside first, so a long name is shortened and the
        // badge after it stays inside the column.
        const QString shownName = nameMetrics.elidedText(name, Qt::ElideRight, std::max(0.0, width - badgeWidth - 8));
        painter->setFont(nameFont());
        painter->setPen(color(main));
        painter->drawText(QRectF(left, y, width, lines.title), Qt::AlignLeft | Qt::AlignVCenter, shownName);
        if (badge)
            design::Badge::paint(
                *painter, QRectF(left + nameMetrics.horizontalAdvance(shownName) + 8, y, badgeWidth, lines.title),
                qs(badge->text), badge->tone, p);
        y += lines.title + 3;
        painter->setFont(summaryFont());
        painter->setPen(color(rule.enabled ? ColorRole::text2 : ColorRole::textMuted));
        // lines.summary holds one or two lines. A summary that wraps to more is clipped at the
        // bottom of this rectangle.
        painter->drawText(QRectF(left, y, width, lines.summary), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          summaryText(rule));
        y += lines.summary + 3;
        const QColor destination = color(rule.enabled ? ColorRole::accent : ColorRole::textMuted);
        design::Symbols::paint(*painter, design::symbol("arrow.turn.down.right"),
                               QRectF(left, y, 12, lines.destination), destination, 10);
        painter->setFont(destinationFont());
        painter->setPen(destination);
        // Shortened in the middle, which keeps the first folder and the last one readable. The 17
        // covers the arrow's 12 and a gap of 5.
        painter->drawText(QRectF(left + 17, y, width - 17, lines.destination), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetricsF(destinationFont())
                              .elidedText(design::oneLine(qs(rule.action.destination)), Qt::ElideMiddle, width - 17));

        // Reorder buttons, Edit, the switch.
        const int count = int(list.size());
        // A faded arrow marks a move that is not possible: up in the first row, down in the last.
        // mouseReleaseEvent applies the same two conditions.
        const auto chevron = [&](const char* symbol, double x, bool enabled) {
            QColor tint = color(ColorRole::text2);
            if (!enabled) tint.setAlphaF(0.35f);
            design::Symbols::paint(*painter, design::symbol(symbol),
                                   QRectF(r.left() + x, middle - 11, kChevron, kChevron), tint, 14);
        };
        chevron("chevron.up", columns.up, row > 0);
        chevron("chevron.down", columns.down, row + 1 < count);
        design::OrvelButton::paintOutline(*painter, QRectF(r.left() + columns.edit, r.top(), 200, r.height()), kEdit, p,
                                          false);
        design::OrvelSwitchStyle::paint(
            *painter,
            QRectF(r.left() + columns.toggle, middle - design::OrvelSwitchStyle::trackHeight / 2,
                   design::OrvelSwitchStyle::trackWidth, design::OrvelSwitchStyle::trackHeight),
            p, rule.enabled ? 1 : 0);
        painter->restore();
    }

private:
    RulesPageModel& model_;
    RuleListView& view_;
};

} // namespace

RuleListModel::RuleListModel(RulesPageModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}

// The list is flat. Qt also asks for the children of a row, and a valid parent must then give 0.
int RuleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(model_.rules().size());
}

// The delegate reads the rules itself, so these roles do not feed the painting; accessibleRowName
// takes its text from here.
QVariant RuleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Rule& rule = model_.rules()[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return rule.name.empty() ? QStringLiteral("Untitled rule") : design::oneLine(qs(rule.name));
    if (role == Qt::CheckStateRole) return rule.enabled ? Qt::Checked : Qt::Unchecked;
    return {};
}

// Nothing is stored here, so the pair of calls only announces that the rules have changed. Call it
// after the change: the view answers modelReset by measuring the rows again.
void RuleListModel::reset() {
    beginResetModel();
    endResetModel();
}

// Repaints one row without measuring it again. It suits changes that leave the summary's text
// alone, such as the switch; others need reset().
void RuleListModel::rowChanged(int row) {
    emit dataChanged(index(row), index(row));
}

RuleListView::RuleListView(RulesPageModel& model, QWidget* parent)
    : QListView(parent), model_(model), rows_(new RuleListModel(model, this)) {
    setObjectName(QStringLiteral("ruleList"));
    setFrameShape(QFrame::NoFrame);
    // Scroll bars are off because fitHeight makes the widget as tall as its rows; scrolling is
    // left to whatever contains the list.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Without tracking, Qt sends move events only while a button is held, and the hover highlight
    // would not follow the mouse.
    setMouseTracking(true);
    setModel(rows_);
    setItemDelegate(new RuleRowDelegate(model, *this));
    design::themeItemView(this);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &RuleListView::showMenu);
    // A switch repaints its own row; the matches it moves between the others
    // arrive later as new previews, which repaint what is on screen.
    connect(&model_, &RulesPageModel::rowChanged, this, [this](int row) { rows_->rowChanged(row); });
    connect(&model_, &RulesPageModel::previewsChanged, viewport(), qOverload<>(&QWidget::update));
    // The order matters. The cached widths belong to the old texts, and a list of equal length
    // would pass the size check in summaryLines, so they are dropped first. Setting fittedWidth_
    // to -1 then lets fitHeight past its early return although the width is the same.
    connect(rows_, &QAbstractItemModel::modelReset, this, [this] {
        summaryWidths_.clear();
        fittedWidth_ = -1;
        fitHeight();
    });
    fitHeight();
    design::installPaintedListAccess(this);
}

// Runs the action from the event loop, after the current mouse or accessibility call has returned,
// because the action may replace the rows that call is still working with. As the view is the
// context object, Qt drops a pending action when the view is destroyed.
void RuleListView::later(std::function<void()> action) {
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

int RuleListView::accessibleRowCount() const {
    return int(model_.rules().size());
}

QString RuleListView::accessibleRowName(int row) const {
    return rows_->data(rows_->index(row), Qt::DisplayRole).toString();
}

QRect RuleListView::accessibleRowRect(int row) const {
    return visualRect(rows_->index(row));
}

// Describes the painted parts of a row as controls, with the rectangles from partRect that the
// mouse uses too. A row outside the list has none.
std::vector<design::PaintedControl> RuleListView::accessibleControls(int row) const {
    using design::PaintedControl;
    const auto& list = model_.rules();
    if (row < 0 || row >= int(list.size())) return {};
    const Rule& rule = list[size_t(row)];
    const QRect r = visualRect(rows_->index(row));
    // The stored name as it stands, also when empty.
    const QString name = qs(rule.name);
    // The method is const, but the actions it hands out change the model later and need a
    // non-const view.
    auto* self = const_cast<RuleListView*>(this);
    const Columns columns(r.width());
    // Captures by value, since the returned action is called long after this function and its
    // locals are gone. An offset of -1 moves the rule up, +1 down.
    const auto move = [self, row](int offset) {
        return [self, row, offset] { self->later([self, row, offset] { self->model_.move(row, offset); }); };
    };
    return {
        PaintedControl::text(QStringLiteral("Position ") + QString::number(row + 1),
                             QRect(int(r.left() + columns.disc), r.center().y() - kDisc / 2, kDisc, kDisc)),
        PaintedControl::text(QStringLiteral("Files to ") + qs(rule.action.destination), partRect(row, Part::info)),
        PaintedControl::button(QStringLiteral("Move ") + name + QStringLiteral(" up"), partRect(row, Part::up), row > 0,
                               move(-1)),
        PaintedControl::button(QStringLiteral("Move ") + name + QStringLiteral(" down"), partRect(row, Part::down),
                               row + 1 < int(list.size()), move(+1)),
        PaintedControl::button(kEdit, partRect(row, Part::edit), true,
                               [self, row] { self->later([self, row] { self->model_.edit(row); }); }),
        PaintedControl::toggle(name + QStringLiteral(" enabled"), partRect(row, Part::toggle), rule.enabled,
                               [self, row] { self->later([self, row] { self->model_.toggleEnabledAt(row); }); }),
    };
}

int RuleListView::summaryLines(int row, double width) const {
    // Shaping two thousand summaries costs more than the rest of the page, and the
    // list is laid out at several widths while it settles: each summary is measured
    // once, roughly where that is safe, and shaped only when the rough figure lies
    // near the width (kerning moves the shaped width a little either way).
    const auto& list = model_.rules();
    if (row < 0 || row >= int(list.size())) return 1;
    // A changed count throws away all measurements. The fresh entries have a negative advance,
    // which means not measured yet.
    if (summaryWidths_.size() != list.size()) summaryWidths_.assign(list.size(), {});
    SummaryWidth& measured = summaryWidths_[size_t(row)];
    if (measured.advance < 0) {
        const QString text = summaryText(list[size_t(row)]);
        const auto rough = roughAdvance(text);
        // A text that the rough way cannot handle is shaped at once and marked exact, so it is not
        // measured again.
        measured = rough ? SummaryWidth{*rough, false} : SummaryWidth{shapedAdvance(text), true};
    }
    // The margin is a tenth of the width plus 4. A rough 400 is trusted at a width of 500, but
    // between 356 and 444 the text is shaped. The exact figure replaces the rough one, so this
    // happens at most once for a summary until the cache is cleared.
    if (!measured.exact && std::abs(measured.advance - width) <= measured.advance * 0.1 + 4)
        measured = {shapedAdvance(summaryText(list[size_t(row)])), true};
    // A longer summary still counts as two lines, the most that Lines allows for.
    return measured.advance <= width ? 1 : 2;
}

// Rounded up so that no line loses a fraction of a pixel, and at least 34 + 2 * 11 = 56 high. An
// invalid row takes no height.
int RuleListView::rowHeight(int row) const {
    if (row < 0 || row >= int(model_.rules().size())) return 0;
    const Columns columns(viewport()->width());
    const Lines lines = linesFor(summaryLines(row, columns.infoRight - columns.infoLeft));
    return int(std::ceil(std::max(lines.total(), 34.0 + 2 * kPadY)));
}

// Does its work only when the width has changed. setFixedHeight causes another resizeEvent, which
// calls this again, and the recorded width ends that round. To refit at the same width, set
// fittedWidth_ to -1 first.
void RuleListView::fitHeight() {
    const int width = viewport()->width();
    if (width == fittedWidth_) return;
    fittedWidth_ = width;
    int total = 0;
    for (int row = 0; row < rows_->rowCount(); ++row) total += rowHeight(row);
    setFixedHeight(total);
    doItemsLayout();
}

void RuleListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    fitHeight();
}

// Gives the area of a part in viewport coordinates, from the same Columns that paint uses. It is
// empty for a row that has no visible rectangle.
QRect RuleListView::partRect(int row, Part part) const {
    const QRect r = visualRect(rows_->index(row));
    if (!r.isValid()) return {};
    const Columns columns(r.width());
    const int middle = r.center().y();
    const auto box = [&](double x, double w, double h) {
        return QRect(int(r.left() + x), int(middle - h / 2), int(w), int(h));
    };
    switch (part) {
    case Part::up: return box(columns.up, kChevron, kChevron);
    case Part::down: return box(columns.down, kChevron, kChevron);
    case Part::edit:
        return box(columns.edit, design::OrvelButton::outlineSize(kEdit).width(),
                   design::OrvelButton::outlineSize(kEdit).height());
    case Part::toggle:
        return box(columns.toggle, design::OrvelSwitchStyle::trackWidth, design::OrvelSwitchStyle::trackHeight);
    case Part::info:
        return QRect(int(r.left() + columns.infoLeft), r.top(), int(columns.infoRight - columns.infoLeft), r.height());
    // Covers the upper half of the row from 8 past the name to the end of the text column, whether
    // or not the rule has a badge; viewportEvent asks the model for that. A name that fills the
    // column leaves a width of 0, which contains no point.
    case Part::badge: {
        const auto& rule = model_.rules()[size_t(row)];
        const QString name = rule.name.empty() ? QStringLiteral("Untitled rule") : design::oneLine(qs(rule.name));
        const int x = int(r.left() + columns.infoLeft + QFontMetricsF(nameFont()).horizontalAdvance(name) + 8);
        return QRect(x, r.top(), std::max(0, int(r.left() + columns.infoRight) - x), r.height() / 2);
    }
    case Part::none: break;
    }
    return {};
}

// Reports the row even when the point hits none of its parts, such as the disc or a gap; outside
// the rows it is -1. The row pointer may be null.
RuleListView::Part RuleListView::partAt(const QPoint& point, int* row) const {
    const QModelIndex index = indexAt(point);
    if (row) *row = index.isValid() ? index.row() : -1;
    if (!index.isValid()) return Part::none;
    // The badge lies within the info area, so it has to be tested before it.
    for (Part part : {Part::up, Part::down, Part::edit, Part::toggle, Part::badge, Part::info})
        if (partRect(index.row(), part).contains(point)) return part;
    return Part::none;
}

// Only remembers what was pressed; the action waits for the release. The base class is not called,
// so its own handling of presses does not start.
void RuleListView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? partAt(event->position().toPoint(), &pressedRow_) : Part::none;
    event->accept();
}

// A click counts only if the button is released on the same part of the same row, so dragging away
// cancels it. pressed_ is cleared before the early return, so an abandoned press cannot pair up
// with a later release.
void RuleListView::mouseReleaseEvent(QMouseEvent* event) {
    int row = -1;
    const Part part = partAt(event->position().toPoint(), &row);
    const Part pressed = pressed_;
    pressed_ = Part::none;
    event->accept();
    if (event->button() != Qt::LeftButton || part != pressed || row != pressedRow_ || row < 0) return;
    const int count = int(model_.rules().size());
    switch (part) {
    case Part::up:
        if (row > 0) later([this, row] { model_.move(row, -1); });
        break;
    case Part::down:
        if (row + 1 < count) later([this, row] { model_.move(row, +1); });
        break;
    case Part::edit: later([this, row] { model_.edit(row); }); break;
    case Part::toggle: later([this, row] { model_.toggleEnabledAt(row); }); break;
    default: break;
    }
}

void RuleListView::mouseDoubleClickEvent(QMouseEvent* event) {
    int row = -1;
    const Part part = partAt(event->position().toPoint(), &row);
    event->accept();
    // Only the text area opens the editor. Qt delivers the second press here and not to
    // mousePressEvent, so pressed_ stays none and the release that follows starts nothing more.
    if (row >= 0 && (part == Part::info || part == Part::badge))
        QMetaObject::invokeMethod(
            this, [this, row] { model_.edit(row); }, Qt::QueuedConnection);
}

// Repaints just the row the mouse left and the one it entered, and nothing while it moves within a
// row.
void RuleListView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    if (row != hovered_) {
        if (hovered_ >= 0) viewport()->update(visualRect(rows_->index(hovered_)));
        hovered_ = row;
        if (row >= 0) viewport()->update(visualRect(index));
    }
    QListView::mouseMoveEvent(event);
}

void RuleListView::leaveEvent(QEvent* event) {
    // The old row's rectangle is needed for the repaint, so this comes before hovered_ is reset.
    if (hovered_ >= 0) viewport()->update(visualRect(rows_->index(hovered_)));
    hovered_ = -1;
    QListView::leaveEvent(event);
}

bool RuleListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int row = -1;
        const Part part = partAt(help->pos(), &row);
        QString tip;
        if (row >= 0) {
            if (part == Part::up) tip = QStringLiteral("Move up (checked earlier)");
            if (part == Part::down) tip = QStringLiteral("Move down (checked later)");
            // Not every rule has a badge; without one the tip stays empty and a tip still on
            // screen is hidden.
            if (part == Part::badge)
                if (const auto badge = model_.badge(model_.rules()[size_t(row)])) tip = qs(badge->tooltip);
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), design::plainToolTip(tip), viewport(), partRect(row, part));
        // Tooltip events end here, so the base class does not look for a tip in the model. The
        // part's rectangle passed above makes Qt hide the tip once the mouse leaves that part.
        return true;
    }
    return QListView::viewportEvent(event);
}

// The position is in viewport coordinates, as indexAt expects. Row, count and enabled state are
// read when the menu opens and its entries keep them.
void RuleListView::showMenu(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) return;
    const int row = index.row();
    const int count = int(model_.rules().size());
    const bool enabled = model_.rules()[size_t(row)].enabled;
    // Built on the heap and deleted when closed: an action may rebuild the page.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Wraps an action so that choosing it only posts it, as later() does; the menu can finish
    // closing before the model changes.
    const auto queued = [this](auto fn) {
        return [this, fn] { QMetaObject::invokeMethod(this, fn, Qt::QueuedConnection); };
    };
    menu->addAction(QStringLiteral("Edit…"), this, queued([this, row] { model_.edit(row); }));
    menu->addAction(enabled ? QStringLiteral("Turn Off") : QStringLiteral("Turn On"), this,
                    queued([this, row] { model_.toggleEnabledAt(row); }));
    menu->addAction(QStringLiteral("Duplicate"), this, queued([this, row] { model_.duplicate(row); }));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Move Up"), this, queued([this, row] { model_.move(row, -1); }))
        ->setEnabled(row > 0);
    menu->addAction(QStringLiteral("Move Down"), this, queued([this, row] { model_.move(row, +1); }))
        ->setEnabled(row + 1 < count);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Rule…"), this, queued([this, row] { model_.requestDelete(row); }));
    // Unlike exec, popup returns at once, so the menu outlives this function.
    menu->popup(viewport()->mapToGlobal(position));
}

} // namespace orvel::app
