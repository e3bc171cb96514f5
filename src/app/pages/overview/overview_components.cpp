/*
 * Provides the building blocks of the overview page: a clickable tile, the content that goes into
 * it, and two kinds of text line. A tile is made with its action and then filled through
 * setContent(), usually with what makeTileContent() returns; the content lets the mouse through,
 * so the tile handles hover and clicks as one surface. Hover state feeds the painting, partly at
 * once and partly through a short animation. The two lines are built in full by their constructors
 * from the values passed in.
 */
#include "app/pages/overview/overview_components.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "design/badge.h"
#include "design/focus_ring.h"
#include "design/icon_tile.h"
#include "design/orvel_font.h"
#include "design/orvel_metrics.h"
#include "design/orvel_toggle.h"
#include "design/plain_text.h"
#include "design/skeleton.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "design/usage_bar.h"

namespace orvel::app::overview {

using design::ColorRole;
using design::qs;

// The action is called without a check by both mouse and keyboard, so it must not be empty.
OverviewTile::OverviewTile(design::Symbol symbol, const QString& help, std::function<void()> action, QWidget* parent)
    : Card(parent), symbol_(std::move(symbol)), action_(std::move(action)) {
    setToolTip(design::plainToolTip(help));
    setAccessibleDescription(help);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setAttribute(Qt::WA_Hover);
    // A button to the keyboard too: Tab reaches it, Space or Return presses it.
    setFocusPolicy(Qt::TabFocus);
    design::showFocusRing(this, design::OrvelMetrics::cardRadius);
}

// Takes ownership of the content, which must not be null. Pass a new widget each time: the
// previous one is scheduled for deletion before the new one is placed.
void OverviewTile::setContent(QWidget* content) {
    if (content_) {
        // Hidden at once because the deletion waits for the event loop, and both would be visible
        // until then.
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    content_->setParent(this);
    // Without this the labels inside would receive the mouse events, and the tile's own press and
    // release handling would depend on where the user clicked.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    contentLayout()->addWidget(content_, 0, Qt::AlignTop);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    content_->show();
}

design::Symbol OverviewTile::cornerSymbol() const {
    return hover_ ? design::symbol("arrow.up.right") : symbol_;
}

bool OverviewTile::insideShape(const QPointF& point) const {
    QPainterPath path;
    // The same radius as the focus ring, so the area cut off by the rounded corners does not react
    // to clicks.
    path.addRoundedRect(QRectF(rect()), design::OrvelMetrics::cardRadius, design::OrvelMetrics::cardRadius);
    return path.contains(point);
}

void OverviewTile::paintEvent(QPaintEvent* event) {
    Card::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& palette = p();
    // The corner icon over the content's top trailing corner (inside the padding of 18).
    const QRectF tile(width() - 18 - 22, 18, 22, 22);
    QColor fill = design::toQColor(palette.color(hover_ ? ColorRole::accentSoft : ColorRole::surface2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, 6, 6);
    design::Symbols::paint(painter, cornerSymbol(), tile,
                           design::toQColor(palette.color(hover_ ? ColorRole::accent : ColorRole::textMuted)), 11.5);
    if (hoverAmount_ > 0) {
        // The border fades with the animation: halfway through, its opacity is 0.35 × 0.5 = 0.175.
        QPen pen(design::toQColor(palette.color(ColorRole::accent), 0.35 * hoverAmount_), 1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double r = design::OrvelMetrics::cardRadius;
        // Half a pixel inwards keeps the one-pixel pen fully inside the widget; the radius shrinks
        // by the same amount so the curve stays parallel to the card's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r - 0.5, r - 0.5);
    }
}

// Colours and corner symbol follow hover_ at once, while the border follows hoverAmount_ over 120
// ms.
void OverviewTile::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    if (animation_) animation_->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(120);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    // Starting from the present amount avoids a jump: a pointer that leaves at 0.6 fades from 0.6
    // to 0, not from 1.
    animation->setStartValue(hoverAmount_);
    animation->setEndValue(hover ? 1.0 : 0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverAmount_ = value.toDouble();
        update();
    });
    animation_ = animation;
    // The animation deletes itself when it ends or is stopped, so each hover change needs a new
    // one.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

void OverviewTile::enterEvent(QEnterEvent* event) {
    setHover(true);
    Card::enterEvent(event);
}

void OverviewTile::leaveEvent(QEvent* event) {
    setHover(false);
    Card::leaveEvent(event);
}

void OverviewTile::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && insideShape(event->position());
    // A press with another button or outside the rounded shape is ignored, so Qt offers it to the
    // parent widget.
    event->setAccepted(pressed_);
}

void OverviewTile::mouseReleaseEvent(QMouseEvent* event) {
    // Both press and release must be inside the shape, so dragging off the tile before letting go
    // cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && insideShape(event->position());
    // Cleared before the action runs, since the action may change the page or start an event loop
    // of its own.
    pressed_ = false;
    if (click) action_();
}

void OverviewTile::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the one on the keypad; both are needed.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        action_();
        return;
    }
    Card::keyPressEvent(event);
}

