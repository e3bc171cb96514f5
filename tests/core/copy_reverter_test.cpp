/*
 * Checks that undoing a copy run moves only that run's copies to the Trash and does not lose
 * originals on the way. The helper copied() lays out an original and its vault copy as a run
 * leaves them, stored() writes such items to the journal, and a CopyReverter judges them with
 * plan() or acts on them with revert(). Since revert() records its results in the journal, tests
 * read the entry back to see the new state. Several tests change the disk between recording and
 * undoing, or inside the injected Trash move, to reach cases where a copy or an original must stay
 * where it is.
 */
#include "core/copy_reverter.h"

#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/posix_error.h"
#include "platform/trash.h"
#include "support/file_times.h"
#include "support/folder_flipper.h"
#include "support/temp_home.h"

namespace orvel::core {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::writeFile;

// The order of the members matters: in, vault and journal are initialised from home, so home has
// to be declared before them.
class CopyReverterTest : public ::testing::Test {
protected:
    TempHome home;
    std::string in = home.path("in");
    std::string vault = home.path("vault");
    TransferJournal journal{home.path("orvel-transfers.json")};

    // A copy in the vault with its fingerprint; the original stays, or goes to the Trash.
    TransferJournalItem copied(const std::string& name, bool trashOriginal) {
        writeFile(in + "/" + name, "original " + name);
        writeFile(vault + "/Docs/" + name, "original " + name);
        TransferJournalItem item;
        item.source = in + "/" + name;
        item.destination = vault + "/Docs/" + name;
        item.sizeBytes = static_cast<int64_t>(("original " + name).size());
        // The fingerprint comes from the copy, not the original, because the copy is what gets
        // compared later. A test that alters the copy on purpose and wants it accepted has to take
        // the fingerprint again.
        item.fingerprint = *Fingerprint::of(item.destination);
        if (trashOriginal) {
            item.originalTrashed = true;
            // This is a real move, so the source path is free afterwards and the recorded place is
            // where the undo looks for the original first.
            item.originalTrashURL = platform::Trash().moveToTrash(item.source).trashedPath;
        }
        return item;
    }

    // Uses the fixed id "E", which tests pass to journal.entry() to read the entry back. The
    // returned entry is a separate value and does not pick up what revert() writes to the journal.
    TransferJournalEntry stored(std::vector<TransferJournalItem> items) {
        TransferJournalEntry entry{"E", "2024-01-01T00:00:00.000Z", vault, std::move(items), std::nullopt};
        journal.append(entry);
        return entry;
    }

