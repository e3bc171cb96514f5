#pragma once
// Soft shadows and rounded corners that do not fit inside a widget's own
// rectangle: each is drawn by a small widget of its own, so the widget's
// geometry and its parent's layout stay exact and nothing is clipped.
#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "design/palette.h"
#include "design/shape.h"

namespace orvel::design {

// Paints the shadows of a rounded target; lives beside it, one step behind,
// and follows its geometry, visibility, parent and stacking. shadows() is
// asked at every paint (an empty list draws nothing): a shadow may depend on
// the palette or on the target's state; call update() when that state changes.
class ShadowBehind : public QWidget {
public:
    using Shadows = std::function<std::vector<ShadowSpec>()>;
    ShadowBehind(QWidget* target, double radius, Shadows shadows);

    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> target_;
    double radius_;
    Shadows shadows_;
};

// Rounds the given corners of target antialiased, without a mask (a mask's
// edge is jagged): a small piece in each corner paints what lies outside the
// arc in the colour behind the target.
enum Corner { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8 };
void roundCorners(QWidget* target, int corners, double radius, ColorRole behind);

} // namespace orvel::design
