#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "design/palette.h"

class QVariantAnimation;

namespace orvel::design {

// The look of every on/off switch: a 34 × 20 capsule track and a white knob.
struct OrvelSwitchStyle {
    struct Look {
        QColor track;
        QColor border; // borderStrong, transparent when on
        double knobX;  // knob's left edge within the track
    };
    static constexpr double trackWidth = 34;
    static constexpr double trackHeight = 20;

    // position: 0 = off, 1 = on, between while animating.
    static Look look(const Palette& palette, double position);
    static void paint(QPainter& painter, const QRectF& track, const Palette& palette, double position);
};

// A toggle with its label at the leading edge and the switch at the trailing
// edge. Only the switch reacts to clicks.
class OrvelToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit OrvelToggle(const QString& label, QWidget* parent = nullptr);

    QRectF switchRect() const;
    double position() const { return position_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);

    double position_ = 0;
    QPointer<QVariantAnimation> animation_;
};

// A rounded surface2 background that fades in under a widget while the
// pointer is over it (and out again), over 0.12 s.
void hoverHighlight(QWidget* widget, double radius);

} // namespace orvel::design
