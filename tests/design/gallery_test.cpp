// Renders every component in every palette and writes one PNG per palette to
// <build>/gallery/, for looking at. It also checks that the colours of the
// palette in force reach the pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "design/badge.h"
#include "design/card.h"
#include "design/empty_state.h"
#include "design/key_value_row.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_metrics.h"
#include "design/orvel_segmented.h"
#include "design/orvel_toggle.h"
#include "design/page_header.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/stat_tile.h"
#include "design/usage_bar.h"

namespace orvel::design {
namespace {

// The constructor builds the components once, and the test then switches this one instance through
// the palettes. The fields are raw pointers into the widget tree, owned by their Qt parents, so
// they hold only as long as the page lives.
class Page : public QWidget {
public:
    Page() {
        setAttribute(Qt::WA_StyledBackground);
        setAutoFillBackground(true);
        auto* page = new QVBoxLayout(this);
        // The test reads the page background at pixel (4, 4), so the padding has to stay wide
        // enough to keep components off that corner.
        const int pad = int(OrvelMetrics::pagePadding);
        page->setContentsMargins(pad, pad, pad, pad);
        page->setSpacing(int(OrvelMetrics::gap));

        header = new PageHeader("Free up space",
                                "Find what is using your space. You approve every removal. This subtitle is long "
                                "enough to wrap onto a second line and then be cut at the end of that line, which "
                                "is where this sentence should stop being visible to anyone.",
                                this);
        header->addAction(new OrvelButton("Rescan", OrvelButton::Style::outline, symbol("arrow.clockwise")));
        header->addAction(new OrvelButton("Scan my Mac", OrvelButton::Style::primary));
        page->addWidget(header);

        // This layout has no parent yet, so the buttons added to it have none either. Once
        // addLayout attaches it to the page's layout, Qt reparents them and the page owns them; a
        // row layout that is never attached would leave its widgets unowned and out of the
        // picture.
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        // setDown draws the pressed look without a mouse; no release event follows, so it lasts
        // through the whole run.
        auto* pressedPrimary = new OrvelButton("Pressed", OrvelButton::Style::primary);
        pressedPrimary->setDown(true);
        auto* disabledPrimary = new OrvelButton("Disabled", OrvelButton::Style::primary);
        disabledPrimary->setEnabled(false);
        auto* pressedOutline = new OrvelButton("Pressed", OrvelButton::Style::outline);
        pressedOutline->setDown(true);
        auto* disabledOutline = new OrvelButton("Disabled", OrvelButton::Style::outline);
        disabledOutline->setEnabled(false);
        for (QWidget* b :
             {static_cast<QWidget*>(new OrvelButton("Move to Trash", OrvelButton::Style::primary, symbol("trash"))),
              static_cast<QWidget*>(pressedPrimary), static_cast<QWidget*>(disabledPrimary),
              static_cast<QWidget*>(new OrvelButton("Cancel", OrvelButton::Style::outline)),
              static_cast<QWidget*>(pressedOutline), static_cast<QWidget*>(disabledOutline)})
            buttons->addWidget(b);
        segmented = new OrvelSegmented({{0, "Sunburst"}, {1, "Treemap"}, {2, "List"}}, 1);
        buttons->addSpacing(12);
        buttons->addWidget(segmented);
        // 7 matches neither option, 0 or 1, which covers a control whose selection fits none of
        // its segments.
        buttons->addWidget(new OrvelSegmented({{0, "None"}, {1, "Selected"}}, 7));
        buttons->addStretch(1);
        page->addLayout(buttons);

        card = new Card(this);
        auto* c = card->contentLayout();
        c->addWidget(new CardHeader("Storage",
                                    QString("Disks, free space and what is waiting. A subtitle that "
                                            "wraps when the card is narrow enough to need it."),
                                    symbol("internaldrive"), new Badge("Live", OrvelTone::ok, symbol("checkmark"))));
        auto* badges = new QHBoxLayout;
        badges->setSpacing(6);
        // The badges here and the notices further down both loop over this table, so a tone added
        // to it appears in both places.
        const std::pair<OrvelTone, const char*> tones[] = {
            {OrvelTone::neutral, "Neutral"}, {OrvelTone::accent, "Accent"}, {OrvelTone::ok, "Safe"},
            {OrvelTone::warn, "Review"},     {OrvelTone::danger, "Risky"},  {OrvelTone::info, "Info"}};
        for (const auto& [tone, name] : tones) {
            badges->addWidget(new StatusDot(tone));
            badges->addWidget(new Badge(name, tone));
        }
        badges->addWidget(new Badge("A long badge text is never truncated", OrvelTone::info, symbol("info.circle")));
        badges->addStretch(1);
        c->addLayout(badges);
        c->addWidget(new SectionHeader("Figures", new OrvelButton("Details", OrvelButton::Style::outline)));
        // Short, absent and overlong details stand side by side, so a tile that handles one of
        // them differently is easy to spot.
        auto* stats = new QHBoxLayout;
        stats->addWidget(new StatTile("Free", "123.4 GB", QString("of 500 GB"), OrvelTone::neutral));
        stats->addWidget(new StatTile("Reclaimable", "18.2 GB", std::nullopt, OrvelTone::ok));
        stats->addWidget(new StatTile("Waiting", "1,204",
                                      QString("items in inboxes, a detail long enough to need "
                                              "two lines and then some more words to cut"),
                                      OrvelTone::warn));
        stats->addWidget(new StatTile("Errors", "3", std::nullopt, OrvelTone::danger));
        c->addLayout(stats);
        c->addWidget(new KeyValueRow("Vault", "/home/anna/Vault"));
        c->addWidget(new KeyValueRow("Last check", "a value long enough to wrap onto a second line, aligned to the "
                                                   "trailing edge of the row, selectable for copying"));
        // The colours start out invalid and are placeholders: recolour replaces them before the
        // first picture is taken. The shares add up to 0.65, short of a full bar.
        usage = new UsageBar({{"a", 0.35, QColor()}, {"b", 0.2, QColor()}, {"c", 0.1, QColor()}}, 12);
        c->addWidget(usage);
        // From here on the bars take edge values: no colour given, 1.3 for more than full, -0.5
        // beside a normal 0.3, and no segments at all. No expectation checks how they look; they
        // are there to be seen in the PNG.
        c->addWidget(new UsageBar(0.62, std::nullopt, 6));
        c->addWidget(new UsageBar(1.3, QColor(Qt::darkGreen), 10));
        c->addWidget(new UsageBar({{"neg", -0.5, QColor(Qt::red)}, {"x", 0.3, QColor(Qt::blue)}}, 10));
        c->addWidget(new UsageBar(QList<UsageBar::Segment>{}, 5));
        auto* skeletons = new QHBoxLayout;
        skeletons->addWidget(new Skeleton(120, 10));
        skeletons->addWidget(new Skeleton(std::nullopt, 14));
        c->addLayout(skeletons);
        auto* toggles = new QHBoxLayout;
        on = new OrvelToggle("Keep originals");
        on->setChecked(true);
        toggles->addWidget(on);
        toggles->addSpacing(40);
        toggles->addWidget(new OrvelToggle("Launch at login"));
        c->addLayout(toggles);
        hoverRow = new TextLabel("A row with the hover highlight (shown hovered)", OrvelFont::ui(13), ColorRole::text);
        hoverRow->setContentsMargins(8, 6, 8, 6);
        hoverRow->setMinimumHeight(30);
        // The highlight shows in the pictures because the test sends the row an Enter event
        // itself.
        hoverHighlight(hoverRow, 7);
        c->addWidget(hoverRow);
        page->addWidget(card);

        for (const auto& [tone, name] : tones) {
            // The neutral notice goes without a message and the warn notice alone gets an action,
            // so the loop covers both optional parts. The text is wrapped in std::optional because
            // the two arms of the conditional need a common type, which nullopt and a bare string
            // do not have.
            auto* n = new Notice(tone, QString("%1 notice").arg(name),
                                 tone == OrvelTone::neutral
                                     ? std::nullopt
                                     : std::optional<QString>("A message that wraps instead of being cut when it "
                                                              "is long; the actions sit at the trailing edge."));
            if (tone == OrvelTone::warn) n->addAction(new OrvelButton("Open Settings", OrvelButton::Style::outline));
            page->addWidget(n);
        }
        page->addWidget(new EmptyState(symbol("tray"), "Nothing to review", "New items in your inboxes show up here."));
        // Asks for a symbol name meant not to exist: building and painting the page must get
        // through it, and the PNG shows what is drawn in its place.
        page->addWidget(new EmptyState(symbol("no.such.symbol"), "Unknown symbol", ""));
        // Takes up the height left over in the 1500 pixel page, so that it is not spread between
        // the sections above.
        page->addStretch(1);
    }

