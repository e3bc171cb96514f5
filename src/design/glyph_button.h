#pragma once
// A plain button that is one symbol in a colour role, with no frame: the
// remove and dismiss marks of rows and notices. Drawn at 45 % when disabled,
// with the accent ring while it has the keyboard focus.
#include <QAbstractButton>

#include "design/palette.h"
#include "design/symbols.h"

namespace orvel::design {

class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(const Symbol& icon, double size, ColorRole role, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Symbol symbol_;
    double size_;
    ColorRole role_;
};

} // namespace orvel::design
