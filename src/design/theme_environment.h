#pragma once
#include <initializer_list>

#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include "design/palette.h"

class QAbstractItemView;
class QHeaderView;

namespace orvel::design {

QColor toQColor(const Color& color);
QColor toQColor(const Color& color, double extraOpacity);

// The palette in force for a widget: the nearest palette set on it or an
// ancestor, else the system light palette. Components read it at paint time.
const Palette& paletteOf(const QWidget* widget);

// Puts a palette in force for root and everything below it. Every widget
// below receives paletteEnvironmentEvent() and is repainted; Qt's own
// QPalette of root is set to match so plain Qt widgets follow.
void setEnvironmentPalette(QWidget* root, const Palette& palette);

QEvent::Type paletteEnvironmentEvent();

// A QPalette built from the palette's roles, for Qt's own controls. Qt passes a
// widget's palette on to its children but not to windows among them (menus,
// dialogs), so setEnvironmentPalette sets it on those too, and a window made
// below a root later takes it as it shows.
QPalette qtPalette(const Palette& palette);

// The opaque colours behind a list's or table's rows, which lie on a card's
// surface: `base` for every other row starting with the first, `alternate`
// for the rows between, `selected` for chosen rows.
struct RowColours {
    QColor base, alternate, selected;
};
RowColours rowColours(const Palette& palette);

// A colour with its opacity laid over an opaque one.
QColor over(const Color& top, const QColor& below);

// Gives a list or table the row colours and text colours of the palette in
// force, and again whenever that palette changes or the view moves under
// another window: a view's own palette (a style sheet freezes one) would
// otherwise keep Qt's default light alternate rows under a dark theme. Every
// item view of the pages goes through here; it also shows the focus ring on
// the current row.
void themeItemView(QAbstractItemView* view);

// The flat table look of the pages: no frame, transparent rows, header
// sections in the secondary text colour over one border line.
QString flatTableStyleSheet(const Palette& palette, int headerPaddingLeft);
// Gives a table the flat look in the palette in force, and again whenever that
// palette changes or the table moves under another window, so its header
// titles read in every palette. Every table of the pages goes through here.
void styleFlatTable(QAbstractItemView* view, int headerPaddingLeft);

// A column's widths in points: it starts at `ideal`, and a user's drag stays
// within min…max (max 0: no upper bound).
struct ColumnWidth {
    int section = 0;
    int min = 0;
    int ideal = 0;
    int max = 0;
};
void applyColumnWidths(QHeaderView* header, std::initializer_list<ColumnWidth> widths);

// Base for custom-painted components: gives the palette in force and a hook
// that runs when it changes (and once before the first show).
class ThemedWidget : public QWidget {
public:
    explicit ThemedWidget(QWidget* parent = nullptr);

protected:
    const Palette& p() const { return paletteOf(this); }
    QColor role(ColorRole r) const { return toQColor(p().color(r)); }
    virtual void paletteEnvironmentChanged() {}
    bool event(QEvent* event) override;
};

} // namespace orvel::design