    // The bar is given plain colours from one palette, so setting the environment palette is not
    // enough: this has to be called after each change. The ids and shares repeat those of the
    // constructor, so that nothing but the colours differs between pictures.
    void recolour(const Palette& p) {
        usage->setSegments(
            {{"a", 0.35, toQColor(p.chart1)}, {"b", 0.2, toQColor(p.chart2)}, {"c", 0.1, toQColor(p.chart3)}});
    }

    PageHeader* header;
    OrvelSegmented* segmented;
    Card* card;
    UsageBar* usage;
    OrvelToggle* on;
    TextLabel* hoverRow;
};

TEST(Gallery, RendersEveryComponentInEveryPalette) {
    // The folder comes from the environment, so ORVEL_BINARY_DIR must be set when the test runs.
    // The result of mkpath is not looked at; a folder that cannot be made shows up as a failed
    // save below.
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/gallery";
    QDir().mkpath(folder);
    // One page serves all palettes, so every picture after the first also tests a palette change
    // on widgets already shown.
    Page page;
    page.resize(1040, 1500);
    page.show();
    for (const Palette* palette : Palette::all()) {
        setEnvironmentPalette(&page, *palette);
        page.recolour(*palette);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack. It must come before the wait, which gives the fade time to finish.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(page.hoverRow, &enter);
        QTest::qWait(350); // let the hover fade and the bar spring settle
        // The image is in device pixels. The fixed point (4, 4) needs no scaling, since at a ratio
        // of 2 it is still in the page's corner, at (2, 2).
        const QImage image = page.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(folder + "/" + QString::fromStdString(palette->id) + ".png"));
        // The page background and the card surface carry the palette's colours.
        EXPECT_EQ(image.pixelColor(4, 4).rgb(), toQColor(palette->bg).rgb()) << palette->id;
        // The middle of the card's top edge, 8 pixels down, lies away from the rounded corners and
        // should fall above the content. The card is a direct child of the page, so its geometry
        // is already in page coordinates. In a page 1040 wide the middle is x = 520, read at image
        // x = 1040 when the ratio is 2.
        const QPoint inCard = page.card->geometry().topLeft() + QPoint(page.card->width() / 2, 8);
        const QPoint scaled(int(inCard.x() * image.devicePixelRatio()), int(inCard.y() * image.devicePixelRatio()));
        EXPECT_EQ(image.pixelColor(scaled).rgb(), toQColor(palette->surface).rgb()) << palette->id;
    }
}

} // namespace
} // namespace orvel::design
