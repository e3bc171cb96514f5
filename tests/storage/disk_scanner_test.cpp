/*
 * Runs the scanner on real files in a temporary home and compares its tree, totals and counters
 * with what lstat reports for the same files. Unreadable folders and foreign volumes are simulated
 * by a probe passed to the scan, and two tests repeat these cases with real permissions and a real
 * mount. Further tests call the parts directly: folding of small children, protected names, node
 * names and ids, text comparison, enum texts and option limits. Several expectations rest on one
 * ordering rule, larger first and then by name, which makes results independent of listing order
 * and thread timing.
 */
#include "storage/disk_scanner.h"
#include "storage/volumes.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::storage {
namespace {

namespace fs = std::filesystem;
using test::writeFile;
using Kind = DiskNode::Kind;

int64_t allocated(const std::string& path) {
    struct stat info;
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // st_blocks counts units of 512 bytes whatever the file system's block size, so this is the
    // space taken on disk and not the file's length. lstat measures a link itself, not its target.
    return static_cast<int64_t>(info.st_blocks) * 512;
}

std::vector<std::string> names(const DiskNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children) out.push_back(std::string(child.name()));
    return out;
}

// Folders the probe reports as unreadable or as lying on another volume.
class FakeProbe : public FsProbe {
public:
    std::set<std::string> unreadable;
    std::set<std::string> otherVolume;
    // Matches the exact path only; entries below a listed folder are not matched by themselves.
    bool mayList(const std::string& path, int) const override { return !unreadable.count(path); }
    uint64_t volumeOf(const std::string& path, const struct stat& info) const override {
        // Any number other than the real device makes the folder look as if it lay on another
        // volume than its parent.
        return otherVolume.count(path) ? info.st_dev + 1 : info.st_dev;
    }
};

class DiskScannerTest : public ::testing::Test {
protected:
    // The options are, in order, the depth limit, the most children kept per folder, the smallest
    // share of the folder a child may have, and the number of workers. A share of 0 folds nothing
    // for being small.
    DiskScanResult scan(const std::string& path, DiskScanOptions options = {8, 40, 0, 4},
                        const FsProbe& probe = FsProbe()) {
        return DiskScanner(options).scan(path, {}, {}, probe);
    }
    std::string at(const std::string& relative) const { return root + "/" + relative; }

    test::TempHome home;
    // Initialised from `home`, so it must stay declared after it.
    std::string root = home.path("tree");
};

