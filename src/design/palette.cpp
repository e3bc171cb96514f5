/*
 * Builds the fixed set of colour themes and answers lookups on them by role, id or position.
 * Classic palettes are written out colour by colour, while designer ones are expanded from short
 * specs by Spec::build(). Both sets live in function-local statics that are filled on first use
 * and never move, so the lists hold plain pointers into them. Role lookups go through two tables
 * indexed by the ColorRole value, and the named accessors index the palette arrays by position.
 * The order of entries in each table therefore matters as much as their values.
 */
#include "design/palette.h"

#include <cmath>

namespace orvel::design {

namespace {

// Shorthand for the tables below: a 0xRRGGBB value, opaque unless an alpha is given.
constexpr Color c(uint32_t rgb, double alpha = 1.0) {
    return Color::hex(rgb, alpha);
}

// The compact form a designer palette is generated from.
struct Spec {
    // Points at a string literal; build() copies it into the palette's own std::string.
    const char* id;
    bool dark;
    // The specs below are filled by position, and these colours share one type, so swapping two
    // names here still compiles but moves every spec's colours to the wrong roles.
    uint32_t bg, surface, surface2, surface3, text, text2, muted, accent, accentHover, accentText;
    uint32_t sidebar, sidebarText, sidebarMuted, sidebarBrand, sidebarActive, sidebarActiveText;
    // Separate from dark because a light palette can have a dark sidebar: ivory and copper do,
    // blush and paper do not. It only picks the hover tint in build().
    bool sidebarLight;
    uint32_t footbar, footbarText, footbarMuted, footbarBtn, footbarBtnText;
    // Become chart1 to chart5 in this order; build() takes the remaining two chart colours from
    // muted and surface3.
    std::array<uint32_t, 5> charts;

