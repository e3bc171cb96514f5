// Orvel runs on Linux: no sentence it shows may name the Mac, Finder, macOS, a
// Command or Option key, System Settings, Full Disk Access, Quick Look, the
// Keychain or bundles. This reads every
// string literal under src/ (adjacent pieces joined, comments dropped) and
// fails on those words, a short list of names that belong to other programs
// aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Literal {
    std::string text;
    int line = 0;
};

// String literals of C++ source, adjacent ones joined; comments, character
// literals and raw strings skipped.
std::vector<Literal> literals(const std::string& code) {
    std::vector<Literal> out;
    bool joinable = false; // only blanks since the last literal
    int line = 1;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
            while (i < code.size() && code[i] != '\n') ++i;
            ++line;
            continue;
        }
        if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
            const size_t end = code.find("*/", i + 2);
            for (size_t k = i; k < std::min(end, code.size()); ++k) line += code[k] == '\n';
            i = end == std::string::npos ? code.size() : end + 1;
            continue;
        }
        if (c == 'R' && i + 1 < code.size() && code[i + 1] == '"') { // raw string: R"delim( … )delim"
            const size_t open = code.find('(', i);
            const std::string close = ")" + code.substr(i + 2, open - i - 2) + "\"";
            const size_t end = code.find(close, open);
            for (size_t k = i; k < std::min(end, code.size()); ++k) line += code[k] == '\n';
            i = end == std::string::npos ? code.size() : end + close.size() - 1;
            joinable = false;
            continue;
        }
        if (c == '\'') {
            for (++i; i < code.size() && code[i] != '\''; ++i)
                if (code[i] == '\\') ++i;
            joinable = false;
            continue;
        }
        if (c == '"') {
            std::string text;
            for (++i; i < code.size() && code[i] != '"'; ++i) {
                if (code[i] == '\\' && i + 1 < code.size()) text += code[i++];
                text += code[i];
            }
            if (joinable && !out.empty())
                out.back().text += text;
            else
                out.push_back({text, line});
            joinable = true;
            continue;
        }
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') joinable = false;
    }
    return out;
}

struct Allowed {
    const char* file; // path below src/
    const char* text; // the words as they stand in the literal
};

// Names other programs give their own things.
constexpr Allowed kAllowed[] = {
    {"reclaim/system/mail_messages_detector.cpp", "'On My Mac' mailboxes"}, // Mail's own mailbox name
};

bool allowed(const std::string& file, const std::string& text) {
    for (const Allowed& a : kAllowed)
        if (file == a.file && text.find(a.text) != std::string::npos) return true;
    return false;
}

TEST(LinuxWords, LiteralsReaderJoinsPiecesAndSkipsComments) {
    const auto found =
        literals("a(\"one \" // \"Mac\"\n  \"two\"); /* \"Finder\" */ c('\"'); d(R\"x(raw\")x\", \"three\")");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, "one two");
    EXPECT_EQ(found[1].text, "three");
    EXPECT_EQ(found[1].line, 2);
}

TEST(LinuxWords, NoMacWordsInTheProgramsTexts) {
    const fs::path source = fs::path(ORVEL_TEST_SOURCE_DIR) / "src";
    // The Command and Option keys also as the escapes a literal spells them with.
    const std::regex mac(R"(\bMac\b|\bmacOS\b|\bFinder\b|⌘|⌥|\\u2318|\\u2325|System Settings|)"
                         R"(System Preferences|Macintosh|Full Disk Access|Quick Look)");
    // These two only in sentences: alone, "bundle" is an extension and ".../Keychains" a path of the Mac.
    const std::regex macThings(R"(\bKeychains?\b|\b[Bb]undle[sd]?\b)");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream code;
        code << in.rdbuf();
        const std::string file = fs::relative(entry.path(), source).string();
        for (const Literal& literal : literals(code.str()))
            if ((std::regex_search(literal.text, mac) ||
                 (literal.text.find(' ') != std::string::npos && std::regex_search(literal.text, macThings))) &&
                !allowed(file, literal.text))
                ADD_FAILURE() << file << ":" << literal.line << ": " << literal.text;
    }
    EXPECT_GT(files, 100);
}

} // namespace