TEST_F(DiskScannerTest, ProtectedNamesAreSkippedAndCountedWhileLookalikesAreMeasured) {
    writeFile(at("keep.txt"), std::string(5000, 'k'));
    writeFile(at("id_rsa.pub"), "key");
    writeFile(at("server-private_key.txt"), "key");
    writeFile(at("Vault.KDBX"), "db");
    writeFile(at("1Password 7/data"), "secret");
    writeFile(at(".SSH/config"), "host");
    writeFile(at("notes/.ssh"), "a plain file named like the folder");

    auto result = scan(root);
    // Three files and two folders: id_rsa.pub, server-private_key.txt, Vault.KDBX, "1Password 7"
    // and .SSH. A protected folder counts once and what it holds is not counted. The plain file
    // notes/.ssh is measured, because that name is protected for folders only.
    EXPECT_EQ(result.protectedSkipped, 5);
    EXPECT_EQ(result.unreadableCount, 0);
    EXPECT_THAT(names(result.root), ::testing::UnorderedElementsAre("keep.txt", "notes"));
    const DiskNode* plain = result.root.find(at("notes/.ssh"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind, Kind::file);
    // Only the blocks of files add up; the space taken by the folders themselves is not part of
    // the total.
    EXPECT_EQ(result.totalBytes, allocated(at("keep.txt")) + allocated(at("notes/.ssh")));
}

TEST_F(DiskScannerTest, ProtectedRootGivesAnEmptyRootAndStillAFinalEvent) {
    fs::create_directories(at(".SSH"));
    writeFile(at(".SSH/id_ed25519"), "key");
    std::vector<ScanProgress> events;
    // The name check covers the starting folder too, so nothing below it is visited and the only
    // event is the final one, with all counts at zero.
    auto result = DiskScanner({8, 40, 0, 4}).scan(at(".SSH"), [&](const ScanProgress& p) { events.push_back(p); });
    EXPECT_EQ(result.root, DiskNode(".SSH", at(".SSH"), 0, Kind::directory));
    EXPECT_EQ(result.protectedSkipped, 1);
    EXPECT_EQ(result.unreadableCount, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.back(), (ScanProgress{0, 0, 0, at(".SSH")}));
}

TEST_F(DiskScannerTest, FortyOneEqualFilesAreAllKeptInNameOrder) {
    for (int i = 0; i < 41; ++i) writeFile(at("f" + std::to_string(100 + i)), std::string(4096, 'x'));
    // The limit of 40 leaves one file over, and a single leftover is kept because folding it would
    // save no entry. Each file is 1/41 of the folder, well above the 0.004 share, so size folds
    // nothing either. Equal sizes sort by name, which puts f140 last.
    auto result = scan(root, {8, 40, 0.004, 4});
    ASSERT_EQ(result.root.children.size(), 41u);
    EXPECT_EQ(result.root.children.back().name(), "f140");
    for (const auto& child : result.root.children) EXPECT_NE(child.kind, Kind::other);
}

TEST_F(DiskScannerTest, SmallChildrenFoldOnlyWhenThereAreTwoOrMore) {
    struct Case {
        std::vector<int> smallFiles;
        size_t children;
        bool folded;
    };
    for (const Case& c : {Case{{1}, 2, false}, Case{{1, 1}, 2, true}}) {
        // Starts each case with an empty tree, so only its own files are counted.
        fs::remove_all(root);
        writeFile(at("big"), std::string(1 << 20, 'b'));
        for (size_t i = 0; i < c.smallFiles.size(); ++i) writeFile(at("small" + std::to_string(i)), "s");
        // 1% of the folder: a one-block file falls below it.
        auto result = scan(root, {8, 40, 0.01, 2});
        // Both cases end with two children: big and small0 in the first, big and one node standing
        // for both small files in the second. The 1 MiB file puts the 1 % limit at a little over
        // 10,000 bytes.
        ASSERT_EQ(result.root.children.size(), c.children);
        const DiskNode& last = result.root.children.back();
        if (c.folded) {
            EXPECT_EQ(last.kind, Kind::other);
            EXPECT_EQ(last.name(), "2 other small items");
            // The folded node shares the folder's path, so the suffix is what keeps its id
            // distinct from the folder's own.
            EXPECT_EQ(last.id(), root + "#other");
            EXPECT_EQ(last.path(), root);
            EXPECT_EQ(last.itemCount(), 2);
            EXPECT_EQ(last.bytes, allocated(at("small0")) + allocated(at("small1")));
        } else {
            EXPECT_EQ(last.name(), "small0");
        }
    }
}

TEST_F(DiskScannerTest, OnlyTheLargestFilesBecomeNodesWhateverTheListingOrder) {
    // Ties in size at the cut, so which file is folded depends on the name order alone.
    const std::vector<std::pair<std::string, int>> files{{"m", 3}, {"c", 1}, {"k", 3}, {"z", 5}, {"a", 3},
                                                         {"q", 2}, {"b", 3}, {"y", 1}, {"d", 3}};
    // The complete list in creation order. Condensing it gives the reference that the scan must
    // match, even if the scan drops files before it has seen them all.
    DiskNode::Children every;
    for (const auto& [name, blocks] : files) {
        writeFile(at(name), std::string(static_cast<size_t>(blocks) * 4096, 'x'));
        every.emplace_back(name, at(name), allocated(at(name)), Kind::file);
    }
    // Sorted, the files are z, then a, b, d, k, m at three blocks each, then q, c, y. Limits 3 and
    // 4 cut inside the tie: 3 keeps z, a and b and folds the other six. Limit 8 leaves only y
    // over, so all nine stay.
    for (int maxChildren : {1, 3, 4, 8}) {
        const DiskScanOptions options(8, maxChildren, 0, 2);
        auto result = scan(root, options);
        EXPECT_EQ(result.root.children, DiskScanner::condense(every, root, options)) << maxChildren;
    }
}

TEST_F(DiskScannerTest, FoldersAtTheDepthLimitKeepTheirBytesButNoChildren) {
    writeFile(at("a/b/c/deep.bin"), std::string(20000, 'd'));
    writeFile(at("a/b/c/d/deeper.bin"), std::string(9000, 'e'));
    std::optional<ScanProgress> final;
    // Each event overwrites the one before, so the last one remains.
    auto result = DiskScanner({2, 40, 0, 3}).scan(root, [&](const ScanProgress& p) { final = p; });
    const DiskNode* b = result.root.find(at("a/b"));
    ASSERT_NE(b, nullptr);
    // With a depth limit of 2, a is level 1 and b level 2, so b is the last folder to become a
    // node. The folders c and d are still walked and their files are added to b's bytes.
    EXPECT_TRUE(b->children.empty());
    const int64_t expected = allocated(at("a/b/c/deep.bin")) + allocated(at("a/b/c/d/deeper.bin"));
    EXPECT_EQ(b->bytes, expected);
    EXPECT_EQ(result.totalBytes, expected);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->bytes, result.totalBytes);
    EXPECT_EQ(final->currentPath, root);
    EXPECT_EQ(final->files, 2);
    // The root, a, b, c and d: folders below the depth limit are counted too.
    EXPECT_EQ(final->directories, 5);
}

