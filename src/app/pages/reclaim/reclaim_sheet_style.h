#pragma once
// The title row of the clean-up sheets and step views, and the button of the
// actions that delete for good.
#include <QWidget>
#include <optional>

#include "design/orvel_button.h"
#include "design/orvel_tone.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::design {
class TextLabel;
}

namespace orvel::app {

using ReclaimDestructiveButtonStyle = design::OrvelDestructiveButtonStyle;

// A 34-high button in the destructive look, with no shortcut of its own.
design::OrvelButton* makeDestructiveButton(const QString& text, QWidget* parent = nullptr);

// The icon tile of the header: the tone's colour on its soft fill; neutral
// and accent both give the accent tile.
class ReclaimSheetTile : public design::ThemedWidget {
    Q_OBJECT
public:
    ReclaimSheetTile(const design::Symbol& icon, design::OrvelTone tone, QWidget* parent = nullptr);

    void setTone(design::OrvelTone tone);
    void setSymbol(const design::Symbol& icon);
    static const design::Color& foreground(design::OrvelTone tone, const design::Palette& p);
    static const design::Color& fill(design::OrvelTone tone, const design::Palette& p);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    design::Symbol symbol_;
    design::OrvelTone tone_;
};

// Icon tile, serif title and an optional muted subtitle with figures of even
// width, leading in a row that fills the width.
class ReclaimSheetHeader : public QWidget {
    Q_OBJECT
public:
    ReclaimSheetHeader(const design::Symbol& icon, design::OrvelTone tone, const QString& title,
                       std::optional<QString> subtitle = std::nullopt, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(std::optional<QString> subtitle);
    void setTone(design::OrvelTone tone);
    void setSymbol(const design::Symbol& icon);

    QString title() const;
    std::optional<QString> subtitle() const;
    design::TextLabel* titleLabel() const { return title_; }
    design::TextLabel* subtitleLabel() const { return subtitle_; }
    ReclaimSheetTile* tile() const { return tile_; }

private:
    ReclaimSheetTile* tile_;
    design::TextLabel* title_;
    design::TextLabel* subtitle_;
};

} // namespace orvel::app