    // Without an argument the copies go to the real Trash; tests pass their own move to make it
    // fail or to change folders in the middle. The list holds the one protected location,
    // home/secret.
    CopyReverter reverter(TrashMove trash = {}) { return CopyReverter(vault, std::move(trash), {home.path("secret")}); }
};

// Reads the skip without checking that the action is one, so the text means something only for
// items that are expected to be skipped.
std::string skipMessage(const RevertPlanItem& item) {
    return item.action.skip.message();
}

TEST_F(CopyReverterTest, RefusesAnUnsafeVaultButStillKnowsWhatIsUndone) {
    auto item = copied("a.txt", false);
    auto done = item;
    done.revertedAt = "2024-01-02T00:00:00.000Z";
    TransferJournalEntry entry{"E", "t", vault, {item, done}, std::nullopt};
    // The home folder is tried with and without a trailing slash, as both spellings name the same
    // folder and must be refused alike.
    for (const std::string& unsafeVault : {std::string(), std::string("/"), home.home(), home.home() + "/"}) {
        auto plan = CopyReverter(unsafeVault, {}).plan(entry);
        EXPECT_EQ(skipMessage(plan.items[0]), "The vault folder is not a safe place to remove from.") << unsafeVault;
        // Being undone already is reported ahead of the vault problem, so the history stays right
        // even when the vault setting is unusable.
        EXPECT_EQ(skipMessage(plan.items[1]), "Already undone.");
    }
}

TEST_F(CopyReverterTest, LeavesAloneWhatIsNotInTheVault) {
    auto base = copied("a.txt", false);
    writeFile(home.path("elsewhere/a.txt"), "x");
    // The vault itself is not something inside it. The third path does lead to the copy, but is
    // refused for its "..". The last has an embedded NUL: a C call would stop there and act on
    // a.txt, though the recorded string is longer.
    std::vector<std::string> destinations{vault, home.path("elsewhere/a.txt"), vault + "/Docs/../Docs/a.txt",
                                          vault + "/Docs/a.txt" + std::string(1, '\0') + "x"};
    for (const auto& destination : destinations) {
        auto item = base;
        item.destination = destination;
        auto plan = reverter().plan(TransferJournalEntry{"E", "t", vault, {item}, std::nullopt});
        EXPECT_EQ(skipMessage(plan.items[0]), "Not inside the current vault, so it is left alone.") << destination;
    }
}

TEST_F(CopyReverterTest, LeavesAloneACopyThatChanged) {
    auto sized = copied("a.txt", false);
    // The copy grows from 14 to 18 bytes, so the size alone gives it away.
    writeFile(sized.destination, "longer than before");
    auto grown = copied("Album", false);
    // copied() made a file called Album; it has to go before a folder can take its place.
    fs::remove(grown.destination);
    fs::create_directories(grown.destination);
    writeFile(grown.destination + "/one.jpg", "1");
    grown.isDirectory = true;
    grown.fingerprint = *Fingerprint::of(grown.destination);
    // The added file is empty, so the folder's total size stays the same and only the number of
    // files reveals the change.
    writeFile(grown.destination + "/added.jpg", "");
    auto touched = copied("b.txt", false);
    // Size and content are untouched here. The new time is earlier than the recorded one, so the
    // check is for a different time, not just a later one.
    test::setModified(touched.destination, std::chrono::system_clock::from_time_t(100));

    auto plan = reverter().plan(TransferJournalEntry{"E", "t", vault, {sized, grown, touched}, std::nullopt});
    EXPECT_EQ(skipMessage(plan.items[0]), "Changed since the copy (size differs); left in place.");
    EXPECT_EQ(skipMessage(plan.items[1]), "Changed since the copy (files were added or removed); left in place.");
    EXPECT_EQ(skipMessage(plan.items[2]), "Changed since the copy (edited after the copy); left in place.");
    EXPECT_EQ(plan.toTrash().size(), 0u);
}

TEST_F(CopyReverterTest, UndoesACopyAndPutsTheOriginalBack) {
    auto kept = copied("kept.txt", false);
    auto trashed = copied("moved.txt", true);
    auto gone = copied("gone.txt", false);
    fs::remove(gone.destination);
    auto entry = stored({kept, trashed, gone});

    auto plan = reverter().plan(entry);
    EXPECT_EQ(plan.toTrash().size(), 2u);
    // The restore is not a third item: moved.txt counts in both lists, since its copy goes and its
    // original comes back.
    EXPECT_EQ(plan.toRestore().size(), 1u);
    EXPECT_EQ(plan.bytesToTrash(), kept.sizeBytes + trashed.sizeBytes);

    // revert() is given the entry, not the plan made above, so it judges the items itself before
    // it acts.
    auto report = reverter().revert(entry, &journal);
    EXPECT_EQ(report.summary(), "2 moved to Trash, 1 original restored from Trash, 1 left in place");
    EXPECT_EQ(report.bytesRemoved(), kept.sizeBytes + trashed.sizeBytes);
    EXPECT_EQ(test::readFile(trashed.source), "original moved.txt");
    EXPECT_FALSE(fs::exists(kept.destination));
    EXPECT_FALSE(fs::exists(trashed.destination));
    EXPECT_TRUE(fs::exists(kept.source));
    ASSERT_TRUE(report.results[0].outcome.trashedTo);
    EXPECT_TRUE(platform::Trash().isInsideTrashFiles(*report.results[0].outcome.trashedTo));

    auto after = journal.entry("E");
    ASSERT_TRUE(after);
    // gone.txt was left in place because its copy was already missing, and that does not keep the
    // entry open.
    EXPECT_TRUE(after->isFullyReverted());
    EXPECT_TRUE(after->revertedAt);
    // Undoing the updated entry again changes nothing: the three items are skipped.
    EXPECT_EQ(reverter().revert(*after, &journal).summary(), "0 moved to Trash, 3 left in place");
}

TEST_F(CopyReverterTest, OriginalsThatCannotComeBack) {
    // This original was deleted without going through the Trash, so originalTrashed is false and
    // there is nowhere to look for it.
    auto deleted = copied("deleted.txt", false);
    fs::remove(deleted.source);
    auto emptied = copied("emptied.txt", true);
    fs::remove(*emptied.originalTrashURL);
    auto notTrash = copied("fake.txt", false);
    fs::remove(notTrash.source);
    writeFile(home.path("notes/fake.txt"), "planted");
    notTrash.originalTrashed = true;
    // The recorded place is an existing file outside the Trash. It gets the same answer as an
    // emptied Trash, so a journal entry cannot make the undo pull in an arbitrary file.
    notTrash.originalTrashURL = home.path("notes/fake.txt");
    auto folderless = copied("Sub/x.txt", true);
    // The original is still in the Trash, but the folder it came from is gone. The undo does not
    // create that folder again.
    fs::remove_all(in + "/Sub");
    auto guarded = copied("g.txt", true);
    guarded.source = home.path("secret/g.txt");
    // The protected folder has to exist, or the item could be refused for its missing folder
    // instead.
    fs::create_directories(home.path("secret"));

    auto plan = reverter().plan(
        TransferJournalEntry{"E", "t", vault, {deleted, emptied, notTrash, folderless, guarded}, std::nullopt});
    std::vector<std::string> messages;
    for (const auto& item : plan.items) messages.push_back(skipMessage(item));
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "The original is gone and cannot be restored (it was not moved to the Trash by Orvel); "
                            "the copy is kept.",
                            "The original is gone and cannot be restored (it is no longer in the Trash); the copy is "
                            "kept.",
                            "The original is gone and cannot be restored (it is no longer in the Trash); the copy is "
                            "kept.",
                            "The original is gone and cannot be restored (its folder no longer exists); the copy is "
                            "kept.",
                            "The original's place is in a protected location, so it is not put back.",
                        }));
    EXPECT_TRUE(fs::exists(home.path("notes/fake.txt")));
}