TEST_F(DiskScannerTest, LinksAreNotFollowedAndHardLinksCountUnderEachName) {
    writeFile(at("target/inside.bin"), std::string(50000, 't'));
    fs::create_directory_symlink(at("target"), at("link"));
    fs::create_hard_link(at("target/inside.bin"), at("twin.bin"));
    auto result = scan(root);
    const DiskNode* link = result.root.find(at("link"));
    ASSERT_NE(link, nullptr);
    // A link to a folder becomes a leaf with its own size, so the target's contents do not appear
    // a second time below it.
    EXPECT_EQ(link->kind, Kind::file);
    EXPECT_EQ(link->bytes, allocated(at("link")));
    EXPECT_EQ(result.root.find(at("link/inside.bin")), nullptr);
    // inside.bin and twin.bin are two names for the same blocks, and each name adds the full size.
    EXPECT_EQ(result.totalBytes, 2 * allocated(at("twin.bin")) + allocated(at("link")));
}

TEST_F(DiskScannerTest, SameTreeGivesEqualResultsWhateverTheWorkerCount) {
    // Twelve folders, three in each of d0 to d3, hold six files of one to three blocks each. The
    // many equal sizes would show any order that depends on which worker finishes first.
    for (int d = 0; d < 12; ++d)
        for (int f = 0; f < 6; ++f)
            writeFile(at("d" + std::to_string(d % 4) + "/s" + std::to_string(d) + "/f" + std::to_string(f)),
                      std::string(4096 * (1 + (d * f) % 3), 'x'));
    auto reference = scan(root, {8, 5, 0.004, 1});
    // Eight workers run three times, since thread timing may differ from run to run; a single
    // worker gives the reference.
    for (int concurrency : {2, 8, 8, 8}) EXPECT_EQ(scan(root, {8, 5, 0.004, concurrency}), reference);
}

// Counts the folders listed once the scan was told to stop.
class CountingProbe : public FsProbe {
public:
    std::atomic<bool> stopped = false;
    // Atomic because several workers may call mayList at once, and mutable because mayList is
    // const.
    mutable std::atomic<int> listedAfterStop = 0;
    bool mayList(const std::string& path, int fd) const override {
        if (stopped) ++listedAfterStop;
        return FsProbe::mayList(path, fd);
    }
};

TEST_F(DiskScannerTest, CancellingStopsPromptlyAndReturnsNothing) {
    for (int d = 0; d < 60; ++d) fs::create_directories(at("d" + std::to_string(d) + "/x/y"));
    auto stop = platform::CancelFlag::make();
    CountingProbe probe;
    auto progress = [&](const ScanProgress&) {
        // Set before the flag is cancelled, so a listing that starts between the two statements is
        // counted as well.
        probe.stopped = true;
        stop.cancel();
    };
    EXPECT_THROW(DiskScanner({8, 40, 0, 4}).scan(root, progress, stop, probe), ScanCancelled);
    // Only listings already under way may finish; the queued 180 folders are never opened.
    EXPECT_LE(probe.listedAfterStop.load(), 4);

    // A flag cancelled before the scan starts must make it throw too, instead of returning an
    // empty result.
    auto already = platform::CancelFlag::make();
    already.cancel();
    EXPECT_THROW(DiskScanner({8, 40, 0, 4}).scan(root, {}, already), ScanCancelled);
}

