#include "app/services/inbox_watcher.h"

#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/organizer_settings.h"
#include "support/temp_home.h"

namespace orvel::app {
namespace {

TEST(InboxWatcher, CountsASettledNewFileFromRealEvents) {
    test::TempHome home;
    const std::string downloads = home.path("Downloads");
    test::writeFile(downloads + "/old.pdf", "old");
    core::OrganizerSettings settings;
    settings.sources = {{downloads, true}};

    InboxWatcher watcher(0.2, 0.05);
    QSignalSpy counts(&watcher, &InboxWatching::newCountChanged);
    watcher.start(settings);
    ASSERT_TRUE(watcher.isRunning());
    EXPECT_EQ(watcher.watchedRoots(),
              QStringList{QString::fromStdString(std::filesystem::canonical(downloads).string())});

    // The old file changes first: had it counted, it would have settled no later
    // than the new one, so once the new one counts, the old one's turn is past.
    test::writeFile(downloads + "/old.pdf", "changed"); // present at start: never new
    test::writeFile(downloads + "/new.pdf", "new");
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher.newCount() >= 1; }, 5000));
    EXPECT_EQ(watcher.newCount(), 1);
    EXPECT_TRUE(watcher.newItems().first().endsWith("/new.pdf"));
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.at(0).at(0).toInt(), 1);

    watcher.markSeen();
    EXPECT_EQ(watcher.newCount(), 0);
    watcher.markSeen(); // nothing new: no further signal
    EXPECT_EQ(counts.size(), 2);

    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_TRUE(watcher.watchedRoots().isEmpty());
}

TEST(InboxWatcher, NoExistingInboxLeavesItIdle) {
    test::TempHome home;
    core::OrganizerSettings settings;
    settings.sources = {{home.path("Missing"), true}};
    InboxWatcher watcher;
    watcher.start(settings);
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_TRUE(watcher.watchedRoots().isEmpty());
}

} // namespace
} // namespace orvel::app
