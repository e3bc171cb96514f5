#pragma once

#include <optional>

#include "design/orvel_tone.h"
#include "design/theme_environment.h"

namespace orvel::design {

// A capsule label in a tone; always its ideal size, never wrapped or cut.
class Badge : public ThemedWidget {
    Q_OBJECT
public:
    Badge(const QString& text, OrvelTone tone, std::optional<Symbol> icon = std::nullopt, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setTone(OrvelTone tone);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The width of a badge of this text, as sizeHint() and paint() lay it out.
    static double idealWidth(const QString& text, const std::optional<Symbol>& icon = std::nullopt);
    // Paints a badge of its ideal size at the left of `cell`, centred vertically:
    // for views that paint their rows instead of holding one widget per row.
    // Returns the badge's width.
    static double paint(QPainter& painter, const QRectF& cell, const QString& text, OrvelTone tone,
                        const Palette& palette, const std::optional<Symbol>& icon = std::nullopt);
    // The same over a picture: the capsule is first filled with the palette's
    // surface, so the soft tone fill and its text read over any picture.
    static double paintOver(QPainter& painter, const QRectF& cell, const QString& text, OrvelTone tone,
                            const Palette& palette, const std::optional<Symbol>& icon = std::nullopt);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    OrvelTone tone_;
    std::optional<Symbol> symbol_;
};

// A 7-across dot in the tone colour with a faint halo.
class StatusDot : public ThemedWidget {
    Q_OBJECT
public:
    explicit StatusDot(OrvelTone tone, QWidget* parent = nullptr);
    void setTone(OrvelTone tone);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    OrvelTone tone_;
};

} // namespace orvel::design
