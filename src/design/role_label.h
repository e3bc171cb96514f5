#pragma once

#include <QLabel>

#include "design/theme_environment.h"

namespace orvel::design {

// A Qt label that shows plain text in a colour role of the palette in force
// and follows the palette when it changes. For text that must stay selectable
// or reach accessibility as a QLabel; otherwise prefer TextLabel.
class RoleLabel : public QLabel {
    Q_OBJECT
public:
    RoleLabel(const QString& text, const QFont& font, ColorRole role, QWidget* parent = nullptr);
    void setRole(ColorRole role);
    ColorRole colorRole() const { return role_; }

protected:
    bool event(QEvent* event) override;

private:
    void recolour();
    ColorRole role_;
};

} // namespace orvel::design
