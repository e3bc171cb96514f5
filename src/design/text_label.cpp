/*
 * Measures, lays out and paints labels, with a per-thread cache of shaped characters behind the
 * equal-width digits. A label's setters change its state and drop the cached layout where the
 * lines depend on it; layoutFor() rebuilds it when a height or a paint next needs it. Painting
 * draws the laid lines, or hands the line to TextRoll while a change is rolling. Measuring and
 * drawing must use the same advances, or aligned text would miss its edge.
 */
#include "design/text_label.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "design/spring.h"

namespace orvel::design {

namespace {

// A character of one font shaped once: its advance and its glyphs with the
// baseline at `ascent`. Figures are drawn a character at a time and rolling
// ones every frame, and shaping the interface font costs far more than
// drawing it.
struct ShapedChar {
    double advance = 0;
    double ascent = 0;
    QList<QGlyphRun> runs;
};

struct ShapedFont {
    QFont font;
    // 0 marks an entry used for measuring alone: its characters get an advance but no glyph runs.
    int dpi = 0;
    double digit = -1; // the widest digit's advance
    QHash<char16_t, ShapedChar> chars;

    // The reference points into the hash, and shaping another character may move it, so use it
    // before the next call.
    const ShapedChar& shaped(QChar ch) {
        auto found = chars.find(ch.unicode());
        if (found != chars.end()) return *found;
        ShapedChar shaped;
        shaped.advance = QFontMetricsF(font).horizontalAdvance(ch);
        if (dpi > 0) {
            QTextLayout layout(QString(ch), font);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            layout.endLayout();
            shaped.ascent = line.isValid() ? line.ascent() : 0;
            shaped.runs = layout.glyphRuns();
        }
        return *chars.insert(ch.unicode(), std::move(shaped));
    }
    // Measures the ten digits on first use and keeps the widest; -1 means not measured yet.
    double digitAdvance() {
        if (digit < 0)
            for (char d = '0'; d <= '9'; ++d) digit = std::max(digit, shaped(QChar(d)).advance);
        return digit;
    }
};

// Per thread, since painting on images may happen on a worker. A handful of
// fonts is in use at a time; the cache starts over rather than grow.
ShapedFont& shapedFont(const QFont& font, int dpi) {
    thread_local QHash<QString, ShapedFont> fonts;
    // With the resolution in the key, measuring (0) and each device resolution have entries of
    // their own for the same font.
    const QString key = font.key() + QLatin1Char('@') + QString::number(dpi);
    auto found = fonts.find(key);
    if (found != fonts.end()) return *found;
    // Clearing or inserting can invalidate references returned earlier, so a caller finishes with
    // one font before asking for another.
    if (fonts.size() >= 32) fonts.clear();
    ShapedFont shaped;
    shaped.font = font;
    shaped.dpi = dpi;
    return *fonts.insert(key, std::move(shaped));
}

} // namespace

// With a widest digit of 8 and a comma of 3, "1,2" measures 8 + 3 + 8 = 19, as does any other pair
// of digits around the comma.
double tabularAdvance(const QFont& font, const QString& text) {
    ShapedFont& shaped = shapedFont(font, 0);
    const double digit = shaped.digitAdvance();
    double w = 0;
    for (QChar ch : text) w += ch.isDigit() ? digit : shaped.shaped(ch).advance;
    return w;
}

void drawTabular(QPainter& painter, const QString& text, const QPointF& baselineStart) {
    // The painter's font is resolved for the device drawn on; glyphs are laid
    // out for its resolution, so the resolution is part of the key.
    const QPaintDevice* device = painter.device();
    const int dpi = device ? device->logicalDpiY() : 96;
    // At least 1, because 0 would select the entry without glyph runs and nothing would be drawn.
    ShapedFont& shaped = shapedFont(painter.font(), std::max(dpi, 1));
    const double digit = shaped.digitAdvance();
    double x = baselineStart.x();
    for (QChar ch : text) {
        const ShapedChar& one = shaped.shaped(ch);
        const double advance = ch.isDigit() ? digit : one.advance;
        // A narrow digit is centred in its cell: an advance of 5 in a cell of 8 shifts it by 1.5.
        // The glyph runs are placed from the top of their line, so the ascent is taken off the
        // baseline.
        const QPointF at(x + (advance - one.advance) / 2, baselineStart.y() - one.ascent);
        for (const QGlyphRun& run : one.runs) painter.drawGlyphRun(at, run);
        x += advance;
    }
}

namespace {
double advance(const QFont& font, const QString& text, bool tabular) {
    return tabular ? tabularAdvance(font, text) : QFontMetricsF(font).horizontalAdvance(text);
}
} // namespace

void TextRoll::change(const QString& from, const QString& to, bool animated) {
    // The earlier animation stops first, so that two never write progress_ at once. Setting
    // progress_ to 1 before the early return leaves the roll at rest when nothing is to be
    // animated.
    if (animation_) animation_->stop();
    from_ = from;
    progress_ = 1;
    if (!animated || from == to) return;
    progress_ = 0;
    animation_ = animateSpring(owner_, Spring{0.35, 1.0}, [this](double v) {
        progress_ = v;
        owner_->update();
    });
}

void TextRoll::draw(QPainter& painter, const QString& text, double top, double lineHeight, bool tabular,
                    const std::function<double(double)>& startFor) const {
    const QFont font = painter.font();
    const double ascent = QFontMetricsF(font).ascent();
    // Draws one part, shifted by dy and faded by alpha on top of the pen's own opacity. The pen is
    // put back afterwards, so the fade of one part does not carry over to the next.
    auto put = [&](const QString& part, double x, double dy, double alpha) {
        if (part.isEmpty() || alpha <= 0) return;
        const QPen pen = painter.pen();
        QColor color = pen.color();
        color.setAlphaF(color.alphaF() * std::clamp(alpha, 0.0, 1.0));
        painter.setPen(color);
        const QPointF at(x, top + dy + ascent);
        if (tabular)
            drawTabular(painter, part, at);
        else
            painter.drawText(at, part);
        painter.setPen(pen);
    };
    const double newStart = startFor(advance(font, text, tabular));
    if (progress_ >= 1) return put(text, newStart, 0, 1);
    const double oldStart = startFor(advance(font, from_, tabular));
    // Shared characters stay only where they stand in both texts.
    qsizetype head = 0;
    // When the starts differ, as in right-aligned text that changes width, equal leading
    // characters stand in different places and must roll too.
    if (std::abs(oldStart - newStart) < 0.01)
        while (head < from_.size() && head < text.size() && from_[head] == text[head]) ++head;
    qsizetype tail = 0;
    // Leaving out the head keeps a character from counting twice: from "11" to "111" the head
    // takes 2 and the tail gets 0. From "128" to "138" both are 1, and only the middle digit
    // rolls.
    while (tail < from_.size() - head && tail < text.size() - head &&
           from_[from_.size() - 1 - tail] == text[text.size() - 1 - tail])
        ++tail;
    const double oldTailAt = oldStart + advance(font, from_.left(from_.size() - tail), tabular);
    const double newTailAt = newStart + advance(font, text.left(text.size() - tail), tabular);
    // From "9 GB" to "10 GB" the shared " GB" shifts by a digit when left-aligned, so it rolls
    // with the rest; right-aligned it stands still and is kept.
    if (std::abs(oldTailAt - newTailAt) > 0.01) tail = 0;
    const double oldAt = oldStart + advance(font, from_.left(head), tabular);
    const double newAt = newStart + advance(font, text.left(head), tabular);
    put(text.left(head), newStart, 0, 1);
    // With a line height of 20 and progress 0.25, the old part is 5 up at 0.75 opacity and the new
    // part 15 below its place at 0.25.
    put(from_.mid(head, from_.size() - head - tail), oldAt, -lineHeight * progress_, 1 - progress_);
    put(text.mid(head, text.size() - head - tail), newAt, lineHeight * (1 - progress_), progress_);
    if (tail > 0) put(text.right(tail), newTailAt, 0, 1);
}

TextLabel::TextLabel(const QString& text, const QFont& font, ColorRole role, QWidget* parent)
    : ThemedWidget(parent), text_(text), role_(role) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    setText(text, false);
}

