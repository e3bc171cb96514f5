#pragma once

#include <QPushButton>
#include <optional>

#include "design/palette.h"
#include "design/symbols.h"

namespace orvel::design {

// What one button draws in a given state.
struct ButtonLook {
    QColor background;
    QColor label;
    QColor stroke; // transparent when none
    double strokeWidth = 0;
    double padding = 0; // left and right
};

// The filled accent button for the main action of a card or page.
struct OrvelPrimaryButtonStyle {
    static ButtonLook look(const Palette& palette, bool enabled, bool pressed);
};

// The outlined secondary button.
struct OrvelOutlineButtonStyle {
    static ButtonLook look(const Palette& palette, bool enabled, bool pressed);
};

// The danger-coloured button of actions that delete for good. Disabled, the
// whole button (fill, edge and label) fades.
struct OrvelDestructiveButtonStyle {
    static ButtonLook look(const Palette& palette, bool enabled, bool pressed);
};

// A push button drawn in one of the looks: 34 high, width from its label,
// text in 13.5 medium (semibold when destructive), an optional symbol before the text.
class OrvelButton : public QPushButton {
    Q_OBJECT
public:
    enum class Style { primary, outline, destructive };

    OrvelButton(const QString& text, Style style, QWidget* parent = nullptr);
    OrvelButton(const QString& text, Style style, const Symbol& icon, QWidget* parent = nullptr);

    Style style() const { return style_; }
    void setSymbol(std::optional<Symbol> icon);
    ButtonLook currentLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // An outline button painted into a view's row (no widget per row):
    // its size, and the button drawn at the left of `cell`, centred vertically.
    static QSizeF outlineSize(const QString& text, const std::optional<Symbol>& icon = std::nullopt);
    static void paintOutline(QPainter& painter, const QRectF& cell, const QString& text, const Palette& palette,
                             bool pressed, const std::optional<Symbol>& icon = std::nullopt);

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    double symbolSize() const;
    Style style_;
    std::optional<Symbol> symbol_;
};

} // namespace orvel::design
