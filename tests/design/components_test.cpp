/*
 * Checks the design components at two levels: pure functions that map a palette and a state to
 * colours or geometry, and live widgets that are shown, clicked and grabbed as images. Widget
 * tests set a palette on a root widget, add the component as its child, show the root, and then
 * read accessors or pixels. Animated changes are polled with a time limit, while changes that must
 * happen at once are checked directly after the call, before the event loop runs again. Most
 * children are made with new and are deleted by their parent.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "support_qt/qt_wait.h"

#include "design/badge.h"
#include "design/card.h"
#include "design/menu_button.h"
#include "design/orvel_button.h"
#include "design/orvel_segmented.h"
#include "design/orvel_toggle.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/spring.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "design/orvel_font.h"
#include "design/theme_environment.h"
#include "design/usage_bar.h"

namespace orvel::design {
namespace {

// These are references, so &light in a case table is the address of the palette itself, not of a
// copy.
const Palette& light = Palette::ivory();
const Palette& dark = Palette::navy();

TEST(ButtonLooks, OpacityAndPressRules) {
    struct Case {
        const Palette* p;
        bool enabled, pressed;
        QColor primaryBackground, primaryLabel, outlineBackground, outlineLabel;
    };
    // The fourth row differs between the styles: disabled and pressed together, the primary stays
    // on the faded accent instead of accentHover, while the outline still takes its pressed
    // background, surface2, at full strength.
    const Case cases[] = {
        {&light, true, false, toQColor(light.accent), toQColor(light.accentText), toQColor(light.surface),
         toQColor(light.text)},
        {&light, true, true, toQColor(light.accentHover), toQColor(light.accentText), toQColor(light.surface2),
         toQColor(light.text)},
        // Disabled: the primary fades its background and label and ignores pressing;
        // the outline keeps its background and fades only its label.
        {&light, false, false, toQColor(light.accent, 0.45), toQColor(light.accentText, 0.45), toQColor(light.surface),
         toQColor(light.text, 0.45)},
        {&dark, false, true, toQColor(dark.accent, 0.45), toQColor(dark.accentText, 0.45), toQColor(dark.surface2),
         toQColor(dark.text, 0.45)},
        {&dark, true, true, toQColor(dark.accentHover), toQColor(dark.accentText), toQColor(dark.surface2),
         toQColor(dark.text)},
    };
    for (const auto& c : cases) {
        const ButtonLook primary = OrvelPrimaryButtonStyle::look(*c.p, c.enabled, c.pressed);
        const ButtonLook outline = OrvelOutlineButtonStyle::look(*c.p, c.enabled, c.pressed);
        // Names the palette and state in a failure message, since all rows run through the same
        // expectations.
        SCOPED_TRACE(c.p->id + (c.enabled ? " enabled" : " disabled") + (c.pressed ? " pressed" : ""));
        EXPECT_EQ(primary.background, c.primaryBackground);
        EXPECT_EQ(primary.label, c.primaryLabel);
        EXPECT_EQ(outline.background, c.outlineBackground);
        EXPECT_EQ(outline.label, c.outlineLabel);
        // The outline's border is the same in each state; neither pressing nor disabling changes
        // its colour or width.
        EXPECT_EQ(outline.stroke, toQColor(c.p->borderStrong));
        EXPECT_EQ(outline.strokeWidth, 0.75);
    }
}

TEST(ButtonLooks, ButtonFollowsItsPressedAndEnabledState) {
    QWidget root;
    setEnvironmentPalette(&root, dark);
    auto* button = new OrvelButton("Scan", OrvelButton::Style::primary, &root);
    root.show();
    EXPECT_EQ(button->sizeHint().height(), 34);
    // Pressing without releasing holds the button down, so the pressed look can be read before
    // mouseRelease ends it.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_EQ(button->currentLook().background, toQColor(dark.accentHover));
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(button->currentLook().background, toQColor(dark.accent));
    // Inside a disabled container the button is disabled too.
    root.setEnabled(false);
    // A disabled widget receives no mouse events, so the down state is set from code. The look
    // must still be the faded accent, not the hover colour.
    button->setDown(true);
    EXPECT_EQ(button->currentLook().background, toQColor(dark.accent, 0.45));
}

TEST(CardLook, RimAndShadowsFollowDarkness) {
    const CardLook l = CardLook::forPalette(light);
    const CardLook d = CardLook::forPalette(dark);
    EXPECT_EQ(l.rimOpacity, 0.55);
    EXPECT_EQ(d.rimOpacity, 0.06);
    // alpha() reports 0 to 255, so the opacity is scaled and rounded the same way: 0.04 * 255 =
    // 10.2 gives 10, and 0.35 * 255 = 89.25 gives 89 for the dark contact shadow.
    EXPECT_EQ(l.contact.color.alpha(), qRound(0.04 * 255));
    EXPECT_EQ(l.ambient.color.alpha(), qRound(0.06 * 255));
    EXPECT_EQ(d.contact.color.alpha(), qRound(0.35 * 255));
    EXPECT_EQ(d.ambient.color.alpha(), qRound(0.28 * 255));
    EXPECT_EQ(d.ambient.blur, 14);
    EXPECT_EQ(d.ambient.dy, 6);
}

TEST(CardLook, ThemeChangeRepaintsWithoutRebuilding) {
    QWidget root;
    root.resize(300, 200);
    auto* card = new Card(&root);
    // Has no parent yet; adding it to the card's layout hands it over to the card.
    auto* inner = new QWidget;
    card->contentLayout()->addWidget(inner);
    card->setGeometry(20, 20, 260, 120);
    root.show();
    for (const Palette* p : {&light, &dark, &Palette::ember()}) {
        setEnvironmentPalette(&root, *p);
        // grab() renders the card anew, so the centre pixel shows the palette set just before. The
        // inner widget paints no background of its own there, which lets the card's surface
        // through.
        const QImage image = card->grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), toQColor(p->surface).rgb()) << p->id;
    }
    // The same child pointer after three themes shows that the content was kept, not created
    // again.
    EXPECT_EQ(card->contentLayout()->itemAt(0)->widget(), inner);
}

TEST(Tones, ColoursAndSymbols) {
    // Neutral figures are drawn in text; neutral badges and dots in text2.
    EXPECT_EQ(ToneStyle::value(OrvelTone::neutral, light), light.text);
    EXPECT_EQ(ToneStyle::color(OrvelTone::neutral, light), light.text2);
    EXPECT_EQ(ToneStyle::soft(OrvelTone::neutral, light), light.surface2);
    EXPECT_EQ(ToneStyle::value(OrvelTone::warn, dark), dark.warn);
    EXPECT_EQ(ToneStyle::soft(OrvelTone::danger, dark), dark.dangerSoft);
    // These three share one symbol, while ok, warn and danger each have their own, so those can be
    // told apart by shape as well as by colour.
    for (OrvelTone t : {OrvelTone::neutral, OrvelTone::accent, OrvelTone::info})
        EXPECT_EQ(ToneStyle::noticeSymbol(t), symbol("info.circle.fill"));
    EXPECT_EQ(ToneStyle::noticeSymbol(OrvelTone::ok), symbol("checkmark.circle.fill"));
    EXPECT_EQ(ToneStyle::noticeSymbol(OrvelTone::warn), symbol("exclamationmark.triangle.fill"));
    EXPECT_EQ(ToneStyle::noticeSymbol(OrvelTone::danger), symbol("xmark.octagon.fill"));
}

TEST(StatusPieces, BadgeKeepsItsIdealSizeAndHeaderShoutsItsTitle) {
    QWidget root;
    auto* row = new QHBoxLayout(&root);
    auto* badge = new Badge("A long badge text is never truncated", OrvelTone::info);
    row->addWidget(badge);
    // 60 pixels is less than the text needs, so a badge that gave way to its layout would come out
    // narrower than its size hint.
    root.resize(60, 40);
    root.show();
    // Lets the pending layout work finish before the sizes are read.
    QApplication::processEvents();
    EXPECT_EQ(badge->size(), badge->sizeHint());
    EXPECT_EQ(badge->height(), 19);
    // Strictly wider than the bare text, so there is padding around it and no letters are cut off.
    EXPECT_GT(badge->width(), QFontMetrics(badge->font()).horizontalAdvance("A long badge text is never truncated"));

    SectionHeader header("Recent Copies");
    // The capitals are in the label's text itself, not just in the way the font draws it.
    EXPECT_EQ(header.titleLabel()->text(), "RECENT COPIES");
}

TEST(StatusPieces, StatTileValueChangesInPlace) {
    QWidget root;
    setEnvironmentPalette(&root, light);
    auto* tile = new StatTile("Free", "12 GB", std::nullopt, OrvelTone::neutral, &root);
    EXPECT_EQ(tile->valueColor(), toQColor(light.text));
    // value() must return the new text straight after the call, without waiting for a transition
    // on screen.
    tile->setValue("13 GB", true);
    EXPECT_EQ(tile->value(), "13 GB");
    tile->setTone(OrvelTone::ok);
    EXPECT_EQ(tile->valueColor(), toQColor(light.ok));
    EXPECT_FALSE(tile->detail());
    tile->setDetail(QStringLiteral("In the baseline"));
    EXPECT_EQ(tile->detail(), QStringLiteral("In the baseline"));
    // Passing nullopt takes the detail away again, so the same tile can gain and lose its second
    // line.
    tile->setDetail(std::nullopt);
    EXPECT_FALSE(tile->detail());
}

// A figure's roll starts from the old text as it stood, nothing jumping, and
// settles on the new text drawn as a still label draws it.
TEST(StatusPieces, AFigureRollsFromTheOldTextToTheNew) {
    struct Case {
        QString from, to;
        Qt::Alignment alignment;
    };
    // The rows cover a digit changing at equal length, a number gaining a digit in mid-sentence so
    // that the text after it shifts, and a right-aligned text whose start moves left as it grows.
    const Case cases[] = {
        {"Showing 50 of 120 results", "Showing 60 of 120 results", Qt::AlignLeft | Qt::AlignVCenter},
        {"Showing 50 of 120 results", "Showing 100 of 120 results", Qt::AlignLeft | Qt::AlignVCenter},
        {"9 files", "10 files", Qt::AlignRight | Qt::AlignVCenter},
    };
    for (const auto& c : cases) {
        QWidget root;
        setEnvironmentPalette(&root, light);
        root.resize(320, 40);
        // Both labels share font, size, alignment and x and differ just in y, so their images can
        // be compared pixel for pixel.
        auto make = [&](const QString& text, int y) {
            auto* label = new TextLabel(text, OrvelFont::ui(12), ColorRole::textMuted, &root);
            label->setTabularDigits(true);
            label->setAlignment(c.alignment);
            label->setGeometry(0, y, 300, 20);
            return label;
        };
        TextLabel* figure = make(c.from, 0);
        TextLabel* still = make(c.to, 20);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        const QImage before = figure->grab().toImage();
        const QImage after = still->grab().toImage();
        figure->setText(c.to, true);
        // The accessor gives the new text at once, although the picture still shows the old one.
        EXPECT_EQ(figure->text(), c.to);
        // No events are processed between setText and this grab, so it catches the first frame of
        // the roll, which must equal the old picture exactly.
        EXPECT_EQ(figure->grab().toImage(), before) << c.to.toStdString();
        EXPECT_TRUE(test::qt::waitUntil([&] { return figure->grab().toImage() == after; })) << c.to.toStdString();
    }
}

TEST(UsageBarLayout, ClampsFractionsAndKeepsGaps) {
    const QSizeF size(200, 10);
    struct Case {
        QList<double> fractions;
        QList<std::pair<double, double>> expected; // x, width
    };
    // Widths are fractions of the full 200, and each segment starts 1.5 after the end of the one
    // before: 0.25 gives 0 to 50, so the next starts at 51.5 and is 0.5 * 200 = 100 wide. A
    // fraction above 1 is cut to the full width.
    const Case cases[] = {
        {{0.25, 0.5}, {{0, 50}, {51.5, 100}}},
        {{1.3}, {{0, 200}}},
        {{-0.5, 0.3}, {{0, 0}, {1.5, 60}}}, // negative: zero width, the gap remains
        {{std::nan(""), 0.1}, {{0, 0}, {1.5, 20}}},
        {{0.5, 0.5}, {{0, 100}, {101.5, 100}}}, // not shortened for the gap: runs past the end
        {{}, {}},
    };
    for (const auto& c : cases) {
        const QList<QRectF> rects = UsageBar::layout(c.fractions, size);
        // Stops here on a differing count, because the loop indexes expected with the positions of
        // rects.
        ASSERT_EQ(rects.size(), c.expected.size());
        for (qsizetype i = 0; i < rects.size(); ++i) {
            EXPECT_DOUBLE_EQ(rects[i].x(), c.expected[i].first);
            EXPECT_DOUBLE_EQ(rects[i].width(), c.expected[i].second);
            EXPECT_DOUBLE_EQ(rects[i].height(), 10);
        }
    }
}

TEST(UsageBarLayout, EmptyBarShowsOnlyTheTrackAndDefaultColourIsTheDesktopAccent) {
    QWidget root;
    setEnvironmentPalette(&root, dark);
    auto* empty = new UsageBar(QList<UsageBar::Segment>{}, 12, &root);
    empty->setGeometry(0, 0, 100, 12);
    const QImage image = empty->grab().toImage();
    // With no segments, the middle of the bar shows the bare track.
    EXPECT_EQ(image.pixelColor(50, 6).rgb(), toQColor(dark.surface3).rgb());

    UsageBar used(0.4, std::nullopt, 6);
    ASSERT_EQ(used.segments().size(), 1);
    EXPECT_EQ(used.segments()[0].id, "used");
    // No colour was passed, so the segment takes the highlight colour of the application's palette
    // rather than one from the design palette.
    EXPECT_EQ(used.segments()[0].color, QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(used.height(), 6);
}

TEST(SkeletonLook, RadiusAndShimmer) {
    EXPECT_DOUBLE_EQ(Skeleton::cornerRadius(10), 4);
    EXPECT_EQ(Skeleton::highlightOpacity(light), 0.35);
    EXPECT_EQ(Skeleton::highlightOpacity(dark), 0.06);
    QWidget root;
    auto* row = new QHBoxLayout(&root);
    // Without a width the skeleton takes what the layout gives it; the height stays fixed at 10.
    auto* stretchy = new Skeleton(std::nullopt, 10);
    row->addWidget(stretchy);
    root.resize(400, 40);
    // Read before the widget is shown, so this is the shimmer's resting phase, not a moment of its
    // run.
    EXPECT_EQ(stretchy->phase(), -1.0);
    root.show();
    QApplication::processEvents();
    // The row is 400 wide, so more than 300 means the skeleton filled it apart from the layout's
    // margins.
    EXPECT_GT(stretchy->width(), 300);
    EXPECT_EQ(stretchy->height(), 10);
}

TEST(SpringMotion, StartsAtZeroAndSettlesOnOne) {
    for (const Spring s : {Spring{0.22, 0.85}, Spring{0.5, 1.0}, Spring{0.18, 0.85}}) {
        EXPECT_EQ(s.progress(0), 0);
        // progress() takes seconds while settleMilliseconds() returns milliseconds, hence the
        // division. At that time the spring has to be within 0.002 of its target, close enough to
        // stop without a visible jump.
        EXPECT_NEAR(s.progress(s.settleMilliseconds() / 1000.0), 1.0, 0.002);
        EXPECT_LT(s.settleMilliseconds(), 1000);
    }
    // Critical damping never overshoots.
    const Spring critical{0.5, 1.0};
    // Samples the first second in steps of 0.01, which extends past the settling time checked
    // above.
    for (double t = 0; t < 1; t += 0.01) EXPECT_LE(critical.progress(t), 1.0);
}

// Gives each test a fresh root with the light palette already set, so expected colours can be
// taken from light. Tests show the root themselves, because some check behaviour before the window
// appears.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        setEnvironmentPalette(&root, light);
        root.resize(400, 100);
    }
    QWidget root;
};

TEST_F(Controls, SegmentedClicksSetTheSelection) {
    // The initial selection "zz" is not among the options, which sets up the state with nothing
    // highlighted.
    auto* seg = new OrvelSegmented({{QString("a"), "Alpha"}, {QString("b"), "Beta"}, {QString("c"), "Gamma"}},
                                   QString("zz"), &root);
    root.show();
    QSignalSpy picked(seg, &OrvelSegmented::selectionChanged);
    EXPECT_EQ(seg->sizeHint().height(), 30);
    // No option matches: nothing highlighted.
    EXPECT_EQ(seg->selectedIndex(), -1);
    EXPECT_TRUE(seg->highlightRect().isEmpty());

    // Click points are computed from segmentRect(), so the test does not depend on how wide the
    // labels come out.
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(1).center().toPoint());
    EXPECT_EQ(seg->selection(), QVariant(QString("b")));
    // There was no earlier highlight to slide from, so it must sit on the segment at once; that is
    // why this is not polled.
    EXPECT_EQ(seg->highlightRect(), seg->segmentRect(1)); // appears in place
    ASSERT_EQ(picked.count(), 1);

    // The selected segment again: the same value is set, nothing moves.
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(1).center().toPoint());
    // The signal reports each click, not each change, so picking the selected segment again raises
    // the count to 2.
    EXPECT_EQ(picked.count(), 2);
    EXPECT_EQ(picked.last().first(), QVariant(QString("b")));
    EXPECT_EQ(seg->highlightRect(), seg->segmentRect(1));

    // Another one: the highlight slides there.
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(2).center().toPoint());
    EXPECT_EQ(seg->selectedIndex(), 2);
    // The selected index changes immediately, but the highlight takes time to arrive, so its
    // position is polled for up to a second.
    QTRY_COMPARE_WITH_TIMEOUT(seg->highlightRect(), seg->segmentRect(2), 1000);

    // A change from outside moves it without a signal.
    seg->setSelection(QString("a"));
    // Checked without waiting: a selection made from code jumps there instead of sliding. The
    // count below stays at 3, one for each click so far.
    EXPECT_EQ(seg->highlightRect(), seg->segmentRect(0));
    EXPECT_EQ(picked.count(), 3);
}

// The chevron follows the label with a gap: Qt's corner indicator ran into the last letter.
TEST_F(Controls, MenuButtonDrawsItsChevronBesideTheLabel) {
    auto* button = new MenuButton(QStringLiteral("Include"), &root);
    button->resize(button->sizeHint());
    root.show();
    const QImage image = button->grab().toImage();
    // The corner pixel serves as the background colour, so the button must draw nothing there.
    const QColor background = image.pixelColor(0, 0);
    // A column counts as inked as soon as one of its pixels differs from the background, which
    // turns the image into a single row of runs and gaps.
    std::vector<bool> inked(size_t(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background) inked[size_t(x)] = true;
    // Runs of inked columns: the label's letters, then after a clear gap the chevron.
    int last = image.width() - 1;
    while (last > 0 && !inked[size_t(last)]) --last;
    // Walks left from the last inked column to the start of its run.
    int chevronStart = last;
    while (chevronStart > 0 && inked[size_t(chevronStart - 1)]) --chevronStart;
    int gap = 0;
    // Counts the blank columns between the chevron and the label's last letter.
    for (int x = chevronStart - 1; x > 0 && !inked[size_t(x)]; --x) ++gap;
    EXPECT_GE(gap, 3);
    // If the chevron touched a letter, both would form one run and exceed this limit. The
    // difference is one less than the run's width, so 12 allows 13 columns.
    EXPECT_LE(last - chevronStart, 12) << "the last inked run is the chevron alone";
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
}

TEST_F(Controls, SwitchFlipsOnlyFromTheTrack) {
    auto* toggle = new OrvelToggle("Keep originals", &root);
    toggle->setGeometry(0, 0, 300, 24);
    root.show();
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(10, 12)); // the label
    EXPECT_FALSE(toggle->isChecked());
    // The point comes from switchRect(), the one area where a click flips the toggle; the click on
    // the label above left it off.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->switchRect().center().toPoint());
    EXPECT_TRUE(toggle->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(toggle->position(), 1.0, 1000);

    // look() takes the knob's position from 0 to 1, so the two ends can be checked without a
    // widget or an animation. At 1 the border has faded out completely.
    const auto on = OrvelSwitchStyle::look(light, 1.0);
    const auto off = OrvelSwitchStyle::look(light, 0.0);
    EXPECT_EQ(on.track, toQColor(light.accent));
    EXPECT_EQ(on.border.alpha(), 0);
    EXPECT_EQ(off.track, toQColor(light.surface3));
    EXPECT_EQ(off.border, toQColor(light.borderStrong));
    EXPECT_DOUBLE_EQ(off.knobX, 2);
    EXPECT_DOUBLE_EQ(on.knobX, 16); // 34 − 2 − 16

    toggle->setChecked(false); // from code: no animation
    // Read directly after the call, so any animation from 1.0 would still show a value above zero.
    EXPECT_EQ(toggle->position(), 0.0);
}

TEST_F(Controls, HoverHighlightFadesInAndOut) {
    auto* row = new QWidget(&root);
    row->setGeometry(10, 10, 200, 30);
    hoverHighlight(row, 7);
    root.show();
    // Samples the middle of the 200 by 30 row, well away from its rounded corners.
    const auto centre = [&] { return row->grab().toImage().pixelColor(100, 15).rgb(); };
    const QRgb resting = centre();
    // Makes sure the resting colour differs from the hover colour; otherwise the waits below would
    // pass without any highlight being drawn.
    EXPECT_NE(resting, toQColor(light.surface2).rgb());
    // Sending Enter and Leave directly makes the test independent of where the real pointer is.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(row, &enter);
    QTRY_COMPARE_WITH_TIMEOUT(centre(), toQColor(light.surface2).rgb(), 1000);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    QTRY_COMPARE_WITH_TIMEOUT(centre(), resting, 1000);
}

// A fade keeps a leaving widget on screen until it has faded, turns back when
// asked midway, and leaves no effect behind once settled.
TEST_F(Controls, FadeVisibleHidesOnlyOnceFadedAndTurnsBack) {
    auto* item = new QWidget(&root);
    item->setGeometry(10, 10, 50, 20);
    fadeVisible(item, false, Spring{0.2, 1.0});
    EXPECT_TRUE(item->isHidden()) << "before the window shows, the visibility is set at once";
    root.show();
    fadeVisible(item, true, Spring{0.2, 1.0});
    EXPECT_TRUE(item->isVisible()) << "a coming widget is there at once";
    // The graphics effect exists while a fade runs, so its removal is the sign that the fade has
    // settled.
    QTRY_VERIFY_WITH_TIMEOUT(item->graphicsEffect() == nullptr, 2000);

    int gone = 0;
    fadeVisible(item, false, Spring{0.2, 1.0}, [&gone] { ++gone; });
    EXPECT_TRUE(item->isVisible()) << "a leaving widget stays while it fades";
    // Lets a part of the fade pass, so the next call has to reverse one that is under way.
    QTest::qWait(50);
    fadeVisible(item, true, Spring{0.2, 1.0});
    QTRY_VERIFY_WITH_TIMEOUT(item->graphicsEffect() == nullptr, 2000);
    EXPECT_TRUE(item->isVisible()) << "turned back midway";
    // Reversing drops the callback given to the earlier fade, so it doesn't run late, once the
    // widget is visible again.
    EXPECT_EQ(gone, 0) << "a fade turned back never reports the widget hidden";

    // The callback runs after the widget is hidden, as the check inside shows, so it can rely on
    // the widget being out of view.
    fadeVisible(item, false, Spring{0.2, 1.0}, [&gone, item] {
        EXPECT_TRUE(item->isHidden());
        ++gone;
    });
    QTRY_VERIFY_WITH_TIMEOUT(item->isHidden(), 2000);
    // Not polled: the effect must be gone and the callback must have run by the time the widget is
    // seen hidden.
    EXPECT_EQ(item->graphicsEffect(), nullptr);
    EXPECT_EQ(gone, 1);
}

TEST(ColumnWidths, StartAtTheIdealAndStayWithinTheirBounds) {
    QStandardItemModel model(1, 3);
    QTableView table;
    table.setModel(&model);
    auto* header = table.horizontalHeader();
    // Lowers Qt's own floor below the bounds under test, so it is the column rules that stop
    // sections 0 and 1, and section 2 can shrink to 15.
    header->setMinimumSectionSize(10);
    // Each rule is section, minimum, ideal and maximum. A maximum of 0 means no upper limit:
    // section 1 starts at 84 and may grow to 500, but stops at 70 on the way down.
    applyColumnWidths(header, {{0, 60, 80, 120}, {1, 70, 84, 0}});
    EXPECT_EQ(header->sectionSize(0), 80);
    EXPECT_EQ(header->sectionSize(1), 84);
    const struct {
        int section, asked, kept;
    } drags[] = {{0, 200, 120}, {0, 30, 60}, {0, 100, 100}, {1, 500, 500}, {1, 20, 70}, {2, 15, 15}};
    // Section 0 turns 200 into 120 and 30 into 60 but keeps 100, which is within its bounds.
    // Section 2 has no rule, so it takes the width asked for.
    for (const auto& d : drags) {
        header->resizeSection(d.section, d.asked);
        EXPECT_EQ(header->sectionSize(d.section), d.kept) << d.section << " dragged to " << d.asked;
    }
}

} // namespace
} // namespace orvel::design
