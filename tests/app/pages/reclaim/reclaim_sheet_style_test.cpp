/*
 * Checks the look of the destructive button and of the sheet header, from pure colour functions up
 * to widgets laid out on screen. Colour and tile lookups are compared with the palette's own
 * entries and need no window. Header layout and subtitle visibility are read from a shown widget
 * after events have run, because geometry settles only then. The last test draws header and
 * buttons into a picture on disk and asserts no more than that it could be grabbed and saved.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_sheet_style.h"
#include "design/palette.h"
#include "design/text_label.h"

using namespace orvel;
using namespace orvel::design;
using app::ReclaimDestructiveButtonStyle;
using app::ReclaimSheetHeader;
using app::ReclaimSheetTile;

namespace {

TEST(ReclaimSheetStyle, DestructiveLookByState) {
    for (const Palette* p : {&Palette::ivory(), &Palette::navy()}) {
        SCOPED_TRACE(p->id);
        const auto normal = ReclaimDestructiveButtonStyle::look(*p, true, false);
        EXPECT_EQ(normal.background, toQColor(p->dangerSoft));
        EXPECT_EQ(normal.label, toQColor(p->danger));
        EXPECT_EQ(normal.stroke, toQColor(p->danger, 0.55));
        EXPECT_EQ(normal.strokeWidth, 0.75);
        EXPECT_EQ(normal.padding, 16);
        // Pressed: the danger colour at 22 % instead of the soft fill.
        EXPECT_EQ(ReclaimDestructiveButtonStyle::look(*p, true, true).background, toQColor(p->danger, 0.22));
        // Disabled: the whole button at 45 %, pressing ignored.
        const auto disabled = ReclaimDestructiveButtonStyle::look(*p, false, true);
        EXPECT_EQ(disabled.background, toQColor(p->dangerSoft, 0.45));
        EXPECT_EQ(disabled.label, toQColor(p->danger, 0.45));
        // The stroke has an opacity of its own, so the disabled factor multiplies it: 0.55 * 0.45
        // = 0.2475. Setting it to plain 0.45 would leave the border of a disabled button nearly as
        // strong as that of an enabled one.
        EXPECT_EQ(disabled.stroke, toQColor(p->danger, 0.55 * 0.45));
    }
}

TEST(ReclaimSheetStyle, DestructiveButtonIsSemiboldWithoutShortcut) {
    QWidget root;
    auto* button = app::makeDestructiveButton("Empty Trash permanently", &root);
    EXPECT_EQ(button->font().weight(), QFont::DemiBold);
    EXPECT_EQ(button->sizeHint().height(), 34);
    EXPECT_TRUE(button->shortcut().isEmpty());
    EXPECT_FALSE(button->autoDefault() && button->isDefault());
}

TEST(ReclaimSheetStyle, HeaderTonesAndSubtitle) {
    const Palette& p = Palette::ivory();
    struct Case {
        OrvelTone tone;
        // References, since the loop below compares addresses: the lookup has to hand back the
        // palette's own entry, and an equal copy would fail.
        const Color& fg;
        const Color& bg;
    };
    const Case cases[] = {
        {OrvelTone::ok, p.ok, p.okSoft},
        {OrvelTone::warn, p.warn, p.warnSoft},
        {OrvelTone::danger, p.danger, p.dangerSoft},
        {OrvelTone::info, p.info, p.infoSoft},
        {OrvelTone::neutral, p.accent, p.accentSoft},
        {OrvelTone::accent, p.accent, p.accentSoft},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(&ReclaimSheetTile::foreground(c.tone, p), &c.fg);
        EXPECT_EQ(&ReclaimSheetTile::fill(c.tone, p), &c.bg);
    }

    QWidget root;
    auto* column = new QVBoxLayout(&root);
    auto* header =
        new ReclaimSheetHeader(symbol("trash"), OrvelTone::accent, "Move 3 items to the Trash?", std::nullopt, &root);
    column->addWidget(header);
    root.resize(600, 100);
    root.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(header->subtitle());
    // The root is shown by now, so false here means that the label itself is hidden.
    EXPECT_FALSE(header->subtitleLabel()->isVisible());
    // Alone, the title sits centred on the tile.
    EXPECT_NEAR(header->titleLabel()->geometry().center().y(), header->tile()->geometry().center().y(), 2);
    EXPECT_EQ(header->tile()->size(), QSize(38, 38));

    header->setSubtitle(QString("In Trash: 1.2 GB"));
    QCoreApplication::processEvents();
    EXPECT_EQ(header->subtitle(), QString("In Trash: 1.2 GB"));
    EXPECT_TRUE(header->subtitleLabel()->isVisible());
    // Figures keep their width as they change.
    const int before = header->subtitleLabel()->sizeHint().width();
    // In proportional figures 1 is often narrower than 8, so texts of equal length get equal
    // widths only if the digits share one width.
    header->setSubtitle(QString("In Trash: 8.8 GB"));
    EXPECT_EQ(header->subtitleLabel()->sizeHint().width(), before);
}

// A picture to look at: <build>/screens/reclaim-sheet-style.png.
TEST(ReclaimSheetStyle, RendersHeaderAndButtons) {
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    // ORVEL_BINARY_DIR has to be set: without it the folder becomes /screens at the root of the
    // file system.
    QDir().mkpath(folder);
    QWidget host;
    host.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    setEnvironmentPalette(&host, Palette::ivory());
    column->addWidget(new ReclaimSheetHeader(symbol("trash"), OrvelTone::danger, "Empty the Trash?",
                                             QString("In Trash: 3.4 GB, recoverable."), &host));
    column->addWidget(
        new ReclaimSheetHeader(symbol("checkmark"), OrvelTone::ok, "Batch 1 of 2 finished", std::nullopt, &host));
    // Has no parent until addLayout() hands it to the column; the buttons belong to the host from
    // the start.
    auto* row = new QHBoxLayout;
    auto* enabled = app::makeDestructiveButton("Empty Trash permanently", &host);
    auto* disabled = app::makeDestructiveButton("Empty Trash permanently", &host);
    disabled->setEnabled(false);
    row->addWidget(enabled);
    row->addWidget(disabled);
    row->addStretch();
    column->addLayout(row);
    host.resize(640, 220);
    host.show();
    QTest::qWait(50);
    const QImage image = host.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + "/reclaim-sheet-style.png"));
}

} // namespace
