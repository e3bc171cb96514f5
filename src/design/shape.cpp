/*
 * Draws rounded shapes and their soft shadows. roundedRect() supplies the outline for fills,
 * strokes, capsules and the shadow mask. drawShadow() renders a small blurred and tinted pattern
 * on first use, keeps it in a static cache and stretches its nine slices over the requested shape.
 * That cache is shared without a lock, so shadows must be drawn from one thread.
 */
#include "design/shape.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <vector>

namespace orvel::design {

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    // Capped at half the shorter side, so a 100 by 20 rectangle with radius 15 gets 10 and ends in
    // half circles.
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(roundedRect(rect, radius));
    painter.restore();
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width) {
    // A pen of width 0 would still draw a one-pixel line, so no width has to mean no drawing here.
    if (color.alpha() == 0 || width <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path. With width 1.5 and radius 9, the path is inset by 0.75 with
    // radius 8.25, so the stroke's outer edge follows the original outline.
    const double h = width / 2;
    painter.drawPath(roundedRect(rect.adjusted(h, h, -h, -h), std::max(0.0, radius - h)));
    painter.restore();
}

namespace {

// Three box blurs approximate a Gaussian; the blur radius is taken as two sigmas.
void blurAlpha(QImage& image, double radius) {
    const double sigma = radius / 2.0;
    if (sigma < 0.3) return;
    // The box width that gives three passes together the variance of the Gaussian. A radius of 20
    // has sigma 10, so the root of 401 rounds to 20, half is 10 and each window covers 21 pixels.
    const int box = std::max(1, int(std::round(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0))));
    const int half = box / 2;
    const int w = image.width(), h = image.height();
    std::vector<int> a(size_t(w) * h), tmp(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = qAlpha(image.pixel(x, y));
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass averages along rows into tmp, then along columns back into a, which equals a
        // square box at far less cost.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                // Beyond the border the nearest edge pixel is repeated, so the divisor stays the
                // same everywhere.
                for (int k = -half; k <= half; ++k) sum += a[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
                tmp[size_t(y) * w + x] = sum / (2 * half + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int k = -half; k <= half; ++k) sum += tmp[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
                a[size_t(y) * w + x] = sum / (2 * half + 1);
            }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgba(0, 0, 0, a[size_t(y) * w + x]));
}

} // namespace

double shadowReach(const ShadowSpec& shadow) {
    // Covers the spread of the three box passes: a blur of 20 spreads 3 times 10 pixels, and the
    // reach is 31. A smaller reach would cut the shadow off at a visible edge.
    return std::ceil(shadow.blur * 1.5) + 1;
}

void drawShadow(QPainter& painter, const QRectF& shape, double radius, const ShadowSpec& shadow) {
    if (shadow.color.alpha() == 0) return;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int reach = int(shadowReach(shadow));
    // For radius 9 and blur 20 this is 9 + 31 = 40, which makes the pattern 81 pixels wide.
    const int corner = int(std::ceil(radius)) + reach;
    // The pattern is a rounded square just large enough for four corners and a one-pixel middle.
    const int side = 2 * corner + 1;
    // Offset and shape size are left out of the key: the offset only moves the target and the
    // slices stretch to the size.
    const QString key =
        QStringLiteral("%1/%2/%3/%4").arg(radius).arg(shadow.blur).arg(dpr).arg(shadow.color.rgba(), 0, 16);
    static QHash<QString, QImage> cache;
    auto it = cache.find(key);
    if (it == cache.end()) {
        QImage image(int(std::ceil(side * dpr)), int(std::ceil(side * dpr)), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(dpr, dpr);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPath(roundedRect(QRectF(reach, reach, side - 2 * reach, side - 2 * reach), radius));
        }
        // The blur works on image pixels, so its radius grows with the pixel ratio.
        blurAlpha(image, shadow.blur * dpr);
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            // The blurred mask is black; tint it, keeping its coverage.
            QPainter p(&image);
            // Multiplies the mask by the colour's alpha: full coverage with alpha 64 becomes 64.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(image.rect(), QColor(0, 0, 0, shadow.color.alpha()));
            // Replaces the black and keeps the alpha just set. The source must be opaque, or some
            // black would stay in the mix.
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            QColor opaque = shadow.color;
            opaque.setAlpha(255);
            p.fillRect(image.rect(), opaque);
        }
        // Set only after painting: earlier, the painter would add this scale to the p.scale()
        // above.
        image.setDevicePixelRatio(dpr);
        it = cache.insert(key, image);
    }
    const QImage& tinted = it.value();
    const QRectF target = shape.translated(shadow.dx, shadow.dy).adjusted(-reach, -reach, reach, reach);
    const double c = corner;
    const double sx[4] = {0, c, c + 1, double(side)};
    // The outer slices keep their size and the middle one takes the rest. A shape from 0 to 200
    // with reach 31 and corner 40 is cut at -31, 9, 191 and 231, so the one-pixel middle is
    // stretched to 182.
    const double tx[4] = {target.left(), target.left() + c, target.right() - c, target.right()};
    const double ty[4] = {target.top(), target.top() + c, target.bottom() - c, target.bottom()};
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const QRectF dst(tx[i], ty[j], tx[i + 1] - tx[i], ty[j + 1] - ty[j]);
            // The middle has no extent when the shape is no larger than its two corners, such as
            // 18 pixels at radius 9.
            if (dst.width() <= 0 || dst.height() <= 0) continue;
            // Source rectangles count image pixels, while the offsets are logical ones.
            const QRectF src(sx[i] * dpr, sx[j] * dpr, (sx[i + 1] - sx[i]) * dpr, (sx[j + 1] - sx[j]) * dpr);
            painter.drawImage(dst, tinted, src);
        }
    painter.restore();
}

} // namespace orvel::design
