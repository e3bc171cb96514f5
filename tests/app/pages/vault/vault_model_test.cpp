/*
 * Drives the Vault model without widgets and checks the state it exposes, along with what reaches
 * the manifest file. Baselines, checks and adding copied files run as jobs that outlast the call,
 * so tests wait for the job to end before reading a result. Accepting, scanning and trashing are
 * awaited through the state they change instead. A manifest in memory is what a check starts from,
 * which is why most tests create a baseline first.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_hash.h"
#include "support/file_times.h"
#include "vault_fixture.h"

namespace orvel::app {
namespace {

using orvel::test::writeFile;
using test::VaultFixture;

TEST(VaultModel, BaselineCheckAndAcceptTakeTheVaultFromNothingToHealthy) {
    VaultFixture f;
    writeFile(f.vault + "/a.txt", "alpha");
    writeFile(f.vault + "/b.txt", "beta");
    auto model = f.model();
    EXPECT_FALSE(model->manifest());

    model->createBaseline();
    // The job is set before the call returns, which is what lets the check on the next line be
    // refused.
    EXPECT_EQ(model->job(), VaultJob::baseline);
    model->check(); // refused while a job runs
    VaultFixture::idle(*model);
    ASSERT_TRUE(model->manifest());
    EXPECT_EQ(model->message(), "Baseline created for 2 files.");
    // 5 bytes of "alpha" and 4 of "beta".
    EXPECT_EQ(model->totalBytes(), 9);
    // A baseline is a record, not a comparison, so it leaves no report.
    EXPECT_FALSE(model->report());

    writeFile(f.vault + "/a.txt", "alpha, edited");
    model->setCheckMode(CheckMode::full);
    model->check();
    VaultFixture::idle(*model);
    ASSERT_TRUE(model->report());
    EXPECT_EQ(model->report()->sampleFraction, 1.0);
    ASSERT_EQ(model->report()->issues.size(), 1u);
    ASSERT_TRUE(model->manifest()->lastCheck) << "the model carries the recorded check";
    EXPECT_EQ(model->manifest()->lastCheck->edited, 1);
    EXPECT_FALSE(model->message());

    // A copy, because accepting removes the issue from the report and a reference into that list
    // would dangle. It is also needed for the second accept.
    const vault::VaultIssue edited = model->report()->issues.front();
    model->accept(edited);
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return model->report()->issues.empty(); }));
    // The expected hash is computed from the file itself, so this shows that accepting stored the
    // new content's fingerprint.
    EXPECT_EQ(model->manifest()->entries.at("a.txt").sha256, platform::sha256OfFile(AT_FDCWD, f.vault + "/a.txt"));
    // The edited text has 13 bytes and "beta" 4, so the total follows the accepted size.
    EXPECT_EQ(model->totalBytes(), 17);
    model->accept(edited); // a second accept finds no issue of that id
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return model->manifest()->updatedAt > vault::TimePoint{}; }));
    EXPECT_FALSE(model->error());
}

TEST(VaultModel, RefusesWithTheVaultErrorsTexts) {
    VaultFixture f;
    f.settings.vaultPath.reset();
    auto model = f.model();
    model->createBaseline();
    // A refusal is immediate: the error is there without waiting and no job has started.
    EXPECT_EQ(model->error(), "No vault folder is set. Choose one in Settings.");
    EXPECT_EQ(model->job(), VaultJob::none);
    model->check();
    // Folder and baseline are both absent here, so this text shows that a check asks for the
    // baseline first. It also replaces the error left by the previous call.
    EXPECT_EQ(model->error(), "There is no baseline yet. Create one first.");
    model->addCopiedFiles(); // nothing in memory: nothing happens, nothing shown
    EXPECT_EQ(model->job(), VaultJob::none);
    EXPECT_TRUE(model->folder().empty());
}

// A full disk must not read as success: the baseline stays in memory for a check.
TEST(VaultModel, ABaselineThatCannotBeSavedSaysSoAndIsKeptInMemory) {
    VaultFixture f;
    writeFile(f.vault + "/a.txt", "a");
    // A plain file sits where the store needs a directory, so saving fails without filling a disk
    // or relying on permissions.
    writeFile(f.home.path("store"), "a file where the manifest's folder should be");
    auto model = f.model();
    model->createBaseline();
    VaultFixture::idle(*model);
    EXPECT_EQ(model->error(), "Couldn't save the baseline.");
    EXPECT_FALSE(model->message());
    ASSERT_TRUE(model->manifest());
    EXPECT_EQ(model->manifest()->entries.size(), 1u);

    // The check works from the baseline in memory. Its report is kept even though writing the
    // summary fails, so a report and an error stand side by side.
    model->check();
    VaultFixture::idle(*model);
    EXPECT_TRUE(model->report());
    EXPECT_EQ(model->error(), "Couldn't save the check's summary.");
}

TEST(VaultModel, AClosedPagesBaselineIsStillSaved) {
    VaultFixture f;
    writeFile(f.vault + "/a.txt", "a");
    {
        // The inner scope drops the test's own reference to the model right after the job starts,
        // as closing the page would.
        auto model = f.model();
        model->createBaseline();
    } // the page let go of its model
    // No model is left to ask, so the appearance of the manifest file is the sign that the job
    // ended in a save.
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] {
        struct stat info {};
        return ::stat(f.manifestPath.c_str(), &info) == 0;
    }));
    EXPECT_TRUE(vault::VaultManifestStore(f.manifestPath, {}).load());
}

TEST(VaultModel, CancellingACheckKeepsThePreviousReport) {
    VaultFixture f;
    // 40 MiB gives the full check enough to read for the cancellation to arrive while it is still
    // running.
    writeFile(f.vault + "/big.bin", std::string(40 * 1048576, 'x'));
    auto model = f.model();
    model->createBaseline();
    VaultFixture::idle(*model);
    model->setCheckMode(CheckMode::full);
    model->check();
    model->cancel();
    VaultFixture::idle(*model);
    EXPECT_EQ(model->message(), "Check cancelled.");
    // No check had finished before, so the previous report that is kept is none at all. A partial
    // report would show up here.
    EXPECT_FALSE(model->report());
    EXPECT_FALSE(model->progress());
}

TEST(VaultModel, AddsCopiedFilesOnTopOfWhatOthersWroteMeanwhile) {
    VaultFixture f;
    writeFile(f.vault + "/kept.txt", "k");
    auto model = f.model();
    model->createBaseline();
    VaultFixture::idle(*model);

    // The journal is still empty. Finding nothing to add is told as a message, not as an error.
    model->addCopiedFiles();
    VaultFixture::idle(*model);
    EXPECT_EQ(model->message(), "No further copied files were found that are still exactly as Orvel copied them.");

    writeFile(f.vault + "/copied.jpg", "c");
    core::TransferJournalItem item;
    item.destination = f.vault + "/copied.jpg";
    // Taken after the file is written, so the journal entry matches the file as it stands and the
    // copy counts as unchanged.
    item.fingerprint = *core::Fingerprint::of(item.destination);
    f.journal.push_back({"id", "2025-01-01T00:00:00Z", f.vault, {item}, std::nullopt});
    // Another store writes a check summary while the model's copy lacks it.
    vault::VaultManifestStore other(f.manifestPath, {});
    // Writes to the file behind the model's back. If the next job saved the model's own copy, this
    // summary would be lost, so it has to build on what is on disk.
    ASSERT_TRUE(other.recordCheck({vault::TimePoint{}, 1.0, 1, 1, 0, 0, 0, 0, 0}));

    model->addCopiedFiles();
    VaultFixture::idle(*model);
    EXPECT_EQ(model->message(),
              "Added 1 files Orvel copied. Their fingerprints are taken from now, since the journal stores no hash.");
    const auto onDisk = other.load();
    EXPECT_TRUE(onDisk->entries.contains("copied.jpg"));
    EXPECT_TRUE(onDisk->lastCheck) << "the summary written meanwhile survives";
    // The model must also take over the merged result, or its next save would start from stale
    // entries.
    EXPECT_EQ(model->manifest()->entries, onDisk->entries);
    EXPECT_EQ(model->manifest()->lastCheck, onDisk->lastCheck);
}

TEST(VaultModel, ScansChoosesAFolderAndMovesOnlyListedSelectedFilesToTheTrash) {
    VaultFixture f;
    writeFile(f.vault + "/big.bin", std::string(3000, 'x'));
    writeFile(f.vault + "/refuse.bin", std::string(2000, 'x'));
    writeFile(f.vault + "/small.txt", "s");
    auto model = f.model();
    model->createBaseline();
    VaultFixture::idle(*model);
    // Until another folder is chosen, the scan looks in the vault.
    EXPECT_EQ(model->folder(), f.vault);

    model->scan();
    ASSERT_TRUE(model->scanning());
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(model->items().size(), 3u);
    EXPECT_EQ(model->items().front().name, "big.bin");

    // The selection may hold paths that the scan did not list. They are filtered out when the
    // Trash is requested, not when they are selected.
    model->setSelected({"/elsewhere/not-listed"});
    model->requestTrash();
    EXPECT_FALSE(model->pendingTrash()) << "nothing listed is selected";
    model->setSelected({f.vault + "/big.bin", f.vault + "/refuse.bin", "/elsewhere/not-listed"});
    model->requestTrash();
    ASSERT_TRUE(model->pendingTrash());
    EXPECT_EQ(model->pendingTrash()->paths, (std::vector<std::string>{f.vault + "/big.bin", f.vault + "/refuse.bin"}));

    model->confirmTrash(*model->pendingTrash());
    // The request is cleared at once, before the outcome arrives, so it cannot be confirmed twice.
    EXPECT_FALSE(model->pendingTrash());
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->trashReceipt().empty(); }));
    ASSERT_EQ(model->trashReceipt().size(), 2u);
    // The text of the exception thrown by the recording Trash becomes that file's error, and the
    // other file is still moved.
    EXPECT_EQ(model->trashReceipt()[1].error, "The Trash refused it.");
    EXPECT_EQ(model->items().size(), 2u);
    // Just the moved file leaves the selection. The refused one stays selected, and so does the
    // unlisted path.
    EXPECT_EQ(model->selected(), (std::set<std::string>{f.vault + "/refuse.bin", "/elsewhere/not-listed"}));
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->manifest()->entries.contains("big.bin"); }));
    // 2000 bytes of refuse.bin and 1 of small.txt remain in the manifest.
    EXPECT_EQ(model->totalBytes(), 2001);

    // This folder is never created, which the last scan below relies on.
    f.chosenFolder = f.home.path("Elsewhere");
    model->chooseFolder();
    EXPECT_EQ(model->folder(), *f.chosenFolder);
    // Results and selection belong to the old folder, so choosing another one drops both.
    EXPECT_FALSE(model->result());
    EXPECT_TRUE(model->selected().empty());
    f.chosenFolder.reset();
    model->chooseFolder(); // cancelled: nothing changes
    EXPECT_EQ(model->folder(), f.home.path("Elsewhere"));
    model->scan();
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->scanning(); }));
    EXPECT_TRUE(model->error()) << "a missing folder is a failure";
    EXPECT_NE(model->error()->find("is not available"), std::string::npos);
}

// "At least 1 MB" is a million bytes, the megabyte every size is shown in.
TEST(VaultModel, TheMinimumSizeCountsDecimalMegabytes) {
    VaultFixture f;
    // Exactly at the limit and still listed, so the minimum is inclusive. With a megabyte of
    // 1,048,576 bytes this file would be left out.
    writeFile(f.vault + "/million.bin", std::string(1'000'000, 'x'));
    writeFile(f.vault + "/less.bin", std::string(999'999, 'x'));
    auto model = f.model();
    model->setMinMB(1);
    model->scan();
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(model->items().size(), 1u);
    EXPECT_EQ(model->items().front().name, "million.bin");
}

} // namespace
} // namespace orvel::app
