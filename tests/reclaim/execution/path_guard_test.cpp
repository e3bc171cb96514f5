/*
 * These tests call PathGuard::vet on a small home tree built on disk and compare its answer with
 * exact sentences. The fixture makes the tree anew for each of its tests, because the answer
 * depends on real entries such as links as well as on spelling. refusal() turns a thrown Refusal
 * into its text, so one table can hold refused and accepted paths side by side. The other tests
 * look at the fields of an accepted path and at the cache allow list, which needs no disk at all.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "reclaim/execution/path_guard.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

// Short names keep the rows of the table below readable, since nearly all of them differ in the
// path and the flags alone.
constexpr auto trashAction = ReclaimAction::moveToTrash;
constexpr auto cacheAction = ReclaimAction::deleteCacheContents;
constexpr auto emptyAction = ReclaimAction::emptyTrash;

// The sentence vet refuses with, or "" when it passes.
std::string refusal(const PathGuard& guard, const std::string& path, ReclaimAction action, bool leaf = false,
                    bool relaxed = false) {
    try {
        // The VettedPath is dropped here, as only passing or throwing counts. Any exception other
        // than Refusal is not caught and fails the calling test.
        guard.vet(path, action, leaf, relaxed);
        return "";
    } catch (const Refusal& refusal) {
        return refusal.message();
    }
}

// temp must stay the first member: home and h are both initialised from it, and members are built
// in the order they are declared.
struct GuardTest : ::testing::Test {
    TempHome temp;
    FakeHome home{temp};
    std::string h = temp.home();

    // Two kinds of link are made: Linked stands in the middle of a tested path, while
    // Projects/leaflink is the last component of one. Some tested paths, such as ~/.ssh/id, are
    // not created here, so their rows rest on the name alone.
    void SetUp() override {
        home.folder("Projects/app/src")
            .file("Projects/app/.git/objects/x")
            .file("Downloads/setup.dmg")
            .folder("Documents/Old")
            .folder("Library/Caches/Example")
            .folder("Library/Mail/V10")
            .folder(".npm/_cacache")
            .folder("Applications/Tool.app/Contents")
            .folder("Library/Application Support/Example")
            .file("Work/report.pdf")
            .folder("Vault/inside")
            .link("Linked", h + "/Projects")
            .link("Projects/leaflink", h + "/Projects/app");
    }
};

// One sentence comes back per path, so a path that breaks several rules shows which rule is asked
// first. ~/Vault/inside is two levels deep, like ~/Documents/Old which is "Too close to the top",
// yet it gets "Inside a protected path": protection is decided before depth.
TEST_F(GuardTest, RefusalsFollowTheirOrder) {
    // Protected paths may be written with ~/ or in full. ~/Projects/keep is not created by SetUp,
    // and still makes ~/Projects answer "Contains a protected path".
    PathGuard guard(h, {"~/Work", "~/Projects/keep", h + "/Vault"});
    // Replaces the last four characters, so /tmp/t/home would become /tmp/t/HOME. The row that
    // uses it needs a home whose last component is "home" in lower case; with another name it
    // would no longer test letter case.
    const std::string upperHome = h.substr(0, h.size() - 4) + "HOME";
    struct Case {
        std::string path;
        ReclaimAction action;
        // True accepts a symbolic link as the last component: Projects/leaflink passes with it and
        // is refused without it.
        bool leaf;
        // True lifts the depth rule and the rule on items already in the Trash, as Documents/Old
        // and Trash/files/old.zip show. It does not lift protected locations: ~/.ssh/id is refused
        // with it.
        bool relaxed;
        // Empty means that vet passes. Locations in these sentences are in lower case because
        // names below the home are compared that way: .config/Chromium matches ~/.config/chromium.
        std::string expected;
    };
    // Without relaxed, the Trash action refuses Projects/app at two components and passes
    // Projects/app/src at three, while the cache action passes .npm/_cacache at two. The NUL is
    // added as a std::string of length 1, because a plain literal would end at it and the rule
    // would not be reached.
    const Case cases[] = {
        {"", trashAction, false, false, "Path is not absolute"},
        {"relative/x", trashAction, false, false, "Path is not absolute"},
        {h + "/a" + std::string(1, '\0') + "b", trashAction, false, false, "Path contains a NUL character"},
        {h + "//x", trashAction, false, false, "Path is not normalised (empty component or trailing slash)"},
        {h + "/x/", trashAction, false, false, "Path is not normalised (empty component or trailing slash)"},
        {"/", trashAction, false, false, "Path is not normalised (empty component or trailing slash)"},
        {h + "/x/../y", trashAction, false, false, "Path contains '.' or '..'"},
        {h, trashAction, false, false, "This is your home folder itself"},
        // Another letter case is another folder on Linux: not the home, and outside it.
        {upperHome + "/x", trashAction, false, false, "Outside your home folder"},
        {"/etc/passwd", trashAction, false, false, "Outside your home folder"},
        {h + "/Linked/app", trashAction, false, false,
         "A folder on this path is a symbolic link; Orvel never follows links"},
        {h + "/Projects/leaflink", trashAction, false, true, "This is a symbolic link; Orvel never follows links"},
        {h + "/Documents", trashAction, false, false, "This is one of your main folders (Documents) itself"},
        {h + "/Library", trashAction, false, false, "This is one of your main folders (Library) itself"},
        {h + "/Library/Mail/V10", trashAction, false, false, "Inside a protected location (~/library/mail)"},
        {h + "/.ssh/id", trashAction, false, true, "Inside a protected location (~/.ssh)"},
        {h + "/.local/share/keyrings/login.keyring", trashAction, false, true,
         "Inside a protected location (~/.local/share/keyrings)"},
        {h + "/.password-store/bank.gpg", trashAction, true, true, "Inside a protected location (~/.password-store)"},
        {h + "/.mozilla/firefox/x.default/cache2", cacheAction, false, false,
         "Inside a protected location (~/.mozilla)"},
        {h + "/.thunderbird/x.default/ImapMail", trashAction, false, true,
         "Inside a protected location (~/.thunderbird)"},
        {h + "/.local/share/evolution/mail", trashAction, false, true,
         "Inside a protected location (~/.local/share/evolution)"},
        {h + "/.config/google-chrome/Default/Cache", cacheAction, false, false,
         "Inside a protected location (~/.config/google-chrome)"},
        {h + "/.config/Chromium/Default", trashAction, false, true, "Inside a protected location (~/.config/chromium)"},
        // Their caches under ~/.cache stay cache entries.
        {h + "/.cache/mozilla", cacheAction, false, false, ""},
        {h + "/Projects/app/.git/objects", trashAction, false, false, "Inside or equal to a .git folder"},
        {h + "/Pictures/P.photoslibrary/x", trashAction, false, true, "A Photos library is never touched"},
        {h + "/Applications/Tool.app/Contents", trashAction, false, false, "Inside an application folder"},
        {h + "/Library/Application Support/Example/data.sqlite-wal", trashAction, false, false,
         "This is a database file that apps depend on"},
        {h + "/Projects/db.sqlite/inner", trashAction, false, false, "This is a database file that apps depend on"},
        {h + "/Work/report.pdf", trashAction, false, false, "Inside a protected path"},
        {h + "/Projects", trashAction, false, true, "Contains a protected path"},
        // The vault: the folder, something inside it and its parent.
        {h + "/Vault", trashAction, false, true, "Inside a protected path"},
        {h + "/Vault/inside", trashAction, false, false, "Inside a protected path"},
        {h + "/Documents/Old", trashAction, false, false, "Too close to the top of your home folder"},
        {h + "/Downloads/setup.dmg", cacheAction, false, false, "Too close to the top of your home folder"},
        {h + "/.npm", cacheAction, false, false, "Too close to the top of your home folder"},
        {h + "/.local/share/Trash/files/old.zip", trashAction, false, false,
         "Items already in the Trash are not moved again"},
        {h + "/.local/share/Trash/info", emptyAction, false, false, "Items already in the Trash are not moved again"},
        {h + "/.local/share/Trash", emptyAction, false, false, "Items already in the Trash are not moved again"},
        // Passing paths.
        {h + "/Projects/app", trashAction, false, false, "Too close to the top of your home folder"},
        {h + "/Projects/app/src", trashAction, false, false, ""},
        {h + "/Projects/old", trashAction, false, true, ""},
        {h + "/Projects/leaflink", trashAction, true, true, ""},
        {h + "/Downloads/setup.dmg", trashAction, false, false, ""},
        {h + "/Documents/Old", trashAction, false, true, ""},
        {h + "/.npm/_cacache", cacheAction, false, false, ""},
        {h + "/Applications/Tool.app", trashAction, false, true, ""},
        {h + "/.local/share/Trash/files", emptyAction, false, false, ""},
        {h + "/.local/share/Trash/files/old.zip", trashAction, false, true, ""},
        {h + "/Projects/missing/deeper", trashAction, false, false, ""},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the path is printed because many
    // rows share one sentence.
    for (const auto& c : cases) EXPECT_EQ(refusal(guard, c.path, c.action, c.leaf, c.relaxed), c.expected) << c.path;
}

TEST_F(GuardTest, VettedPathIsRebuiltOnTheRealParent) {
    // The home itself may be reached through a link.
    const std::string linkedHome = temp.root() + "/linked-home";
    // The checks below mean nothing without this link, so the test stops here if it cannot be
    // made.
    ASSERT_EQ(::symlink(h.c_str(), linkedHome.c_str()), 0);
    PathGuard guard(linkedHome, {});
    VettedPath v = guard.vet(linkedHome + "/Library/Caches/Example", cacheAction, false, false);
    // The answer begins with h although the question began with linkedHome, and the rest keeps its
    // letter case.
    EXPECT_EQ(v.path, h + "/Library/Caches/Example");
    // Components are counted from the home and lower-cased, the form that isAllowlistedCacheRoot
    // takes.
    EXPECT_EQ(v.components, (std::vector<std::string>{"library", "caches", "example"}));
    EXPECT_TRUE(v.exists);
    EXPECT_TRUE(v.isDirectory);
    EXPECT_FALSE(v.isSymlink);

    // The fields describe the link and not its target: leaflink points at a folder, yet
    // isDirectory is false.
    VettedPath link = guard.vet(linkedHome + "/Projects/leaflink", trashAction, true, true);
    EXPECT_TRUE(link.exists && link.isSymlink && !link.isDirectory);

    // A missing path is not a refusal; the caller has to look at exists.
    VettedPath missing = guard.vet(linkedHome + "/Projects/app/gone", trashAction, false, false);
    EXPECT_FALSE(missing.exists);
}

TEST(PathGuardCacheRoots, AllowList) {
    using C = std::vector<std::string>;
    // Under library/caches exactly one more level is accepted: three components pass, while two
    // and four are refused below.
    EXPECT_TRUE(PathGuard::isAllowlistedCacheRoot(C{"library", "caches", "example"}));
    EXPECT_TRUE(PathGuard::isAllowlistedCacheRoot(C{"library", "developer", "xcode", "deriveddata"}));
    // Here both the folder itself and one entry inside it are accepted, unlike library/caches.
    EXPECT_TRUE(PathGuard::isAllowlistedCacheRoot(C{"library", "developer", "xcode", "deriveddata", "app-abc"}));
    EXPECT_TRUE(PathGuard::isAllowlistedCacheRoot(C{".npm", "_cacache"}));
    EXPECT_TRUE(PathGuard::isAllowlistedCacheRoot(C{"library", "application support", "code", "cacheddata"}));
    EXPECT_FALSE(PathGuard::isAllowlistedCacheRoot(C{"library", "caches"}));
    EXPECT_FALSE(PathGuard::isAllowlistedCacheRoot(C{"library", "caches", "example", "sub"}));
    // Being called a cache is not enough under application support: the entry for code passes and
    // this one does not.
    EXPECT_FALSE(PathGuard::isAllowlistedCacheRoot(C{"library", "application support", "slack", "cache"}));
    EXPECT_FALSE(PathGuard::isAllowlistedCacheRoot(C{".local", "share", "trash", "files"}));
}

} // namespace