TEST_F(CopyReverterTest, AnOriginalWhosePlaceIsTakenKeepsTheCopy) {
    // The original went to the Trash and an unrelated file took its place.
    auto taken = copied("keep-me.txt", true);
    writeFile(taken.source, "someone else's file");
    // The user put the original back by hand: the copy may go.
    auto putBack = copied("back.txt", true);
    writeFile(putBack.source, "original back.txt");
    auto entry = stored({taken, putBack});

    auto plan = reverter().plan(entry);
    EXPECT_EQ(skipMessage(plan.items[0]), "Another item now sits where the original was, so the original stays in "
                                          "the Trash and the copy is kept.");
    // The false means that no original has to be restored along with this copy, as it is back in
    // its place already.
    EXPECT_EQ(plan.items[1].action, RevertPlanItem::Action::trashCopy(false));

    auto report = reverter().revert(entry, &journal);
    EXPECT_EQ(report.summary(), "1 moved to Trash, 1 left in place");
    EXPECT_EQ(test::readFile(taken.destination), "original keep-me.txt");
    EXPECT_EQ(test::readFile(taken.source), "someone else's file");
    EXPECT_EQ(test::readFile(*taken.originalTrashURL), "original keep-me.txt");
    // The item that was left alone is not marked as undone, so a later attempt can still pick it
    // up.
    EXPECT_FALSE(journal.entry("E")->items[0].revertedAt);
}

