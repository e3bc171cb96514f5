/*
 * Builds real folder trees in a temporary home, walks them and compares the relative paths, in
 * visit order, and the skip counters with what is expected. Between them the cases fix which
 * entries are left out and under which counter, the order of visits, how a root is resolved or
 * refused, and what ends a walk early. An unreadable folder is only counted, while cancellation or
 * an exception from the visitor stops the walk. Cases that need no special options go through
 * walkAll, which gathers both results in a Walked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/run_as_unprivileged.h"
#include "vault/vault_error.h"
#include "vault/vault_walker.h"
#include "vault_fixture.h"

namespace orvel::vault {
namespace {

using test::writeFile;

// What one walk produced: the paths in the order they were visited, and the counters the walk
// returned.
struct Walked {
    std::vector<std::string> relative;
    WalkStats stats;
};

// Walks the root with default options apart from the hidden check. Leaving that argument out
// passes an empty function, so no file is hidden by flag. An exception from the walk passes
// through and the partly filled result is lost.
Walked walkAll(const std::string& root, const std::vector<std::string>& protectedPaths,
               VaultWalker::HiddenFlag hidden = {}) {
    Walked walked;
    VaultWalker::WalkOptions options;
    options.hidden = std::move(hidden);
    walked.stats = VaultWalker::walk(
        root, protectedPaths, [&](const WalkedFile& file) { walked.relative.push_back(file.relativePath); }, options);
    return walked;
}

// One tree holding every row of the decision table, and the order of visits.
TEST(VaultWalker, DecidesEveryEntryByTheFirstMatchingRowAndVisitsInPlainTextOrder) {
    orvel::test::TempHome home;
    const std::string v = home.path("Vault");
    // The same visible name in two encodings: one holds é as a single character, the other as a
    // plain e followed by a combining accent. They are different byte strings and must stay two
    // files.
    const std::string nfc = "caf\xc3\xa9.txt", nfd = "cafe\xcc\x81.txt";
    // Several names are near misses. PrivateStuff only shares a prefix with the protected Private,
    // and notes.app is a regular file, so its extension does not make it a package. Tool.APP is a
    // folder, and matches in spite of its capitals.
    for (const std::string& name : std::vector<std::string>{"b.txt",
                                                            "c.txt",
                                                            "a.txt",
                                                            "B.txt",
                                                            "notes.app",
                                                            "a/z.txt",
                                                            "PrivateStuff/keep.txt",
                                                            ".x",
                                                            ".hiddendir/inside.txt",
                                                            ".secret/s.txt",
                                                            "Thumbs.db",
                                                            "desktop.ini",
                                                            "Icon\r",
                                                            "$RECYCLE.BIN/r.txt",
                                                            "System Volume Information/i.txt",
                                                            "Library.photoslibrary/p.jpg",
                                                            "Tool.APP/Contents/bin",
                                                            "Private/secret.txt",
                                                            "flagged.txt",
                                                            nfc,
                                                            nfd,
                                                            "bad\xff.txt"})
        writeFile(v + "/" + name, "x");
    // One link points inside the vault and one outside it. Both are skipped, so a/z.txt is not
    // visited a second time through "in".
    ASSERT_EQ(::symlink((v + "/a").c_str(), (v + "/in").c_str()), 0);
    ASSERT_EQ(::symlink("/tmp", (v + "/out").c_str()), 0);
    // A named pipe is neither visited nor included in the counters expected below.
    ASSERT_EQ(::mkfifo((v + "/pipe").c_str(), 0600), 0);

    const Walked walked = walkAll(v, {v + "/Private", v + "/.secret"},
                                  [&](const std::string& path) { return path == v + "/flagged.txt"; });
    // Names compare byte by byte, so B.txt comes before a.txt and PrivateStuff before a. The
    // decomposed name precedes the composed one because its fourth byte, 'e' (0x65), is lower than
    // 0xc3. Files of a folder come before its subfolders, which is why a/z.txt is last.
    EXPECT_EQ(walked.relative, (std::vector<std::string>{"B.txt", "a.txt", "b.txt", "c.txt", nfd, nfc, "notes.app",
                                                         "PrivateStuff/keep.txt", "a/z.txt"}));
    WalkStats expected;
    // A skipped folder counts once and is not entered, so .hiddendir adds one and the file inside
    // it adds nothing.
    expected.skippedHidden = 9; // ., the five system names, the flag, and .secret though protected
    expected.skippedSymlinks = 2;
    expected.skippedPackages = 2;
    expected.skippedProtected = 1;
    expected.unreadableFolders = 1; // the name that is not UTF-8
    EXPECT_EQ(walked.stats, expected);
    EXPECT_EQ(walkAll(v, {v + "/Private", v + "/.secret"}).relative.size(), walked.relative.size() + 1)
        << "without the flag the file is visited";
}

TEST(VaultWalker, VisitsFilesBeforeSubfoldersWithSizesDatesAndFullPaths) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    writeFile(v + "/a/z.txt", "zz");
    writeFile(v + "/c.txt", "ccc");
    writeFile(v + "/b.txt", "b");
    std::vector<WalkedFile> files;
    // The root is spelled with ".", ".." and extra slashes; the full paths handed to the visitor
    // must still start with the plain form.
    VaultWalker::walk(v + "/./a/..//", {}, [&](const WalkedFile& f) { files.push_back(f); });
    // An assertion rather than an expectation, because the lines below index into the vector.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].relativePath, "b.txt");
    EXPECT_EQ(files[1].relativePath, "c.txt");
    EXPECT_EQ(files[2].relativePath, "a/z.txt");
    EXPECT_EQ(files[2].path, v + "/a/z.txt");
    EXPECT_EQ(files[1].size, 3);
    EXPECT_TRUE(files[0].modified && files[0].accessed);
}

TEST(VaultWalker, PreparesTheRootAndRefusesMissingFileAndProtectedRoots) {
    orvel::test::TempHome home;
    const std::string v = home.path("Vault");
    writeFile(v + "/Inner/f", "x");
    writeFile(home.path("file"), "x");
    ASSERT_EQ(::symlink(v.c_str(), home.path("link").c_str()), 0);

    // The path goes through a link and back up from Inner, yet the result is the real folder and
    // not the link.
    EXPECT_EQ(VaultWalker::prepareRoot(home.path("link/Inner/..//"), {}).root, v);
    // The rows cover a folder that does not exist, a root that is a plain file, a root below a
    // protected folder, and a root whose protected path is written through a link and matches only
    // once resolved.
    const struct {
        std::string root;
        std::vector<std::string> protectedPaths;
        VaultError::Kind expected;
    } refused[] = {
        {home.path("x/../missing"), {}, VaultError::Kind::rootUnavailable},
        {home.path("file"), {}, VaultError::Kind::rootUnavailable},
        {v + "/Inner", {v}, VaultError::Kind::rootProtected},
        {v, {home.path("link")}, VaultError::Kind::rootProtected},
    };
    for (const auto& c : refused) {
        try {
            VaultWalker::prepareRoot(c.root, c.protectedPaths);
            ADD_FAILURE() << c.root;
        } catch (const VaultError& error) {
            EXPECT_EQ(error.kind(), c.expected) << c.root;
            // The message keeps the spelling of the caller, so "x/../missing" must appear
            // unresolved even though the check works on the real path.
            EXPECT_NE(std::string(error.what()).find(c.root), std::string::npos) << "the path as given";
        }
    }
    EXPECT_EQ(walkAll(v, {v + "/Inner"}).stats.skippedProtected, 1) << "a root holding a protected folder walks";
}

TEST(VaultWalker, AFolderThatCannotBeListedIsCountedAndTheRestWalked) {
    orvel::test::TempHome home;
    const std::string v = home.root() + "/V";
    writeFile(v + "/a/one", "1");
    writeFile(v + "/b/locked/two", "2");
    writeFile(v + "/c/three", "3");
    // Opens the way down to the three folders for other users. Only b/locked, set to 0700 next,
    // stays closed to everyone but its owner.
    for (const std::string& folder : {home.root(), v, v + "/a", v + "/b", v + "/c"}) ::chmod(folder.c_str(), 0755);
    ::chmod((v + "/b/locked").c_str(), 0700);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        const Walked walked = walkAll(v, {});
        EXPECT_EQ(walked.relative, (std::vector<std::string>{"a/one", "c/three"}));
        // Only locked counts: b itself can be listed, it just holds no file to visit.
        EXPECT_EQ(walked.stats.unreadableFolders, 1);
    }));
}

TEST(VaultWalker, CancellationAndAVisitFailureEndTheWalk) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    writeFile(v + "/a", "1");
    writeFile(v + "/b", "2");
    VaultWalker::WalkOptions options;
    // The visitor below cancels through this same options object, which it captures by reference,
    // so the request arrives in the middle of the walk.
    options.cancel = platform::CancelFlag::make();
    int visits = 0;
    EXPECT_THROW(VaultWalker::walk(
                     v, {},
                     [&](const WalkedFile&) {
                         ++visits;
                         options.cancel.cancel();
                     },
                     options),
                 platform::Cancelled);
    // The cancel made during the visit of "a" takes effect before "b" is visited.
    EXPECT_EQ(visits, 1);
    // An exception from the visitor reaches the caller with its own type and is not turned into a
    // vault error.
    EXPECT_THROW(VaultWalker::walk(v, {}, [](const WalkedFile&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
}

TEST(VaultWalker, PackagesAreJudgedByTheirExtensionInAnyCase) {
    EXPECT_TRUE(VaultWalker::isSkippedPackage("Tool.APP"));
    EXPECT_TRUE(VaultWalker::isSkippedPackage("Library.photoslibrary"));
    // The platform's one list: what duplicates and search do not enter either.
    EXPECT_TRUE(VaultWalker::isSkippedPackage("Edit.fcpbundle"));
    EXPECT_TRUE(VaultWalker::isSkippedPackage("Song.logicx"));
    // A bare "app" has no extension, and "Applications" merely begins with those letters.
    EXPECT_FALSE(VaultWalker::isSkippedPackage("app"));
    EXPECT_FALSE(VaultWalker::isSkippedPackage("Applications"));
}

} // namespace
} // namespace orvel::vault
