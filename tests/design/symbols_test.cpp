#include "design/symbols.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace orvel::design {
namespace {

TEST(Symbols, EveryTableEntryHasAGlyphInTheIconFont) {
    const QRawFont raw = QRawFont::fromFont(Symbols::font(16));
    ASSERT_TRUE(raw.isValid());
    ASSERT_EQ(raw.familyName(), QStringLiteral("Material Icons"));
    std::set<std::string> names;
    for (const auto& e : Symbols::table()) {
        EXPECT_TRUE(raw.supportsCharacter(QChar(e.codepoint))) << e.name << " → " << e.material;
        EXPECT_TRUE(names.insert(e.name).second) << "listed twice: " << e.name;
    }
}

TEST(Symbols, EveryNameTheSourceUsesIsInTheTable) {
    const char* root = std::getenv("ORVEL_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "ORVEL_SOURCE_DIR is set by CTest";
    const std::regex call(R"(\bsymbol\(\s*"([^"]*)\"\s*\))");
    int uses = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(root) + "/src")) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
            ++uses;
            EXPECT_TRUE(Symbols::codepoint((*it)[1].str()).has_value())
                << "unknown symbol \"" << (*it)[1].str() << "\" in " << entry.path().string();
        }
    }
    EXPECT_GT(uses, 0) << "the scan found no symbol(\"…\") call at all";
}

TEST(Symbols, UnknownNameStillDrawsSomethingVisible) {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::paint(painter, symbol("no.such.symbol"), QRectF(0, 0, 24, 24), Qt::black, 16);
    painter.end();
    int inked = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(inked, 20);
}

// The circled forms the font lacks: a ring around the glyph, or a filled disc
// with the glyph cut out, so whatever lies below shows through the glyph.
TEST(Symbols, EnclosedSymbolsDrawTheirCircle) {
    const auto render = [](const char* name) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        Symbols::paint(painter, symbol(name), QRectF(0, 0, 40, 40), Qt::black, 36);
        painter.end();
        return image;
    };
    const auto dark = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 100; };
    const QImage plain = render("pencil.circle");
    const QImage filled = render("pencil.circle.fill");
    // On the circle, left of the glyph: both inked; between circle and glyph: only the disc.
    EXPECT_TRUE(dark(plain, 3, 20));
    EXPECT_TRUE(dark(filled, 3, 20));
    EXPECT_FALSE(dark(plain, 8, 20));
    EXPECT_TRUE(dark(filled, 8, 20));
    // The glyph's middle: ink on the ring's white, white on the disc's ink.
    int glyphOnRing = 0, holesInDisc = 0;
    for (int y = 12; y < 28; ++y)
        for (int x = 12; x < 28; ++x) {
            glyphOnRing += dark(plain, x, y);
            holesInDisc += !dark(filled, x, y);
        }
    EXPECT_GT(glyphOnRing, 20);
    EXPECT_GT(holesInDisc, 20);
    // Every other name that promises a circle the font's glyph lacks draws one.
    for (const char* name : {"trash.circle.fill", "arrow.uturn.backward.circle", "arrow.uturn.right.circle"})
        EXPECT_TRUE(dark(render(name), 3, 20)) << name;
}

} // namespace
} // namespace orvel::design