TEST_F(CopyReverterTest, ACopyThatCannotBeTrashedSendsTheOriginalBackToTheTrash) {
    auto item = copied("a.txt", true);
    auto entry = stored({item});
    // Only the move of the copy goes through this function. The original's way back to the Trash
    // does not, otherwise it would fail here too and the original would stay at its source.
    auto failing = [](const platform::JudgedItem&) -> std::optional<std::string> {
        throw platform::SystemError(EACCES, "/vault");
    };
    auto report = reverter(failing).revert(entry, &journal);
    ASSERT_EQ(report.failed(), 1);
    EXPECT_EQ(report.results[0].outcome.message, "Could not move the copy to the Trash: Permission denied");
    // The original is restored before the copy is moved, so at no point are both missing. When the
    // second step fails the first is reversed, which leaves things as they were before the undo.
    EXPECT_FALSE(fs::exists(item.source));
    EXPECT_TRUE(fs::exists(item.destination));
    auto after = journal.entry("E");
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->items[0].revertedAt);
    // The place is read from the journal because the original was moved to the Trash a second time
    // and may have landed under another name.
    ASSERT_TRUE(after->items[0].originalTrashURL);
    EXPECT_EQ(test::readFile(*after->items[0].originalTrashURL), "original a.txt");
    // The journal still brings it back later.
    EXPECT_EQ(reverter().revert(*after, &journal).summary(), "1 moved to Trash, 1 original restored from Trash");
    EXPECT_EQ(test::readFile(item.source), "original a.txt");
}

// The copy the run made is the one an undo moves: one replaced since by
// another file of the same size and time stays where it is.
TEST_F(CopyReverterTest, OnlyTheCopyTheRunMadeGoesToTheTrash) {
    auto item = copied("a.txt", false);
    // copied() leaves the identity unset, so it is added here, while the run's own copy is still
    // at this path.
    item.identity = platform::identityOf(item.destination);
    // Same 14 bytes in length as the original text but different in content, so the size cannot
    // tell the two files apart.
    writeFile(vault + "/Docs/a.new", "ORIGINAL a.txt");
    struct stat made {};
    ASSERT_EQ(::stat(item.destination.c_str(), &made), 0);
    const struct timespec times[2] = {made.st_atim, made.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault + "/Docs/a.new").c_str(), times, 0), 0);
    // The rename puts a different file at the path while keeping the times just set on it. Size
    // and time now match the record, and only the identity differs.
    fs::rename(vault + "/Docs/a.new", item.destination);

    auto report = reverter().revert(stored({item}), &journal);
    // This counts as failed, not as left in place: the comparison by size and time passes, and the
    // identity is what stops the move itself.
    EXPECT_EQ(report.summary(), "0 moved to Trash, 1 failed");
    EXPECT_EQ(report.results[0].outcome.message,
              item.destination + " is no longer the item that was checked, so it stays where it is.");
    EXPECT_EQ(test::readFile(item.destination), "ORIGINAL a.txt");
    EXPECT_TRUE(platform::Trash().list().empty());
    // An entry written before copies were known by identity still undoes.
    item.identity.reset();
    // The fingerprint is taken again from the file now at the path; without an identity, that is
    // what the copy is judged by.
    item.fingerprint = *Fingerprint::of(item.destination);
    EXPECT_EQ(reverter().revert(stored({item}), &journal).summary(), "1 moved to Trash");
}

