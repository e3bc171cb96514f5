/*
 * Holds the palettes to fixed colours and the lookup functions to fixed lists. The mixing
 * arithmetic is checked first by itself, then colours of single palettes, then rules that run
 * across a list, and last the access by id and by role. Palettes are compared by address in the
 * lookup checks, because callers get references to shared instances and not copies.
 */
#include "design/palette.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel::design {
namespace {

TEST(MixHex, RoundsEachChannelHalfAwayFromZero) {
    struct Case {
        uint32_t a, b;
        double t;
        uint32_t expected;
    };
    // t is the share of b, so 0.0 gives back a and 1.0 gives b. In the first row red is 255 * 0.93
    // + 63 * 0.07 = 241.56, which rounds to 242, or F2. In the last row 127.5 becomes 128, or 80,
    // in red and green while blue stays 0.
    const Case cases[] = {
        {0xFFFCF6, 0x3F37B5, 0.07, 0xF2EEF1}, // 241.56, 238.21, 241.45
        {0x000000, 0x010101, 0.5, 0x010101},  // exactly n.5 goes up
        {0x020202, 0x010101, 0.5, 0x020202},  // 1.5 going down still rounds to 2
        {0x123456, 0xABCDEF, 0.0, 0x123456},  {0x123456, 0xABCDEF, 1.0, 0xABCDEF},
        {0xFF0000, 0x00FF00, 0.5, 0x808000}, // channels stay independent
    };
    for (const auto& c : cases)
        EXPECT_EQ(mixHex(c.a, c.b, c.t), c.expected) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST(Palette, DesignerDerivationsMatchKnownValues) {
    const Palette& ivory = Palette::ivory();
    // The same value as the first mixHex row: 0x3F37B5, the colour under accentSoft, mixed at 0.07
    // into 0xFFFCF6.
    EXPECT_EQ(ivory.tile, Color::hex(0xF2EEF1));
    EXPECT_EQ(ivory.tileBorder, Color::hex(0xDCD9EA));
    EXPECT_EQ(ivory.tabActive, Color::hex(0xDCD9EA));
    EXPECT_EQ(ivory.rowSelected, Color::hex(0xE8E4EE));
    EXPECT_EQ(ivory.sidebarIcon, Color::hex(0xD4D0D0));
    EXPECT_EQ(ivory.footbarIcon, Color::hex(0xDDD9D8));
    EXPECT_EQ(ivory.border, Color::hex(0x1C1A17, 0.1));
    EXPECT_EQ(ivory.borderStrong, Color::hex(0x1C1A17, 0.2));
    EXPECT_EQ(ivory.accentSoft, Color::hex(0x3F37B5, 0.12));
    EXPECT_EQ(ivory.ok, Color::hex(0x1E7B55));
    EXPECT_EQ(ivory.footbarBtnBorder, Color::hex(0xFFFFFF, 0.28));
    // These two are compared with other roles instead of literals, so a new textMuted or surface3
    // in ivory has to carry the chart colour along.
    EXPECT_EQ(ivory.chartOther, ivory.textMuted);
    EXPECT_EQ(ivory.chartFree, ivory.surface3);

    const Palette& navy = Palette::navy();
    EXPECT_TRUE(navy.isDark);
    EXPECT_EQ(navy.tile, Color::hex(0x1F2532));
    EXPECT_EQ(navy.border, Color::hex(0xFFFFFF, 0.09));
    EXPECT_EQ(navy.borderStrong, Color::hex(0xFFFFFF, 0.17));
    EXPECT_EQ(navy.accentSoft, Color::hex(0xD9BE85, 0.18));
    EXPECT_EQ(navy.dangerSoft, Color::hex(0xFF7A70, 0.14));
    EXPECT_EQ(navy.warnSoft, Color::hex(0xF0B24A, 0.15));
    EXPECT_EQ(navy.chart5, Color::hex(0xA89BE8));
}

TEST(Palette, SidebarHoverFollowsTheLightSidebarFlag) {
    for (const Palette* p : Palette::premium()) {
        // The light sidebars are listed by id here. A premium palette added with a light sidebar
        // needs its id in this condition, or the test expects the white hover for it.
        const bool lightSidebar = p->id == "blush" || p->id == "paper";
        EXPECT_EQ(p->sidebarHover, lightSidebar ? Color::hex(0x000000, 0.05) : Color::hex(0xFFFFFF, 0.07)) << p->id;
        EXPECT_EQ(p->footbarDivider, Color::hex(0xFFFFFF, 0.12)) << p->id;
    }
}

TEST(Palette, ClassicRolesAreGivenOutright) {
    // Spot checks from the first, a middle and the last role across the table.
    EXPECT_EQ(Palette::light().bg, Color::hex(0xF8F4F0));
    // The classic palettes do not follow the premium hover rule of 0.05 black or 0.07 white: this
    // one uses 0.06 and graphite 0.045.
    EXPECT_EQ(Palette::light().sidebarHover, Color::hex(0xFFFFFF, 0.06));
    EXPECT_EQ(Palette::porcelain().footbarBtnBorder, Color::hex(0x142040, 0.1));
    EXPECT_EQ(Palette::graphite().sidebarHover, Color::hex(0xFFFFFF, 0.045));
    EXPECT_EQ(Palette::midnight().accentText, Color::hex(0x161A2C));
    EXPECT_EQ(Palette::ember().chartFree, Color::hex(0x2D221D));
    EXPECT_EQ(Palette::ember().dangerSoft, Color::hex(0xF0828F, 0.13));
    EXPECT_FALSE(Palette::porcelain().isDark);
    EXPECT_TRUE(Palette::dark().isDark);
}

TEST(Palette, ListsAndLookup) {
    std::vector<std::string> ids;
    std::set<std::string> unique;
    for (const Palette* p : Palette::all()) {
        ids.push_back(p->id);
        unique.insert(p->id);
    }
    // The order is part of the check, so a new or moved palette changes this list as well as the
    // sizes below, where 6 classic and 9 premium make up the 15.
    EXPECT_EQ(ids, (std::vector<std::string>{"ivory", "copper", "blush", "paper", "cobalt", "navy", "plum", "lagoon",
                                             "oled", "light", "porcelain", "dark", "graphite", "midnight", "ember"}));
    EXPECT_EQ(unique.size(), 15u);
    EXPECT_EQ(Palette::classic().size(), 6u);
    EXPECT_EQ(Palette::premium().size(), 9u);

    // Lookup goes by exact id, case included, and gives a null pointer when nothing matches, so
    // callers must test the result.
    EXPECT_EQ(Palette::named("navy"), &Palette::navy());
    EXPECT_EQ(Palette::named("Navy"), nullptr);
    EXPECT_EQ(Palette::named(""), nullptr);
    EXPECT_EQ(&Palette::systemLight(), &Palette::ivory());
    EXPECT_EQ(&Palette::systemDark(), &Palette::navy());
}

TEST(Palette, NamesAndFamilies) {
    // Display names cannot be derived from ids: cobalt shows as "Graphite Cobalt" and navy as
    // "Midnight Champagne", while graphite and midnight are palettes of their own.
    const std::pair<const Palette*, const char*> names[] = {
        {&Palette::graphite(), "Graphite"},       {&Palette::cobalt(), "Graphite Cobalt"},
        {&Palette::midnight(), "Midnight"},       {&Palette::navy(), "Midnight Champagne"},
        {&Palette::paper(), "Paper & Vermilion"}, {&Palette::light(), "Light"},
    };
    for (const auto& [p, name] : names) EXPECT_EQ(p->displayName(), name);
    EXPECT_TRUE(Palette::light().isClassic());
    EXPECT_TRUE(Palette::ember().isClassic());
    EXPECT_FALSE(Palette::ivory().isClassic());
    EXPECT_FALSE(Palette::oled().isClassic());
}

TEST(Palette, RoleTableCoversEveryField) {
    // The role accessor must reach 48 distinct fields in declaration order.
    const Palette& p = Palette::ivory();
    EXPECT_EQ(&p.color(ColorRole::bg), &p.bg);
    EXPECT_EQ(&p.color(ColorRole::chartFree), &p.chartFree);
    EXPECT_EQ(&p.color(ColorRole::text), &p.text);
    // Addresses are collected, not colours, since two roles may hold equal colours, as chartFree
    // and surface3 do in ivory. Two roles leading to one field would leave the set smaller than
    // kColorRoleCount.
    std::set<const Color*> seen;
    for (int i = 0; i < kColorRoleCount; ++i) seen.insert(&p.color(ColorRole(i)));
    EXPECT_EQ(seen.size(), size_t(kColorRoleCount));
    EXPECT_EQ(Palette::roleName(ColorRole::footbarBtnBorder), "footbarBtnBorder");
}

} // namespace
} // namespace orvel::design
