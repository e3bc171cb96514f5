/*
 * Measures and draws TextLabel to check wrapping, the line limit, tabular digits and the
 * repainting of figures. Heights are compared in units of one line of the label's font, rounded up
 * to whole pixels, so no pixel values are fixed for a particular font. The later tests watch two
 * savings, a kept layout and kept glyph shapes, and require results that do not depend on what was
 * asked or drawn before.
 */
#include "design/text_label.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>

#include "design/orvel_font.h"

namespace orvel::design {
namespace {

// Has to need more than two lines at a width of 200, which the reflow test asserts before it
// changes anything.
const QString kLong =
    "Find what is using your space. You approve every removal. A subtitle long enough to need several lines at "
    "this width, so that the limit of two lines has something to cut.";

// A problem list joined with line breaks shows one problem per line.
TEST(TextLabel, ALineBreakStartsANewLine) {
    TextLabel label(QStringLiteral("Give the rule a name.\nA condition has an empty value."), OrvelFont::ui(13),
                    ColorRole::text);
    label.setWordWrap(true);
    const int line = int(std::ceil(QFontMetricsF(label.font()).height()));
    // At 2000 pixels neither sentence should wrap for lack of room, so the second line can come
    // only from the line break.
    EXPECT_EQ(label.heightForWidth(2000), 2 * line);
}

TEST(TextLabel, WrapsAndStopsAtTheLineLimit) {
    const QFont font = OrvelFont::ui(13);
    const int line = int(std::ceil(QFontMetricsF(font).height()));
    struct Case {
        int maxLines;
        bool wrap;
        int minLines, maxLinesExpected;
    };
    // The unlimited case has a range because the number of lines depends on the font's widths. A
    // limit of 0 means no limit, and without wrapping the text takes one line whatever its length.
    const Case cases[] = {
        {0, false, 1, 1}, // one line, elided when drawn
        {2, true, 2, 2},  // capped at two
        {0, true, 4, 20}, // as many as it needs
    };
    for (const auto& c : cases) {
        TextLabel label(kLong, font, ColorRole::textMuted);
        label.setWordWrap(c.wrap);
        label.setMaxLines(c.maxLines);
        // A label that does not wrap has no height for a given width, so its size hint is read
        // instead.
        const int height = c.wrap ? label.heightForWidth(200) : label.sizeHint().height();
        EXPECT_GE(height, c.minLines * line) << c.maxLines << " " << c.wrap;
        EXPECT_LE(height, c.maxLinesExpected * line) << c.maxLines << " " << c.wrap;
    }
    TextLabel shortText("Done", font, ColorRole::text);
    shortText.setWordWrap(true);
    EXPECT_EQ(shortText.heightForWidth(200), line);
}

// The layout is kept for the last width asked; whatever reflows the text must
// not answer with the old one when the same width is asked again.
TEST(TextLabel, HeightFollowsEveryChangeThatReflowsTheText) {
    const QFont font = OrvelFont::ui(13);
    const int line = int(std::ceil(QFontMetricsF(font).height()));
    struct Case {
        const char* change;
        std::function<void(TextLabel&)> apply;
        int lines; // 0: more than two
    };
    const Case cases[] = {
        {"shorter text", [](TextLabel& l) { l.setText(QStringLiteral("Done")); }, 1},
        {"line limit", [](TextLabel& l) { l.setMaxLines(2); }, 2},
        {"no wrapping", [](TextLabel& l) { l.setWordWrap(false); }, 1},
        {"larger font", [](TextLabel& l) { l.setFont(OrvelFont::ui(26)); }, 0},
    };
    for (const auto& c : cases) {
        TextLabel label(kLong, font, ColorRole::text);
        label.setWordWrap(true);
        // This call fills the layout kept for width 200. Asking again at the same width after the
        // change would return this same height if the layout had not been dropped.
        const int before = label.heightForWidth(200);
        // Starting above two lines makes the expected one or two lines differ from the old height,
        // so a stale answer cannot pass.
        ASSERT_GT(before, 2 * line);
        c.apply(label);
        const int after = label.hasHeightForWidth() ? label.heightForWidth(200) : label.sizeHint().height();
        // The larger font cannot be measured in line, which belongs to size 13, so that case only
        // has to grow past the old height.
        if (c.lines > 0)
            EXPECT_EQ(after, c.lines * line) << c.change;
        else
            EXPECT_GT(after, before) << c.change;
    }
}

TEST(TextLabel, TabularDigitsGiveEveryFigureTheSameWidth) {
    TextLabel ones("111", OrvelFont::ui(22, QFont::DemiBold), ColorRole::text);
    TextLabel eights("888", OrvelFont::ui(22, QFont::DemiBold), ColorRole::text);
    ones.setTabularDigits(true);
    eights.setTabularDigits(true);
    // In a proportional font a 1 may be narrower than an 8, so equal widths show that digits share
    // one advance.
    EXPECT_EQ(ones.sizeHint().width(), eights.sizeHint().width());
}

// A figure changing in place leaves the layouts around it alone; a text that
// needs more room still gets it.
TEST(TextLabel, OnlyATextOfANewSizeRelaysTheRow) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* label = new TextLabel(QStringLiteral("1,234 files"), OrvelFont::ui(12), ColorRole::textMuted);
    label->setTabularDigits(true);
    layout->addWidget(label);
    // The stretch takes the spare room and leaves the label at its hinted width. Without it the
    // label would fill the row, and a longer text would not show as a larger width.
    layout->addStretch(1);
    row.resize(400, 40);
    row.show();
    // Delivers the layout requests from building and showing the row before counting starts.
    QCoreApplication::sendPostedEvents();
    int relayouts = 0;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest) ++count;
            // Returning false lets the event go on to the row, so the layout still does its work
            // while it is being counted.
            return false;
        }
    } counter(relayouts);
    row.installEventFilter(&counter);
    const int width = label->width();

    // The same number of digits in tabular form gives the same width, so no new layout is
    // requested. The extra digit further down makes the label wider and must cause one.
    label->setText(QStringLiteral("5,678 files"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(relayouts, 0);
    EXPECT_EQ(label->width(), width);

    label->setText(QStringLiteral("12,345 files"));
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(relayouts, 1);
    EXPECT_GT(label->width(), width);
}

// Figures are drawn from glyphs shaped once per font and resolution; they must
// land exactly where drawing each character afresh puts them, whatever font,
// size or device resolution came before.
TEST(TextLabel, TabularFiguresDrawAsEachCharacterDrawnAfresh) {
    auto render = [](const QFont& font, int dpi, bool cached) {
        QImage image(360, 60, QImage::Format_ARGB32_Premultiplied);
        // Qt stores resolution in dots per metre: 96 / 0.0254 is 3779.5, stored as 3780, and 144
        // dpi becomes 5669.
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QString text = QStringLiteral("Indexing \u00b7 1,207 files looked at \u00b7 98 read");
        const QPointF baseline(4.5, 40);
        if (cached) {
            drawTabular(painter, text, baseline);
        } else {
            // The reference drawing. The widest of the ten digits sets the cell for them all, and
            // each digit is centred in it: with a cell of 8 and a digit 6 wide it is drawn 1 to
            // the right and x moves on by 8. Other characters keep their own advance.
            const QFontMetricsF metrics(painter.font());
            double digit = 0;
            for (char d = '0'; d <= '9'; ++d) digit = std::max(digit, metrics.horizontalAdvance(QChar(d)));
            double x = baseline.x();
            for (QChar ch : text) {
                const double own = metrics.horizontalAdvance(ch);
                const double advance = ch.isDigit() ? digit : own;
                painter.drawText(QPointF(x + (advance - own) / 2, baseline.y()), QString(ch));
                x += advance;
            }
        }
        return image;
    };
    struct Case {
        QFont font;
        int dpi;
    };
    // A fractional size is a point size, whose pixels follow the resolution.
    const Case cases[] = {{OrvelFont::ui(12), 96},
                          {OrvelFont::ui(12, QFont::DemiBold), 96},
                          {OrvelFont::ui(17), 96},
                          {OrvelFont::ui(12.5), 96},
                          {OrvelFont::ui(12.5), 144}};
    // The second round draws each font again after all the others have been used. The two entries
    // of size 12.5 differ only in resolution, so glyphs kept by font alone would fail at one of
    // them.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(render(c.font, c.dpi, true), render(c.font, c.dpi, false))
                << c.font.pointSizeF() << " " << c.font.weight() << " at " << c.dpi << " dpi, round " << round;
}

} // namespace
} // namespace orvel::design
