/*
 * Shows a role's colour by writing it into the label's own QPalette, at construction and again
 * whenever the role, theme or parent changes.
 */
#include "design/role_label.h"

namespace orvel::design {

RoleLabel::RoleLabel(const QString& text, const QFont& font, ColorRole role, QWidget* parent)
    : QLabel(text, parent), role_(role) {
    // Keeps QLabel from reading markup in the text.
    setTextFormat(Qt::PlainText);
    setFont(font);
    recolour();
}

void RoleLabel::setRole(ColorRole role) {
    role_ = role;
    recolour();
}

void RoleLabel::recolour() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, toQColor(paletteOf(this).color(role_)));
    setPalette(colours);
}

bool RoleLabel::event(QEvent* event) {
    if (event->type() == paletteEnvironmentEvent() || event->type() == QEvent::ParentChange) recolour();
    return QLabel::event(event);
}

} // namespace orvel::design
