/*
 * Runs the disk-usage explorer over small real trees and compares its figures with an independent
 * count of allocated blocks. MacTree and the Linux root test point the configured areas at
 * temporary folders and replace the capacity and command lookups, so the expected targets and
 * sizes are known. From there the tests follow a scan through target discovery, parallel walks,
 * progress lines, notes and the final buckets, and then cover drill-downs, mounts and refused
 * folders. Tests that need a mount or an unprivileged user skip themselves where that is not
 * possible.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "platform/trash.h"
#include "reclaim/explorer/space_explorer.h"
#include "reclaim/support/detector_fixture.h"
#include "support/fake_home.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::test::allocate;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

constexpr int64_t KiB = 1024;

// Gives the same answer to whatever command is asked and counts the calls. The counter is mutable
// because run() is const, and atomic so that calls from several threads are counted correctly.
class ScriptedRunner : public SystemCommandRunner {
public:
    CommandOutput answer;
    mutable std::atomic<int> calls{0};
    CommandOutput run(const std::string&, const std::vector<std::string>&, double) const override {
        ++calls;
        return answer;
    }
};

// lstat gives a link's own blocks, not its target's, and st_blocks counts units of 512 bytes. A
// missing path gives -1, which no real size can equal.
int64_t allocated(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? int64_t(info.st_blocks) * 512 : -1;
}

// The folder's own blocks plus everything below, each inode once, links not followed.
int64_t duBytes(const std::string& folder) {
    std::set<std::pair<dev_t, ino_t>> seen;
    int64_t total = 0;
    auto add = [&](const std::string& path) {
        struct stat info;
        // The device is part of the key because inode numbers are unique only within one file
        // system. insert() reports false for a second name of a file already seen, so its blocks
        // are not added again.
        if (::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) &&
            seen.insert({info.st_dev, info.st_ino}).second)
            total += int64_t(info.st_blocks) * 512;
    };
    // The iterator below yields only what is inside the folder, so the folder's own blocks are
    // added here.
    add(folder);
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != decltype(it)(); ++it) add(it->path());
    return total;
}

// A Mac-shaped tree: the home in `root`/home, system folders beside it.
struct MacTree {
    // The order of these members matters, since they are initialised from top to bottom: fake
    // needs home, system needs home, and sys needs system.
    TempHome home;
    FakeHome fake{home};
    std::string system = home.root() + "/sys";
    FakeHome sys{system};
    ExplorerConfig config;

    MacTree() {
        fake.file("Documents/a.txt", 10 * KiB).file("Music/m.mp3", 20 * KiB).file("loose.txt", 3 * KiB);
        fake.file(".Trash/x", 5 * KiB).file("Library/Caches/c.bin", 7 * KiB).file("Library/prefs.plist", 1 * KiB);
        fake.link("linked", fake.path("Documents"));
        sys.file("Applications/A.app/bin", 9 * KiB).file("Library/Fonts/f.ttf", 4 * KiB).file("Library/loose", 1);
        // opt is a link to the usr folder beside it, so following it would reach usr/local a
        // second time.
        sys.file("private/var/db/x", 2 * KiB).folder("usr/local/share").link("opt", system + "/usr");
        config.home = home.home();
        config.applications = system + "/Applications";
        config.library = system + "/Library";
        config.privateVar = system + "/private/var";
        config.opt = system + "/opt";
        config.usrLocal = system + "/usr/local";
        // Leaves out the areas and figures that would not come from this tree, so the expected
        // target list depends only on the files planted above.
        config.systemRoot = std::nullopt;
        config.root = std::nullopt;
        config.reserved = nullptr;
        config.throttle = false;
        auto runner = std::make_shared<ScriptedRunner>();
        // One heading line and two snapshot names: the heading must not be counted, so a scan
        // reports 2.
        runner->answer = {"Snapshots:\ncom.apple.TimeMachine.a\ncom.apple.TimeMachine.b\n", 0, true, false};
        config.runner = runner;
        // Used space is 1,000,000 - 400,000 = 600,000, and the equal second and third figures
        // leave nothing purgeable.
        config.capacity = [](const std::string&) { return ExplorerCapacity{1'000'000, 400'000, 400'000}; };
    }
};

std::vector<std::string> targetIds(const SpaceExplorer::Discovery& found) {
    std::vector<std::string> ids;
    for (const auto& t : found.targets) ids.push_back(t.id);
    return ids;
}

} // namespace

TEST(SpaceExplorer, CanonicalPaths) {
    // The data volume's prefix is removed only as whole path components, so DataX keeps its path.
    // Trailing slashes go too, except that "/" stays "/".
    const std::vector<std::pair<std::string, std::string>> rows{
        {"/System/Volumes/Data", "/"},
        {"/System/Volumes/Data/Users/a", "/Users/a"},
        {"/System/Volumes/DataX", "/System/Volumes/DataX"},
        {"/opt///", "/opt"},
        {"/", "/"},
        // On this system /var and /tmp are no links into /private, so they stay.
        {"/var/tmp", "/var/tmp"},
        {"/tmp", "/tmp"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(SpaceExplorer::canonical(in), out) << in;
}

TEST(SpaceExplorer, DiscoversAreasAndLooseFiles) {
    MacTree tree;
    tree.fake.file("Library/Trash-owner/none", 0); // keeps Library listable
    allocate(orvel::platform::Trash(std::vector<std::string>{}).homeFilesFolder() + "/t", 4 * KiB);
    // The byte 0xff is not valid UTF-8. The expected list has no entry for this folder, so such a
    // name gives no target.
    tree.fake.folder(std::string("bad\xff").c_str());
    auto found = SpaceExplorer(tree.config).targets();
    // The Trash lies inside ~/.local, so that bucket holds it; the opt link is no target.
    EXPECT_EQ(targetIds(found),
              (std::vector<std::string>{"home:.config", "home:.local", "home:Documents", "home:Music", "lib:Caches",
                                        "lib:Trash-owner", "apps", "syslib:Fonts", "pvar:db", "usrlocal"}));
    // The indexes follow the id list above: 2 is Documents, 4 is Library/Caches and 6 is the
    // applications area.
    EXPECT_EQ(found.targets[2].name, "~/Documents");
    EXPECT_EQ(found.targets[2].path, tree.fake.path("Documents"));
    EXPECT_EQ(found.targets[4].name, "~/Library/Caches");
    EXPECT_EQ(found.targets[6].name, tree.config.applications);
    EXPECT_EQ(found.targets[6].group, ExplorerGroup::applications);
    std::vector<std::string> loose;
    for (const auto& b : found.looseFiles) loose.push_back(b.id + "=" + b.name);
    EXPECT_EQ(loose, (std::vector<std::string>{"home.files=Loose files in your home folder",
                                               "home.library.files=Loose files in ~/Library",
                                               "library.files=Loose files in " + tree.config.library}));
    EXPECT_EQ(found.looseFiles[0].bytes, allocated(tree.fake.path("loose.txt")));
    // This bucket sums files lying directly in the folder, so there is no single path to open.
    EXPECT_FALSE(found.looseFiles[0].path);

    // An area holding the others: only it stays, the loose files too.
    tree.config.privateVar = tree.home.root();
    tree.config.usrLocal = tree.config.opt = tree.system + "/usr/local";
    auto nested = SpaceExplorer(tree.config).targets();
    EXPECT_EQ(targetIds(nested), (std::vector<std::string>{"pvar:home", "pvar:sys"}));
    EXPECT_EQ(nested.looseFiles.size(), 3u);
}

// A Linux root: its top folders are system areas, the home is left to the
// home's areas and /home shows the other accounts; nothing is counted twice.
TEST(SpaceExplorer, LinuxRootAreasAroundTheHome) {
    TempHome home;
    const std::string root = home.root() + "/fsroot";
    FakeHome fs(root);
    fs.file("usr/bin/tool", 30 * KiB).file("var/log/syslog", 12 * KiB).file("srv/www/index.html", 4 * KiB);
    fs.file("swapfile", 64 * KiB).file("home/other/notes.txt", 8 * KiB).file("home/stray", 1 * KiB);
    fs.file("home/me/Documents/a.txt", 10 * KiB).file("home/me/.cache/c.bin", 6 * KiB);
    // A link at the top is no target, otherwise usr/bin would be counted both here and within usr.
    fs.link("bin", root + "/usr/bin");
    ExplorerConfig config;
    config.home = root + "/home/me";
    config.root = root;
    // One path that does not exist stands for the Mac areas, which therefore add no targets.
    config.applications = config.library = config.privateVar = config.opt = config.usrLocal = root + "/none";
    config.systemRoot = std::nullopt;
    config.throttle = false;
    config.runner = nullptr;
    config.reserved = [](const std::string&) { return int64_t(50 * KiB); };
    config.capacity = [](const std::string&) { return ExplorerCapacity{10'000'000, 9'000'000, 9'000'000}; };

    const auto found = SpaceExplorer(config).targets();
    // There is no entry for /home/me or for /home itself. The first is covered by the home's own
    // targets, and /home is opened up so that only its other children appear.
    EXPECT_EQ(targetIds(found),
              (std::vector<std::string>{"home:.cache", "home:Documents", "root:" + root + "/home/other",
                                        "root:" + root + "/srv", "root:" + root + "/usr", "root:" + root + "/var"}));
    EXPECT_EQ(found.targets[4].name, root + "/usr");
    EXPECT_EQ(found.targets[4].group, ExplorerGroup::system);

    const auto result = SpaceExplorer(config).scan(nullptr);
    std::map<std::string, int64_t> bytes;
    int64_t sum = 0;
    for (const auto& b : result.buckets) {
        bytes[b.id] = b.bytes;
        sum += b.bytes;
    }
    EXPECT_EQ(bytes["reserved"], 50 * KiB);
    // Loose files are kept per folder: those directly in the root use the plain id, those in /home
    // have the folder appended.
    EXPECT_EQ(bytes["root.files"], allocated(root + "/swapfile"));
    EXPECT_EQ(bytes["root.files/home"], allocated(root + "/home/stray"));
    EXPECT_EQ(bytes["root:" + root + "/usr"], duBytes(root + "/usr"));
    // Every block below the root but the folders holding the home is in one area.
    EXPECT_EQ(sum - 50 * KiB,
              duBytes(root) - allocated(root) - allocated(root + "/home") - allocated(root + "/home/me"));
}

TEST(SpaceExplorer, ScanMeasuresEachAreaOnce) {
    MacTree tree;
    // Three names for one file within Documents must add its blocks once. The further name in
    // Music is counted again there, because each area keeps its own record of seen files.
    tree.fake.hardLink("Documents/a2.txt", "Documents/a.txt").hardLink("Documents/a3.txt", "Documents/a.txt");
    tree.fake.hardLink("Music/a.txt", "Documents/a.txt"); // counted in both areas
    // The vector has no lock, so this test relies on the progress callback never running on two
    // threads at once.
    std::vector<std::string> lines;
    std::atomic<int> running{0}, most{0}, walks{0};
    tree.config.concurrency = 8;
    tree.config.walkHook = [&](bool starting) {
        if (!starting) {
            --running;
            return;
        }
        ++walks;
        int now = ++running;
        // Raises the maximum without a lock: when another thread changes it first, the failed
        // exchange reloads seen and the loop compares again.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        // Keeps each walk open long enough for others to overlap it, otherwise the maximum would
        // say little about the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto result = SpaceExplorer(tree.config).scan([&](const std::string& line) { lines.push_back(line); });
    // The concurrency of 8 asked for above is capped at 3 walkers.
    EXPECT_LE(most.load(), 3);
    const auto ids = targetIds(SpaceExplorer(tree.config).targets());
    EXPECT_EQ(walks.load(), static_cast<int>(ids.size()));
    // One line per measured target, plus the opening line and the snapshot line.
    ASSERT_EQ(lines.size(), ids.size() + 2);
    EXPECT_EQ(lines.front(), "Reading disk usage\u2026");
    EXPECT_TRUE(lines[1].starts_with("Measured 1 of " + std::to_string(ids.size()) + ": "));
    EXPECT_EQ(lines.back(), "Checking local snapshots\u2026");

    std::map<std::string, ExplorerBucket> byId;
    for (const auto& b : result.buckets) byId[b.id] = b;
    EXPECT_EQ(byId["home:Documents"].bytes, duBytes(tree.fake.path("Documents")));
    EXPECT_EQ(byId["home:Music"].bytes, duBytes(tree.fake.path("Music")));
    EXPECT_TRUE(byId["home:Documents"].complete);
    // Buckets arrive sorted from largest to smallest; equal sizes are allowed.
    for (size_t i = 1; i < result.buckets.size(); ++i) EXPECT_GE(result.buckets[i - 1].bytes, result.buckets[i].bytes);
    EXPECT_EQ(result.snapshotCount, 2);
    EXPECT_TRUE(result.notes.empty());
    EXPECT_FALSE(result.stoppedEarly);
    ASSERT_TRUE(result.reconciliation());
    EXPECT_EQ(result.reconciliation()->used, 600'000);

    // One walker at a time with concurrency 0.
    most = 0;
    // A concurrency of 0 is raised to one walker, so the scan still makes progress.
    tree.config.concurrency = 0;
    SpaceExplorer(tree.config).scan({});
    EXPECT_EQ(most.load(), 1);
}

TEST(SpaceExplorer, BudgetCancellationAndMissingFigures) {
    MacTree tree;
    // With no time at all, the areas are still listed, but each walk ends before it adds anything.
    tree.config.budget = 0;
    tree.config.capacity = [](const std::string&) { return std::nullopt; };
    auto late = SpaceExplorer(tree.config).scan({});
    EXPECT_TRUE(late.stoppedEarly);
    // Buckets without a path, such as loose files, are not walked, so the budget does not apply to
    // them.
    for (const auto& b : late.buckets)
        if (b.path) {
            EXPECT_EQ(b.bytes, 0) << b.id;
            EXPECT_FALSE(b.complete) << b.id;
        }
    EXPECT_EQ(late.notes, (std::vector<std::string>{
                              "The system did not report the disk capacity, so the used/free numbers are unavailable.",
                              "The time budget ran out: some sizes are minimums."}));
    EXPECT_FALSE(late.reconciliation());

    auto runner = std::make_shared<ScriptedRunner>();
    tree.config.runner = runner;
    tree.config.budget = 300;
    int walks = 0;
    tree.config.walkHook = [&](bool starting) { walks += starting; };
    // The flag is set before the scan starts, so neither a walk nor the snapshot command may run,
    // and the count stays absent instead of becoming 0.
    auto flag = orvel::platform::CancelFlag::make();
    flag.cancel();
    auto cancelled = SpaceExplorer(tree.config).scan({}, flag);
    EXPECT_EQ(walks, 0);
    EXPECT_EQ(runner->calls.load(), 0);
    EXPECT_FALSE(cancelled.snapshotCount);
    EXPECT_TRUE(cancelled.stoppedEarly);
    EXPECT_EQ(cancelled.notes.back(), "Cancelled: results so far are shown, sizes are minimums.");

    // A failing tool gives its note and no count; a missing one (Linux) neither.
    for (const auto& note : SpaceExplorer(tree.config).scan({}).notes)
        EXPECT_EQ(note.find("snapshots"), std::string::npos) << note;
    // The command now runs but ends with code 1, which is what separates a failing tool from a
    // missing one.
    runner->answer = {"", 1, true, false};
    auto failing = SpaceExplorer(tree.config).scan({});
    EXPECT_FALSE(failing.snapshotCount);
    EXPECT_EQ(failing.notes.back(), "Could not check Time Machine local snapshots. Nothing was changed.");
}

TEST(SpaceExplorer, MountsInsideAWalkAddNothing) {
    TempHome home;
    FakeHome fake(home);
    fake.file("top/a.bin", 8 * KiB).folder("top/mnt");
    // The mount point itself belongs to the other volume once mounted.
    const int64_t before =
        SpaceWalker::measure(fake.path("top"), Deadline::max(), false, {}).bytes - allocated(fake.path("top/mnt"));
    // Mounting normally needs privileges, so a refusal skips the test and does not fail it.
    if (::mount("none", fake.path("top/mnt").c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "mounting is not allowed here";
    allocate(fake.path("top/mnt/big.bin"), 1024 * KiB);
    auto walk = SpaceWalker::measure(fake.path("top"), Deadline::max(), false, {});
    ::umount2(fake.path("top/mnt").c_str(), MNT_DETACH);
    // The 1 MiB file on the tmpfs would show up here if the walk crossed into another file system.
    EXPECT_EQ(walk.bytes, before);
}

TEST(SpaceExplorer, DrillDowns) {
    TempHome home;
    FakeHome fake(home);
    // Sizes run from 4 KiB for f0 to 180 KiB for f44, so f44 must be listed first.
    for (int i = 0; i < 45; ++i) fake.file("many/f" + std::to_string(i), (i + 1) * 4 * KiB);
    fake.folder("many/sub").link("many/link", fake.path("many/f1"));
    ExplorerConfig config;
    config.home = home.home();
    config.throttle = false;
    auto drill = SpaceExplorer(config).children(fake.path("many"));
    EXPECT_EQ(drill.path, fake.path("many"));
    ASSERT_EQ(drill.items.size(), 30u);
    // 46 entries less the 30 listed leave 16.
    EXPECT_EQ(drill.smallerCount, 16); // 45 files and the folder; the link is no item
    EXPECT_EQ(drill.items[0].name, "f44");
    EXPECT_EQ(drill.items[0].path, fake.path("many/f44"));
    EXPECT_FALSE(drill.items[0].isDirectory);
    // The total covers the listed and the smaller entries together, but not the blocks of the
    // opened folder itself.
    EXPECT_EQ(drill.totalBytes(), duBytes(fake.path("many")) - allocated(fake.path("many")));
    EXPECT_TRUE(drill.complete && drill.denied.empty());

    config.childBudget = 0; // names only: nothing below "/" is walked
    auto root = SpaceExplorer(config).children("/");
    EXPECT_FALSE(root.complete);
    ASSERT_FALSE(root.items.empty());
    // Joining a name to "/" must not produce a double slash.
    for (const auto& item : root.items) EXPECT_EQ(item.path, "/" + item.name);
}

TEST(SpaceExplorer, RefusedFoldersAreReportedNotEntered) {
    TempHome home;
    const std::string shared = FakeHome::sharedFolder(home);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome fake(shared);
        fake.unreadable("locked");
        for (int i = 0; i < 80; ++i) fake.unreadable("many/l" + std::to_string(i));
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        ExplorerConfig config;
        config.home = shared;
        auto drill = SpaceExplorer(config).children(fake.path("locked"));
        EXPECT_TRUE(drill.items.empty());
        // The opened folder itself is named as denied. The listing is still complete, because that
        // flag speaks of time running out and not of refused access.
        EXPECT_EQ(drill.denied, std::vector<std::string>{fake.path("locked")});
        EXPECT_TRUE(drill.complete);
        // All 80 folders are refused, but the list of denied paths stops at 50.
        EXPECT_EQ(SpaceWalker::measure(fake.path("many"), Deadline::max(), false, {}).denied.size(), 50u);
    }));
}
