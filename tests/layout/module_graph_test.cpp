// The module graph is written once, in each src/<module>/CMakeLists.txt
// (orvel_module(... DEPS ...)). Includes are rooted at src/, so the compiler
// would let any module include any other's headers; this test holds every
// `#include "x/…"` and `#include <x/…>` to the including module's own DEPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(ORVEL_TEST_SOURCE_DIR) / "src";

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The text after `opening` (a call up to its first argument's start) up to
// the closing parenthesis, comments dropped.
std::string callArguments(const std::string& text, const std::string& opening) {
    std::string code;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) code += line.substr(0, line.find('#')) + "\n";
    const auto start = code.find(opening);
    if (start == std::string::npos) return {};
    const auto open = start + opening.size();
    return code.substr(open, code.find(')', open) - open);
}

// The modules in build order, from the top-level list.
std::vector<std::string> moduleOrder() {
    return words(callArguments(readAll(kSource.parent_path() / "CMakeLists.txt"), "set(ORVEL_MODULES"));
}

struct Module {
    std::string name;
    std::set<std::string> deps;
};

// Every src/<dir> with a CMakeLists.txt, with the DEPS of its orvel_module call.
std::map<std::string, Module> modules() {
    std::map<std::string, Module> out;
    for (const auto& entry : fs::directory_iterator(kSource)) {
        const auto lists = entry.path() / "CMakeLists.txt";
        if (!entry.is_directory() || !fs::exists(lists)) continue;
        const auto arguments = words(callArguments(readAll(lists), "orvel_module("));
        Module module;
        if (!arguments.empty()) module.name = arguments.front();
        bool inDeps = false;
        for (const auto& word : arguments) {
            if (word == "DEPS" || word == "LIBS" || word == "QT") {
                inDeps = word == "DEPS";
                continue;
            }
            if (inDeps) module.deps.insert(word);
        }
        out[entry.path().filename().string()] = module;
    }
    return out;
}

// The folder a line includes from: any `#include "x/…"`, and `#include <x/…>`
// where x is one of ours (the other bracketed ones are libraries' headers).
std::optional<std::string> includedFolder(const std::string& line, const std::set<std::string>& known) {
    static const std::regex include(R"(^\s*#\s*include\s*(["<])([^">/]+)/[^">]*[">])");
    std::smatch match;
    if (!std::regex_search(line, match, include)) return std::nullopt;
    const std::string target = match[2];
    if (match[1] == "<" && !known.count(target)) return std::nullopt;
    return target;
}

// "file:line: #include "x/…"" for every include of a module outside `allowed`.
std::vector<std::string> strayIncludes(const fs::path& folder, const std::set<std::string>& allowed,
                                       const std::set<std::string>& known) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        std::ifstream in(entry.path());
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            const auto target = includedFolder(line, known);
            if (!target || (allowed.count(*target) && known.count(*target))) continue;
            out.push_back(fs::relative(entry.path(), kSource).string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ModuleGraph, ReadsBothIncludeForms) {
    const std::set<std::string> known{"core", "platform"};
    struct Case {
        const char* line;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {R"(#include "core/catalog.h")", "core"},
        {"#include <core/catalog.h>", "core"},
        {"  #  include <platform/paths.h> // why", "platform"},
        {R"(#include "tests/x.h")", "tests"}, // quoted and not a module: still reported
        {"#include <nlohmann/json.hpp>", std::nullopt},
        {"#include <sys/stat.h>", std::nullopt},
        {"#include <string>", std::nullopt},
        {"// #include <core/catalog.h>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(includedFolder(c.line, known), c.folder) << c.line;
}

TEST(ModuleGraph, EveryModuleDependsOnlyOnModulesBuiltBeforeIt) {
    const auto order = moduleOrder();
    ASSERT_FALSE(order.empty()) << "no ORVEL_MODULES list in the top-level CMakeLists.txt";
    const auto found = modules();
    ASSERT_FALSE(found.empty());
    for (const auto& [folder, module] : found) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(module.name, folder) << "src/" << folder << " must build the module of its own name";
        const auto position = std::find(order.begin(), order.end(), folder);
        ASSERT_NE(position, order.end()) << folder << " is missing from ORVEL_MODULES";
        for (const auto& dep : module.deps)
            EXPECT_NE(std::find(order.begin(), position, dep), position)
                << folder << " depends on " << dep << ", which is not a module built before it";
    }
}

TEST(ModuleGraph, IncludesStayWithinEachModulesDeps) {
    const auto found = modules();
    std::set<std::string> known;
    for (const auto& [folder, module] : found) known.insert(folder);
    std::vector<std::string> stray;
    for (const auto& [folder, module] : found) {
        auto allowed = module.deps;
        allowed.insert(folder);
        for (auto& line : strayIncludes(kSource / folder, allowed, known)) stray.push_back(std::move(line));
    }
    std::string report;
    for (const auto& line : stray) report += "\n  " + line;
    EXPECT_TRUE(stray.empty()) << "includes of modules outside the including module's DEPS:" << report;
}

} // namespace