void TextLabel::setText(const QString& text, bool animated) {
    if (text == text_) return;
    // Only a figure on screen rolls; a hidden one just takes its new text.
    roll_.change(text_, text, animated && !wrap_ && isVisible());
    // Taken while text_ still holds the old text. A wrapped label can change its number of lines
    // without its hint showing it, so it is not compared and its geometry is always updated.
    const QSize before = wrap_ ? QSize() : sizeHint();
    text_ = text;
    // The cached layout is keyed by width alone, so a change of text has to drop it explicitly.
    forgetLayout();
    // A figure changing in place keeps its size: its layout, and every layout
    // around it up to the window, need not run again.
    if (wrap_ || sizeHint() != before) updateGeometry();
    update();
}

void TextLabel::setRole(ColorRole role) {
    role_ = role;
    update();
}

void TextLabel::setWordWrap(bool wrap) {
    wrap_ = wrap;
    forgetLayout();
    // Height for width makes layouts ask heightForWidth(), and Minimum treats the one-line hint as
    // the least height. This replaces a size policy set on the label earlier.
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
    // Equal-width digits change naturalWidth() and with it the size hint.
    updateGeometry();
    update();
}

void TextLabel::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void TextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The cached lines were broken and elided with the old font's widths.
        forgetLayout();
        updateGeometry();
    }
    ThemedWidget::changeEvent(event);
}

