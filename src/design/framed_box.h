#pragma once

#include <optional>

#include "design/theme_environment.h"

namespace orvel::design {

// A rounded panel filled with one role and, optionally, edged inside with
// another. Holds whatever layout is set on it.
class FramedBox : public ThemedWidget {
    Q_OBJECT
public:
    FramedBox(double radius, ColorRole fill, std::optional<ColorRole> stroke = std::nullopt, double strokeWidth = 1,
              QWidget* parent = nullptr);

    void setFill(ColorRole fill);
    void setStroke(std::optional<ColorRole> stroke, double width);
    // Extra opacity of the fill and the edge (1: the role's own).
    void setOpacities(double fill, double stroke);
    // Lays child out inside, inset by margin on every side.
    void setContent(QWidget* child, int margin);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    ColorRole fill_;
    std::optional<ColorRole> stroke_;
    double strokeWidth_;
    double fillOpacity_ = 1;
    double strokeOpacity_ = 1;
};

} // namespace orvel::design
