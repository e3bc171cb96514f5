#include "design/orvel_font.h"

#include <QFontDatabase>

#include <cmath>

namespace orvel::design::OrvelFont {

namespace {

QFont make(const QString& family, double size, QFont::Weight weight) {
    QFont font(family);
    font.setWeight(weight);
    // Pixel sizes keep the layout independent of the screen's DPI; fractions
    // need the point API, at the fixed 96-dpi factor.
    if (std::floor(size) == size)
        font.setPixelSize(int(size));
    else
        font.setPointSizeF(size * 0.75);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace

QFont ui(double size, QFont::Weight weight) {
    QFont font = make(QStringLiteral("Inter"), size, weight);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont display(double size, QFont::Weight weight) {
    QFont font = make(QStringLiteral("Noto Serif"), size, weight);
    font.setStyleHint(QFont::Serif);
    return font;
}

QFont mono(double size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size * 0.75); // sizes are device-independent pixels, as in the design's fonts
    return font;
}

} // namespace orvel::design::OrvelFont
