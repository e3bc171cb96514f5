/*
 * Paints a face picture as a square widget of fixed size and can attach a one-item context menu to
 * it. The text passed to setData becomes an image through FaceThumbCache, and painting works from
 * that image alone. A null image stands for the placeholder, so absent or undecodable text needs
 * no separate flag.
 */
#include "app/pages/faces/face_thumb.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "app/pages/faces/face_thumb_cache.h"
#include "design/shape.h"
#include "design/symbols.h"

namespace orvel::app::faces {

namespace {
constexpr double kCorner = 8;
}

void addFaceMenu(FaceThumb* thumb, const QString& item, std::function<void()> run) {
    auto* menu = new QMenu(thumb);
    QObject::connect(menu->addAction(item), &QAction::triggered, thumb, [run = std::move(run)] { run(); });
    thumb->setContextMenuPolicy(Qt::CustomContextMenu);
    // Qt emits this signal only under the custom policy set above. The position arrives in the
    // widget's coordinates while popup wants global ones, hence the mapping.
    QObject::connect(thumb, &QWidget::customContextMenuRequested, menu,
                     [thumb, menu](const QPoint& at) { menu->popup(thumb->mapToGlobal(at)); });
}

FaceThumb::FaceThumb(const std::optional<std::string>& data, int size, QWidget* parent, Shape shape)
    : ThemedWidget(parent), size_(size), shape_(shape) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Face thumbnail"));
    setData(data);
}

void FaceThumb::setData(const std::optional<std::string>& data) {
    image_ = FaceThumbCache::image(data);
    update();
}

void FaceThumb::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

QRectF FaceThumb::placeholderRect() const {
    // Dividing by 5.0 keeps the fraction: a size of 48 gives an inset of 9.6 and a symbol 28.8
    // wide.
    const double inset = size_ / 5.0;
    return QRectF(0, 0, size_, size_).adjusted(inset, inset, -inset, -inset);
}

void FaceThumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, size_, size_);
    QPainterPath clip = design::roundedRect(square, kCorner);
    if (shape_ == Shape::circle) {
        QPainterPath circle;
        circle.addEllipse(square);
        clip = clip.intersected(circle);
    }
    painter.setClipPath(clip);
    painter.setOpacity(opacity_);
    painter.fillRect(square, role(design::ColorRole::surface2));
    if (image_.isNull()) {
        const QRectF glyph = placeholderRect();
        design::Symbols::paint(painter, design::symbol("person.crop.square"), glyph, role(design::ColorRole::textMuted),
                               glyph.width());
        return;
    }
    // Scaled to fill, the overflow cut off by the clip.
    const QSizeF filled = QSizeF(image_.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), filled);
    // A 96 by 48 picture in a 48 square stays 96 by 48 and starts at x = -24 once centred, so both
    // sides lose the same 24 pixels.
    target.moveCenter(square.center());
    painter.drawImage(target, image_);
}

} // namespace orvel::app::faces
