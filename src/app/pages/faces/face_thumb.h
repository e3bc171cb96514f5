#pragma once
// The faces page's picture of a face or a group: the stored thumbnail scaled
// to fill a square with rounded corners (or a circle, for a tile's avatar) on
// the second surface, or the person symbol inset by a fifth when there is no
// picture to show.
#include <functional>
#include <optional>
#include <string>

#include <QImage>

#include "design/theme_environment.h"

namespace orvel::app::faces {

class FaceThumb : public design::ThemedWidget {
    Q_OBJECT
public:
    enum class Shape { rounded, circle };

    FaceThumb(const std::optional<std::string>& data, int size, QWidget* parent = nullptr,
              Shape shape = Shape::rounded);

    void setData(const std::optional<std::string>& data);
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }
    // The decoded picture; null while the placeholder shows.
    const QImage& image() const { return image_; }
    bool showsPlaceholder() const { return image_.isNull(); }
    // Where the placeholder symbol is drawn: inset by a fifth of the size.
    QRectF placeholderRect() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image_;
    int size_;
    Shape shape_;
    double opacity_ = 1.0;
};

// Gives a face picture a context menu of one item (its QMenu is the picture's child).
void addFaceMenu(FaceThumb* thumb, const QString& item, std::function<void()> run);

} // namespace orvel::app::faces
