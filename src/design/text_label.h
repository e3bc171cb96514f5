#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <functional>

#include "design/theme_environment.h"

class QPainter;
class QVariantAnimation;

namespace orvel::design {

// Text whose digits all take the widest digit's advance, so figures keep their
// width as they change.
double tabularAdvance(const QFont& font, const QString& text);
void drawTabular(QPainter& painter, const QString& text, const QPointF& baselineStart);

// A figure's change rolled into place: what changed of the old text moves up
// and fades out while the new text comes up from below, along a critically
// damped spring of 0.35 s; the characters both texts share at their start stay
// put, and so do those at their end while they keep their place. The owner
// repaints as it runs and draws through draw().
class TextRoll {
public:
    explicit TextRoll(QWidget* owner) : owner_(owner) {}
    void change(const QString& from, const QString& to, bool animated);
    bool running() const { return progress_ < 1; }
    // Draws `text` (the new one) on the line at `top`; startFor gives where a
    // line of the given width starts (its alignment).
    void draw(QPainter& painter, const QString& text, double top, double lineHeight, bool tabular,
              const std::function<double(double)>& startFor) const;

private:
    QWidget* owner_;
    QString from_;
    double progress_ = 1;
    QPointer<QVariantAnimation> animation_;
};

// Plain text drawn in one font and one colour role of the palette in force.
// Wraps when asked, up to maxLines (0 = unlimited); the last allowed line is
// elided. Text is never interpreted as markup.
class TextLabel : public ThemedWidget {
    Q_OBJECT
public:
    TextLabel(const QString& text, const QFont& font, ColorRole role, QWidget* parent = nullptr);

    void setText(const QString& text);
    // A figure changing: with animated, the new text rolls into place (TextRoll).
    void setText(const QString& text, bool animated);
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
    TextRoll roll_{this};
};

} // namespace orvel::design
