/*
 * Runs CopyEngine on real files in a temporary home and checks the outcome four ways: the summary,
 * the recorded events, the journal and what is on disk. A test creates sources under "in", has
 * CopyPlanner turn them into a plan and passes that to run(). Faults are timed by replacing the
 * copier, the trash function or the Durability layer, so a name is taken, a folder swapped or a
 * process killed at a chosen moment. The order matters: whatever should surprise the engine has to
 * happen after planning.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/copy_engine.h"
#include "core/copy_reverter.h"
#include "platform/durability.h"
#include "platform/trash.h"
#include "support/crash_simulator.h"
#include "support/file_times.h"
#include "support/folder_flipper.h"
#include "support/temp_home.h"
#include "support/wait.h"

namespace orvel::core {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::writeFile;
using Case = CopyItemState::Case;

// Records every event, from any thread.
struct Events {
    // Guards writing only. of() reads the list without the lock, so it is meant for use after
    // run() has returned.
    std::mutex lock;
    std::vector<CopyEvent> all;
    // The handler keeps a pointer to this object, which therefore has to outlive the run it is
    // passed to.
    CopyEngine::EventHandler handler() {
        return [this](const CopyEvent& event) {
            std::lock_guard guard(lock);
            all.push_back(event);
        };
    }
    std::vector<Case> of(const std::string& path) {
        std::vector<Case> result;
        for (const auto& event : all)
            if (event.path == path) result.push_back(event.state.kind);
        return result;
    }
};

// Gives each test its own home, vault and journal. Members are built in the order they are
// declared, and the paths and the journal are derived from home, so home has to stay first.
class CopyEngineRunTest : public ::testing::Test {
protected:
    TempHome home;
    std::string in = home.path("in");
    std::string vault = home.path("vault");
    TransferJournal journal{home.path("support/orvel-transfers.json")};
    OrganizerSettings settings;

    void SetUp() override {
        fs::create_directories(vault);
        settings.vaultPath = vault;
        settings.minFreeBytes = 0;
    }

    // Writes the source file and describes it as a scan would. The size comes from the contents
    // given here, so a test that rewrites the file afterwards has an item that no longer matches
    // the disk. The name may contain folders; the item keeps only its last part, "a.txt" for
    // "one/a.txt".
    ReviewItem file(const std::string& name, const std::string& contents, const std::string& destination = "Docs") {
        writeFile(in + "/" + name, contents);
        ReviewItem item;
        item.path = in + "/" + name;
        item.name = fs::path(name).filename().string();
        item.sizeBytes = static_cast<int64_t>(contents.size());
        item.destinationRelative = destination;
        return item;
    }

    // Uses a fixed 2^40 as the last argument instead of a figure asked of the disk, so plans come
    // out alike on different machines.
    CopyPlan plan(const std::vector<ReviewItem>& items) { return CopyPlanner::plan(items, settings, 1LL << 40); }
};

// Destinations that climb out of the vault or are absolute are refused. The items still pass
// through waiting to failed, so a listener sees an end for both, and a run that copied nothing
// leaves no journal entry and no ID.
TEST_F(CopyEngineRunTest, OnlySkippedItems) {
    auto a = file("a.txt", "a", "../x");
    auto b = file("b.txt", "b", "/abs");
    Events events;
    auto summary = CopyEngine(settings, &journal).run(plan({a, b}), events.handler());
    EXPECT_EQ(summary.failed, 2);
    EXPECT_FALSE(summary.journalID);
    EXPECT_EQ(events.of(a.path), (std::vector<Case>{Case::waiting, Case::failed}));
    EXPECT_TRUE(journal.all().empty());
}

TEST_F(CopyEngineRunTest, CopiesJournalsAndListsFolders) {
    auto a = file("a.jpg", "aaaa", "Photos/2024");
    auto b = file("b.jpg", "bb", "Photos/2024");
    auto c = file("c.pdf", "c", "Documents");
    writeFile(in + "/Album/one.jpg", "1");
    writeFile(in + "/Album/sub/two.jpg", "22");
    // Fields are filled in the order they are declared: 3 is the size of both files together (1 +
    // 2), true marks a directory, and "Photos" is the shelf that will hold the whole album.
    ReviewItem album{in + "/Album", "Album", CatalogKind::other, 3, {}, true, "Photos", "", false};
    Events events;
    auto summary = CopyEngine(settings, &journal).run(plan({a, b, c, album}), events.handler());
    EXPECT_EQ(summary.copied, 4);
    // 4 + 2 + 1 bytes for the loose files and 3 for the album. The album counts as one copied
    // item, which makes four.
    EXPECT_EQ(summary.bytesCopied, 10);
    // Each target folder is listed once, in sorted order, although two files share Photos/2024.
    EXPECT_EQ(summary.vaultFolders,
              (std::vector<std::string>{vault + "/Documents", vault + "/Photos", vault + "/Photos/2024"}));
    EXPECT_EQ(test::readFile(vault + "/Photos/Album/sub/two.jpg"), "22");
    ASSERT_TRUE(summary.journalID);
    auto entry = journal.entry(*summary.journalID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->items, summary.journaledItems);
    // The first and last items fit an order by destination, not the order the items were handed
    // in: c.pdf was third but Documents sorts before Photos, and "Album" sorts after "2024".
    EXPECT_EQ(entry->items.front().destination, vault + "/Documents/c.pdf");
    EXPECT_EQ(entry->items.back().destination, vault + "/Photos/Album");
    EXPECT_EQ(entry->items.back().fingerprint.entries, 3);
    EXPECT_EQ(events.of(a.path).back(), Case::copied);
    EXPECT_TRUE(fs::exists(a.path)); // originals kept by default
}

// Fastest copies folders side by side, at most four at once, but the files
// bound for one folder one after another, in plan order.
TEST_F(CopyEngineRunTest, GentleRunsOneAtATimeAndFastestAtMostFour) {
    for (auto mode : {TransferMode::gentle, TransferMode::fastest}) {
        settings.transferMode = mode;
        std::vector<ReviewItem> items;
        // Integer division puts two neighbours in each folder: 0 and 1 go to folder 0, 10 and 11
        // to folder 5, six folders in all. The mode in the path keeps the second round from
        // meeting names taken by the first.
        for (int i = 0; i < 12; ++i)
            items.push_back(
                file("f" + std::to_string(i), "x", "M" + std::to_string(int(mode)) + "/" + std::to_string(i / 2)));
        std::atomic<int> running{0}, peak{0};
        std::mutex orderLock;
        std::vector<std::string> order;
        std::map<std::string, int> inFolder;
        bool folderShared = false;
        // Stands in for the real copier to watch the schedule. It notes the order in which copies
        // start and how many are inside one target folder, both under orderLock because fastest
        // calls it from several threads. Its result says whether the file was cloned, so it
        // returns false.
        auto copier = [&](const std::string& from, const CopyTarget& target, bool, int64_t, CopyProbe&) {
            const std::string to = target.path();
            int now = ++running;
            peak = std::max(peak.load(), now);
            {
                std::lock_guard guard(orderLock);
                order.push_back(from);
                folderShared = folderShared || ++inFolder[target.folder] > 1;
            }
            // Copies of one byte would be over too soon to overlap; the pause gives other workers
            // time to start, which the check for a peak above one relies on.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            writeFile(to, "x");
            {
                std::lock_guard guard(orderLock);
                --inFolder[target.folder];
            }
            --running;
            return false;
        };
        auto summary = CopyEngine(settings, &journal, copier).run(plan(items), {});
        EXPECT_EQ(summary.copied, 12);
        EXPECT_FALSE(folderShared);
        if (mode == TransferMode::gentle) {
            EXPECT_EQ(peak, 1);
            for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(order[i], items[i].path);
        } else {
            EXPECT_LE(peak, 4);
            EXPECT_GT(peak, 1);
            // Items i and i + 1 share a folder, so the first must have started before the second.
            // Nothing is asked about the order between folders, which depends on the threads.
            for (size_t i = 0; i < items.size(); i += 2) {
                const auto first = std::find(order.begin(), order.end(), items[i].path);
                EXPECT_LT(first, std::find(order.begin(), order.end(), items[i + 1].path)) << i;
            }
        }
    }
}

// Fastest starts only the workers that can end the run sooner, but a folder
// item's file count is unknown: folders of many small files still go side by
// side with a folder's loose files.
TEST_F(CopyEngineRunTest, FastestWidthCountsFoldersOfSmallFilesAsHeavy) {
    settings.transferMode = TransferMode::fastest;
    std::vector<ReviewItem> items;
    // All ten loose files are bound for Docs and so follow one another, which keeps at most one
    // worker busy. A peak of three can be reached only if the folder items run beside them.
    for (int i = 0; i < 10; ++i) items.push_back(file("loose" + std::to_string(i), "x", "Docs"));
    for (int f = 0; f < 3; ++f) {
        const std::string name = "Folder" + std::to_string(f);
        for (int i = 0; i < 60; ++i) writeFile(in + "/" + name + "/" + std::to_string(i), std::string(1024, 'x'));
        // Each folder item reports 60 * 1024 = 61,440 bytes but says nothing of its 60 files. By
        // size alone it would look like a small job.
        items.push_back({in + "/" + name, name, CatalogKind::other, 60 * 1024, {}, true, "Folders", "", false});
    }
    std::atomic<int> running{0}, peak{0};
    auto copier = [&](const std::string&, const CopyTarget& target, bool, int64_t, CopyProbe&) {
        const int now = ++running;
        peak = std::max(peak.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeFile(target.path(), "x");
        --running;
        return false;
    };
    // Ten files and three folders make 13 items; the copier is called once for a whole folder.
    EXPECT_EQ(CopyEngine(settings, &journal, copier).run(plan(items), {}).copied, 13);
    EXPECT_GE(peak, 3);
}

TEST_F(CopyEngineRunTest, CancelStopsTheRunningCopyAndEverythingAfterIt) {
    settings.transferMode = TransferMode::gentle;
    std::vector<ReviewItem> items;
    for (int i = 0; i < 10; ++i) items.push_back(file("f" + std::to_string(i), "x"));
    // The copier has to reach the engine it is handed to, which does not exist yet, so the pointer
    // is filled in after construction and before run().
    CopyEngine* engine = nullptr;
    int calls = 0;
    auto copier = [&](const std::string&, const CopyTarget&, bool, int64_t, CopyProbe& probe) -> bool {
        // A plain int is enough because gentle mode runs one copy at a time.
        ++calls;
        engine->cancel();
        // The probe shows the cancellation at once, and the exception is how a copier reports that
        // it stopped on request rather than failed.
        if (probe.isCancelled()) throw FileCopierError::cancelled();
        return false;
    };
    CopyEngine cancelling(settings, &journal, copier);
    engine = &cancelling;
    Events events;
    auto summary = cancelling.run(plan(items), events.handler());
    EXPECT_EQ(calls, 1);
    // One item was cancelled while running and nine never began. All ten get a cancelled event, in
    // plan order, so a list on screen leaves none waiting.
    EXPECT_EQ(summary.cancelled, 10);
    EXPECT_FALSE(summary.journalID);
    std::vector<std::string> cancelledOrder;
    for (const auto& event : events.all)
        if (event.state.kind == Case::cancelled) cancelledOrder.push_back(event.path);
    ASSERT_EQ(cancelledOrder.size(), 10u);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(cancelledOrder[i], items[i].path);

    // A cancel that comes before run() must hold: run() may not reset the request when it starts.
    CopyEngine early(settings, &journal);
    early.cancel();
    auto none = early.run(plan(items), {});
    EXPECT_EQ(none.cancelled, 10);
    EXPECT_FALSE(fs::exists(vault + "/Docs/f0"));
}

TEST_F(CopyEngineRunTest, ACopyThatFailsLeavesNoPartialFile) {
    // A file that changed since the scan, then a large file cancelled after its first chunk.
    auto changed = file("changed.txt", "12345");
    // The item still says 5 bytes while the file now has 9, which is what the expected failure
    // text below reports.
    writeFile(changed.path, "123456789");
    // At 32 MiB the copy reports progress before it is done, which gives the handler below a
    // moment to cancel in.
    auto large = file("large.bin", std::string(32 * 1024 * 1024, 'b'));
    settings.transferMode = TransferMode::gentle;
    CopyEngine engine(settings, &journal);
    Events events;
    auto record = events.handler();
    // Cancels from inside the event handler, so cancel() must be callable while the engine is
    // delivering an event.
    auto summary = engine.run(plan({changed, large}), [&](const CopyEvent& event) {
        record(event);
        if (event.path == large.path && event.state.kind == Case::copying && event.state.bytes > 0) engine.cancel();
    });
    EXPECT_EQ(events.of(changed.path).back(), Case::failed);
    EXPECT_NE(std::find(events.all.begin(), events.all.end(),
                        CopyEvent{changed.path, CopyItemState::failed("Copied size 9 does not match source size 5")}),
              events.all.end());
    EXPECT_EQ(summary.copied, 0);
    if (!FileCopier::canClone(large.path, vault)) {
        EXPECT_EQ(events.of(large.path).back(), Case::cancelled);
    }
    // Nothing is left in the target folder: no final name, no temporary.
    EXPECT_TRUE(fs::is_empty(vault + "/Docs"));
}

TEST_F(CopyEngineRunTest, ATakenNameMovesToTheNextNumber) {
    auto a = file("photo.jpg", "new");
    // Planned while photo.jpg is still free. Writing the vault's file before this line would let
    // the planner settle the name, and the engine's own renumbering would go untested.
    auto planned = plan({a});
    writeFile(vault + "/Docs/photo.jpg", "already there");
    auto summary = CopyEngine(settings, &journal).run(planned, {});
    ASSERT_EQ(summary.copied, 1);
    EXPECT_EQ(summary.journaledItems[0].destination, vault + "/Docs/photo 2.jpg");
    EXPECT_EQ(test::readFile(vault + "/Docs/photo 2.jpg"), "new");
    EXPECT_EQ(test::readFile(vault + "/Docs/photo.jpg"), "already there");
}

// Both items find their planned names taken and pick again at the same moment:
// a folder, copied beside the files bound for the same folder, and a file.
TEST_F(CopyEngineRunTest, ConcurrentCopiesNeverPickTheSameName) {
    // Builds a folder item out of a file item: the file sits inside a directory called scan.pdf,
    // and path, name and isDirectory are then turned to that directory. The size of 5 bytes stays
    // right because "first" is all it holds.
    auto a = file("x/scan.pdf/page.txt", "first");
    a.path = in + "/x/scan.pdf";
    a.name = "scan.pdf";
    a.isDirectory = true;
    auto b = file("y/scan.pdf", "second");
    // Planning comes before the two old files are written, so both items reach the run with names
    // that are no longer free.
    auto planned = plan({a, b});
    writeFile(vault + "/Docs/scan.pdf", "old");
    writeFile(vault + "/Docs/scan 2.pdf", "old 2");
    test::Meeting meet(2, "both copies to reach their second pick of a name");
    auto copier = [&](const std::string& from, const CopyTarget& to, bool isDir, int64_t size, CopyProbe& probe) {
        // Holds each copy back until both have a target in hand, so neither name can be seen on
        // disk while the other is chosen. The test needs a mode that runs both at once; one at a
        // time would leave the first waiting for the second.
        meet.arriveAndWait();
        return FileCopier::copy(from, to, isDir, size, probe);
    };
    auto summary = CopyEngine(settings, &journal, copier).run(planned, {});
    ASSERT_EQ(summary.copied, 2);
    std::set<std::string> targets;
    for (const auto& item : summary.journaledItems) targets.insert(item.destination);
    EXPECT_EQ(targets, (std::set<std::string>{vault + "/Docs/scan 3.pdf", vault + "/Docs/scan 4.pdf"}));
    // Which copy gets number 3 depends on the threads. The test asks the disk which of the two is
    // the directory and then checks that each holds its own contents.
    const std::string folder = fs::is_directory(vault + "/Docs/scan 3.pdf") ? "scan 3.pdf" : "scan 4.pdf";
    const std::string file = folder == "scan 3.pdf" ? "scan 4.pdf" : "scan 3.pdf";
    EXPECT_EQ(test::readFile(vault + "/Docs/" + folder + "/page.txt"), "first");
    EXPECT_EQ(test::readFile(vault + "/Docs/" + file), "second");
}

// The same race against a name that appears between picking and renaming into place.
TEST_F(CopyEngineRunTest, ANameTakenAtTheLastMomentIsNeverOverwritten) {
    auto a = file("note.txt", "mine");
    auto planned = plan({a});
    auto copier = [&](const std::string& from, const CopyTarget& to, bool isDir, int64_t size, CopyProbe& probe) {
        // Plants the rival file when the engine has already chosen note.txt. The existence check
        // makes this happen once, so another call with a new target finds the rival in place and
        // leaves it alone.
        if (!fs::exists(vault + "/Docs/note.txt")) writeFile(vault + "/Docs/note.txt", "someone else's");
        return FileCopier::copy(from, to, isDir, size, probe);
    };
    auto summary = CopyEngine(settings, &journal, copier).run(planned, {});
    ASSERT_EQ(summary.copied, 1);
    EXPECT_EQ(test::readFile(vault + "/Docs/note.txt"), "someone else's");
    EXPECT_EQ(test::readFile(vault + "/Docs/note 2.txt"), "mine");
}

TEST_F(CopyEngineRunTest, TargetFoldersAreNeverReachedThroughLinksOrProtectedPaths) {
    fs::create_directories(home.path("outside"));
    fs::create_directory_symlink(home.path("outside"), vault + "/Linked");
    // The link sits in the middle of the path. Creating Sub by following it would make a folder
    // outside the vault even if the copy itself failed later, so the test also wants "outside" to
    // stay empty.
    auto linked = file("a.txt", "a", "Linked/Sub");
    settings.protectedPaths = {vault + "/Private"};
    // Deep lies below the protected path rather than being it, so the rule must cover descendants,
    // and must apply before any folder is created.
    auto guarded = file("b.txt", "b", "Private/Deep");
    Events events;
    auto summary = CopyEngine(settings, &journal).run(plan({linked, guarded}), events.handler());
    EXPECT_EQ(summary.failed, 2);
    EXPECT_TRUE(fs::is_empty(home.path("outside")));
    EXPECT_FALSE(fs::exists(vault + "/Private"));
    EXPECT_EQ(events.all.back().state.kind, Case::failed);
}

// Counts whole-volume syncs, the step each group of .trashinfo files costs.
struct VolumeSyncCount : platform::Durability {
    // Atomic because syncs may come from more than one thread. The override still calls the base
    // class, so the real sync takes place.
    std::atomic<int> volumeSyncs = 0;
    int syncVolume(int fd) override {
        ++volumeSyncs;
        return Durability::syncVolume(fd);
    }
};

// The system's Trash takes a folder's originals together: one sync for each
// folder's .trashinfo files, not one per original, and every original lands.
TEST_F(CopyEngineRunTest, TheSystemTrashTakesAFoldersOriginalsTogether) {
    settings.keepOriginals = false;
    std::vector<ReviewItem> items;
    // The folders alternate, so the originals have to be gathered by folder rather than taken as
    // runs of neighbours: three from "one" and two from "two".
    for (const std::string name : {"one/a.txt", "two/b.txt", "one/c.txt", "two/d.txt", "one/e.txt"})
        items.push_back(file(name, "contents of " + name));
    VolumeSyncCount counted;
    // Installs the counting layer for the rest of the test. It is declared after counted, so it is
    // destroyed first and never refers to a dead object.
    platform::ScopedDurability scoped(counted);
    auto summary = CopyEngine(settings, &journal).run(plan(items), {});
    ASSERT_EQ(summary.copied, 5);
    EXPECT_EQ(summary.originalsKept, 0);
    // One for the copies before any original moves, then one for each folder.
    EXPECT_EQ(counted.volumeSyncs.load(), 1 + 2);
    auto entry = journal.entry(*summary.journalID);
    ASSERT_EQ(entry->items.size(), 5u);
    for (const auto& item : entry->items) {
        EXPECT_FALSE(fs::exists(item.source)) << item.source;
        EXPECT_TRUE(item.originalTrashed);
        ASSERT_TRUE(item.originalTrashURL);
        // The trash location is compared by contents, which shows that each recorded place belongs
        // to its own item and that places were not mixed up within a group.
        EXPECT_EQ(test::readFile(*item.originalTrashURL), test::readFile(item.destination));
    }
}

TEST_F(CopyEngineRunTest, OriginalsGoToTheTrashOnlyOnceTheJournalCanBringThemBack) {
    settings.keepOriginals = false;
    auto a = file("a.txt", "a");
    auto b = file("b.txt", "b");
    // Looks into the journal from inside the move. The item must already be marked as trashed at
    // that moment: if the mark came after the move, a crash in between would leave an original in
    // the Trash that no entry mentions.
    auto trash = [&](const platform::JudgedItem& judged) -> std::optional<std::string> {
        auto entries = journal.all();
        EXPECT_EQ(entries.size(), 1u);
        for (const auto& item : entries.at(0).items)
            if (item.source == judged.path) {
                EXPECT_TRUE(item.originalTrashed);
            }
        return SystemTrash::move(judged);
    };
    auto summary = CopyEngine(settings, &journal, {}, trash).run(plan({a, b}), {});
    EXPECT_FALSE(fs::exists(a.path));
    auto entry = journal.entry(*summary.journalID);
    for (const auto& item : entry->items) {
        EXPECT_TRUE(item.originalTrashed);
        ASSERT_TRUE(item.originalTrashURL);
        EXPECT_TRUE(fs::exists(*item.originalTrashURL));
    }

    // No journal that can be written: originals stay.
    auto c = file("c.txt", "c");
    // "blocker" is an ordinary file, so no journal can be created beneath it and writing the entry
    // has to fail. The copies still count as made, but without a record to undo them the originals
    // may not move.
    writeFile(home.path("blocker"), "");
    TransferJournal broken(home.path("blocker/orvel-transfers.json"));
    auto kept = CopyEngine(settings, &broken).run(plan({c}), {});
    EXPECT_EQ(kept.copied, 1);
    EXPECT_EQ(kept.originalsKept, 1);
    EXPECT_FALSE(kept.journalID);
    EXPECT_TRUE(fs::exists(c.path));
    // The run's items say so too: none is marked as trashed.
    ASSERT_EQ(kept.journaledItems.size(), 1u);
    EXPECT_FALSE(kept.journaledItems[0].originalTrashed);
    // Having no journal at all is treated like one that cannot be written.
    EXPECT_EQ(CopyEngine(settings, nullptr).run(plan({file("d.txt", "d")}), {}).originalsKept, 1);
}

// A power cut as the first original moves keeps every copy whole: the run
// syncs its copies before moving any. A copy that cannot be synced keeps its original.
TEST_F(CopyEngineRunTest, CopiesAreDurableBeforeAnyOriginalMoves) {
    settings.keepOriginals = false;
    struct FailingSync : platform::Durability {
        // syncVolume answers 0 for success or an errno value, so EIO stands for a disk error.
        int syncVolume(int) override { return EIO; }
    };
    for (const bool syncFails : {false, true}) {
        SCOPED_TRACE(syncFails ? "sync fails" : "sync works");
        // Empties the target folder so that the second round gets the names a.txt and b.txt again,
        // which the trash function reads by path.
        fs::remove_all(vault + "/Docs");
        auto a = file("a.txt", std::string(5000, 'a'));
        auto b = file("b.txt", "bb");
        test::CrashSimulator simulator(vault + "/Docs", -1);
        FailingSync failing;
        // The two operands have different types, so one is cast to the base class to give the
        // conditional a common type.
        platform::ScopedDurability scope(syncFails ? static_cast<platform::Durability&>(failing) : simulator);
        int moved = 0;
        auto trash = [&](const platform::JudgedItem& judged) -> std::optional<std::string> {
            // The crash comes on the first call, before anything has moved. Both copies must read
            // back whole at this point, which proves that they were synced before the first
            // original was touched, not one by one along the way.
            if (moved++ == 0) {
                simulator.crash();
                EXPECT_EQ(test::readFile(vault + "/Docs/a.txt"), std::string(5000, 'a'));
                EXPECT_EQ(test::readFile(vault + "/Docs/b.txt"), "bb");
            }
            // Returns an invented place without moving the file, so the originals stay where they
            // are and only the engine's decision is measured.
            return judged.path + ".trashed";
        };
        const auto summary = CopyEngine(settings, &journal, {}, trash).run(plan({a, b}), {});
        EXPECT_EQ(summary.copied, 2);
        // With a failing sync the trash function is not called at all, and both originals are
        // reported as kept although their copies count as copied.
        EXPECT_EQ(moved, syncFails ? 0 : 2);
        EXPECT_EQ(summary.originalsKept, syncFails ? 2 : 0);
    }
}

// Only the file a copy read moves: after its copy and before its move, the
// source folder swapped for a link to a folder holding a file of the same
// name, size and time, or the file at the name replaced or rewritten in place
// by other bytes of that size and time, keeps every file where it is.
TEST_F(CopyEngineRunTest, OnlyTheFileTheCopyReadGoesToTheTrash) {
    settings.keepOriginals = false;
    enum class Change { none, folderLinked, replaced, rewrittenInPlace };
    const std::string other = home.path("Documents/other");
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(3);
    for (const Change change : {Change::none, Change::folderLinked, Change::replaced, Change::rewrittenInPlace}) {
        SCOPED_TRACE(int(change));
        fs::remove_all(in);
        fs::remove_all(vault + "/Docs");
        // "copied bytes" and "OTHER bytes!" both have 12 characters. With the modification time
        // set alike as well, neither size nor time can tell the files apart.
        const auto a = file("a.jpg", "copied bytes");
        writeFile(other + "/a.jpg", "OTHER bytes!");
        test::setModified(a.path, when);
        test::setModified(other + "/a.jpg", when);
        auto copier = [&](const std::string& from, const CopyTarget& to, bool isDir, int64_t size, CopyProbe& probe) {
            const bool cloned = FileCopier::copy(from, to, isDir, size, probe);
            // A new change time needs the clock to move on.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The change falls between the end of the copy and the return to the engine, so it
            // precedes any check made before the move. A rename puts a different file at the name,
            // while rewriting keeps the same file and leaves only its change time to betray it,
            // since programs cannot set that time back.
            switch (change) {
            case Change::none: break;
            case Change::folderLinked: test::FolderFlipper::toLink(in, other); break;
            case Change::replaced:
                writeFile(in + "/a.new", "OTHER bytes!");
                test::setModified(in + "/a.new", when);
                fs::rename(in + "/a.new", a.path);
                break;
            case Change::rewrittenInPlace:
                writeFile(a.path, "OTHER bytes!");
                test::setModified(a.path, when);
                break;
            }
            return cloned;
        };
        const auto summary = CopyEngine(settings, &journal, copier).run(plan({a}), {});
        // The folder has to be back in place before a.path is read below, or the read would go
        // through the link to the other file.
        if (change == Change::folderLinked) test::FolderFlipper::restore(in);
        ASSERT_EQ(summary.copied, 1);
        EXPECT_EQ(summary.originalsKept, change == Change::none ? 0 : 1);
        ASSERT_EQ(summary.journaledItems.size(), 1u);
        EXPECT_EQ(summary.journaledItems[0].originalTrashed, change == Change::none);
        EXPECT_EQ(test::readFile(other + "/a.jpg"), "OTHER bytes!");
        if (change != Change::none) {
            // Behind the link the true original was never altered; in the other two cases the
            // bytes now at the name exist nowhere else, so they must not be moved.
            EXPECT_EQ(test::readFile(a.path), change == Change::folderLinked ? "copied bytes" : "OTHER bytes!");
        }
        // Whatever is in the Trash is what the vault holds.
        for (const auto& entry : platform::Trash(std::vector<std::string>{}).list())
            EXPECT_EQ(test::readFile(entry.trashedPath), "copied bytes") << entry.originalPath;
    }
}

// The source folder is swapped for a link to another folder holding items of
// the same names, sizes and times: the originals move as their copies read
// them, or stay; nothing the link reaches goes to the Trash. Once between the
// check and the move, then on a thread flipping it back and forth from the
// first sync on, round after round (ORVEL_SWAP_ROUNDS of them, 20 unless set).
TEST_F(CopyEngineRunTest, ASourceFolderSwappedForALinkSendsNothingItReachesToTheTrash) {
    settings.keepOriginals = false;
    const std::string other = home.path("other");
    // Swaps once the journal marks the originals as about to move.
    struct SwapOnceMarked : platform::Durability {
        std::string journalPath, folder, target;
        bool swapped = false;
        // Watches renames because the journal is put in place by one. The real rename runs first,
        // so the file read afterwards is the new journal, and the swap lands after the originals
        // are marked but before the first is moved.
        int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                   unsigned flags) override {
            const int result = Durability::rename(fromFolder, from, toFolder, to, flags);
            if (!swapped && result == 0 && to == journalPath &&
                test::readFile(journalPath).find("\"originalTrashed\":true") != std::string::npos) {
                test::FolderFlipper::toLink(folder, target);
                swapped = true;
            }
            return result;
        }
    };
    // Starts flipping as the copies are synced, before any original is checked.
    struct FlipFromFirstSync : platform::Durability {
        std::string folder, target;
        std::optional<test::FolderFlipper> flipper;
        int syncVolume(int fd) override {
            // The flipper is created on the first sync and kept by the optional, so later syncs do
            // not start a second thread.
            if (!flipper) flipper.emplace(folder, target);
            return Durability::syncVolume(fd);
        }
    };
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(3);
    // Runs one batch of 40 files. The tag is part of the file names and is also the target folder,
    // so rounds do not collide. The files are written before the layer is installed, which keeps
    // the setup out of its reach. "original " and "OTHER'S! " are both nine characters long, so
    // each pair has the same size.
    auto round = [&](const std::string& tag, platform::Durability& layer) {
        std::vector<ReviewItem> items;
        for (int i = 0; i < 40; ++i) {
            const std::string name = tag + "-" + std::to_string(i) + ".txt";
            items.push_back(file(name, "original " + name, tag));
            writeFile(other + "/" + name, "OTHER'S! " + name);
            test::setModified(items.back().path, when);
            test::setModified(other + "/" + name, when);
        }
        platform::ScopedDurability scoped(layer);
        return std::make_pair(items, CopyEngine(settings, &journal).run(plan(items), {}));
    };
    // What the link reached is all still there, and every original is either in place or in the Trash.
    auto check = [&](const std::vector<ReviewItem>& items, const CopySummary& summary) {
        for (const auto& item : items) EXPECT_EQ(test::readFile(other + "/" + item.name), "OTHER'S! " + item.name);
        int moved = 0;
        for (const auto& item : summary.journaledItems) {
            if (!item.originalTrashed) {
                EXPECT_EQ(test::readFile(item.source), test::readFile(item.destination));
                continue;
            }
            ++moved;
            EXPECT_TRUE(item.originalTrashURL);
            if (item.originalTrashURL) {
                EXPECT_EQ(test::readFile(*item.originalTrashURL), test::readFile(item.destination));
            }
            EXPECT_FALSE(platform::lexists(item.source));
        }
        EXPECT_EQ(moved + summary.originalsKept, static_cast<int>(items.size()));
        return moved;
    };

    SwapOnceMarked once;
    once.journalPath = journal.fileURL();
    once.folder = in;
    once.target = other;
    const auto [items, summary] = round("once", once);
    // Must come before check(), which reads the originals under their usual paths.
    test::FolderFlipper::restore(in);
    ASSERT_TRUE(once.swapped);
    // The swap happened before the first move, so no original may go: 0 moved and 40 kept.
    EXPECT_EQ(check(items, summary), 0);
    EXPECT_EQ(summary.originalsKept, 40);

    const char* asked = std::getenv("ORVEL_SWAP_ROUNDS");
    // atoi gives 0 for text that is no number, and max() lifts that to 1, so a value such as "abc"
    // runs one round rather than none.
    const int rounds = asked ? std::max(1, std::atoi(asked)) : 20;
    int moved = 0;
    int kept = 0;
    long swaps = 0;
    for (int r = 0; r < rounds; ++r) {
        FlipFromFirstSync flipping;
        flipping.folder = in;
        flipping.target = other;
        const auto [roundItems, roundSummary] = round("round" + std::to_string(r), flipping);
        // Stops the thread before anything is checked, because the checks need a source folder
        // that stands still. The optional is empty if no sync took place.
        if (flipping.flipper) swaps += flipping.flipper->stop();
        SCOPED_TRACE("round " + std::to_string(r));
        moved += check(roundItems, roundSummary);
        kept += roundSummary.originalsKept;
    }
    // How many originals move depends on timing, so these figures are recorded with the test
    // result instead of being asserted. Only the rules in check() must hold in each round.
    RecordProperty("rounds", rounds);
    RecordProperty("moved", moved);
    RecordProperty("kept", kept);
    RecordProperty("swaps", static_cast<int>(swaps));
}

// The process dies between two moves to the Trash: every original is still in
// place or can be brought back through the journal.
TEST_F(CopyEngineRunTest, AKilledRunLeavesEveryOriginalRestorable) {
    settings.keepOriginals = false;
    std::vector<ReviewItem> items;
    for (int i = 0; i < 4; ++i) items.push_back(file("f" + std::to_string(i) + ".txt", "data " + std::to_string(i)));
    // Planned before the fork, so the child works from the same plan the parent judges by.
    auto planned = plan(items);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child shares only the files on disk with the parent; changes in its memory are lost.
    // SIGKILL cannot be caught, so no destructor or last journal write runs. Should the kill not
    // happen, _exit ends the child without running the parent's test code, and the signal check
    // below fails.
    if (child == 0) {
        int moved = 0;
        auto trash = [&](const platform::JudgedItem& judged) -> std::optional<std::string> {
            auto where = SystemTrash::move(judged);
            // Dies after the second original has moved but before its place in the Trash is
            // returned to the engine. Reverting must therefore find that original without having
            // been told where it went.
            if (++moved == 2) ::kill(::getpid(), SIGKILL);
            return where;
        };
        CopyEngine(settings, &journal, {}, trash).run(planned, {});
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto entries = journal.all();
    ASSERT_EQ(entries.size(), 1u);
    int inPlace = 0;
    // Counts true as 1. Two of the four originals were moved, so two are left.
    for (const auto& item : items) inPlace += fs::exists(item.path);
    EXPECT_EQ(inPlace, 2);
    auto report = CopyReverter(vault, {}).revert(entries[0], &journal);
    // All four copies are taken out of the vault, but only two originals needed bringing back; the
    // other two were never away.
    EXPECT_EQ(report.removed(), 4);
    EXPECT_EQ(report.originalsRestored(), 2);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(test::readFile(items[i].path), "data " + std::to_string(i));
}

// The journal keeps each copy's size and time as a status of it would read
// them, though the run takes them from the copy itself instead of asking again;
// times just either side of a rounding step, and before 1970.
TEST_F(CopyEngineRunTest, JournalFingerprintsMatchTheLandedCopies) {
    using std::chrono::nanoseconds;
    const std::chrono::system_clock::time_point epoch{};
    // Counted past a whole second, the first two lie just below and exactly at half a millisecond,
    // 499,999 and 500,000 ns, and the third is 1 ns short of the next second. The last is
    // -1.234567891 s, which a file system holds as second -2 plus 765,432,109 ns, so a conversion
    // that cuts towards zero would go wrong there.
    const std::vector<std::pair<std::string, nanoseconds>> cases = {
        {"a.txt", nanoseconds(1'700'000'000'000'499'999)},
        {"b.txt", nanoseconds(1'700'000'000'000'500'000)},
        {"c.txt", nanoseconds(1'700'000'000'999'999'999)},
        {"d.txt", nanoseconds(-1'234'567'891)},
    };
    std::vector<ReviewItem> items;
    for (const auto& [name, at] : cases) {
        items.push_back(file(name, "contents of " + name));
        test::setModified(items.back().path,
                          epoch + std::chrono::duration_cast<std::chrono::system_clock::duration>(at));
    }
    auto summary = CopyEngine(settings, &journal).run(plan(items), {});
    ASSERT_EQ(summary.copied, 4);
    for (const auto& item : summary.journaledItems) {
        // The source can be compared too because originals are kept by default and a copy takes
        // over the modification time.
        EXPECT_EQ(item.fingerprint, Fingerprint::of(item.destination)) << item.destination;
        EXPECT_EQ(item.fingerprint, Fingerprint::of(item.source)) << item.source;
    }
}

// Another program replaces a vault folder by a link while the run goes on: a
// copy already under way lands in the folder it opened, later ones fail; none
// goes outside the vault.
TEST_F(CopyEngineRunTest, AFolderSwappedForALinkMidRunSendsNoCopyOutside) {
    settings.transferMode = TransferMode::gentle;
    const std::string outside = home.path("outside");
    fs::create_directories(outside);
    auto a = file("a.txt", "a");
    auto b = file("b.txt", "b");
    auto c = file("c.txt", "c");
    auto copier = [&](const std::string& from, const CopyTarget& to, bool isDir, int64_t size, CopyProbe& probe) {
        // By now the engine has picked b's target and opened its folder. Renaming that folder does
        // not disturb the open one, so b.txt ends up in Docs.old, while the path Docs leads
        // outside.
        if (from == b.path) {
            fs::rename(vault + "/Docs", vault + "/Docs.old");
            fs::create_directory_symlink(outside, vault + "/Docs");
        }
        return FileCopier::copy(from, to, isDir, size, probe);
    };
    auto summary = CopyEngine(settings, &journal, copier).run(plan({a, b, c}), {});
    // a.txt landed before the swap and b.txt in the folder already open. c.txt has to open Docs
    // afresh, meets the link and fails.
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(test::readFile(vault + "/Docs.old/b.txt"), "b");
}

// A run killed half-way leaves an entry naming the copies that landed (written
// at most two seconds apart), and its stale temporary is removed by the next run.
TEST_F(CopyEngineRunTest, AKilledRunLeavesAJournalEntryForItsCopies) {
    settings.transferMode = TransferMode::gentle;
    std::vector<ReviewItem> items;
    for (int i = 0; i < 5; ++i) items.push_back(file("f" + std::to_string(i) + ".txt", "data " + std::to_string(i)));
    auto planned = plan(items);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto copier = [&](const std::string& from, const CopyTarget& to, bool isDir, int64_t size, CopyProbe& probe) {
            // Waiting 2.1 seconds makes a journal write due by the time f2 has landed. Without the
            // pause the last copies could still be waiting for their write when the process dies.
            if (from == items[2].path) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            if (from == items[3].path) {
                // Leaves a half-written temporary in the target folder, as a copy cut off in the
                // middle would, and then dies without any cleanup. f3 must therefore not appear in
                // the journal, nor f4, which never started.
                writeFile(to.folder + "/.orvel-copy-0123456789abcdef", "partial");
                ::kill(::getpid(), SIGKILL);
            }
            return FileCopier::copy(from, to, isDir, size, probe);
        };
        CopyEngine(settings, &journal, copier).run(planned, {});
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto entries = journal.all();
    ASSERT_EQ(entries.size(), 1u);
    std::set<std::string> journalled;
    for (const auto& item : entries[0].items) journalled.insert(item.destination);
    EXPECT_EQ(journalled,
              (std::set<std::string>{vault + "/Docs/f0.txt", vault + "/Docs/f1.txt", vault + "/Docs/f2.txt"}));

    const std::string temporary = vault + "/Docs/.orvel-copy-0123456789abcdef";
    const std::string fresh = vault + "/Docs/.orvel-copy-fedcba9876543210";
    writeFile(fresh, "a copy still running");
    // Age is what separates the two temporaries. This one is set two minutes back and counts as
    // abandoned; the other was written just now and might belong to a copy in another process, so
    // it has to survive.
    test::setModified(temporary, std::chrono::system_clock::now() - std::chrono::minutes(2));
    // later.txt goes to Docs by default, the folder that holds both temporaries, so this run has
    // cause to look there.
    CopyEngine(settings, &journal).run(plan({file("later.txt", "later")}), {});
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(fresh));
}

// An original edited after its copy was made is not what the vault holds.
TEST_F(CopyEngineRunTest, AnOriginalEditedAfterItsCopyStaysInPlace) {
    settings.keepOriginals = false;
    auto a = file("a.txt", "a");
    auto b = file("b.txt", "b");
    auto copier = [&](const std::string& from, const CopyTarget& to, bool isDir, int64_t size, CopyProbe& probe) {
        bool cloned = FileCopier::copy(from, to, isDir, size, probe);
        // Edits the original once its copy is complete. The vault then holds "a" and the source
        // "a, edited", so moving the source away would take the only copy of the edit with it.
        if (from == a.path) writeFile(a.path, "a, edited");
        return cloned;
    };
    std::vector<std::string> trashed;
    std::mutex trashedLock;
    auto trash = [&](const platform::JudgedItem& judged) -> std::optional<std::string> {
        std::lock_guard guard(trashedLock);
        trashed.push_back(judged.path);
        return SystemTrash::move(judged);
    };
    auto summary = CopyEngine(settings, &journal, copier, trash).run(plan({a, b}), {});
    EXPECT_EQ(summary.copied, 2);
    EXPECT_EQ(summary.originalsKept, 1);
    // The trash function must not even be called for the edited file; b.txt shows that one refusal
    // does not hold back the others.
    EXPECT_EQ(trashed, std::vector<std::string>{b.path});
    EXPECT_EQ(test::readFile(a.path), "a, edited");
}

TEST(TickBox, LetsTheFirstCallThroughThenOnePerTenthOfASecond) {
    // The box reads the time through the lambda, so the test moves the clock by changing now and
    // needs no sleeping.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    TickBox box([&] { return now; });
    EXPECT_TRUE(box.allow());
    EXPECT_FALSE(box.allow());
    now += std::chrono::milliseconds(99);
    EXPECT_FALSE(box.allow()) << "a refused call does not move the last passage";
    // Exactly 100 ms after the first passage, which is enough; the calls refused at 0 and 99 ms
    // did not restart the wait.
    now += std::chrono::milliseconds(1);
    EXPECT_TRUE(box.allow());
    // The next wait counts from the passage at 100 ms, so 210 ms passes and a second call at the
    // same instant is refused.
    now += std::chrono::milliseconds(110);
    EXPECT_TRUE(box.allow());
    EXPECT_FALSE(box.allow());
}

} // namespace
} // namespace orvel::core
