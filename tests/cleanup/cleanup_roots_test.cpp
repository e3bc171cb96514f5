/*
 * Checks which paths the cleanup allowlist accepts and the exact sentence it gives for each
 * refusal. Tests lay out a temporary home on disk, build an allowlist from the standard roots or
 * from one hand-made root, and pass paths through `refusal`, which turns acceptance and rejection
 * into one comparable string. A root is checked on disk before its child is accepted, so a case
 * that expects acceptance needs its root folder to exist first. The remaining tests cover the name
 * rule by itself and the wording and equality of CleanupError.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cleanup/cleanup_roots.h"
#include "cleanup_fixture.h"

using namespace orvel::cleanup;
using namespace orvel::test;

namespace {

using A = CleanupAllowlist;

// Gives the id of the accepting root, or the error's sentence when validate throws. Only
// CleanupError is caught; another exception fails the test. `kinds` defaults to caches, so a Trash
// path is refused unless the caller asks for that kind.
std::string refusal(const A& allowlist, const std::string& path, std::set<CleanupKind> kinds = {CleanupKind::cache}) {
    try {
        return allowlist.validate(path, kinds).id;
    } catch (const CleanupError& error) {
        return error.errorDescription();
    }
}

} // namespace

TEST(CleanupRoots, StandardRootsOfAHome) {
    TempHome temp;
    const auto roots = CleanupRoot::standard(temp.home());
    // ASSERT rather than EXPECT: the lines below index up to roots[3] and would read past the end
    // of a shorter list.
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0], (CleanupRoot{"user-caches", "User caches", temp.home() + "/.cache",
                                     "Recreated by apps the next time they run.", CleanupKind::cache}));
    EXPECT_EQ(roots[1].path, temp.home() + "/Library/Developer/Xcode/DerivedData");
    EXPECT_EQ(roots[2].path, temp.home() + "/.npm/_cacache");
    EXPECT_EQ(roots[3], (CleanupRoot{"trash", "Trash", temp.dataHome() + "/Trash/files", "Items already in the Trash.",
                                     CleanupKind::trash}));
    EXPECT_EQ(orvel::platform::fromRaw<CleanupKind>("trash"), CleanupKind::trash);
    // The raw value is matched by exact case; "Trash" is the root's title, not its kind.
    EXPECT_EQ(orvel::platform::fromRaw<CleanupKind>("Trash"), std::nullopt);
}

// Every refusal reason, in the order the checks run.
TEST(CleanupAllowlist, ValidateRefusesWithTheFirstReason) {
    TempHome temp;
    FakeHome home(temp);
    const std::string h = temp.home();
    const std::string caches = h + "/.cache";
    home.file(".cache/app/data", 10)
        .file(".cache/app/nested/deep", 10)
        .file("outside/secret", 10)
        .link(".cache/out", h + "/outside")
        .link(".cache/gone", h + "/nowhere")
        .file(".cache/mirror", 10);
    // The trash root must exist, or the case that accepts `old` would be refused with "does not
    // exist" instead.
    std::filesystem::create_directories(temp.dataHome() + "/Trash/files/old");
    const A allowlist = homeAllowlist(h);

    // Exactly 4096 bytes: with a `caches` of 20 characters, the slash adds 1 and the x's 4075. One
    // more "y" makes 4097 and crosses the limit.
    const std::string long4096 = caches + "/" + std::string(4096 - caches.size() - 1, 'x');
    struct Case {
        std::string path;
        std::set<CleanupKind> kinds;
        std::string expected; // a root id when accepted
    };
    // The path with a NUL byte is built with an explicit length of 4, since a plain literal would
    // end at "/a". The Trash item appears twice, refused for caches and accepted for trash, which
    // shows that `kinds` picks the roots considered; an empty set leaves none, so even `app` is
    // refused.
    const std::vector<Case> cases{
        {caches + "/app", {CleanupKind::cache}, "user-caches"},
        {".cache/app", {CleanupKind::cache}, "Refused .cache/app: not a plain absolute path"},
        {caches + std::string("/a\0b", 4), {CleanupKind::cache}, ""},
        {long4096 + "y", {CleanupKind::cache}, "Refused " + long4096 + "y: not a plain absolute path"},
        // Exactly 4096 bytes passes the length check and fails later on (the name is too long to exist).
        {long4096, {CleanupKind::cache}, "user-caches"},
        {caches + "/app/", {CleanupKind::cache}, "Refused " + caches + "/app/: contains traversal or empty components"},
        {h + "//.cache/app",
         {CleanupKind::cache},
         "Refused " + h + "//.cache/app: contains traversal or empty components"},
        {h + "/./.cache/app",
         {CleanupKind::cache},
         "Refused " + h + "/./.cache/app: contains traversal or empty components"},
        {caches + "/../.cache/app",
         {CleanupKind::cache},
         "Refused " + caches + "/../.cache/app: contains traversal or empty components"},
        {caches + "/Cookies", {CleanupKind::cache}, "Refused " + caches + "/Cookies: protected name"},
        {caches + "/.SSH", {CleanupKind::cache}, "Refused " + caches + "/.SSH: protected name"},
        {caches + "/Passwords Backup", {CleanupKind::cache}, "Refused " + caches + "/Passwords Backup: protected name"},
        {caches + "/vault.KDBX", {CleanupKind::cache}, "Refused " + caches + "/vault.KDBX: protected name"},
        {caches + "/state.vscdb", {CleanupKind::cache}, "Refused " + caches + "/state.vscdb: protected name"},
        {caches + "/PasswordVault", {CleanupKind::cache}, "Refused " + caches + "/PasswordVault: protected name"},
        {caches + "/id_rsa", {CleanupKind::cache}, "Refused " + caches + "/id_rsa: protected name"},
        {caches + "/mozilla", {CleanupKind::cache}, "user-caches"},
        {caches + "/app/nested",
         {CleanupKind::cache},
         "Refused " + caches + "/app/nested: not a direct child of an allowlisted folder"},
        {temp.dataHome() + "/Trash/files/old",
         {CleanupKind::cache},
         "Refused " + temp.dataHome() + "/Trash/files/old: not a direct child of an allowlisted folder"},
        {temp.dataHome() + "/Trash/files/old", {CleanupKind::trash}, "trash"},
        {caches + "/app", {}, "Refused " + caches + "/app: not a direct child of an allowlisted folder"},
        // A child link pointing outward is the item itself; a vanished child is accepted here.
        {caches + "/out", {CleanupKind::cache}, "user-caches"},
        {caches + "/gone", {CleanupKind::cache}, "user-caches"},
        {caches + "/vanished", {CleanupKind::cache}, "user-caches"},
    };
    for (const auto& c : cases) {
        // An empty `expected` marks the NUL case. Its sentence is built from c.path, so the
        // comparison covers the bytes after the NUL too, and `continue` keeps it from being
        // compared with the empty string.
        if (c.expected.empty()) {
            EXPECT_EQ(refusal(allowlist, c.path, c.kinds), "Refused " + c.path + ": not a plain absolute path");
            continue;
        }
        EXPECT_EQ(refusal(allowlist, c.path, c.kinds), c.expected) << c.path;
    }

    // A home folder whose own name begins with "passwords" protects everything below it.
    const std::string pwHome = h + "/PASSWORDS-home";
    // Creating the file makes this home's cache root exist, so a missing root cannot be the reason
    // for the refusal. `app` is an acceptable name elsewhere; here only the parent folder's name
    // can trigger it, in capitals.
    FakeHome(pwHome).file(".cache/app", 1);
    EXPECT_EQ(refusal(homeAllowlist(pwHome), pwHome + "/.cache/app"),
              "Refused " + pwHome + "/.cache/app: protected name");
}

TEST(CleanupAllowlist, RootsAreCheckedBeforeTheirChildren) {
    TempHome temp;
    FakeHome home(temp);
    const std::string h = temp.home();
    // ~/.cache is left out on purpose. `real/child` can be reached through the linked npm root, so
    // that path does exist and only the link at the root explains its refusal.
    home.file("real/child", 1).file("Library/Developer/Xcode/DerivedData/Proj/x", 1).link(".npm/_cacache", h + "/real");
    const A allowlist = homeAllowlist(h);
    // Missing root, linked root.
    EXPECT_EQ(refusal(allowlist, h + "/.cache/x"), "Refused cache location " + h + "/.cache: does not exist");
    EXPECT_EQ(refusal(allowlist, h + "/.npm/_cacache/child"),
              "Refused cache location " + h + "/.npm/_cacache: is a symbolic link");
    // One good root still accepts its child while two others in the same allowlist are unusable.
    EXPECT_EQ(refusal(allowlist, h + "/Library/Developer/Xcode/DerivedData/Proj"), "derived-data");

    // The home itself, and a root above it, are outside the home.
    const A homeAsRoot(h, {{"home", "Home", h, "", CleanupKind::cache}});
    // A root must lie strictly below the home; being equal to it is not enough, though `real`
    // exists there.
    EXPECT_EQ(refusal(homeAsRoot, h + "/real"), "Refused cache location " + h + ": resolves outside the home folder");
    const A aboveHome(h, {{"up", "Up", temp.root(), "", CleanupKind::cache}});
    EXPECT_EQ(refusal(aboveHome, temp.root() + "/home"),
              "Refused cache location " + temp.root() + ": resolves outside the home folder");
    // Nor is a neighbour whose name begins with the home's.
    FakeHome(h + "2").file("cache/x", 1);
    // A bare prefix comparison would let this through: "/t/home2/cache" begins with "/t/home". The
    // match has to end at a path separator.
    const A neighbour(h, {{"next", "Next door", h + "2/cache", "", CleanupKind::cache}});
    EXPECT_EQ(refusal(neighbour, h + "2/cache/x"),
              "Refused cache location " + h + "2/cache: resolves outside the home folder");
}

// isProtectedName takes a single name, not a path. The samples cover whole names, beginnings such
// as "PasswordsOld" and endings such as "a.Key", in mixed case.
TEST(CleanupAllowlist, ProtectedNames) {
    // The platform's one list of secret names: keys, keystores and password
    // stores that search and faces skip are never cache candidates either.
    for (const char* name :
         {".ssh",        ".GnuPG",  ".aws",      "Private_Keys",   "Keychains",          "Login Data",
          "cookies",     ".kube",   "passwords", "PasswordsOld",   "PasswordStore",      "Password Store",
          "id.pem",      "a.Key",   "c.p12",     "c.pfx",          "login.keychain",     "login.keychain-db",
          "state.vscdb", "db.kdbx", "id_rsa",    "id_ed25519.pub", "client_secret.json", "known_hosts"})
        EXPECT_TRUE(A::isProtectedName(name)) << name;
    // Near misses that must stay cleanable: "ssh" lacks the dot, "cookie" the final s, "pem" a dot
    // before the ending, and "a.keychains" has one letter too many.
    for (const char* name : {"ssh", "keys", "cookie", "a.keychains", "pem", "com.apple.Safari", "mozilla"})
        EXPECT_FALSE(A::isProtectedName(name)) << name;
}

TEST(CleanupError, SentencesOfEveryCase) {
    EXPECT_EQ(CleanupError::appRunning("/h/.cache/mozilla", "firefox-esr").errorDescription(),
              "Skipped mozilla: firefox-esr is running. Quit firefox-esr and try again.");
    // The item is named by its last path component: the trailing slash is dropped first, and the
    // dots inside the name are kept.
    EXPECT_EQ(CleanupError::appRunning("/h/c/org.example.Tool/", "tool").errorDescription(),
              "Skipped org.example.Tool: tool is running. Quit tool and try again.");
    EXPECT_EQ(CleanupError::unreadable("/x", "Input/output error").errorDescription(),
              "Cannot read /x: Input/output error");
    EXPECT_EQ(CleanupError::notConfirmed().errorDescription(), "Removing items needs explicit confirmation.");
    EXPECT_EQ(CleanupError::permanentDeleteNotAllowed().errorDescription(),
              "Caches are only ever moved to the Trash, never erased.");
    EXPECT_EQ(CleanupError::permanentDeleteNeedsConfirmation().errorDescription(),
              "Emptying the Trash erases items for good and needs its own confirmation.");
    const auto denied = CleanupError::trashPermissionDenied("/h/.local/share/Trash/files");
    EXPECT_TRUE(denied.errorDescription().starts_with("Cannot read /h/.local/share/Trash/files. "));
    // what() carries the same text as errorDescription(), so code that catches the error as a
    // std::exception shows the same sentence.
    EXPECT_STREQ(denied.what(), denied.errorDescription().c_str());
    EXPECT_EQ(CleanupError::pathRejected("/a", "x"), CleanupError::pathRejected("/a", "x"));
    // Equality also covers the kind of error: the same path and reason from two different
    // factories are not equal.
    EXPECT_NE(CleanupError::pathRejected("/a", "x"), CleanupError::rootRejected("/a", "x"));
}
