// A copy into the vault from planning to undo, as the review and Activity pages drive it.
#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "activity/activity_store.h"
#include "activity/copy_verifier.h"
#include "core/copy_engine.h"
#include "core/copy_reverter.h"
#include "platform/trash.h"
#include "support/file_times.h"
#include "support/temp_home.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using activity::ActivityKind;
using activity::ActivityResult;

// Adapts a journal to the lookup that CopyVerifier::pairs takes: nullopt for an id the journal
// does not hold, otherwise one JournalledCopy per item. The journal is captured by reference, so
// it must outlive the lookup. Each call asks the journal again, so a lookup made after the undo
// sees the items marked as reverted.
activity::JournalLookup lookupIn(core::TransferJournal& journal) {
    return [&journal](const std::string& id) -> std::optional<std::vector<activity::JournalledCopy>> {
        auto entry = journal.entry(id);
        if (!entry) return std::nullopt;
        std::vector<activity::JournalledCopy> copies;
        for (const auto& item : entry->items)
            copies.push_back({item.source, item.destination, item.sizeBytes, item.isDirectory,
                              item.revertedAt.has_value(), item.originalTrashURL});
        return copies;
    };
}

// One continuous story in which each stage needs the one before: the check uses the journal entry
// the copy wrote, and the undo finds that entry through the activity record. The ASSERTs stop the
// test where a later stage would dereference an empty result.
TEST(CopyRoundTrip, CopyCheckAndUndo) {
    test::TempHome home;
    const std::string inbox = home.path("Downloads");
    const std::string vault = home.path("Vault");
    fs::create_directories(vault);
    test::writeFile(inbox + "/report.pdf", std::string(3000, 'r'));
    test::writeFile(inbox + "/notes.txt", "notes");
    test::writeFile(inbox + "/Trip/day1.jpg", std::string(1200, '1'));
    test::writeFile(inbox + "/Trip/raw/day2.jpg", std::string(800, '2'));

    // The sizes match the files written above: 3000 and 5 bytes, and 1200 + 800 = 2000 for the
    // Trip folder, which counts as one item with its nested raw folder.
    std::vector<core::ReviewItem> items{
        {inbox + "/report.pdf",
         "report.pdf",
         core::CatalogKind::other,
         3000,
         {},
         false,
         "People/Me/Documents",
         "",
         false},
        {inbox + "/notes.txt", "notes.txt", core::CatalogKind::other, 5, {}, false, "People/Me/Documents", "", false},
        {inbox + "/Trip", "Trip", core::CatalogKind::other, 2000, {}, true, "People/Me/Photos", "", false},
    };
    core::OrganizerSettings settings;
    settings.vaultPath = vault;
    settings.minFreeBytes = 0;
    // With this off, the sources leave the inbox once copied, which gives the undo something to
    // restore.
    settings.keepOriginals = false;

    // Copy, with originals going to the Trash.
    auto& journal = core::TransferJournal::shared();
    auto summary = core::CopyEngine(settings, &journal).run(core::CopyPlanner::plan(items, settings, 1LL << 40), {});
    ASSERT_EQ(summary.copied, 3);
    ASSERT_TRUE(summary.journalID);
    // The shared journal has to live under the temporary home, or the test would write into a real
    // user's journal.
    EXPECT_EQ(journal.fileURL(), home.supportFolder() + "/orvel-transfers.json");
    for (const auto& item : items) EXPECT_FALSE(fs::exists(item.path)) << item.path;
    const std::string report = vault + "/People/Me/Documents/report.pdf";
    EXPECT_EQ(test::readFile(vault + "/People/Me/Photos/Trip/raw/day2.jpg"), std::string(800, '2'));

    // The review store's record of the run.
    auto& store = activity::ActivityStore::shared();
    // The journal id stored in the Reversible is the only link from this record to the copied
    // items. Both the check and the undo start from it.
    auto record = store.append(activity::NewActivity{
        ActivityKind::transfer, summary.copied, summary.bytesCopied, inbox, summary.vaultFolders.front(),
        ActivityResult::ok, "Copied 3 items",
        activity::Reversible{std::string(activity::ActivityUndo::action), {{*summary.journalID}}}});
    ASSERT_TRUE(record);
    EXPECT_EQ(store.fileURL(), home.supportFolder() + "/orvel-activity.json");

    // Check the copy: every journalled item, then a truncated one.
    auto pairs = activity::CopyVerifier::pairs(*record, lookupIn(journal));
    ASSERT_EQ(pairs.size(), 3u);
    auto clean = activity::CopyVerifier::verify(pairs);
    EXPECT_EQ(clean.result, activity::VerifyResult::ok) << clean.text();

    // Taken before the truncation, because resizing the file changes its modification time and the
    // undo later needs the old one.
    struct stat before {};
    ASSERT_EQ(::stat(report.c_str(), &before), 0);
    fs::resize_file(report, 2999);
    // The same pairs are used again. The inbox file is already gone, so the expected 3000 B cannot
    // come from there.
    auto truncated = activity::CopyVerifier::verify(pairs);
    EXPECT_EQ(truncated.result, activity::VerifyResult::issues);
    EXPECT_NE(truncated.text().find("  - Different size: report.pdf: expected 3000 B, found 2999 B"),
              std::string::npos);
    // Put the copy back exactly as it was, so the undo recognises it.
    test::writeFile(report, std::string(3000, 'r'));
    // Seconds and nanoseconds are both carried over; whole seconds alone would leave a slightly
    // different time.
    test::setModified(report, std::chrono::system_clock::time_point(std::chrono::seconds(before.st_mtim.tv_sec) +
                                                                    std::chrono::nanoseconds(before.st_mtim.tv_nsec)));

    // Undo: copies to the Trash, originals back.
    auto entry = journal.entry(*activity::ActivityUndo::journalID(*record));
    ASSERT_TRUE(entry);
    core::CopyReverter reverter(vault, {}, settings.protectedPaths);
    // The plan is only inspected here. revert takes the journal entry itself, not this plan.
    auto plan = reverter.plan(*entry);
    EXPECT_EQ(plan.toRestore().size(), 3u);
    auto result = reverter.revert(*entry, &journal);
    EXPECT_EQ(result.summary(), "3 moved to Trash, 3 originals restored from Trash");
    EXPECT_EQ(test::readFile(inbox + "/report.pdf"), std::string(3000, 'r'));
    EXPECT_EQ(test::readFile(inbox + "/Trip/raw/day2.jpg"), std::string(800, '2'));
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(vault + "/People/Me/Photos/Trip"));

    // Read again by id, because entry was fetched before the undo marked anything.
    auto reverted = journal.entry(entry->id);
    ASSERT_TRUE(reverted);
    EXPECT_TRUE(reverted->isFullyReverted());
    EXPECT_TRUE(reverted->revertedAt);
    // The undo's own record carries no Reversible, so it offers no link to undo in turn.
    auto undo =
        store.append(activity::NewActivity{ActivityKind::revert, result.removed(), result.bytesRemoved(), std::nullopt,
                                           vault, ActivityResult::ok, result.summary(), std::nullopt});
    ASSERT_TRUE(undo);
    auto newest = store.list(activity::ActivityFilter{}, 1, 0);
    // The total covers both the copy and its undo, and the undo comes first because the newest
    // record leads the list.
    ASSERT_EQ(newest.total, 2);
    EXPECT_EQ(newest.records[0].kind, ActivityKind::revert);
    // Every item is undone, so there is nothing left to check.
    EXPECT_TRUE(activity::CopyVerifier::pairs(*record, lookupIn(journal)).empty());
}

} // namespace
} // namespace orvel