    // Copies the given colours and derives the rest by mixing or by lowering opacity. A role that
    // is not assigned here would keep Color's default, opaque black, with no error, so a new role
    // needs a line in this method.
    Palette build() const {
        Palette p;
        p.id = id;
        p.isDark = dark;
        p.bg = c(bg);
        p.surface = c(surface);
        p.surface2 = c(surface2);
        p.surface3 = c(surface3);
        // These tints are mixed into opaque colours, so they look the same whatever lies beneath
        // them. For ivory, 7% of the way from 0xFFFCF6 to 0x3F37B5 gives 0xF2EEF1.
        p.tile = c(mixHex(surface, accent, 0.07));
        p.tileBorder = c(mixHex(surface, accent, 0.18));
        p.rowSelected = c(mixHex(surface, accent, 0.12));
        // The same mix as tileBorder, so the two are equal in every designer palette; the classic
        // ones set them separately.
        p.tabActive = c(mixHex(surface, accent, 0.18));
        p.sidebar = c(sidebar);
        p.sidebarText = c(sidebarText);
        p.sidebarMuted = c(sidebarMuted);
        // 35% of the way from the sidebar's text to its muted text, so icons sit between the two
        // but closer to the text.
        p.sidebarIcon = c(mixHex(sidebarText, sidebarMuted, 0.35));
        p.sidebarBrand = c(sidebarBrand);
        // A translucent overlay that darkens a light sidebar and lightens a dark one. Ivory is a
        // light palette but gets the white overlay, because its sidebar is dark.
        p.sidebarHover = sidebarLight ? c(0x000000, 0.05) : c(0xFFFFFF, 0.07);
        p.sidebarActive = c(sidebarActive);
        p.sidebarActiveText = c(sidebarActiveText);
        p.footbar = c(footbar);
        p.footbarText = c(footbarText);
        p.footbarMuted = c(footbarMuted);
        p.footbarIcon = c(mixHex(footbarText, footbarMuted, 0.3));
        // White regardless of the dark flag, which relies on every spec having a dark footbar; on
        // a light one the divider would hardly show.
        p.footbarDivider = c(0xFFFFFF, 0.12);
        p.footbarBtn = c(footbarBtn);
        // The button's text colour at 28% opacity, so the border follows the label when a spec
        // changes it.
        p.footbarBtnBorder = c(footbarBtnText, 0.28);
        p.footbarBtnText = c(footbarBtnText);
        p.text = c(text);
        p.text2 = c(text2);
        p.textMuted = c(muted);
        // Base colour for the translucent borders: white on dark palettes, the palette's own text
        // colour on light ones, which keeps the borders in its tone.
        const uint32_t ink = dark ? 0xFFFFFF : text;
        p.border = c(ink, dark ? 0.09 : 0.1);
        p.borderStrong = c(ink, dark ? 0.17 : 0.2);
        p.accent = c(accent);
        p.accentHover = c(accentHover);
        // Unlike the mixed tints above, this stays translucent and takes on whatever it is drawn
        // over.
        p.accentSoft = c(accent, dark ? 0.18 : 0.12);
        p.accentText = c(accentText);
        // The four status colours depend only on the dark flag, so all designer palettes of one
        // kind share them. The dark set is lighter to stand out from dark surfaces, and each soft
        // variant is the same colour at 14 or 15% opacity.
        const uint32_t ok = dark ? 0x5FD3A0 : 0x1E7B55;
        const uint32_t warn = dark ? 0xF0B24A : 0x9A5B00;
        const uint32_t danger = dark ? 0xFF7A70 : 0xB3261E;
        const uint32_t info = dark ? 0x7FB0FF : 0x2F5FB3;
        p.ok = c(ok);
        p.okSoft = c(ok, 0.14);
        p.warn = c(warn);
        p.warnSoft = c(warn, 0.15);
        p.danger = c(danger);
        p.dangerSoft = c(danger, 0.14);
        p.info = c(info);
        p.infoSoft = c(info, 0.14);
        p.chart1 = c(charts[0]);
        p.chart2 = c(charts[1]);
        p.chart3 = c(charts[2]);
        p.chart4 = c(charts[3]);
        p.chart5 = c(charts[4]);
        p.chartOther = c(muted);
        p.chartFree = c(surface3);
        return p;
    }
};

// Source rows for the designer palettes. Each row lists its values in Spec's field order: ten base
// colours, six for the sidebar, the sidebarLight flag, five for the footbar, then the charts. Row
// order is relied on by the accessors from ivory() to oled(), which index the built array by
// number. Another palette needs a larger array here and in designerPalettes(), plus an accessor
// and a name in displayName().
const std::array<Spec, 9>& designerSpecs() {
    static const std::array<Spec, 9> specs{{
        Spec{"ivory",  false,    0xF6F1E7, 0xFFFCF6, 0xF1EBDF,
             0xE7DFD0, 0x1C1A17, 0x4A453D, 0x645D50, 0x3F37B5,
             0x322C94, 0xFFFFFF, 0x1D1B22, 0xECE8DF, 0xA7A2B4,
             0xF6F1E7, 0x4F46C8, 0xFFFFFF, false,    0x26232D,
             0xEFEBE2, 0xB4AFC0, 0x4F46C8, 0xFFFFFF, {0x4F46C8, 0x0E7490, 0xC2410C, 0xBE185D, 0x7C3AED}},
        Spec{"copper", false,    0xF4ECE2, 0xFFFAF3, 0xEFE4D6,
             0xE4D5C3, 0x241A12, 0x54443A, 0x6B5646, 0xA14A1C,
             0x833A14, 0xFFFFFF, 0x2A1F19, 0xF1E6D9, 0xB9A696,
             0xF4ECE2, 0xA14A1C, 0xFFFFFF, false,    0x35271F,
             0xF1E6D9, 0xC4B09F, 0xA14A1C, 0xFFFFFF, {0xA14A1C, 0x2F5F8A, 0x7A4E9C, 0xB0356A, 0x4B6B7A}},
        Spec{"blush",  false,    0xFBF0EE, 0xFFFAF8, 0xF6E6E3,
             0xEDD6D2, 0x2A1A1E, 0x5A3F46, 0x7A5560, 0xB0305A,
             0x8F2548, 0xFFFFFF, 0xF2DEDB, 0x3A2429, 0x7A5560,
             0x2A1A1E, 0xB0305A, 0xFFFFFF, true,     0x3A2229,
             0xFBEFEC, 0xD9B8BF, 0xB0305A, 0xFFFFFF, {0xB0305A, 0x5B4BB5, 0x0F766E, 0xC2410C, 0x3B6EA8}},
        Spec{"paper",  false,    0xF5F5F2, 0xFFFFFF, 0xEEEEEA,
             0xE2E2DD, 0x111111, 0x3D3D3A, 0x5A5A56, 0xC2371B,
             0xA22D15, 0xFFFFFF, 0xEBEBE6, 0x1A1A1A, 0x5A5A56,
             0x111111, 0x111111, 0xFFFFFF, true,     0x111111,
             0xF5F5F2, 0xB8B8B2, 0xC2371B, 0xFFFFFF, {0xC2371B, 0x111111, 0x6B6B66, 0x9A9A94, 0xCFCFC9}},
        Spec{"cobalt", true,     0x0F1217, 0x161A21, 0x1C212A,
             0x252B36, 0xEEF1F6, 0xC3C9D4, 0x9AA3B2, 0x2F62EE,
             0x2552D0, 0xFFFFFF, 0x0B0D11, 0xDDE2EA, 0x8C96A6,
             0xFFFFFF, 0x2F62EE, 0xFFFFFF, false,    0x161A21,
             0xEEF1F6, 0x9AA3B2, 0x2F62EE, 0xFFFFFF, {0x6C9BFF, 0x4FD1C5, 0xF6AD55, 0xF472B6, 0xA78BFA}},
        Spec{"navy",   true,     0x0B1220, 0x111A2C, 0x172238,
             0x202D47, 0xF1EEE6, 0xCBCBD2, 0x98A3B8, 0xD9BE85,
             0xE8D3A0, 0x0B1220, 0x080E1A, 0xE6E3DA, 0x8E9AB0,
             0xE8D3A0, 0xD9BE85, 0x0B1220, false,    0x111A2C,
             0xF1EEE6, 0x98A3B8, 0xD9BE85, 0x0B1220, {0xD9BE85, 0x7FA6F0, 0x62C6C0, 0xE58FA8, 0xA89BE8}},
        Spec{"plum",   true,     0x17101F, 0x1F1629, 0x281C34,
             0x33243F, 0xF4EDF7, 0xD3C5DA, 0xAE9BB8, 0xD8A0F0,
             0xEBBDFA, 0x1A0F22, 0x110B18, 0xEADDF0, 0xA692B2,
             0xF1D9FB, 0xD8A0F0, 0x1A0F22, false,    0x1F1629,
             0xF4EDF7, 0xAE9BB8, 0xD8A0F0, 0x1A0F22, {0xD8A0F0, 0xF29AB5, 0x7FB0FF, 0xF0B24A, 0x5ED0C0}},
        Spec{"lagoon", true,     0x0E181D, 0x142228, 0x1A2B32,
             0x233741, 0xE8F1F3, 0xBCCDD2, 0x8FA7AF, 0x4DB6C6,
             0x6FCAD7, 0x08171C, 0x0A1317, 0xD6E5E9, 0x86A0A8,
             0xB8E6EE, 0x4DB6C6, 0x08171C, false,    0x142228,
             0xE8F1F3, 0x8FA7AF, 0x4DB6C6, 0x08171C, {0x4DB6C6, 0x7FA6F0, 0xF0B24A, 0xE58FA8, 0xB39BE8}},
        Spec{"oled",   true,     0x000000, 0x0C0C0F, 0x141418,
             0x1E1E24, 0xF5F5F7, 0xC7C7CC, 0x98989F, 0x7C3AED,
             0x6D28D9, 0xFFFFFF, 0x000000, 0xE5E5EA, 0x8E8E96,
             0xFFFFFF, 0x7C3AED, 0xFFFFFF, false,    0x111114,
             0xF5F5F7, 0x98989F, 0x7C3AED, 0xFFFFFF, {0xA78BFA, 0x60A5FA, 0xF59E0B, 0xF472B6, 0x2DD4BF}},
    }};
    return specs;
}

// Each entry gives id, isDark and then 48 colours in the order Palette declares its members. All
// colours have one type, so a swapped pair compiles unnoticed, and a value left out shifts the
// later ones up and leaves chartFree opaque black. Soft tints are not always the base colour with
// less opacity: light has ok 0x2F6B43 but okSoft from 0x4F8C62. They cannot be recomputed from the
// base. The accessors from light() to ember() depend on the entry order.
const std::array<Palette, 6>& classicPalettes() {
    static const std::array<Palette, 6> palettes{{
        Palette{
            "light",           false,       c(0xF8F4F0),       c(0xFBF9F5),       c(0xF2F0E8),       c(0xE6E8DF),
            c(0xE8ECE0),       c(0xD9E0D0), c(0xE0E8D8),       c(0xDCE4D4),       c(0x1F2426),       c(0xE6EBE5),
            c(0x9AA59F),       c(0xCDD5CF), c(0xF4F1EA),       c(0xFFFFFF, 0.06), c(0x56765B),       c(0xFFFFFF),
            c(0x242C2C),       c(0xE9EFE9), c(0xA9B8AF),       c(0xCFD9D2),       c(0xFFFFFF, 0.12), c(0x34503C),
            c(0xA0C8A8, 0.45), c(0xF2F7F2), c(0x141816),       c(0x3F4A45),       c(0x59645E),       c(0x28342C, 0.11),
            c(0x28342C, 0.2),  c(0x2F5A3C), c(0x264A31),       c(0x4F7858, 0.14), c(0xFFFFFF),       c(0x2F6B43),
            c(0x4F8C62, 0.15), c(0x8A5413), c(0xD68C28, 0.16), c(0xA83F35),       c(0xB3473D, 0.12), c(0x2F6283),
            c(0x3C6E8A, 0.12), c(0x1C4C2C), c(0x689C64),       c(0xB0D0A0),       c(0x4F7D8C),       c(0xC9B27E),
            c(0xC4C5BF),       c(0xEBE8E1)},
        Palette{
            "porcelain",       false,       c(0xF4F6FA),       c(0xFFFFFF),       c(0xF5F7FB),       c(0xE8ECF3),
            c(0xEBF0FC),       c(0xD7E0F6), c(0xE8EEFC),       c(0xE0E8FB),       c(0xE8ECF3),       c(0x1B2333),
            c(0x5A6377),       c(0x3D4659), c(0x0F1626),       c(0x142040, 0.05), c(0xFFFFFF),       c(0x2443B0),
            c(0xFFFFFF),       c(0x10172A), c(0x5A6377),       c(0x3D4659),       c(0x142040, 0.1),  c(0x2C4FC9),
            c(0x142040, 0.1),  c(0xFFFFFF), c(0x10172A),       c(0x3A4357),       c(0x5A6377),       c(0x142040, 0.09),
            c(0x142040, 0.16), c(0x2C4FC9), c(0x2443B0),       c(0x2C4FC9, 0.09), c(0xFFFFFF),       c(0x1D7349),
            c(0x1D7349, 0.1),  c(0x94570B), c(0xD68C28, 0.14), c(0xB4302A),       c(0xB4302A, 0.09), c(0x1B6A86),
            c(0x1B6A86, 0.1),  c(0x2C4FC9), c(0x7D95E8),       c(0xBCCAF3),       c(0x2F8F9D),       c(0xD29A4A),
            c(0xC3C9D4),       c(0xE9EDF3)},
        Palette{"dark",
                true,
                c(0x14191A),
                c(0x1B2122),
                c(0x222A2B),
                c(0x2B3334),
                c(0x243029),
                c(0x304037),
                c(0x24332A),
                c(0x2B3B31),
                c(0x0C1011),
                c(0xDDE5DF),
                c(0x8C9A92),
                c(0xB5C2BA),
                c(0xEEF2EC),
                c(0xFFFFFF, 0.05),
                c(0x2F4F39),
                c(0xEEF6EF),
                c(0x0F1414),
                c(0xE3EBE5),
                c(0x93A39A),
                c(0xB5C2BA),
                c(0xFFFFFF, 0.08),
                c(0x22342A),
                c(0x9CC3A4, 0.35),
                c(0xE7F1E9),
                c(0xE8ECE8),
                c(0xC0CAC4),
                c(0x99A69F),
                c(0xDCEBE1, 0.09),
                c(0xDCEBE1, 0.17),
                c(0x9CC3A4),
                c(0xB2D3B8),
                c(0x9CC3A4, 0.13),
                c(0x0E1A12),
                c(0x84C99A),
                c(0x84C99A, 0.13),
                c(0xE2B867),
                c(0xE2B867, 0.13),
                c(0xEE968B),
                c(0xEC8F84, 0.13),
                c(0x8BBBD6),
                c(0x8BBBD6, 0.13),
                c(0x4F9A68),
                c(0xB4DFAE),
                c(0x4F8A8E),
                c(0xD6C08A),
                c(0x8FA3C4),
                c(0x56605B),
                c(0x262D2E)},
        Palette{
            "graphite",        true,        c(0x131416),       c(0x1A1B1E),        c(0x202226),       c(0x2A2C31),
            c(0x23272D),       c(0x31363D), c(0x1E2935),       c(0x262E38),        c(0x0B0C0E),       c(0xD9DDE3),
            c(0x878D97),       c(0xA9AFB8), c(0xECEEF1),       c(0xFFFFFF, 0.045), c(0x1B222B),       c(0xD7E8F8),
            c(0x0F1012),       c(0xE1E4E8), c(0x8D939C),       c(0xA9AFB8),        c(0xFFFFFF, 0.08), c(0x1C2026),
            c(0xA7C7E7, 0.3),  c(0xDBE7F3), c(0xECEEF1),       c(0xC2C7CE),        c(0x989EA8),       c(0xFFFFFF, 0.08),
            c(0xFFFFFF, 0.15), c(0xA7C7E7), c(0xBFD7EF),       c(0xA7C7E7, 0.12),  c(0x0C1622),       c(0x7FC8A0),
            c(0x7FC8A0, 0.12), c(0xE0B86E), c(0xE0B86E, 0.12), c(0xF0958C),        c(0xEF8F86, 0.12), c(0x9FB4F5),
            c(0x9FB4F5, 0.12), c(0xA7C7E7), c(0x5F86B5),       c(0x7FB7B0),        c(0xC9D2DC),       c(0xB7A6D6),
            c(0x4C5058),       c(0x25272B)},
        Palette{
            "midnight",        true,        c(0x0F1424),       c(0x161C31),       c(0x1C2340),       c(0x262E4F),
            c(0x232A48),       c(0x323B61), c(0x242B4B),       c(0x2B3256),       c(0x0A0E1B),       c(0xDFE2EF),
            c(0x8B91AD),       c(0xAEB3CC), c(0xF2EAD9),       c(0xDCC293, 0.06), c(0x212842),       c(0xF1DFBA),
            c(0x0B1020),       c(0xEBE6DB), c(0x9CA0BA),       c(0xC9B88F),       c(0xDCC293, 0.14), c(0x1D2340),
            c(0xDCC293, 0.45), c(0xF1DFBA), c(0xECEAF3),       c(0xC4C7DA),       c(0x9AA0BD),       c(0xC8D2FF, 0.09),
            c(0xC8D2FF, 0.17), c(0xDCC293), c(0xE8D3AB),       c(0xDCC293, 0.13), c(0x161A2C),       c(0x8FD0AE),
            c(0x8FD0AE, 0.12), c(0xF2A96B), c(0xF2A96B, 0.13), c(0xF497A2),       c(0xF2909A, 0.13), c(0xA3B8F2),
            c(0x9DB4F0, 0.13), c(0xDCC293), c(0x8F9AE6),       c(0x6FB6C4),       c(0xC99AD6),       c(0xE8A77D),
            c(0x4B5276),       c(0x1F2643)},
        Palette{
            "ember",           true,        c(0x1A1411),       c(0x221A16),       c(0x2A201B),       c(0x352822),
            c(0x36271F),       c(0x4A362A), c(0x3A2A21),       c(0x44312A),       c(0x120D0B),       c(0xECDFD2),
            c(0xA08D7F),       c(0xC7B3A3), c(0xF6E9DA),       c(0xFFE6D2, 0.05), c(0x3A261C),       c(0xF8DCC7),
            c(0x150F0C),       c(0xEFE3D6), c(0xA8968A),       c(0xD1B29C),       c(0xFFE6D2, 0.1),  c(0x3A2519),
            c(0xE2A07A, 0.45), c(0xF8DCC7), c(0xF3E8DC),       c(0xD3C3B4),       c(0xAD9B8E),       c(0xFFE6D2, 0.09),
            c(0xFFE6D2, 0.17), c(0xE2A07A), c(0xECB490),       c(0xE2A07A, 0.13), c(0x24140C),       c(0xA5D29B),
            c(0x9FCF96, 0.12), c(0xEEC66A), c(0xEEC66A, 0.12), c(0xF58D9A),       c(0xF0828F, 0.13), c(0xA3C5DE),
            c(0x9CBFD8, 0.12), c(0xE2A07A), c(0xA95C3A),       c(0xF0D2A8),       c(0x8FAE8A),       c(0x8AA6C0),
            c(0x5A4A40),       c(0x2D221D)},
    }};
    return palettes;
}

// Expands the specs once, on the first call; later calls return the same array. Its elements never
// move, so references and pointers to them stay good until the program exits.
const std::array<Palette, 9>& designerPalettes() {
    static const std::array<Palette, 9> palettes = [] {
        std::array<Palette, 9> built;
        // Palette i comes from spec i, which carries the row order over to the accessors. Both
        // arrays must have the same length, since the loop runs to the size of built and indexes
        // the specs with it.
        for (size_t i = 0; i < built.size(); ++i) built[i] = designerSpecs()[i].build();
        return built;
    }();
    return palettes;
}

using RoleMember = Color Palette::*;
// Maps a ColorRole to its Palette member, with the enum's value as index: ColorRole::tile is 4,
// and entry 4 is &Palette::tile. The order must match the enum exactly. One entry too many fails
// to compile, but one too few leaves a null member pointer at the end, which color() must not
// follow.
constexpr std::array<RoleMember, kColorRoleCount> kRoleMembers{
    &Palette::bg,
    &Palette::surface,
    &Palette::surface2,
    &Palette::surface3,
    &Palette::tile,
    &Palette::tileBorder,
    &Palette::rowSelected,
    &Palette::tabActive,
    &Palette::sidebar,
    &Palette::sidebarText,
    &Palette::sidebarMuted,
    &Palette::sidebarIcon,
    &Palette::sidebarBrand,
    &Palette::sidebarHover,
    &Palette::sidebarActive,
    &Palette::sidebarActiveText,
    &Palette::footbar,
    &Palette::footbarText,
    &Palette::footbarMuted,
    &Palette::footbarIcon,
    &Palette::footbarDivider,
    &Palette::footbarBtn,
    &Palette::footbarBtnBorder,
    &Palette::footbarBtnText,
    &Palette::text,
    &Palette::text2,
    &Palette::textMuted,
    &Palette::border,
    &Palette::borderStrong,
    &Palette::accent,
    &Palette::accentHover,
    &Palette::accentSoft,
    &Palette::accentText,
    &Palette::ok,
    &Palette::okSoft,
    &Palette::warn,
    &Palette::warnSoft,
    &Palette::danger,
    &Palette::dangerSoft,
    &Palette::info,
    &Palette::infoSoft,
    &Palette::chart1,
    &Palette::chart2,
    &Palette::chart3,
    &Palette::chart4,
    &Palette::chart5,
    &Palette::chartOther,
    &Palette::chartFree,
};

// Names in the same order as ColorRole and kRoleMembers, so a role added to one belongs at the
// same place in all three. A missing entry would leave an empty name at the end.
constexpr std::array<std::string_view, kColorRoleCount> kRoleNames{
    "bg",
    "surface",
    "surface2",
    "surface3",
    "tile",
    "tileBorder",
    "rowSelected",
    "tabActive",
    "sidebar",
    "sidebarText",
    "sidebarMuted",
    "sidebarIcon",
    "sidebarBrand",
    "sidebarHover",
    "sidebarActive",
    "sidebarActiveText",
    "footbar",
    "footbarText",
    "footbarMuted",
    "footbarIcon",
    "footbarDivider",
    "footbarBtn",
    "footbarBtnBorder",
    "footbarBtnText",
    "text",
    "text2",
    "textMuted",
    "border",
    "borderStrong",
    "accent",
    "accentHover",
    "accentSoft",
    "accentText",
    "ok",
    "okSoft",
    "warn",
    "warnSoft",
    "danger",
    "dangerSoft",
    "info",
    "infoSoft",
    "chart1",
    "chart2",
    "chart3",
    "chart4",
    "chart5",
    "chartOther",
    "chartFree",
};

} // namespace

// Expects t from 0 to 1: 0 gives a, 1 gives b, and every channel in between stays within 0 to 255.
// Bits above the low 24 are ignored and come back as zero. For example, the red of
// mixHex(0xFFFCF6, 0x3F37B5, 0.07) is 255 + (63 - 255) * 0.07 = 241.56, which rounds to 242 or
// 0xF2.
uint32_t mixHex(uint32_t a, uint32_t b, double t) {
    uint32_t result = 0;
    for (int shift : {16, 8, 0}) {
        // Taken as double because cb - ca is often negative; in uint32_t the difference would wrap
        // to a huge value.
        const double ca = double((a >> shift) & 0xFF);
        const double cb = double((b >> shift) & 0xFF);
        // std::round takes halves away from zero.
        const auto v = static_cast<uint32_t>(std::round(ca + (cb - ca) * t));
        // Puts the channel back where it came from; the mask keeps it from touching its
        // neighbours.
        result |= (v & 0xFF) << shift;
    }
    return result;
}

// Returns a reference into this palette, so it lasts only as long as the palette does. The role is
// used as an index without a range check and must be one of the enumerators.
const Color& Palette::color(ColorRole role) const {
    return this->*kRoleMembers[size_t(role)];
}

// The view refers to a string literal and can be kept. As in color(), the role is not
// range-checked.
std::string_view Palette::roleName(ColorRole role) {
    return kRoleNames[size_t(role)];
}

// The six classic accessors pick by position in classicPalettes(). Reordering that table would
// make them return another theme without any compile error.
const Palette& Palette::light() {
    return classicPalettes()[0];
}
const Palette& Palette::porcelain() {
    return classicPalettes()[1];
}
const Palette& Palette::dark() {
    return classicPalettes()[2];
}
const Palette& Palette::graphite() {
    return classicPalettes()[3];
}
const Palette& Palette::midnight() {
    return classicPalettes()[4];
}
const Palette& Palette::ember() {
    return classicPalettes()[5];
}
// The nine designer accessors pick by row in designerSpecs(). The first of them to run builds all
// nine palettes.
const Palette& Palette::ivory() {
    return designerPalettes()[0];
}
const Palette& Palette::copper() {
    return designerPalettes()[1];
}
const Palette& Palette::blush() {
    return designerPalettes()[2];
}
const Palette& Palette::paper() {
    return designerPalettes()[3];
}
const Palette& Palette::cobalt() {
    return designerPalettes()[4];
}
const Palette& Palette::navy() {
    return designerPalettes()[5];
}
const Palette& Palette::plum() {
    return designerPalettes()[6];
}
const Palette& Palette::lagoon() {
    return designerPalettes()[7];
}
const Palette& Palette::oled() {
    return designerPalettes()[8];
}

// Lists the classic palettes by address, so entries compare equal to the addresses of light(),
// dark() and the others.
const std::vector<const Palette*>& Palette::classic() {
    static const std::vector<const Palette*> list = [] {
        std::vector<const Palette*> v;
        // The loop variable must be a reference; with a copy, the stored address would dangle
        // after each pass.
        for (const auto& p : classicPalettes()) v.push_back(&p);
        return v;
    }();
    return list;
}

// The designer palettes, in spec order and by address, as classic() does for its own set.
const std::vector<const Palette*>& Palette::premium() {
    static const std::vector<const Palette*> list = [] {
        std::vector<const Palette*> v;
        for (const auto& p : designerPalettes()) v.push_back(&p);
        return v;
    }();
    return list;
}

// Holds fifteen pointers, the nine designer palettes first.
const std::vector<const Palette*>& Palette::all() {
    static const std::vector<const Palette*> list = [] {
        // A copy, so that appending the classic palettes leaves the premium() list as it is.
        std::vector<const Palette*> v = premium();
        v.insert(v.end(), classic().begin(), classic().end());
        return v;
    }();
    return list;
}

// Both system choices come from the designer set, so isClassic() is false for them; the classic
// palettes with the ids light and dark are different themes.
const Palette& Palette::systemLight() {
    return ivory();
}
const Palette& Palette::systemDark() {
    return navy();
}

// Searches both sets and returns null for an unknown or empty id, so the caller has to check.
// "Ivory" does not find "ivory". A palette that is found belongs to the static arrays and must not
// be deleted.
const Palette* Palette::named(std::string_view id) {
    for (const Palette* p : all())
        if (p->id == id) return p;
    return nullptr;
}

// Compares ids rather than addresses, so a copy of a classic palette counts as classic too, even
// if its colours were changed.
bool Palette::isClassic() const {
    for (const Palette* p : classic())
        if (p->id == id) return true;
    return false;
}

// Designer palettes have a name in the table; any other id is shown with its first letter raised,
// so "light" becomes "Light". An empty id stays empty. The names do not lead back to ids: cobalt
// shows as "Graphite Cobalt", while "Graphite" is the classic palette graphite.
std::string Palette::displayName() const {
    static const std::array<std::pair<std::string_view, std::string_view>, 9> names{{
        {"ivory", "Ivory & Indigo"},
        {"copper", "Sand & Copper"},
        {"blush", "Blush Rose"},
        {"paper", "Paper & Vermilion"},
        {"cobalt", "Graphite Cobalt"},
        {"navy", "Midnight Champagne"},
        {"plum", "Deep Plum"},
        {"lagoon", "Lagoon Slate"},
        {"oled", "OLED Violet"},
    }};
    for (const auto& [key, name] : names)
        if (key == id) return std::string(name);
    // Works on a copy, since the id itself is the key for named() and isClassic().
    std::string name = id;
    // Ids are ASCII; a first byte outside ASCII is left as it is.
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
    return name;
}

// The result refers to a member of the palette passed in, which must outlive it.
const Color& branchColor(const Palette& palette, int index) {
    // Pointers rather than copies, so the returned reference does not point into this local array.
    const Color* colors[] = {&palette.chart1, &palette.chart2, &palette.chart3, &palette.chart4, &palette.chart5};
    // In C++ the remainder takes the sign of the index, so 5 is added before the second modulo.
    // For -7: -7 % 5 is -2, plus 5 is 3, giving chart4. For 7: 2 plus 5 is 7, and 7 % 5 is 2,
    // giving chart3.
    return *colors[((index % 5) + 5) % 5];
}

} // namespace orvel::design
