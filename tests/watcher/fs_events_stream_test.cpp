#include "watcher/fs_events_stream.h"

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
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FSChange> changes;

    FSEventsStream::Handler handler() {
        return [this](const std::vector<FSChange>& batch) {
            std::lock_guard lock(mutex);
            changes.insert(changes.end(), batch.begin(), batch.end());
            changed.notify_all();
        };
    }
    bool waitFor(const std::function<bool(const FSChange&)>& wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return std::any_of(changes.begin(), changes.end(), wanted); });
    }
};

TEST(FSEventsStream, NoFoldersNoStream) {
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
    EXPECT_TRUE(inbox.waitFor([&](const FSChange& c) { return c.path == root && (c.flags & FSChange::rootChanged); }));

    std::lock_guard lock(inbox.mutex);
    for (const auto& change : inbox.changes) EXPECT_NE(change.path, root + "/sub/deep.txt");
}

TEST(FSEventsStream, StopsPromptlyWhenReleased) {
    test::TempHome home;
    Inbox inbox;
    auto stream = FSEventsStream::create({home.home()}, 10s, inbox.handler());
    ASSERT_NE(stream, nullptr);
    test::writeFile(home.path("a"), "1");
    test::writeFile(home.path("b"), "2"); // held back by the long latency
    stream.reset();
    SUCCEED();
}

} // namespace
} // namespace orvel::watcher