// Keeps the real label and puts two grey bars where the value and detail will be, so the tile
// changes little when the data comes.
TileSkeleton::TileSkeleton(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        new design::TextLabel(label, design::OrvelFont::ui(11.5, QFont::Medium), ColorRole::textMuted, this));
    column->addWidget(new design::Skeleton(92, 20, this));
    column->addWidget(new design::Skeleton(130, 10, this));
    setAccessibleName(label + QStringLiteral(", loading"));
    setObjectName(QStringLiteral("tileSkeleton"));
}

// Loading takes precedence: the value, detail and usage are not looked at then. Without usage the
// plain statistic is returned; with it, a box that holds the statistic and a bar below.
QWidget* makeTileContent(const TileContent& tile, const std::optional<UsageContent>& usage, QWidget* parent) {
    if (tile.loading) return new TileSkeleton(qs(tile.label), parent);
    auto* stat = new design::StatTile(
        qs(tile.label), design::oneLine(qs(tile.value)),
        tile.detail ? std::optional<QString>(design::oneLine(qs(*tile.detail))) : std::nullopt, tile.tone, parent);
    if (!usage) return stat;
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    stat->setParent(box);
    column->addWidget(stat);
    // The bar is given a colour taken from the parent's palette now, so a palette change calls for
    // building the content again.
    auto* bar = new design::UsageBar(usage->usedFraction,
                                     design::toQColor(design::paletteOf(parent).color(usage->color)), 5, box);
    bar->setObjectName(QStringLiteral("usage"));
    bar->setAccessibleName(qs(usage->accessibleLabel));
    column->addWidget(bar);
    return box;
}

StatusLine::StatusLine(design::OrvelTone tone, const QString& title, const QString& text, QWidget* trailing,
                       QWidget* parent)
    : QWidget(parent), title_(title), text_(text), tone_(tone), trailing_(trailing) {
    setMinimumHeight(30);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(10);
    auto* dotFrame = new QWidget(this);
    // Fixed widths here and on the title line up the texts of several rows: each text starts at 6
    // + 12 + 10 + 118 + 10 = 156.
    dotFrame->setFixedWidth(12);
    auto* dotLayout = new QHBoxLayout(dotFrame);
    dotLayout->setContentsMargins(0, 0, 0, 0);
    dotLayout->addWidget(new design::StatusDot(tone, dotFrame), 0, Qt::AlignCenter);
    row->addWidget(dotFrame);
    auto* titleLabel =
        new design::TextLabel(title, design::OrvelFont::ui(12.5, QFont::DemiBold), ColorRole::text, this);
    titleLabel->setFixedWidth(118);
    row->addWidget(titleLabel);
    auto* textLabel = new design::TextLabel(design::oneLine(text), design::OrvelFont::ui(12.5), ColorRole::text2, this);
    textLabel->setWordWrap(true);
    textLabel->setMaxLines(2);
    // The label shows at most two lines of the flattened text; the tool tip carries the text as it
    // was given.
    textLabel->setToolTip(design::plainToolTip(text));
    // Ignoring the width hint keeps a long text from widening the page; the stretch factor gives
    // the label whatever space is left.
    textLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(textLabel, 1, Qt::AlignVCenter);
    if (trailing) {
        // The line takes ownership of the trailing widget, which may be null.
        trailing->setParent(this);
        row->addWidget(trailing);
    }
    design::hoverHighlight(this, 7);
    setAccessibleName(title + QStringLiteral(", ") + text);
}

// The record is read only while the line is built, and the time text is worked out once against
// now, so a later moment needs a new line.
ActivityLine::ActivityLine(const activity::ActivityRecord& record, TimePoint now, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(34);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(10);
    const IconColours colours = activityColours(record.kind, record.result);
    row->addWidget(new design::IconTile(activitySymbol(record.kind), 26, 7, 11.5, colours.tile, colours.symbol, this));
    auto* kind = new design::TextLabel(qs(activity::label(record.kind)), design::OrvelFont::ui(12.5, QFont::DemiBold),
                                       ColorRole::text, this);
    // The kind and the time keep their natural width, so a narrow window takes space from the
    // summary alone.
    kind->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(kind);
    summary_ = new design::TextLabel(design::oneLine(qs(activitySummary(record))), design::OrvelFont::ui(12.5),
                                     ColorRole::textMuted, this);
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (!record.detail.empty()) summary_->setToolTip(design::plainToolTip(qs(record.detail)));
    row->addWidget(summary_, 1);
    if (auto badge = activityBadge(record.result))
        row->addWidget(new design::Badge(qs(badge->text), badge->tone, std::nullopt, this));
    time_ =
        new design::TextLabel(qs(activityTime(record, now)), design::OrvelFont::ui(11.5), ColorRole::textMuted, this);
    // Digits of equal width keep the times of neighbouring lines from looking ragged.
    time_->setTabularDigits(true);
    time_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(time_);
    design::hoverHighlight(this, 7);
    setObjectName(QStringLiteral("activityLine"));
}

QString ActivityLine::summary() const {
    return summary_->text();
}

QString ActivityLine::time() const {
    return time_->text();
}

} // namespace orvel::app::overview