TEST_F(DiskScannerTest, UnreadableAndForeignFoldersThroughTheProbe) {
    writeFile(at("open/file.bin"), std::string(8192, 'o'));
    writeFile(at("locked/hidden.bin"), std::string(8192, 'h'));
    writeFile(at("mounted/elsewhere.bin"), std::string(8192, 'm'));
    FakeProbe probe;
    probe.unreadable = {at("locked")};
    probe.otherVolume = {at("mounted")};

    auto result = scan(root, {8, 40, 0, 2}, probe);
    // The two folders are treated differently. The unreadable one stays in the tree with a
    // zero-byte marker as its only child and raises the counter; the one on another volume is left
    // out and raises neither counter.
    EXPECT_EQ(result.unreadableCount, 1);
    EXPECT_EQ(result.protectedSkipped, 0);
    EXPECT_EQ(result.root.find(at("mounted")), nullptr);
    const DiskNode* locked = result.root.find(at("locked"));
    ASSERT_NE(locked, nullptr);
    ASSERT_EQ(locked->children.size(), 1u);
    // The marker has the locked folder's path, so its id gets a suffix of its own, as with folded
    // items.
    EXPECT_EQ(locked->children[0], DiskNode(std::string(unreadableNodeName), at("locked"), 0, Kind::unreadable, {}, 0,
                                            at("locked") + "#unreadable"));
    EXPECT_EQ(result.totalBytes, allocated(at("open/file.bin")));

    // An unreadable root does not make the scan fail: the result is a root of zero bytes that
    // holds only the marker.
    probe.unreadable = {root};
    auto unreadableRoot = scan(root, {8, 40, 0, 2}, probe);
    EXPECT_EQ(unreadableRoot.root.bytes, 0);
    EXPECT_EQ(unreadableRoot.unreadableCount, 1);
    ASSERT_EQ(unreadableRoot.root.children.size(), 1u);
    EXPECT_EQ(unreadableRoot.root.children[0].kind, Kind::unreadable);
}

TEST_F(DiskScannerTest, AFolderTheUserMayNotReadIsMarkedLastForReal) {
    writeFile(at("zz-big/data.bin"), std::string(100000, 'z'));
    writeFile(at("a-small.txt"), "a");
    fs::create_directories(at("private/inner"));
    // Readable but not searchable: it opens, yet none of its entries can be measured.
    writeFile(at("listonly/kept.bin"), std::string(8192, 'k'));
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0755);
    // The scan below runs as another user, who must be able to enter every folder on the way.
    // Opening them all leaves the two folders restricted afterwards as the only obstacles.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
    ::chmod(root.c_str(), 0755);
    // Must follow the loop above, which would open these two folders again. Mode 0700 shuts other
    // users out entirely; 0744 lets them list the names but not look up the entries.
    ASSERT_EQ(::chmod(at("private").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(at("listonly").c_str(), 0744), 0);
    // The superuser may read folders whatever their mode, so the scan has to run without those
    // rights for the modes to matter.
    ASSERT_TRUE(test::runAsUnprivileged([&] {
        auto result = DiskScanner({8, 40, 0, 2}).scan(root);
        EXPECT_EQ(result.unreadableCount, 2);
        for (const char* folder : {"private", "listonly"}) {
            const DiskNode* locked = result.root.find(at(folder));
            ASSERT_NE(locked, nullptr) << folder;
            ASSERT_EQ(locked->children.size(), 1u) << folder;
            EXPECT_EQ(locked->children[0].kind, Kind::unreadable) << folder;
            EXPECT_EQ(locked->children[0].name(), "Unreadable (no permission)");
        }
    }));
}

