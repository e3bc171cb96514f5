/*
 * Checks path functions that work on text alone: splitting and joining, resolving dots,
 * containment, extensions, and the tests for relative paths and plain names. The paths are
 * literals that need not exist, so symbolic links play no part in the results. Most tests are
 * tables whose rows name the path in the failure message.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::platform {
namespace {

TEST(PathParts, ParentAndLastComponent) {
    struct Case {
        const char* path;
        const char* parent;
        const char* last;
    };
    // Only the last separator is dropped from the parent, so "a//b" gives "a/" and not "a". The
    // root is its own parent and its own last component.
    for (const Case& c : {Case{"/a/b", "/a", "b"}, Case{"/a/b/", "/a", "b"}, Case{"/a", "/", "a"}, Case{"/", "/", "/"},
                          Case{"name", ".", "name"}, Case{"a//b", "a/", "b"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(parentPath(c.path), c.parent);
        EXPECT_EQ(lastComponent(c.path), c.last);
    }
    EXPECT_EQ(joinPath("/", "a"), "/a");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
}

TEST(PathParts, StandardizeResolvesDotsByText) {
    struct Case {
        const char* path;
        const char* standardized;
    };
    // A ".." removes the name before it, is dropped at the root and is kept where a relative path
    // has nothing left to remove. In "../a/../../b" the second ".." cancels "a" and the third
    // stays, giving "../../b".
    for (const Case& c :
         {Case{"/a/./b/", "/a/b"}, Case{"//a///b", "/a/b"}, Case{"/a/b/../c", "/a/c"}, Case{"/..", "/"},
          Case{"/a/../../b", "/b"}, Case{"/", "/"}, Case{"/.", "/"}, Case{"a/./b", "a/b"}, Case{"a/..", "."},
          Case{"../a/../../b", "../../b"}, Case{"", ""}, Case{"/a/b", "/a/b"}, Case{"a/b", "a/b"},
          Case{"/a/..b/.c", "/a/..b/.c"}, Case{"/a/b/.", "/a/b"}, Case{"..", ".."}, Case{".", "."}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(standardize(c.path), c.standardized);
    }
}

TEST(PathParts, InsideMeansTheRootOrBelowIt) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    };
    // A bare prefix is not enough: "/a/bc" starts with "/a/b" but is a sibling. A root written
    // with a trailing slash holds what is below it, but not the same path without the slash.
    for (const Case& c : {Case{"/a/b", "/a/b", true}, Case{"/a/b/c", "/a/b", true}, Case{"/a/bc", "/a/b", false},
                          Case{"/a", "/a/b", false}, Case{"/x", "/", true}, Case{"/", "/", true},
                          Case{"/a/b", "/a/b/", false}, Case{"/a/b/c", "/a/b/", true}}) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.root);
        EXPECT_EQ(isInside(c.path, c.root), c.inside);
    }
}

TEST(PathParts, BelowAndOverlapping) {
    EXPECT_TRUE(isBelow("/a/b", "/a"));
    // Unlike isInside, isBelow leaves out the root itself.
    EXPECT_FALSE(isBelow("/a", "/a"));
    EXPECT_FALSE(isBelow("/ab", "/a"));
    EXPECT_TRUE(isBelow("/a", "/"));
    // Overlap holds in both directions, whichever path is the outer one.
    EXPECT_TRUE(overlaps("/a", "/a/b"));
    EXPECT_TRUE(overlaps("/a/b", "/a"));
    EXPECT_TRUE(overlaps("/a", "/a"));
    EXPECT_FALSE(overlaps("/a/b", "/a/c"));
    EXPECT_FALSE(overlaps("/ab", "/a"));
}

TEST(PathParts, ComponentsTrailingSlashesAndExtensions) {
    using List = std::vector<std::string>;
    // The parentheses keep the commas of the braced list from splitting the macro's arguments.
    EXPECT_EQ(components("/a//b/"), (List{"a", "b"}));
    EXPECT_EQ(components("a/b"), (List{"a", "b"}));
    EXPECT_EQ(components("/"), List{});
    EXPECT_EQ(components(""), List{});
    EXPECT_EQ(withoutTrailingSlash("/a/b//"), "/a/b");
    EXPECT_EQ(withoutTrailingSlash("//"), "/");
    EXPECT_EQ(withoutTrailingSlash("a"), "a");
    struct Case {
        const char* name;
        const char* extension;
    };
    // A leading dot marks a hidden name, not an extension, so ".bashrc" has none. Lowercasing
    // reaches beyond ASCII, as "ÄBC" shows.
    for (const Case& c : {Case{"Photo.JPG", "jpg"}, Case{"a.tar.GZ", "gz"}, Case{".bashrc", ""}, Case{"name.", ""},
                          Case{"plain", ""}, Case{"Ünïcode.ÄBC", "äbc"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lowerExtension(c.name), c.extension);
    }
}

TEST(PathParts, SafeRelativeStaysBelowItsFolder) {
    using namespace std::string_literals;
    for (const std::string& safe : {"a"s, "Photos/2024"s, "a.b/..c/..."s, "a/~b"s, "a b/ c"s})
        EXPECT_TRUE(isSafeRelative(safe)) << safe;
    // The s suffix keeps the bytes after a NUL. Without it "a\0b" would shrink to "a", which is
    // accepted.
    for (const std::string& unsafe :
         {""s, "/a"s, "~/a"s, "~"s, "a/../b"s, ".."s, "./a"s, "a/."s, "a//b"s, "a/"s, "a\0b"s})
        EXPECT_FALSE(isSafeRelative(unsafe)) << unsafe;
}

TEST(PathParts, PlainNamesAndComponents) {
    using namespace std::string_literals;
    // "~" is a plain name here although isSafeRelative refuses it, so the two checks cannot stand
    // in for each other.
    const struct {
        std::string text;
        bool name;       // isPlainName
        bool components; // hasPlainComponents
    } cases[] = {
        {"a", true, true},
        {"..a", true, true},
        {"~", true, true},
        {"a/b", false, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/./b", false, false},
        {"a/../b", false, false},
        {"a//b", false, false},
        {"/a", false, false},
        {"a/", false, false},
        {"a\0b"s, false, false},
        {"a/b\0"s, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlainName(c.text), c.name) << c.text;
        EXPECT_EQ(hasPlainComponents(c.text), c.components) << c.text;
    }
}

} // namespace
} // namespace orvel::platform
