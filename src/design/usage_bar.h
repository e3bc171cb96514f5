#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <optional>

#include "design/theme_environment.h"

class QVariantAnimation;

namespace orvel::design {

// A horizontal bar of coloured shares on a surface3 track, clipped to a capsule.
class UsageBar : public ThemedWidget {
    Q_OBJECT
public:
    struct Segment {
        QString id;
        double fraction = 0; // share of the bar's width
        QColor color;
        bool operator==(const Segment&) const = default;
    };

    UsageBar(const QList<Segment>& segments, double height, QWidget* parent = nullptr);
    // One segment "used"; no colour means the desktop's accent colour.
    UsageBar(double fraction, std::optional<QColor> color, double height, QWidget* parent = nullptr);

    // A change of the fractions (in order) springs the widths to their new values.
    void setSegments(const QList<Segment>& segments);
    const QList<Segment>& segments() const { return segments_; }
    // The gap between segments (1.5 unless set) and the clip: a capsule
    // unless a corner radius is given.
    void setShape(double spacing, std::optional<double> cornerRadius);

    // Segment rectangles for a bar of the given size: left to right, spacing apart,
    // each width × the fraction clamped to 0…1 (NaN counts as 0); not shortened
    // for the gaps, so shares adding up to 1 run past the end and are cut there.
    static QList<QRectF> layout(const QList<double>& fractions, const QSizeF& size, double spacing = 1.5);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<Segment> segments_;
    QList<double> shown_; // fractions drawn now, moving towards segments_
    double height_;
    double spacing_ = 1.5;
    std::optional<double> cornerRadius_;
    QPointer<QVariantAnimation> animation_;
};

} // namespace orvel::design
