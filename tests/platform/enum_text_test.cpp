/*
 * Checks the conversion between enum cases and their texts, driven by a table that enumNames
 * supplies for the enum type.
 */
#include "platform/enum_text.h"

#include <gtest/gtest.h>

#include <array>

namespace orvel::platform {
namespace {

// Declared out of table order on purpose: the table decides order and text.
enum class Shade { dark, light, dim };

constexpr std::array<EnumName<Shade>, 3> kShades{{
    {Shade::light, "light"},
    {Shade::dark, "dark-mode"},
    {Shade::dim, "dim"},
}};

// The unnamed parameter just selects the overload by type. The span stays valid because the table
// has static storage.
std::span<const EnumName<Shade>> enumNames(Shade) {
    return kShades;
}

TEST(EnumText, EveryCaseRoundTripsThroughItsText) {
    for (Shade shade : all<Shade>()) EXPECT_EQ(fromRaw<Shade>(rawValue(shade)), shade);
    EXPECT_EQ(rawValue(Shade::dark), "dark-mode");
    EXPECT_EQ(all<Shade>(), (std::vector<Shade>{Shade::light, Shade::dark, Shade::dim}));
}

TEST(EnumText, OnlyTheExactTextGivesACase) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the trailing null as a tenth character, so a comparison that stops at a
    // null would wrongly match.
    for (std::string_view text : {""sv, "Light"sv, "light "sv, "dark"sv, "dark-mode\0"sv})
        EXPECT_EQ(fromRaw<Shade>(text), std::nullopt) << text;
    EXPECT_EQ(fromRaw<Shade>("dark-mode"), Shade::dark);
    EXPECT_EQ(rawValue(static_cast<Shade>(7)), "");
}

} // namespace
} // namespace orvel::platform