// The copies' folder is swapped for a link to a folder outside the vault,
// holding items of the same names, after a copy was checked and its original
// put back: nothing there goes to the Trash, the copy stays and its original
// returns to the Trash; the next copy, checked after the swap, is left alone.
TEST_F(CopyReverterTest, ACopysFolderSwappedForALinkAfterTheCheckSendsNothingItReachesToTheTrash) {
    const std::string outside = home.path("outside");
    auto trashed = copied("a.txt", true);
    auto kept = copied("b.txt", false);
    for (const std::string name : {"a.txt", "b.txt"}) writeFile(outside + "/" + name, "someone else's " + name);
    // Runs at the moment the first copy is about to be moved, after it was judged and its original
    // put back. The swap happens here and the real move is then tried, so the move itself has to
    // notice the link.
    auto swapping = [&](const platform::JudgedItem& judged) -> std::optional<std::string> {
        test::FolderFlipper::toLink(vault + "/Docs", outside);
        return SystemTrash::move(judged);
    };
    auto report = reverter(swapping).revert(stored({trashed, kept}), &journal);
    // The real folder has to be back before the checks below; until then, vault/Docs would lead to
    // the outside files.
    test::FolderFlipper::restore(vault + "/Docs");
    EXPECT_EQ(report.summary(), "0 moved to Trash, 1 left in place, 1 failed");
    EXPECT_EQ(report.results[0].outcome.message, "A folder on the way to " + trashed.destination +
                                                     " is now a symbolic link; Orvel never follows links, so it "
                                                     "stays where it is.");
    // b.txt is judged only after the swap, so its path now leads out of the vault. It is skipped
    // and the function above is not called for it.
    EXPECT_EQ(report.results[1].outcome, RevertItemResult::Outcome::skipped(RevertSkip::outsideVault()));
    for (const std::string name : {"a.txt", "b.txt"}) {
        EXPECT_EQ(test::readFile(outside + "/" + name), "someone else's " + name);
        EXPECT_EQ(test::readFile(vault + "/Docs/" + name), "original " + name);
    }
    EXPECT_FALSE(platform::lexists(trashed.source));
    EXPECT_EQ(test::readFile(kept.source), "original b.txt");
    const auto after = journal.entry("E");
    ASSERT_TRUE(after && after->items[0].originalTrashURL);
    EXPECT_EQ(test::readFile(*after->items[0].originalTrashURL), "original a.txt");
    // The one item in the Trash is the original of a.txt, which shows that neither a vault copy
    // nor an outside file was moved there.
    EXPECT_EQ(platform::Trash().list().size(), 1u);
}

// The Trash was emptied and another item of the same name trashed since: it lands
// at the recorded place, or is the newest with that original path, and must stay.
TEST_F(CopyReverterTest, NeverRestoresAnotherItemOfTheSameName) {
    auto recorded = copied("a.txt", true);
    auto unrecorded = copied("b.txt", true);
    // One item keeps its recorded Trash place and the other loses it, which covers both ways of
    // finding an original: by that place and by a search for its original path.
    unrecorded.originalTrashURL.reset();
    fs::remove(*recorded.originalTrashURL);
    platform::Trash(std::vector<std::string>{}).empty(); // the home Trash only
    for (const auto& item : {recorded, unrecorded}) {
        writeFile(item.source, "someone else's, longer");
        // Trashing from the same source paths gives the new items the same names and original
        // paths as the old ones; only their contents and sizes differ.
        platform::Trash().moveToTrash(item.source);
    }
    auto report = reverter().revert(stored({recorded, unrecorded}), &journal);
    EXPECT_EQ(report.originalsRestored(), 0);
    EXPECT_EQ(report.removed(), 0);
    ASSERT_EQ(report.results.size(), 2u);
    // The two messages differ because a recorded place can be looked at and found to hold
    // something else, while a search that turns up no match can only say the original is no longer
    // there.
    EXPECT_EQ(report.results[0].outcome.skip.message(),
              "The original is gone and cannot be restored (what is in the Trash under its name is another item); "
              "the copy is kept.");
    EXPECT_EQ(report.results[1].outcome.skip.message(),
              "The original is gone and cannot be restored (it is no longer in the Trash); the copy is kept.");
    EXPECT_FALSE(fs::exists(recorded.source));
    EXPECT_TRUE(fs::exists(recorded.destination));
}

TEST_F(CopyReverterTest, FindsAnOriginalWhoseTrashPlaceWasNeverRecorded) {
    auto item = copied("a.txt", true);
    // originalTrashed stays true, which is what allows a search of the Trash for this path.
    // Without that flag, the original would count as gone for good.
    item.originalTrashURL.reset(); // a run stopped right after the move
    auto report = reverter().revert(stored({item}), &journal);
    EXPECT_EQ(report.originalsRestored(), 1);
    EXPECT_EQ(test::readFile(item.source), "original a.txt");
}

} // namespace
} // namespace orvel::core
