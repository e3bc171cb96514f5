#include "design/text_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace orvel::design {

namespace {
double digitAdvance(const QFontMetricsF& fm) {
    double w = 0;
    for (char d = '0'; d <= '9'; ++d) w = std::max(w, fm.horizontalAdvance(QChar(d)));
    return w;
}
} // namespace

double tabularAdvance(const QFont& font, const QString& text) {
    const QFontMetricsF fm(font);
    const double digit = digitAdvance(fm);
    double w = 0;
    for (QChar ch : text) w += ch.isDigit() ? digit : fm.horizontalAdvance(ch);
    return w;
}

void drawTabular(QPainter& painter, const QString& text, const QPointF& baselineStart) {
    const QFontMetricsF fm(painter.font());
    const double digit = digitAdvance(fm);
    double x = baselineStart.x();
    for (QChar ch : text) {
        const double own = fm.horizontalAdvance(ch);
        const double advance = ch.isDigit() ? digit : own;
        painter.drawText(QPointF(x + (advance - own) / 2, baselineStart.y()), QString(ch));
        x += advance;
    }
}

TextLabel::TextLabel(const QString& text, const QFont& font, ColorRole role, QWidget* parent)
    : ThemedWidget(parent), text_(text), role_(role) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    forgetLayout();
    updateGeometry();
    update();
}

void TextLabel::setRole(ColorRole role) {
    role_ = role;
    update();
}

void TextLabel::setWordWrap(bool wrap) {
    wrap_ = wrap;
    forgetLayout();
    QSizePolicy policy(QSizePolicy::Preferred, wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
}

void TextLabel::setMaxLines(int lines) {
    maxLines_ = lines;
    forgetLayout();
    updateGeometry();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TextLabel::setTabularDigits(bool on) {
    tabular_ = on;
    updateGeometry();
    update();
}

void TextLabel::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void TextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        forgetLayout();
        updateGeometry();
    }
    ThemedWidget::changeEvent(event);
}

double TextLabel::naturalWidth() const {
    return tabular_ ? tabularAdvance(font(), text_) : QFontMetricsF(font()).horizontalAdvance(text_);
}

void TextLabel::forgetLayout() {
    laidWidth_ = -1;
}

const TextLabel::Laid& TextLabel::layoutFor(double width) const {
    if (width != laidWidth_) {
        laid_ = layOut(width);
        laidWidth_ = width;
    }
    return laid_;
}

TextLabel::Laid TextLabel::layOut(double width) const {
    Laid laid;
    const QFontMetricsF fm(font());
    const double lineHeight = std::ceil(fm.height());
    if (!wrap_) {
        laid.lines << text_;
        laid.height = lineHeight;
        return laid;
    }
    // A line break in the text starts a new line (QTextLayout breaks only at the separator).
    QString shaped = text_;
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shaped, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        if (maxLines_ > 0 && laid.lines.size() == maxLines_ - 1) {
            // The last allowed line takes the rest of the text, elided.
            laid.lines << fm.elidedText(shaped.mid(line.textStart()).simplified(), elide_, width);
            break;
        }
        laid.lines << shaped.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (laid.lines.isEmpty()) laid.lines << QString();
    laid.height = lineHeight * laid.lines.size();
    return laid;
}

QSize TextLabel::sizeHint() const {
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(naturalWidth())), int(std::ceil(fm.height())));
}

QSize TextLabel::minimumSizeHint() const {
    if (wrap_) return QSize(0, int(std::ceil(QFontMetricsF(font()).height())));
    return sizeHint();
}

int TextLabel::heightForWidth(int width) const {
    return int(std::ceil(layoutFor(width).height));
}

int TextLabel::firstBaseline() const {
    return int(std::round(QFontMetricsF(font()).ascent()));
}

void TextLabel::drawLine(QPainter& painter, const QString& line, double y, double width) const {
    const QFontMetricsF fm(painter.font());
    const double lineWidth = tabular_ ? tabularAdvance(painter.font(), line) : fm.horizontalAdvance(line);
    double x = 0;
    if (alignment_ & Qt::AlignRight)
        x = width - lineWidth;
    else if (alignment_ & Qt::AlignHCenter)
        x = (width - lineWidth) / 2;
    if (tabular_)
        drawTabular(painter, line, QPointF(x, y + fm.ascent()));
    else
        painter.drawText(QPointF(x, y + fm.ascent()), line);
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(toQColor(p().color(role_), opacity_));
    const Laid& laid = layoutFor(width());
    const double lineHeight = std::ceil(QFontMetricsF(font()).height());
    double y = 0;
    if (!wrap_ && (alignment_ & Qt::AlignVCenter)) y = (height() - lineHeight) / 2;
    for (const QString& line : laid.lines) {
        QString shown = line;
        if (!wrap_) shown = QFontMetricsF(font()).elidedText(line, elide_, width() + 0.5);
        drawLine(painter, shown, y, width());
        y += lineHeight;
    }
}

void TextLabel::setElideMode(Qt::TextElideMode mode) {
    if (elide_ == mode) return;
    elide_ = mode;
    forgetLayout();
    update();
}

} // namespace orvel::design
