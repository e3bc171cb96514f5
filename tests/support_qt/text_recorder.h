/*
 * Lets a view's delegate paint onto a device whose engine throws shapes and pictures away and
 * collects the strings. paintedText sets up the style option as a view would, runs the delegate
 * once and returns the collected text.
 */
#pragma once
// A paint device that keeps the text a painter is asked to draw, nothing
// else: what a delegate shows, read without comparing pixels.
#include <QAbstractItemView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QStyleOptionViewItem>

namespace orvel::test::qt {

class TextRecorder : public QPaintDevice {
public:
    QStringList texts;

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    // Text layout needs a believable size and resolution, though no pixels exist; a resolution of
    // zero would leave fonts without a usable size.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return 2000;
        case PdmHeight: return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // The same ratio of 1, in the fixed-point scale Qt uses for this metric.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        explicit Engine(TextRecorder* recorder) : owner(recorder) {}
        TextRecorder* owner;
        // QPainter becomes active only if this answers true.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { owner->texts << item.text(); }
        Type type() const override { return User; }
    };
    // Mutable because paintEngine() is const but must hand out a non-const pointer.
    mutable Engine engine_{this};
};

// The text the view's delegate draws for one cell in a rectangle of `size`.
inline QString paintedText(const QAbstractItemView* view, const QModelIndex& index, QSize size) {
    TextRecorder device;
    QPainter painter(&device);
    QStyleOptionViewItem option;
    // initFrom also sets the rectangle, to the whole viewport, so the cell's own must be assigned
    // after it.
    option.initFrom(view->viewport());
    option.widget = view;
    option.font = view->font();
    option.rect = QRect(QPoint(0, 0), size);
    view->itemDelegateForIndex(index)->paint(&painter, option, index);
    painter.end();
    // One text may arrive in several items, such as one per line, so the pieces are joined without
    // a separator.
    return device.texts.join(QString());
}

} // namespace orvel::test::qt
