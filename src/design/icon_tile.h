#pragma once

#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::design {

// A symbol centred on a filled rounded square (card headers, empty states).
class IconTile : public ThemedWidget {
    Q_OBJECT
public:
    IconTile(const Symbol& icon, double side, double radius, double symbolSize, ColorRole fill, ColorRole foreground,
             QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Symbol symbol_;
    double radius_;
    double symbolSize_;
    ColorRole fill_;
    ColorRole foreground_;
};

} // namespace orvel::design
