#pragma once

#include "design/theme_environment.h"

namespace orvel::design {

// A one-pixel line in a colour role: horizontal (full width) or vertical
// (length high).
class Divider : public ThemedWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr, ColorRole colour = ColorRole::border);
    static Divider* vertical(int length, QWidget* parent, ColorRole colour = ColorRole::border);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorRole colour_;
};

} // namespace orvel::design
