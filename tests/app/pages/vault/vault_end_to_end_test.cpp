// The Vault page's model over a real temporary home: the core copy engine, the
// transfer journal, the freedesktop Trash and trash-cli, nothing stubbed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/copy_engine.h"
#include "core/copy_planner.h"
#include "platform/process_runner.h"
#include "vault_fixture.h"

namespace orvel::app {
namespace {

using orvel::test::writeFile;
using test::VaultFixture;

// Runs the real trash-cli program with a 30 second limit and returns its standard output. The exit
// status is not looked at here, so the caller's search for a path is the actual check.
std::string trashList() {
    platform::ProcessOptions options;
    options.argv = {"/usr/bin/trash-list"};
    options.timeout = std::chrono::seconds(30);
    return platform::runProcess(options).standardOutput;
}

TEST(VaultEndToEnd, BaselineCheckAcceptCopyInAndTrashOnARealHome) {
    VaultFixture f;
    writeFile(f.vault + "/Docs/letter.txt", "Dear reader");
    writeFile(f.vault + "/Photos/beach.jpg", std::string(5000, 'b'));
    writeFile(f.vault + "/Video/big.mov", std::string(2'000'000, 'm'));
    // Declared before the model because the callback below holds a reference to it: locals are
    // destroyed in reverse order, so the journal goes last.
    core::TransferJournal journal(f.home.path("support/orvel-transfers.json"));
    auto deps = f.deps();
    deps.journal = [&journal] { return journal.all(); };
    // Replaces the fixture's recording Trash, so the file really moves and an outside program can
    // list it.
    deps.trash = std::make_shared<vault::SystemTrash>();
    auto model = VaultModel::make(deps);
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return model->manifestLoaded(); }));

    model->createBaseline();
    VaultFixture::idle(*model);
    ASSERT_EQ(model->message(), "Baseline created for 3 files.");

    // An edit, and a flipped byte with the time put back.
    writeFile(f.vault + "/Docs/letter.txt", "Dear reader, again");
    const std::string photo = f.vault + "/Photos/beach.jpg";
    // The times must be read before the write, since the write itself changes the modification
    // time.
    struct stat before {};
    ::stat(photo.c_str(), &before);
    const int fd = ::open(photo.c_str(), O_WRONLY);
    // Overwrites one byte at offset 10, so the size stays 5000.
    ASSERT_EQ(::pwrite(fd, "X", 1, 10), 1);
    ::close(fd);
    // With size and modification time as they were, the content alone tells that the photo
    // changed. That is what separates suspicious from edited below.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, photo.c_str(), times, 0);

    // A full check re-reads every file, so finding the flipped byte does not depend on which files
    // a sample picks.
    model->setCheckMode(CheckMode::full);
    model->check();
    VaultFixture::idle(*model);
    ASSERT_TRUE(model->report());
    ASSERT_EQ(model->report()->issues.size(), 2u);
    EXPECT_EQ(model->report()->issues[0].kind, vault::VaultIssueKind::edited);
    EXPECT_EQ(model->report()->issues[1].kind, vault::VaultIssueKind::suspicious);
    for (const auto& issue : model->report()->issues) model->accept(issue);
    // Accepting finishes later, so the next check has to wait or it could still compare with the
    // old fingerprints.
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return model->report()->issues.empty(); }));
    model->check();
    VaultFixture::idle(*model);
    EXPECT_TRUE(model->report()->issues.empty()) << "a clean check after accepting";
    EXPECT_EQ(model->manifest()->lastCheck->issueCount(), 0);

    // Files copied in by the core engine join through the journal.
    core::OrganizerSettings settings;
    settings.vaultPath = f.vault;
    settings.minFreeBytes = 0;
    core::ReviewItem item;
    item.path = f.home.path("Inbox/scan.pdf");
    writeFile(item.path, "%PDF-1.4 scanned");
    item.name = "scan.pdf";
    // The length of the text just written: 8 bytes of "%PDF-1.4", a space and 7 of "scanned".
    item.sizeBytes = 16;
    item.destinationRelative = "Docs/Scans";
    const auto summary =
        core::CopyEngine(settings, &journal).run(core::CopyPlanner::plan({item}, settings, 1LL << 40), {});
    ASSERT_EQ(summary.copied, 1);
    // The journal callback is read at this call, so the copy recorded after the model was made is
    // found.
    model->addCopiedFiles();
    VaultFixture::idle(*model);
    EXPECT_EQ(model->message(),
              "Added 1 files Orvel copied. Their fingerprints are taken from now, since the journal stores no hash.");
    // Manifest keys are relative to the vault: the item's destination folder followed by its name.
    EXPECT_EQ(model->manifest()->entries.at("Docs/Scans/scan.pdf").source, vault::ManifestEntry::Source::journal);

    // The biggest file goes to the Trash, where trash-list sees it, and leaves the manifest.
    model->scan();
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->scanning(); }));
    ASSERT_FALSE(model->items().empty());
    const std::string big = f.vault + "/Video/big.mov";
    EXPECT_EQ(model->items().front().path, big);
    model->setSelected({big});
    model->requestTrash();
    ASSERT_TRUE(model->pendingTrash());
    model->confirmTrash(*model->pendingTrash());
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->trashReceipt().empty(); }));
    ASSERT_EQ(model->trashReceipt().size(), 1u);
    // The dereference after << runs only if the expectation fails, which is when there is an error
    // to print.
    EXPECT_FALSE(model->trashReceipt()[0].error) << *model->trashReceipt()[0].error;
    EXPECT_NE(trashList().find(big), std::string::npos);
    // The receipt can appear before the manifest is updated, so this needs a wait of its own.
    ASSERT_TRUE(orvel::test::qt::waitUntil([&] { return !model->manifest()->entries.contains("Video/big.mov"); }));
    // A fresh store reads the file again, proving that the removal was saved and not just made in
    // memory.
    EXPECT_FALSE(vault::VaultManifestStore(f.manifestPath, {}).load()->entries.contains("Video/big.mov"));
}

} // namespace
} // namespace orvel::app
