#pragma once

#include <QFont>
#include <QString>
#include <functional>

#include "design/theme_environment.h"

class QPainter;

namespace orvel::design {

// Text whose digits all take the widest digit's advance, so figures keep their
// width as they change.
double tabularAdvance(const QFont& font, const QString& text);
void drawTabular(QPainter& painter, const QString& text, const QPointF& baselineStart);

// Plain text drawn in one font and one colour role of the palette in force.
// Wraps when asked, up to maxLines (0 = unlimited); the last allowed line is
// elided. Text is never interpreted as markup.
class TextLabel : public ThemedWidget {
    Q_OBJECT
public:
    TextLabel(const QString& text, const QFont& font, ColorRole role, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setRole(ColorRole role);
    ColorRole colorRole() const { return role_; }
    void setWordWrap(bool wrap);
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    // Where a text too long for its lines is shortened: the end (default), or the
    // middle for paths; a wrapped text's last allowed line too.
    void setElideMode(Qt::TextElideMode mode);
    // Digits of equal width, for figures that change in place.
    void setTabularDigits(bool on);
    void setOpacity(double opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;
    // Offset of the first line's baseline from the top.
    int firstBaseline() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    struct Laid {
        QStringList lines;
        double height = 0;
    };
    // The layout of the last width asked: a layout pass asks the same width
    // many times, and shaping the text each time dominated building pages.
    const Laid& layoutFor(double width) const;
    Laid layOut(double width) const;
    void forgetLayout();
    double naturalWidth() const;
    void drawLine(QPainter& painter, const QString& line, double y, double width) const;

    QString text_;
    ColorRole role_;
    bool wrap_ = false;
    int maxLines_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool tabular_ = false;
    Qt::TextElideMode elide_ = Qt::ElideRight;
    double opacity_ = 1.0;
    mutable Laid laid_;
    mutable double laidWidth_ = -1;
};

} // namespace orvel::design
