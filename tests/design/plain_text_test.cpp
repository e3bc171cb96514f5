/*
 * Checks the helpers that turn outside text into something Qt shows literally, then scans the
 * program's own sources for calls that bypass them. The helper tests compare input with the exact
 * string shown. The scan reads the .cpp and .h files below src, finds tooltip calls and message
 * boxes by regular expression, and gathers the offenders into one list. It works on text and not
 * on parsed C++, so the way a call is written decides whether it passes.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QTextDocument>

#include "design/plain_text.h"

using namespace orvel::design;

TEST(PlainText, ToolTipShowsMarkupAsTheCharactersItIs) {
    const QString cases[] = {
        QStringLiteral("<b>x</b>.txt"),
        QStringLiteral("<img src=\"/some/photo.jpg\">"),
        QStringLiteral("<font size=7 color=red>invoice.pdf"),
        QStringLiteral("a & b &amp; c"),
        QStringLiteral("line one\nline  two"),
    };
    for (const QString& text : cases) {
        const QString tip = plainToolTip(text);
        // The tip has to look like rich text to Qt. Otherwise Qt would show it as plain text, with
        // the escapes visible to the user.
        ASSERT_TRUE(Qt::mightBeRichText(tip)) << text.toStdString();
        QTextDocument shown;
        shown.setHtml(tip);
        // Rendering the tip and reading it back must return the input exactly, including the line
        // break and the double space that HTML would normally collapse.
        EXPECT_EQ(shown.toPlainText(), text) << text.toStdString();
        EXPECT_FALSE(tip.contains(QStringLiteral("<img"))) << text.toStdString();
    }
    // An empty text must stay empty, since Qt shows no tooltip for an empty string but could show
    // a blank one for bare markup.
    EXPECT_EQ(plainToolTip(QString()), QString());
    EXPECT_EQ(plainToolTip(std::string_view("<i>")), plainToolTip(QStringLiteral("<i>")));
}

TEST(PlainText, MenuTextAndOneLine) {
    // Qt menus read a single & as the mark of a shortcut key and && as one visible &, so each & is
    // doubled and "A&&B" becomes four.
    EXPECT_EQ(menuText(QStringLiteral("Ivory & Indigo")), QStringLiteral("Ivory && Indigo"));
    EXPECT_EQ(menuText(QStringLiteral("A&&B")), QStringLiteral("A&&&&B"));
    // "\r\n" counts as one break and yields one mark, as do a lone "\n" and a lone "\r".
    EXPECT_EQ(oneLine(QStringLiteral("a\nb\r\nc\rd")), QStringLiteral("a\u2424b\u2424c\u2424d"));
    EXPECT_EQ(oneLine(QStringLiteral("plain")), QStringLiteral("plain"));
    // Names that would read differently from what they are.
    struct Case {
        QString name;
        QString shown;
    };
    // Direction controls become their short names in angle quotes, while Hebrew letters pass
    // unchanged because only the controls are replaced. Terminal controls become the picture at
    // 0x2400 plus their code, so escape, 0x1B, gives 0x241B; delete gives 0x2421, and a tab is
    // kept.
    for (const auto& c :
         {Case{QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoice\u2039RLO\u203Afdp.exe")},
          Case{QStringLiteral("/in/a\nb.pdf"), QStringLiteral("/in/a\u2424b.pdf")},
          Case{QStringLiteral("\u2067x\u2069\u200Fy\u061C"),
               QStringLiteral("\u2039RLI\u203Ax\u2039PDI\u203A\u2039RLM\u203Ay\u2039ALM\u203A")},
          Case{QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt")},
          // A command a terminal would read differently: escape, backspace, delete.
          Case{QStringLiteral("rm\x1b[2K\bx\x7f\ty"), QStringLiteral("rm\u241B[2K\u2408x\u2421\ty")}})
        EXPECT_EQ(oneLine(c.name), c.shown) << c.name.toStdString();
    EXPECT_EQ(qs(std::string_view("caf\xc3\xa9")), QStringLiteral("café"));
}

// Running text from inside a file: its lines joined by one space each,
// bidirectional controls still shown as marks.
TEST(PlainText, FoldedLine) {
    struct Case {
        QString text;
        QString shown;
    };
    // A run of breaks together with the blanks around it becomes a single space. Breaks at the
    // start or end leave a space too, since the result is not trimmed, and a tab without a break
    // stays a tab.
    for (const auto& c :
         {Case{QStringLiteral("Dear Anna,\nthe invoice"), QStringLiteral("Dear Anna, the invoice")},
          Case{QStringLiteral("a \r\n\r\n  b\rc\u2028d\fe"), QStringLiteral("a b c d e")},
          Case{QStringLiteral("\nlead and trail\n"), QStringLiteral(" lead and trail ")},
          Case{QStringLiteral("tab\tstays"), QStringLiteral("tab\tstays")},
          Case{QStringLiteral("x\u202Eyz\n"), QStringLiteral("x\u2039RLO\u203Ayz ")}, Case{QString(), QString()}})
        EXPECT_EQ(foldedLine(c.text), c.shown) << c.text.toStdString();
}

namespace {

// The text between the parenthesis at `open` and its partner.
std::string argumentsAt(const std::string& source, size_t open) {
    // The index given must be that of the opening parenthesis, which brings depth to 1; the text
    // ends where depth returns to 0. For f(a, g(")")) the result is a, g(")"). Without a partner
    // the rest of the source is returned.
    int depth = 0;
    for (size_t i = open; i < source.size(); ++i) {
        if (source[i] == '(') ++depth;
        if (source[i] == ')' && --depth == 0) return source.substr(open + 1, i - open - 1);
        // String literals are skipped so that parentheses inside them do not count. A backslash
        // skips the character after it, which keeps an escaped quote from ending the literal
        // early.
        if (source[i] == '"') {
            for (++i; i < source.size() && source[i] != '"'; ++i)
                if (source[i] == '\\') ++i;
        }
    }
    return source.substr(open + 1);
}

// Our own fixed texts: string literals, a choice between them, or nothing.
bool isOwnText(std::string text) {
    static const std::regex literal(R"(\s*(QStringLiteral\()?("([^"\\]|\\.)*"\s*)+\)?\s*)");
    // The condition may hold only word characters and . > ! -, so one containing a call is not
    // recognised. For on ? "Stop" : "Start" both branches are then judged by the same function,
    // and both have to be fixed text.
    static const std::regex choice(R"(\s*[\w.>!-]+\s*\?(.*):(.*))");
    static const std::regex empty(R"(\s*(QString\(\)|\{\})?\s*)");
    std::smatch parts;
    if (std::regex_match(text, empty) || std::regex_match(text, literal)) return true;
    if (std::regex_match(text, parts, choice)) return isOwnText(parts[1]) && isOwnText(parts[2]);
    return false;
}

bool isSafe(std::string argument) {
    // A call the formatter wrapped reads as one line.
    std::replace(argument.begin(), argument.end(), '\n', ' ');
    // The prefix tests below look at position 0 only, so leading blanks must go. An argument of
    // nothing but blanks is erased whole and counts as empty own text.
    argument.erase(0, argument.find_first_not_of(' '));
    return isOwnText(argument) || argument.rfind("plainToolTip(", 0) == 0 ||
           argument.rfind("design::plainToolTip(", 0) == 0 || argument.find("// own text") != std::string::npos;
}

} // namespace

// Outside text reaches a tooltip, an item's tooltip role or a message box only
// through plainToolTip() (or as plain text): Qt would render it as HTML.
TEST(PlainText, EveryToolTipAndMessageBoxInTheSourceIsPlain) {
    // The assertion must come before the path is built, since a std::string cannot be made from a
    // null pointer.
    const char* root = std::getenv("ORVEL_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "ORVEL_SOURCE_DIR is set by CTest";
    const std::regex toolTipCall(R"((setToolTip|QToolTip::showText)\s*\()");
    const std::regex toolTipRole(R"(ToolTipRole\)?\s*(\)\s*)?return\s+([^;]*);)");
    const std::regex messageBox(
        R"(new\s+QMessageBox\b|QMessageBox\s+\w+\s*[({;]|QMessageBox::(warning|information|critical|question|about)\s*\()");
    std::vector<std::string> unsafe;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(root) + "/src")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string source = buffer.str();
        const std::string where = entry.path().filename().string();
        for (std::sregex_iterator it(source.begin(), source.end(), toolTipCall), end; it != end; ++it) {
            // The pattern ends with the parenthesis, so the last matched character is the one
            // argumentsAt needs.
            const size_t open = static_cast<size_t>(it->position(0) + it->length(0) - 1);
            std::string argument = argumentsAt(source, open);
            if (it->str(1) == "QToolTip::showText") {
                // showText(position, text, …): the text is the second argument.
                const size_t comma = argument.find(',');
                // From pos, plainToolTip(name), this the remainder is plainToolTip(name), this,
                // which passes because the call is tested as a prefix.
                argument = comma == std::string::npos ? argument : argument.substr(comma + 1);
                argument.erase(0, argument.find_first_not_of(" \n"));
            }
            // A marker behind the call, as in setToolTip(name); // own text, lies outside the
            // argument, so the rest of the line is searched as well.
            const size_t lineEnd = source.find('\n', open);
            const std::string line = source.substr(open, lineEnd - open);
            if (!isSafe(argument) && line.find("// own text") == std::string::npos)
                unsafe.push_back(where + ": " + it->str(0) + argument + ")");
        }
        for (std::sregex_iterator it(source.begin(), source.end(), toolTipRole), end; it != end; ++it)
            if (!isSafe(it->str(3))) unsafe.push_back(where + ": ToolTipRole " + it->str(3));
        for (std::sregex_iterator it(source.begin(), source.end(), messageBox), end; it != end; ++it) {
            const size_t at = static_cast<size_t>(it->position(0));
            const std::string following = source.substr(at, 600);
            // Group 1 is filled only by the static calls such as QMessageBox::warning. They leave
            // no box on which to set the format, so they are reported in any case. A constructed
            // box passes if setTextFormat follows within 600 characters of where the match starts.
            if (it->str(1).empty() && following.find("setTextFormat(Qt::PlainText)") != std::string::npos) continue;
            unsafe.push_back(where + ": " + it->str(0) + " without setTextFormat(Qt::PlainText)");
        }
    }
    // The message is built only on failure and names all offenders at once.
    EXPECT_TRUE(unsafe.empty()) << [&] {
        std::string list;
        for (const auto& line : unsafe) list += "\n  " + line;
        return "Outside text could reach Qt as rich text; use plainToolTip() or Qt::PlainText:" + list;
    }();
}
