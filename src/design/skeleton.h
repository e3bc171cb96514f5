#pragma once

#include <QPointer>
#include <optional>

#include "design/theme_environment.h"

class QVariantAnimation;

namespace orvel::design {

// A shimmering placeholder shown while something loads.
class Skeleton : public ThemedWidget {
    Q_OBJECT
public:
    // Without a width the placeholder takes the width offered.
    Skeleton(std::optional<double> width, double height, QWidget* parent = nullptr);

    double phase() const { return phase_; }
    static double cornerRadius(double height) { return height / 2.5; }
    static double highlightOpacity(const Palette& palette) { return palette.isDark ? 0.06 : 0.35; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    double phase_ = -1.0;
    QPointer<QVariantAnimation> animation_;
};

} // namespace orvel::design
