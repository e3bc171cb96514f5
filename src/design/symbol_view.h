#pragma once

#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::design {

// One symbol in a colour role, square, ignoring the mouse (chevrons, status marks).
class SymbolView : public ThemedWidget {
    Q_OBJECT
public:
    SymbolView(const Symbol& icon, double size, ColorRole role, QWidget* parent = nullptr);
    void setSymbol(const Symbol& icon);
    const Symbol& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Symbol symbol_;
    double size_;
    ColorRole role_;
};

} // namespace orvel::design