TEST_F(DiskScannerTest, NodesTakenOutOfAResultOutliveIt) {
    // A scan's paths and lists live in memory of the scan's own; what is moved
    // or copied out must stay readable once the rest of the result is gone.
    writeFile(at("a-folder-with-a-long-name/inner/file-with-a-long-name.bin"), std::string(8192, 'f'));
    writeFile(at("a-long-file-name-beside-it.bin"), std::string(4096, 'g'));
    DiskNode moved;
    DiskNode copied;
    DiskNode movedFile;
    {
        auto result = scan(root);
        // The folder holds 8192 bytes and the file beside it 4096, so the folder is child 0 and
        // the file child 1.
        ASSERT_EQ(result.root.children.size(), 2u);
        moved = std::move(result.root.children[0]);
        // Copied before the next line moves the same node away.
        copied = result.root.children[1];
        movedFile = std::move(result.root.children[1]); // a file alone: its path too lives in the scan's memory
    }
    // The result has been destroyed by now, so every text read from here on must be kept alive by
    // the nodes themselves.
    EXPECT_EQ(movedFile.id(), at("a-long-file-name-beside-it.bin"));
    EXPECT_EQ(movedFile.name(), "a-long-file-name-beside-it.bin");
    EXPECT_EQ(moved.id(), at("a-folder-with-a-long-name"));
    ASSERT_EQ(moved.children.size(), 1u);
    ASSERT_EQ(moved.children[0].children.size(), 1u);
    EXPECT_EQ(moved.children[0].children[0].name(), "file-with-a-long-name.bin");
    EXPECT_EQ(moved.children[0].children[0].path(), at("a-folder-with-a-long-name/inner/file-with-a-long-name.bin"));
    EXPECT_EQ(copied.id(), at("a-long-file-name-beside-it.bin"));
    moved.children.push_back(copied); // grows in the scan's memory, still held by `moved`
    EXPECT_EQ(moved.children.back(), copied);
}

