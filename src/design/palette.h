#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::design {

// An sRGB colour with an opacity; channels are 0…255.
struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    double alpha = 1.0;

    static constexpr Color hex(uint32_t rgb, double alpha = 1.0) {
        return Color{uint8_t((rgb >> 16) & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t(rgb & 0xFF), alpha};
    }
    constexpr uint32_t rgb() const { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }
    constexpr Color withAlpha(double a) const { return Color{r, g, b, a}; }

    bool operator==(const Color&) const = default;
};

// The 48 colour roles, in declaration order.
enum class ColorRole {
    bg,
    surface,
    surface2,
    surface3,
    tile,
    tileBorder,
    rowSelected,
    tabActive,
    sidebar,
    sidebarText,
    sidebarMuted,
    sidebarIcon,
    sidebarBrand,
    sidebarHover,
    sidebarActive,
    sidebarActiveText,
    footbar,
    footbarText,
    footbarMuted,
    footbarIcon,
    footbarDivider,
    footbarBtn,
    footbarBtnBorder,
    footbarBtnText,
    text,
    text2,
    textMuted,
    border,
    borderStrong,
    accent,
    accentHover,
    accentSoft,
    accentText,
    ok,
    okSoft,
    warn,
    warnSoft,
    danger,
    dangerSoft,
    info,
    infoSoft,
    chart1,
    chart2,
    chart3,
    chart4,
    chart5,
    chartOther,
    chartFree,
};
inline constexpr int kColorRoleCount = 48;

// One complete colour theme. Built-in palettes are created once and never change.
struct Palette {
    std::string id;
    bool isDark = false;

    Color bg, surface, surface2, surface3, tile, tileBorder, rowSelected, tabActive;
    Color sidebar, sidebarText, sidebarMuted, sidebarIcon, sidebarBrand, sidebarHover, sidebarActive, sidebarActiveText;
    Color footbar, footbarText, footbarMuted, footbarIcon, footbarDivider, footbarBtn, footbarBtnBorder, footbarBtnText;
    Color text, text2, textMuted, border, borderStrong;
    Color accent, accentHover, accentSoft, accentText;
    Color ok, okSoft, warn, warnSoft, danger, dangerSoft, info, infoSoft;
    Color chart1, chart2, chart3, chart4, chart5, chartOther, chartFree;

    bool operator==(const Palette&) const = default;

    const Color& color(ColorRole role) const;
    static std::string_view roleName(ColorRole role);

    bool isClassic() const;
    std::string displayName() const;

    // Classic palettes.
    static const Palette& light();
    static const Palette& porcelain();
    static const Palette& dark();
    static const Palette& graphite();
    static const Palette& midnight();
    static const Palette& ember();
    // Designer palettes.
    static const Palette& ivory();
    static const Palette& copper();
    static const Palette& blush();
    static const Palette& paper();
    static const Palette& cobalt();
    static const Palette& navy();
    static const Palette& plum();
    static const Palette& lagoon();
    static const Palette& oled();

    static const std::vector<const Palette*>& classic();
    static const std::vector<const Palette*>& premium();
    // premium() followed by classic().
    static const std::vector<const Palette*>& all();

    static const Palette& systemLight(); // ivory
    static const Palette& systemDark();  // navy

    // Exact, case-sensitive id match.
    static const Palette* named(std::string_view id);
};

// Component-wise a + (b − a) × t, rounded half away from zero. Opacity plays no part.
uint32_t mixHex(uint32_t a, uint32_t b, double t);

// The chart colour of a branch of a disk chart: chart1…chart5 in turn, by the
// index modulo 5 taken non-negative (-1 gives chart5).
const Color& branchColor(const Palette& palette, int index);

} // namespace orvel::design