double TextLabel::naturalWidth() const {
    return tabular_ ? tabularAdvance(font(), text_) : QFontMetricsF(font()).horizontalAdvance(text_);
}

void TextLabel::forgetLayout() {
    // No widget width is negative, so the next layoutFor() is sure to lay out again.
    laidWidth_ = -1;
}

// Holds a single layout: asking for 200 twice works once, and asking for 180 then replaces it. The
// reference shows the new content after that, so don't keep it across a call with another width.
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
    // Rounded up as in sizeHint() and paintEvent(), so that the height reported and the steps
    // between painted lines agree.
    const double lineHeight = std::ceil(fm.height());
    if (!wrap_) {
        // Shortened here, once per width: eliding shapes the whole text.
        laid.lines << fm.elidedText(text_, elide_, width + 0.5);
        // The half pixel allowed above spares text that exceeds the width by a rounding
        // difference: 80.3 in a width of 80 stays whole.
        laid.height = lineHeight;
        return laid;
    }
    // A line break in the text starts a new line (QTextLayout breaks only at the separator).
    QString shaped = text_;
    // One character replaces one character, so line positions index into shaped directly.
    shaped.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shaped, font());
    QTextOption option;
    // A word wider than the label is broken inside rather than left to run past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        // With maxLines_ at 3 this holds once two lines are stored. simplified() turns line
        // separators and runs of spaces into single spaces, so the remainder reads as one line.
        if (maxLines_ > 0 && laid.lines.size() == maxLines_ - 1) {
            // The last allowed line takes the rest of the text, elided.
            laid.lines << fm.elidedText(shaped.mid(line.textStart()).simplified(), elide_, width);
            break;
        }
        // Trimming removes the space or separator at the break, which would otherwise count in the
        // width and push aligned lines off.
        laid.lines << shaped.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Keeps the height at one line or more.
    if (laid.lines.isEmpty()) laid.lines << QString();
    laid.height = lineHeight * laid.lines.size();
    return laid;
}

QSize TextLabel::sizeHint() const {
    // Rounded up so that a label given its hint has room for the whole text. For a wrapped label
    // this is the width without wrapping; its real height comes from heightForWidth().
    const QFontMetricsF fm(font());
    return QSize(int(std::ceil(naturalWidth())), int(std::ceil(fm.height())));
}

QSize TextLabel::minimumSizeHint() const {
    // A width of 0 lets a layout narrow wrapped text freely, while an unwrapped label asks for its
    // full width as the minimum.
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
    // Measured the way it is drawn below, so right-aligned text ends at the edge. A line of 60 in
    // a width of 100 starts at 40 when right-aligned and at 20 when centred.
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
    // The colour is looked up at each paint, so a change of role, opacity or palette needs a
    // repaint but no new layout.
    painter.setPen(toQColor(p().color(role_), opacity_));
    const Laid& laid = layoutFor(width());
    const double lineHeight = std::ceil(QFontMetricsF(font()).height());
    double y = 0;
    // A single line of 20 in a height of 30 starts at 5; wrapped text starts at the top.
    if (!wrap_ && (alignment_ & Qt::AlignVCenter)) y = (height() - lineHeight) / 2;
    if (roll_.running()) {
        painter.setClipRect(rect());
        const double room = width();
        // The start rule matches drawLine(), so the text does not jump sideways when the roll ends
        // and the laid lines take over.
        return roll_.draw(painter, text_, y, lineHeight, tabular_, [&](double lineWidth) {
            return (alignment_ & Qt::AlignRight)     ? room - lineWidth
                   : (alignment_ & Qt::AlignHCenter) ? (room - lineWidth) / 2
                                                     : 0.0;
        });
    }
    for (const QString& line : laid.lines) {
        drawLine(painter, line, y, width());
        y += lineHeight;
    }
}

void TextLabel::setElideMode(Qt::TextElideMode mode) {
    if (elide_ == mode) return;
    elide_ = mode;
    // Where a line is shortened changes its characters but neither the number of lines nor the
    // size hint, so the geometry stands.
    forgetLayout();
    update();
}

} // namespace orvel::design
