#include "design/text_label.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <cmath>
#include <functional>

#include "design/orvel_font.h"

namespace orvel::design {
namespace {

const QString kLong =
    "Find what is using your space. You approve every removal. A subtitle long enough to need several lines at "
    "this width, so that the limit of two lines has something to cut.";

// A problem list joined with line breaks shows one problem per line.
TEST(TextLabel, ALineBreakStartsANewLine) {
    TextLabel label(QStringLiteral("Give the rule a name.\nA condition has an empty value."), OrvelFont::ui(13),
                    ColorRole::text);
    label.setWordWrap(true);
    const int line = int(std::ceil(QFontMetricsF(label.font()).height()));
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
    const Case cases[] = {
        {0, false, 1, 1}, // one line, elided when drawn
        {2, true, 2, 2},  // capped at two
        {0, true, 4, 20}, // as many as it needs
    };
    for (const auto& c : cases) {
        TextLabel label(kLong, font, ColorRole::textMuted);
        label.setWordWrap(c.wrap);
        label.setMaxLines(c.maxLines);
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
        const int before = label.heightForWidth(200);
        ASSERT_GT(before, 2 * line);
        c.apply(label);
        const int after = label.hasHeightForWidth() ? label.heightForWidth(200) : label.sizeHint().height();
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
    EXPECT_EQ(ones.sizeHint().width(), eights.sizeHint().width());
}

} // namespace
} // namespace orvel::design
