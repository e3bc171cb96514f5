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

} // namespace
} // namespace orvel::design
