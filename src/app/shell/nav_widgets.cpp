/*
 * Draws and wires the small navigation controls: buttons that each stand for a screen, symbol-only
 * buttons and the theme menu. Clicks go to Navigation or AppContext, and the current screen and
 * palette are read back at paint time, so no control keeps a copy that could go stale.
 * ScreenButton leaves paintEvent to its subclasses and gives them paintPill for the background.
 */
#include "app/shell/nav_widgets.h"

#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "app/shell/app_context.h"
#include "app/shell/look.h"
#include "app/shell/navigation.h"
#include "design/focus_ring.h"
#include "design/plain_text.h"
#include "design/shadow_behind.h"

namespace orvel::app {

// An inactive pill paints nothing unless hovered. An active one stacks three layers on the same
// rounded shape: fill, sheen and border. Both ways out restore the painter, so the caller's pen,
// brush and render hints survive the call.
void paintNavPill(QPainter& painter, const QRectF& rect, const design::Palette& p, bool active, bool hover,
                  qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (!active) {
        if (hover) {
            painter.setBrush(design::toQColor(p.sidebarHover));
            painter.drawRoundedRect(rect, radius, radius);
        }
        painter.restore();
        return;
    }
    // The shadow is drawn behind the button (ShadowBehind): inside it, it was clipped.
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, design::toQColor(p.sidebarActive));
    fill.setColorAt(1, design::toQColor(p.sidebarActive, 0.86));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    // The sheen fades from about 16% white (41 of 255) at the top to nothing at half height.
    // Beyond its end a gradient keeps its last colour, here fully transparent, so the lower half
    // shows the plain fill.
    QLinearGradient sheen(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
    sheen.setColorAt(0, QColor(255, 255, 255, 41));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(sheen);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 36), 0.75));
    // A stroke is centred on its path, so a 0.75 pen reaches 0.375 to each side. Moving the path
    // in by that much keeps the border within the pill, and the radius shrinks by the same amount
    // to keep the corners concentric.
    const qreal inset = 0.375;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    painter.restore();
}

design::ShadowSpec navPillShadow(const design::Palette& p) {
    return {design::toQColor(p.sidebarActive, 0.35), 6, 0, 2};
}

ScreenButton::ScreenButton(AppContext& context, Screen screen, qreal pillRadius, QWidget* parent)
    : QAbstractButton(parent), context_(context), screen_(screen), pillRadius_(pillRadius) {
    // The title is the tooltip and accessible name also where it is not drawn.
    setToolTip(displayTitle(screen)); // own text: the screen title
    setAccessibleName(displayTitle(screen));
    setCursor(Qt::PointingHandCursor);
    design::showFocusRing(this, pillRadius_);
    connect(this, &QAbstractButton::clicked, this, [this] { context_.nav().setScreen(screen_); });
    // Reaches the button that loses the selection as well as the one that gains it; each then asks
    // active() how to paint.
    connect(&context_.nav(), &Navigation::screenChanged, this, qOverload<>(&QWidget::update));
    auto* shadow = new design::ShadowBehind(this, pillRadius_, [this]() -> std::vector<design::ShadowSpec> {
        if (!active()) return {};
        return {navPillShadow(design::paletteOf(this))};
    });
    // The shadow is a widget of its own, so repainting the button would not refresh it.
    connect(&context_.nav(), &Navigation::screenChanged, shadow, qOverload<>(&QWidget::update));
}

bool ScreenButton::active() const {
    return context_.nav().screen() == screen_;
}

// paintPill reads the flag, so each change of it has to ask for a repaint.
void ScreenButton::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void ScreenButton::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void ScreenButton::paintPill(QPainter& painter) const {
    paintNavPill(painter, QRectF(rect()), design::paletteOf(this), active(), hover_, pillRadius_);
}

SymbolButton::SymbolButton(AppContext& context, design::Symbol symbol, double symbolSize, QSize box, QWidget* parent)
    : QAbstractButton(parent), context_(context), symbol_(std::move(symbol)), symbolSize_(symbolSize), box_(box) {
    setFixedSize(box_);
    setCursor(Qt::PointingHandCursor);
    design::showFocusRing(this, 6);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPixmap icon =
        symbolPixmap(symbol_, symbolSize_, design::toQColor(design::paletteOf(this).sidebarMuted), devicePixelRatioF());
    // On a dense screen the pixmap holds more pixels than the space it fills, so centring needs
    // the logical size. An icon 14 wide in a box of 26 starts at (26 - 14) / 2 = 6, at scale 1 and
    // 2 alike.
    const QSizeF size = icon.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
}

SymbolButton* makeSettingsButton(AppContext& context, QWidget* parent) {
    auto* button = new SymbolButton(context, design::symbol("gearshape"), 14, QSize(26, 26), parent);
    button->setToolTip(QStringLiteral("Settings (Ctrl+,)"));
    button->setAccessibleName(QStringLiteral("Settings"));
    // With the context as receiver, the connection ends when either the button or the context is
    // destroyed.
    QObject::connect(button, &QAbstractButton::clicked, &context,
                     [&context] { context.nav().setScreen(Screen::settings); });
    return button;
}

ThemeMenu::ThemeMenu(AppContext& context, QWidget* parent) : QToolButton(parent), context_(context) {
    setToolTip(QStringLiteral("Theme"));
    setAccessibleName(QStringLiteral("Theme"));
    setPopupMode(QToolButton::InstantPopup);
    setFixedSize(26, 26);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab, but a mouse click does not take the focus away from where it was.
    setFocusPolicy(Qt::TabFocus);
    design::showFocusRing(this, 6);
    // setMenu does not take ownership, so the menu needs this button as its parent to be deleted
    // with it.
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Match system"), &context_, [this] { context_.setThemeSystem(); });
    menu->addSeparator();
    const auto addGroup = [&](const QString& title, const std::vector<const design::Palette*>& palettes) {
        menu->addSection(title);
        for (const design::Palette* palette : palettes) {
            // Copied by value into the action below, which runs long after the loop variable is
            // gone.
            const std::string id = palette->id;
            // "Ivory & Indigo": the "&" is part of the name, not a mnemonic.
            menu->addAction(design::menuText(design::qs(palette->displayName())), &context_,
                            [this, id] { context_.setThemeFixed(id); });
        }
    };
    addGroup(QStringLiteral("Premium"), design::Palette::premium());
    addGroup(QStringLiteral("Classic"), design::Palette::classic());
    setMenu(menu);
}

void ThemeMenu::paintEvent(QPaintEvent*) {
    // Borderless, no menu arrow: only the symbol.
    QPainter painter(this);
    const QPixmap icon = symbolPixmap(design::symbol("paintpalette"), 14,
                                      design::toQColor(design::paletteOf(this).sidebarMuted), devicePixelRatioF());
    const QSizeF size = icon.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
}

} // namespace orvel::app
