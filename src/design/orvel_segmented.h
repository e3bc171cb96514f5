#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariant>

#include "design/theme_environment.h"

class QVariantAnimation;

namespace orvel::design {

// A segmented picker whose selection highlight slides from segment to segment.
// The caller owns the value: selectionChanged fires on every pick (also of the
// selected segment), and setSelection moves the highlight from outside.
class OrvelSegmented : public ThemedWidget {
    Q_OBJECT
public:
    using Option = QPair<QVariant, QString>;

    OrvelSegmented(const QList<Option>& options, const QVariant& selection, QWidget* parent = nullptr);

    QVariant selection() const { return selection_; }
    void setSelection(const QVariant& value, bool animated = false);
    // Index of the segment whose value equals the selection, or -1.
    int selectedIndex() const;
    QRectF segmentRect(int index) const;
    QRectF highlightRect() const { return highlight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectionChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int segmentAt(const QPointF& pos) const;
    double segmentWidth(int index) const;

    QList<Option> options_;
    QVariant selection_;
    QRectF highlight_; // empty when nothing is selected
    QPointer<QVariantAnimation> animation_;
    int pressed_ = -1;
};

} // namespace orvel::design
