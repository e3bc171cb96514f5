#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace orvel::design {

// A symbol by its name ("trash", "info.circle.fill"). Always made by a
// symbol() call with the name as a literal, so a test can check every name
// the code uses against the table.
struct Symbol {
    std::string name;
    bool operator==(const Symbol&) const = default;
};

inline Symbol symbol(std::string_view name) {
    return Symbol{std::string(name)};
}

namespace Symbols {

// A circle drawn around a glyph the icon font has no circled form of.
enum class Enclosure { none, ring, disc };

struct Entry {
    const char* name;     // the symbol name the code uses
    const char* material; // the Material Icons glyph it draws
    char16_t codepoint;
    Enclosure enclosure = Enclosure::none; // disc: the glyph is cut out of a filled circle
};

const std::vector<Entry>& table();
const Entry* find(std::string_view name);
std::optional<char16_t> codepoint(std::string_view name);

// The icon font at a size in device-independent pixels.
QFont font(double size);

// Draws the symbol centred in rect; an unknown name draws a dashed box with "?".
void paint(QPainter& painter, const Symbol& symbol, const QRectF& rect, const QColor& color, double size);

// A square icon of the symbol in one colour, for Qt's own buttons and menus.
QIcon icon(const Symbol& symbol, const QColor& color, int size = 16);

} // namespace Symbols
} // namespace orvel::design
