/*
 * Builds the bar and decides whether its segments show titles or icons alone. TopBarView makes one
 * segment per navigable screen, and each resize runs chooseStrip, which compares the width the
 * titles would need with the room left and sets the same mode on every segment. A segment takes
 * its fixed width from widthFor and paints with the same paddings, so the two must change
 * together.
 */
#include "app/shell/top_bar_view.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/shell/app_context.h"
#include "app/shell/look.h"
#include "app/shell/nav_widgets.h"
#include "app/shell/navigation.h"
#include "design/role_label.h"

namespace orvel::app {
namespace {

constexpr int kSegmentSpacing = 4;
constexpr int kIconSize = 14;

} // namespace

TopBarSegment::TopBarSegment(AppContext& context, Screen screen, QWidget* parent)
    : ScreenButton(context, screen, 9, parent) {
    setFixedHeight(34);
    // Matches the initial showLabel_ of true; setShowLabel returns early on an unchanged value and
    // would not set this width.
    setFixedWidth(widthFor(true));
}

int TopBarSegment::widthFor(bool withLabel) const {
    // Rounds 14 * 1.3 = 18.2 to 18, so an icon-only segment is 11 + 18 + 11 = 40 wide and a
    // labelled one is 49 plus the width of its title.
    const int icon = static_cast<int>(kIconSize * 1.3 + 0.5);
    if (!withLabel) return 11 + icon + 11;
    const QFontMetrics metrics(design::OrvelFont::ui(13, QFont::Medium));
    return 12 + icon + 7 + metrics.horizontalAdvance(displayTitle(screen_)) + 12;
}

void TopBarSegment::setShowLabel(bool show) {
    if (show == showLabel_) return;
    showLabel_ = show;
    // The hover flag does not survive a change of strip.
    hover_ = false;
    setFixedWidth(widthFor(show));
    update();
}

void TopBarSegment::paintEvent(QPaintEvent*) {
    const design::Palette& p = design::paletteOf(this);
    const bool active = this->active();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPill(painter);
    const QPixmap icon =
        symbolPixmap(symbol(screen_), kIconSize, design::toQColor(active ? p.sidebarActiveText : p.sidebarIcon),
                     devicePixelRatioF());
    const QSizeF iconSize = icon.deviceIndependentSize();
    // These insets and the gap of 7 below repeat the numbers in widthFor; changing one place alone
    // would shift the content or clip the title.
    const qreal left = showLabel_ ? 12 : 11;
    painter.drawPixmap(QPointF(left, (height() - iconSize.height()) / 2), icon);
    if (!showLabel_) return;
    painter.setFont(design::OrvelFont::ui(13, QFont::Medium));
    painter.setPen(design::toQColor(active ? p.sidebarActiveText : p.sidebarText));
    painter.drawText(QRectF(left + iconSize.width() + 7, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     displayTitle(screen_));
}

TopBarView::TopBarView(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(52);
    auto* row = new QHBoxLayout(this);
    // No room is kept for window buttons: the window has normal decorations here.
    row->setContentsMargins(20, 0, 16, 0);
    row->setSpacing(14);

    auto* wordmark = new design::RoleLabel(QStringLiteral("Orvel"), design::OrvelFont::display(22, QFont::Medium),
                                           design::ColorRole::sidebarBrand, this);
    wordmark->setObjectName(QStringLiteral("brand"));
    row->addWidget(wordmark);

    stripArea_ = new QWidget(this);
    auto* strip = new QHBoxLayout(stripArea_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(kSegmentSpacing);
    strip->addStretch(1);
    for (Screen screen : navigableScreens()) {
        auto* segment = new TopBarSegment(context_, screen, stripArea_);
        segments_.push_back(segment);
        strip->addWidget(segment);
    }
    strip->addStretch(1);
    stripArea_->setMinimumWidth(0);
    // Ignored keeps the segments' fixed widths from becoming a minimum for the strip, so the bar
    // can shrink below the labelled width.
    stripArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(stripArea_, 1);
    row->addWidget(makeSettingsButton(context_, this));
    row->addWidget(new ThemeMenu(context_, this));
}

bool TopBarView::showsLabels() const {
    return !segments_.empty() && segments_.front()->showLabel();
}

void TopBarView::chooseStrip() {
    // Measured with titles even while they are hidden, so the choice depends on the room alone and
    // not on the current mode. Five segments have four gaps, 16 in all.
    int labelled = kSegmentSpacing * static_cast<int>(segments_.size() - 1);
    for (const TopBarSegment* segment : segments_) labelled += segment->widthFor(true);
    // The labelled strip when it fits, else icons only (also when neither fits).
    const bool fits = labelled <= stripArea_->width();
    for (TopBarSegment* segment : segments_) segment->setShowLabel(fits);
}

void TopBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt gives the resize to the layout before this handler, so stripArea_ already has its new
    // width.
    chooseStrip();
}

void TopBarView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), design::toQColor(design::paletteOf(this).sidebar));
}

} // namespace orvel::app
