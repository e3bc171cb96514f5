/*
 * Wraps the application's style in a proxy that lets the base style draw first, then paints a new
 * edge over check boxes.
 */
#include "design/control_style.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

#include "design/theme_environment.h"

namespace orvel::design {

namespace {

class ControlStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // The palette is looked up through the widget, so without one the base drawing stands.
        if (element != PE_IndicatorCheckBox || !widget) return;
        // A box reached by the keyboard keeps the focus edge the style gives it.
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Puts the 1-wide line on pixel centres; with the rectangle one smaller, a box 16 wide is
        // stroked from 0.5 to 15.5 and fills whole pixels.
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(checkBoxEdge(paletteOf(widget), option->state & State_Enabled), 1));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

QColor checkBoxEdge(const Palette& palette, bool enabled) {
    return toQColor(palette.textMuted, enabled ? 1.0 : 0.45);
}

void installControlStyle() {
    static bool installed = false;
    // Without an application this returns before setting the flag, so a later call can still
    // install the style.
    if (installed || !qApp) return;
    installed = true;
    // Passing the name makes the proxy create its own base style instead of relying on the current
    // object, which setStyle replaces.
    QApplication::setStyle(new ControlStyle(QApplication::style()->name()));
}

} // namespace orvel::design
