/*
 * Checks how PathSafety decides whether one path lies in another, on plain text paths and on real
 * folders with links. Both sides are normalised first and then compared at folder boundaries, so
 * neither the spelling of a path nor a link on the way changes the answer. isProtected and
 * containsProtected look in opposite directions from the same list, and ResolvedPaths resolves
 * many items while remembering their folders.
 */
#include "core/path_safety.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvel::core {
namespace {

namespace fs = std::filesystem;

TEST(PathSafety, IsInsideComparesNormalisedPathsAtFolderBoundaries) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    };
    // /a/bc starts with the same characters as /a/b but is a different folder, /a/b/../x leaves
    // the root once the .. is applied, and a path counts as inside itself. Letter case matters.
    const Case cases[] = {
        {"/a/b", "/a/b", true},
        {"/a/b/c", "/a/b", true},
        {"/a/bc", "/a/b", false},
        {"/a/b/../b/c", "/a/b", true},
        {"/a/b/./c", "/a/b/", true},
        {"/a/b/../x", "/a/b", false},
        {"/Users/Anna/x", "/Users/anna", false},
        {"/anything/at/all", "/", true},
        {"/", "/", true},
        {"/a", "/a/b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PathSafety::isInside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(PathSafety, SymbolicLinksAndRelativePathsCannotSlipPast) {
    test::TempHome home;
    const std::string desktop = home.path("Desktop");
    fs::create_directories(desktop + "/inner");
    fs::create_directory_symlink(desktop, home.path("Desk"));

    EXPECT_TRUE(PathSafety::isInside(home.path("Desk/x"), desktop));
    // not-yet does not exist; the part of the path that does is still resolved through the link,
    // so a target can be checked before it is created.
    EXPECT_TRUE(PathSafety::isInside(home.path("Desk/inner/not-yet/there"), desktop));
    EXPECT_TRUE(PathSafety::isProtected(home.path("Desk"), {desktop}));
    EXPECT_TRUE(PathSafety::containsProtected(home.path("Desk"), {desktop + "/inner"}));
    EXPECT_EQ(PathSafety::normalize(home.path("Desk/inner/")), fs::canonical(desktop + "/inner").string());

    // The current folder belongs to the whole process, so it is put back for later tests. The
    // EXPECT checks in between do not end the test when they fail, so the restoring line is still
    // reached.
    const auto previous = fs::current_path();
    fs::current_path(desktop);
    EXPECT_TRUE(PathSafety::isInside("inner/file", desktop));
    EXPECT_TRUE(PathSafety::isInside("../Desktop", desktop));
    fs::current_path(previous);
}

// An item is resolved through its folder only: its own last piece, a link or not, stays.
TEST(PathSafety, ResolvedPathsResolveAnItemsFolderOnly) {
    test::TempHome home;
    const std::string desktop = home.path("Desktop");
    fs::create_directories(desktop + "/inner");
    fs::create_directory_symlink(desktop, home.path("Desk"));
    fs::create_directory_symlink(desktop + "/inner", desktop + "/link");
    const std::string real = fs::canonical(desktop).string();

    PathSafety::ResolvedPaths paths;
    // link itself keeps its name, because only its folder is resolved, but link/w has link as its
    // folder and lands in inner.
    const std::pair<std::string, std::string> cases[] = {
        {desktop + "/x", real + "/x"},
        {home.path("Desk/x"), real + "/x"},
        {home.path("Desk/inner/../y"), real + "/y"},
        {desktop + "//inner/./z/", real + "/inner/z"},
        {desktop + "/link", real + "/link"},
        {desktop + "/link/w", real + "/inner/w"},
        {"/etc", "/etc"},
        {"/", "/"},
    };
    for (int pass = 0; pass < 2; ++pass) // the second pass answers from the folders already resolved
        for (const auto& [path, resolved] : cases) EXPECT_EQ(paths.item(path), resolved) << path;
}

TEST(PathSafety, ProtectedAndContainsProtected) {
    const std::vector<std::string> library{"/Users/anna/Library"};
    EXPECT_TRUE(PathSafety::isProtected("/Users/anna/Library/Caches", library));
    EXPECT_TRUE(PathSafety::isProtected("/Users/anna/Library", library));
    EXPECT_FALSE(PathSafety::isProtected("/Users/anna/LibraryOld", library));
    EXPECT_FALSE(PathSafety::isProtected("/Users/anna/Library", {}));

    // The opposite question: is the path at or above a protected one? One match in the list is
    // enough. .ssh/config lies below it and /Users/an is only a textual prefix, so both give
    // false.
    const std::vector<std::string> ssh{"/Users/other", "/Users/anna/.ssh"};
    EXPECT_TRUE(PathSafety::containsProtected("/Users/anna", ssh));
    EXPECT_TRUE(PathSafety::containsProtected("/Users/anna/.ssh", ssh));
    EXPECT_TRUE(PathSafety::containsProtected("/", ssh));
    EXPECT_FALSE(PathSafety::containsProtected("/Users/anna/Documents", ssh));
    EXPECT_FALSE(PathSafety::containsProtected("/Users/anna/.ssh/config", ssh));
    EXPECT_FALSE(PathSafety::containsProtected("/Users/an", ssh));
    EXPECT_FALSE(PathSafety::containsProtected("/Users/anna", {}));
}

} // namespace
} // namespace orvel::core