TEST_F(DiskScannerTest, AVolumeMountedInsideTheTreeLeavesNoTrace) {
    writeFile(at("plain.bin"), std::string(8192, 'p'));
    fs::create_directories(at("mnt"));
    if (::mount("tmpfs", at("mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    // Written after mounting, so the file lies on the tmpfs and not in the folder beneath it.
    writeFile(at("mnt/on-tmpfs.bin"), std::string(8192, 't'));
    auto result = scan(root);
    ::umount(at("mnt").c_str());
    // The mount point is missing altogether, not even shown as an empty folder, and it does not
    // count as protected.
    EXPECT_EQ(result.root.find(at("mnt")), nullptr);
    EXPECT_EQ(result.protectedSkipped, 0);
    EXPECT_EQ(result.totalBytes, allocated(at("plain.bin")));
}

TEST(DiskScannerCondense, ZeroByteFolderIsLimitedOnlyByMaxChildrenAndUnreadableComesLast) {
    DiskNode::Children nodes;
    nodes.emplace_back(std::string(unreadableNodeName), "/p", 0, Kind::unreadable, DiskNode::Children{}, 0,
                       "/p#unreadable");
    for (const char* name : {"c", "a", "b"}) nodes.emplace_back(name, std::string("/p/") + name, 0, Kind::file);
    // All sizes are zero, so the share of 0.5 has nothing to compare and folds nothing. The limit
    // of 2 leaves one file over, which stays. The unreadable marker is passed in first, does not
    // count towards the limit and comes out last.
    auto kept = DiskScanner::condense(nodes, "/p", DiskScanOptions(8, 2, 0.5, 1));
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(
                    {std::string(kept[0].name()), std::string(kept[1].name()), std::string(kept[2].name())}),
                ::testing::ElementsAre("a", "b", "c"));
    EXPECT_EQ(kept[3].kind, Kind::unreadable);

    // Equal sizes order by code point: capitals before lower case, whatever the locale.
    DiskNode::Children mixed{{"b", "/p/b", 5, Kind::file}, {"B", "/p/B", 5, Kind::file}, {"a", "/p/a", 9, Kind::file}};
    EXPECT_THAT(names(DiskNode("p", "/p", 19, Kind::directory,
                               DiskScanner::condense(mixed, "/p", DiskScanOptions(8, 40, 0, 1)))),
                ::testing::ElementsAre("a", "B", "b"));
}

TEST(ProtectedPathsTest, NamesByTheirLowerCasedForm) {
    struct Case {
        std::string name;
        bool isDirectory;
        bool isProtected;
    };
    // Several pairs mark the edges of a rule: "id_" alone is not a key name, ".pem" needs
    // something before the dot, and "private-key" does not match. "privateprivatekey" holds a
    // false start, so the search must go on after it. "1Password 7" matches with a suffix, while
    // "bitwardens" does not match "Bitwarden".
    const Case cases[] = {
        {"ID_ECDSA", false, true},
        {"id_ed25519.pub", false, true},
        {"id_", false, false},
        {"my_private_key.txt", false, true},
        {"PrivateKey", false, true},
        {"private-key", false, false},
        {"privateprivatekey", false, true},
        {"private", false, false},
        {"cert.PEM", false, true},
        {".pem", false, false},
        {"login.keychain-db", false, true},
        {"notes.bin", false, false},
        {"abcdefghPRIVATEKEY.txt", false, true}, // read eight bytes at a time: a match in the second word
        {"Passwords.KDBX", false, true},
        {"photo.png", false, false},
        {"id_rsa_backup", false, true},
        {std::string(300, 'a') + ".kdbx", false, true},
        {"private\u212Aey", false, true}, // the Kelvin sign lower-cases to "k"
        {".Ssh", true, true},
        {".ssh", false, false},
        {"1Password 7", true, true},
        {"Bitwarden", true, true},
        {"bitwardens", true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ProtectedPaths::isProtected(c.name, c.isDirectory), c.isProtected) << c.name;
}

TEST(DiskNodeRecord, NameAndIdComeFromThePathUnlessGivenOtherwise) {
    struct Case {
        DiskNode node;
        std::string_view name;
        std::string_view id;
    };
    // A scan's nodes keep their name in an arena and refer to their folder's path there.
    const DiskNode::Children arena(platform::ArenaAllocator<DiskNode>::withNewArena());
    // Builds a node the way a scan does: the folder's path is first kept in the arena, and the
    // empty child list carries the same allocator.
    const auto inArenaFolder = [&](std::string_view folder, std::string_view name) {
        return DiskNode::inFolder(DiskNode::keep(folder, arena), name, 1, Kind::file,
                                  DiskNode::Children(arena.get_allocator()));
    };
    // The checks after the loop refer to these entries by index, so add new ones at the end.
    const Case cases[] = {
        {DiskNode("a.bin", "/r/a.bin", 1, Kind::file), "a.bin", "/r/a.bin"},
        {DiskNode("/", "/", 1, Kind::directory), "/", "/"},
        {DiskNode("shown", "/r/a.bin", 1, Kind::file), "shown", "/r/a.bin"},
        {DiskNode("2 other small items", "/r", 1, Kind::other, {}, 2, "/r#other"), "2 other small items", "/r#other"},
        {DiskNode("r", "/r", 1, Kind::directory, {}, 0, "key"), "r", "key"},
        {DiskNode("r", "/r", 1, Kind::directory, {}, 0, "/r"), "r", "/r"},
        {inArenaFolder("/r", "a.bin"), "a.bin", "/r/a.bin"},
        {inArenaFolder("/", "a.bin"), "a.bin", "/a.bin"},
        {DiskNode::inFolder("/", "a.bin", 1, Kind::file, {}), "a.bin", "/a.bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node.name(), c.name) << c.node.path();
        EXPECT_EQ(c.node.id(), c.id) << c.node.path();
        EXPECT_TRUE(c.node.hasID(c.id)) << c.id;
        for (size_t at : {size_t(0), c.id.size() - 1}) { // the same size, a byte off at either end
            std::string other(c.id);
            // Flipping the lowest bit gives an id of equal length with one wrong byte. Trying the
            // first and the last byte shows that the comparison covers the joined text from end to
            // end.
            other[at] ^= 1;
            EXPECT_FALSE(c.node.hasID(other)) << other;
        }
        EXPECT_FALSE(c.node.hasID(std::string(c.id) + "/")) << c.id;
        DiskNode copy = c.node;
        EXPECT_EQ(copy, c.node);
        EXPECT_EQ(copy.path(), c.node.path().str());
        // Replacing the children must keep a name or id that was given explicitly and cannot be
        // derived from the path.
        EXPECT_EQ(copy.withChildren({c.node}).id(), c.id);
        EXPECT_EQ(copy.withChildren({c.node}).name(), c.name);
    }
    // Every member counts, the derived ones too.
    EXPECT_NE(cases[0].node, cases[2].node);
    // Same name and path; only the ids "key" and "/r" differ.
    EXPECT_NE(cases[4].node, cases[5].node);
    EXPECT_EQ(cases[6].node, cases[0].node); // however the path is kept
    // A negative size is raised to zero.
    EXPECT_EQ(DiskNode("a", "/r/a", -5, Kind::file).bytes, 0);

    // Both lookups return pointers into the tree itself, not copies. The chain ends with the node
    // that was asked for, and the folded item is found by its suffixed id although its path is the
    // folder's.
    DiskNode root("r", "/r", 2, Kind::directory, {cases[3].node, cases[0].node});
    EXPECT_EQ(root.find("/r#other"), &root.children[0]);
    ASSERT_TRUE(root.chain("/r/a.bin"));
    EXPECT_EQ(root.chain("/r/a.bin")->back(), &root.children[1]);
}

TEST(DiskNodeRecord, TextsInPiecesCompareAsTheirJoinedText) {
    using Text = DiskNode::Text;
    struct Case {
        Text a;
        Text b;
        bool equal;
    };
    // Two pieces are joined with a slash unless the first already ends in one, so "/r" and "/r/"
    // with "a.bin" give the same text. Where the split falls does not matter: "/r/a" with "b"
    // equals "/r" with "a/b", both "/r/a/b", while "/ra" with "b" has the same length and differs.
    const Case cases[] = {
        {Text("/r", "a.bin"), Text("/r/a.bin"), true},
        {Text("/", "a.bin"), Text("/a.bin"), true},
        {Text("/r/", "a.bin"), Text("/r/a.bin"), true},
        {Text("/r", "a.bin"), Text("/r", "a.bim"), false},
        {Text("/r", "a.bin"), Text("/r/a", "bin"), false},
        {Text("/r/a", "b"), Text("/r", "a/b"), true},
        {Text("/ra", "b"), Text("/r", "a/b"), false},
        {Text("/r", "a.bin"), Text("/r-a.bin"), false},
        {Text("/r", "a"), Text("/r/a/"), false},
        {Text(), Text(""), true},
    };
    for (const Case& c : cases) {
        // Checked in both directions and against a plain string. The last comparison uses the
        // joined strings and so confirms the expected value itself.
        EXPECT_EQ(c.a == c.b, c.equal) << c.a << " " << c.b;
        EXPECT_EQ(c.b == c.a, c.equal) << c.a << " " << c.b;
        EXPECT_EQ(c.a == c.b.str(), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(c.a.str() == c.b.str(), c.equal) << c.a << " " << c.b;
    }
}

TEST(StorageEnumTexts, CasesInOrderWithTheirStoredTextsAndNothingElse) {
    EXPECT_EQ(platform::all<Kind>(), (std::vector<Kind>{Kind::file, Kind::directory, Kind::other, Kind::unreadable}));
    std::vector<std::string_view> raws;
    for (Kind kind : platform::all<Kind>()) raws.push_back(platform::rawValue(kind));
    EXPECT_THAT(raws, ::testing::ElementsAre("file", "directory", "other", "unreadable"));
    // Each text must lead back to its own case. Matching is exact: a capital letter or an empty
    // text gives no value.
    for (Kind kind : platform::all<Kind>()) EXPECT_EQ(platform::fromRaw<Kind>(platform::rawValue(kind)), kind);
    EXPECT_EQ(platform::fromRaw<Kind>("File"), std::nullopt);
    EXPECT_EQ(platform::fromRaw<Kind>(""), std::nullopt);

    EXPECT_EQ(platform::rawValue(UsageSegment::Kind::used), "used");
    EXPECT_EQ(platform::fromRaw<UsageSegment::Kind>("free"), UsageSegment::Kind::free);
    // "other" is a text of the node kinds, but this enum does not accept it.
    EXPECT_EQ(platform::fromRaw<UsageSegment::Kind>("other"), std::nullopt);
}

TEST(DiskScanOptionsTest, ValuesAreClampedToTheirLowerBounds) {
    // A depth, child limit or worker count below 1 becomes 1, and NaN becomes 0. NaN has to be
    // replaced because it compares unequal even to itself and would make the options differ from
    // their own copy.
    EXPECT_EQ(DiskScanOptions(0, -3, std::nan(""), 0), DiskScanOptions(1, 1, 0, 1));
    EXPECT_EQ(DiskScanOptions(8, 40, -0.5, 4).minChildFraction, 0);
}

} // namespace
} // namespace orvel::storage
