/*
 * Runs the folder watcher against real folders and checks which changes reach its handler. An
 * Inbox gathers the batches that arrive on the stream's thread, and the test thread waits on it
 * for a matching change. Each test declares its Inbox before the stream, so the stream is
 * destroyed first and its handler does not outlive the object it points to.
 */
#include "watcher/fs_events_stream.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvel::watcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects the batches the stream's thread delivers.
struct Inbox {
    // Guards changes, which the stream's thread appends to while the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    // Grows for the whole test and is not cleared between steps, so a test that expects a further
    // event has to ask for a higher count.
    std::vector<FSChange> changes;

    // The returned function holds a bare pointer to this Inbox, which must therefore stay in place
    // for as long as the stream lives.
    FSEventsStream::Handler handler() {
        return [this](const std::vector<FSChange>& batch) {
            std::lock_guard lock(mutex);
            changes.insert(changes.end(), batch.begin(), batch.end());
            changed.notify_all();
        };
    }
    // Looks at the whole history, so a change that arrived before the call satisfies it at once.
    // Returns false if fewer than count matches have come within five seconds.
    bool waitFor(const std::function<bool(const FSChange&)>& wanted, long count = 1) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s,
                                [&] { return std::count_if(changes.begin(), changes.end(), wanted) >= count; });
    }
    // Takes the mutex itself, so it must not be called by a thread already holding it.
    long countOf(const std::function<bool(const FSChange&)>& wanted) {
        std::lock_guard lock(mutex);
        return std::count_if(changes.begin(), changes.end(), wanted);
    }
};

TEST(FSEventsStream, NoFoldersNoStream) {
    // Having nothing to watch is reported as a null stream, both for an empty list and for one
    // whose only folder does not exist.
    EXPECT_EQ(FSEventsStream::create({}, 0.5s, [](const std::vector<FSChange>&) {}), nullptr);
    EXPECT_EQ(FSEventsStream::create({"/nonexistent/orvel"}, 0.5s, [](const std::vector<FSChange>&) {}), nullptr);
}

TEST(FSEventsStream, ReportsDirectChildrenAndARemovedRoot) {
    test::TempHome home;
    const std::string root = home.path("Downloads");
    fs::create_directories(root + "/sub");
    test::writeFile(root + "/before.txt", "x"); // before the start: never reported
    Inbox inbox;
    auto stream = FSEventsStream::create({root}, 0.05s, inbox.handler());
    ASSERT_NE(stream, nullptr);

    test::writeFile(root + "/new.pdf", "data");
    EXPECT_TRUE(inbox.waitFor([&](const FSChange& c) { return c.path == root + "/new.pdf" && c.flags == 0; }));
    {
        std::lock_guard lock(inbox.mutex);
        for (const auto& change : inbox.changes) EXPECT_NE(change.path, root + "/before.txt");
    }
    test::writeFile(root + "/sub/deep.txt", "x"); // not watched: only the folder's own entries are
    fs::remove_all(root);
    // Waiting for the root's own event gives a change to deep.txt, made earlier, time to turn up
    // before its absence is checked.
    EXPECT_TRUE(inbox.waitFor([&](const FSChange& c) { return c.path == root && (c.flags & FSChange::rootChanged); }));

    std::lock_guard lock(inbox.mutex);
    for (const auto& change : inbox.changes) EXPECT_NE(change.path, root + "/sub/deep.txt");
}

// The path is watched, not the folder: removed, renamed away or with its parent
// gone, the folder is watched again once it is back, and says so.
TEST(FSEventsStream, ARootThatGoesAndComesBackIsWatchedAgain) {
    test::TempHome home;
    const std::string root = home.path("Inboxes/Downloads");
    fs::create_directories(root);
    Inbox inbox;
    auto stream = FSEventsStream::create({root}, 0.02s, inbox.handler());
    ASSERT_NE(stream, nullptr);
    const auto isRootChange = [&](const FSChange& c) { return c.path == root && (c.flags & FSChange::rootChanged); };
    // Each action takes the folder away in a different manner; the loop brings it back. Only the
    // rename leaves a "-old" folder behind, and that one is renamed back instead of a new one
    // being made.
    const std::vector<std::pair<std::string, std::function<void()>>> ways = {
        {"removed and made again", [&] { fs::remove_all(root); }},
        {"renamed away and back", [&] { fs::rename(root, root + "-old"); }},
        {"its parent removed", [&] { fs::remove_all(home.path("Inboxes")); }},
    };
    int round = 0;
    for (const auto& [way, away] : ways) {
        SCOPED_TRACE(way);
        // Root changes of earlier rounds are still in the inbox, so this round counts on from
        // here: one more for the loss, then another for the return.
        const long before = inbox.countOf(isRootChange);
        away();
        ASSERT_TRUE(inbox.waitFor(isRootChange, before + 1));
        const long gone = before + 1;
        if (fs::exists(root + "-old"))
            fs::rename(root + "-old", root);
        else
            fs::create_directories(root);
        ASSERT_TRUE(inbox.waitFor(isRootChange, gone + 1));
        // The round number keeps the name unique; otherwise an event from an earlier round could
        // satisfy the wait.
        const std::string file = root + "/back-" + std::to_string(++round) + ".pdf";
        test::writeFile(file, "data");
        EXPECT_TRUE(inbox.waitFor([&](const FSChange& c) { return c.path == file; }));
    }
}

TEST(FSEventsStream, StopsPromptlyWhenReleased) {
    test::TempHome home;
    Inbox inbox;
    auto stream = FSEventsStream::create({home.home()}, 10s, inbox.handler());
    ASSERT_NE(stream, nullptr);
    test::writeFile(home.path("a"), "1");
    test::writeFile(home.path("b"), "2"); // held back by the long latency
    // With a latency of ten seconds the two changes are normally still undelivered here, and
    // releasing the stream must cope with that.
    stream.reset();
    SUCCEED();
}

} // namespace
} // namespace orvel::watcher
