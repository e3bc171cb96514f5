#pragma once

#include <QPointer>
#include <QVBoxLayout>

#include "design/shape.h"
#include "design/theme_environment.h"

namespace orvel::design {

// The opacities a card draws with; they depend only on whether the palette is dark.
struct CardLook {
    double rimOpacity;  // white at the top edge, fading to clear at the middle
    ShadowSpec contact; // the tight first shadow
    ShadowSpec ambient; // the wide second shadow

    static CardLook forPalette(const Palette& palette);
};

// The raised rounded panel that holds page content. Content goes into
// contentLayout() (padded 18) or is passed to the constructor. Its shadow is
// drawn by a sibling widget behind it, so the card's own geometry is exact.
class Card : public ThemedWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
    explicit Card(QWidget* content, QWidget* parent);
    ~Card() override;

    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* layout_;
    QPointer<QWidget> shadow_;
};

} // namespace orvel::design
