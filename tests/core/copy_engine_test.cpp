/*
 * Runs a table of strings through isSafeRelative and expects true only for relative folder paths
 * with no empty, "." or ".." segment.
 */
#include "core/copy_engine.h"

#include <gtest/gtest.h>

namespace orvel::core {
namespace {

using namespace std::string_literals;

TEST(CopyEngine, IsSafeRelativeAcceptsOnlyPlainFolderPaths) {
    // The s suffix keeps all three characters of "a\0b"; a plain literal would end at the NUL and
    // read as "a".
    const std::pair<std::string, bool> cases[] = {
        {"Photos/2024", true}, {"People/Anna/Documents", true},
        {"a", true},           {"..a/b..", true},
        {"", false},           {"Photos/", false},
        {"a//b", false},       {"./a", false},
        {"a/../b", false},     {"..", false},
        {"a/.", false},        {"/tmp", false},
        {"~/x", false},        {"../x", false},
        {"a\0b"s, false},
    };
    for (const auto& [text, safe] : cases) EXPECT_EQ(CopyEngine::isSafeRelative(text), safe) << text;
}

} // namespace
} // namespace orvel::core
