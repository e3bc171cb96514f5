/*
 * Checks how CopyPlanner::plan turns chosen items, settings and a free-space figure into a
 * CopyPlan without writing to the vault. The fixture makes a temporary home with a vault; a test
 * then puts files on disk, builds items from them, adjusts the settings and plans. Two kinds of
 * refusal are told apart: a blocking error stops the whole run, while a skip reason drops one item
 * and lets the rest go on, and both also show up as warnings. One test fills a CopyPlan by hand to
 * check its sums, and the last one asks FileCopier directly about volumes and cloning.
 */
#include "core/copy_planner.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/file_copier.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::core {
namespace {

namespace fs = std::filesystem;

// Holds the settings that a test changes before it calls plan(); the planner gets them as an
// argument, so a change made after that call has no effect on the plan already returned.
class CopyPlannerTest : public ::testing::Test {
protected:
    // The vault folder is created first because a vault path that is not a folder blocks the plan.
    // The cushion of 100 bytes is small enough for the free-space sums to be followed by hand.
    void SetUp() override {
        fs::create_directories(vault());
        settings_ = OrganizerSettings::defaults(home_.home(), "anna");
        settings_.vaultPath = vault();
        settings_.minFreeBytes = 100;
    }

    std::string vault() const { return home_.path("Vault"); }

    // Writes a real file of exactly the given size, so sizeBytes agrees with the disk, and returns
    // the item for it. Tests that need a missing file or an odd name change the file or the item
    // afterwards.
    ReviewItem inboxFile(const std::string& name, int64_t size = 10, const std::string& destination = "Docs") {
        const std::string path = home_.path("Downloads/" + name);
        test::writeFile(path, std::string(static_cast<size_t>(size), 'x'));
        return item(path, size, destination);
    }

    // Creates nothing: isDirectory is read from the disk now, so a folder has to exist before this
    // is called. fs::is_directory follows links, so a link to a folder counts as a folder.
    static ReviewItem item(const std::string& path, int64_t size, const std::string& destination) {
        ReviewItem item;
        item.path = path;
        // Takes what follows the last slash: "/h/Downloads/a.txt" gives "a.txt". Without a slash
        // rfind returns npos, which wraps to 0 when 1 is added, and the whole path becomes the
        // name.
        item.name = path.substr(path.rfind('/') + 1);
        item.sizeBytes = size;
        item.destinationRelative = destination;
        item.isDirectory = fs::is_directory(path);
        return item;
    }

    test::TempHome home_;
    OrganizerSettings settings_;
};

TEST_F(CopyPlannerTest, NothingSelectedBlocksWithoutLookingAtTheVault) {
    // With no vault set either, the result shows which check comes first: the empty selection is
    // reported, not the missing vault.
    settings_.vaultPath.reset();
    const CopyPlan plan = CopyPlanner::plan({}, settings_, 1'000'000);
    ASSERT_TRUE(plan.blocking);
    EXPECT_EQ(plan.blocking->kind(), CopyPreflightError::Kind::nothingSelected);
    ASSERT_EQ(plan.warnings.size(), 1u);
    EXPECT_EQ(plan.warnings[0], (CopyWarning{CopyWarning::Severity::blocking, "Nothing is selected.", std::nullopt}));
    // The figure passed in is dropped when the plan is blocked this early, so nobody sees a
    // free-space number for a vault that was not looked at.
    EXPECT_EQ(plan.freeBytes, std::nullopt);
    EXPECT_FALSE(plan.canRun());
}

TEST_F(CopyPlannerTest, VaultProblemsBlockAndDropTheFreeSpaceFigure) {
    const ReviewItem a = inboxFile("a.txt");
    const ReviewItem unsafe = inboxFile("b.txt", 10, "../x");

    settings_.vaultPath = "";
    CopyPlan plan = CopyPlanner::plan({a, unsafe}, settings_, 1'000'000);
    EXPECT_EQ(plan.blocking, CopyPreflightError::noVault());
    EXPECT_EQ(plan.vaultPath, std::nullopt);
    EXPECT_EQ(plan.freeBytes, std::nullopt);
    EXPECT_EQ(plan.items[0].skipReason, "No vault folder is set.");
    // This item has two problems, an unsafe destination and no vault, and the destination is the
    // one reported.
    EXPECT_EQ(plan.items[1].skipReason,
              "Destination must be a folder path inside the vault (no \"..\" and not absolute).");
    // One blocking warning comes first, followed by one for each of the two skipped items, in item
    // order.
    ASSERT_EQ(plan.warnings.size(), 3u);
    EXPECT_EQ(plan.warnings[0].message, "Choose a vault folder in Settings first.");
    EXPECT_EQ(plan.warnings[1].message, "a.txt: No vault folder is set.");
    EXPECT_EQ(plan.warnings[1].itemPath, a.path);

    // The path exists but is a regular file, and that still counts as a missing vault.
    test::writeFile(home_.path("VaultFile"), "x");
    settings_.vaultPath = home_.path("VaultFile");
    plan = CopyPlanner::plan({a}, settings_, 1'000'000);
    EXPECT_EQ(plan.blocking, CopyPreflightError::vaultMissing(home_.path("VaultFile")));
    EXPECT_EQ(plan.warnings[0].message, "The vault folder is not available: " + home_.path("VaultFile"));
    EXPECT_EQ(plan.freeBytes, std::nullopt);
    EXPECT_FALSE(plan.canRun());
}

TEST_F(CopyPlannerTest, AVaultTheUserCannotWriteBlocks) {
    // The modes set below let another user pass through the parent folders and read a.txt, but
    // only list the vault. That leaves the vault's missing write permission as the one thing that
    // can block.
    const ReviewItem a = inboxFile("a.txt");
    ::chmod(home_.root().c_str(), 0711);
    ::chmod(home_.home().c_str(), 0755);
    ::chmod(home_.path("Downloads").c_str(), 0755);
    ::chmod(a.path.c_str(), 0644);
    ::chmod(vault().c_str(), 0755);
    // The plan has to be made under another user, since the folder's owner may write with mode
    // 0755 and root is not held back by mode bits.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        const CopyPlan plan = CopyPlanner::plan({a}, settings_, 1'000'000);
        EXPECT_EQ(plan.blocking, CopyPreflightError::vaultNotWritable(vault()));
        ASSERT_FALSE(plan.warnings.empty());
        EXPECT_EQ(plan.warnings[0].message, "The vault folder cannot be written to: " + vault());
        EXPECT_EQ(plan.freeBytes, std::nullopt);
    }));
}

TEST_F(CopyPlannerTest, FreeSpaceMustCoverEveryCopyPlusTheCushion) {
    const std::vector<ReviewItem> items{inboxFile("a.txt", 1000), inboxFile("b.txt", 500)};
    // The need is 1000 + 500 + 100 = 1600 bytes, and having exactly that much is enough.
    // freeAfter() takes off only the 1500 bytes written, so the cushion of 100 is what remains.
    CopyPlan plan = CopyPlanner::plan(items, settings_, 1600);
    EXPECT_EQ(plan.blocking, std::nullopt);
    EXPECT_TRUE(plan.canRun());
    EXPECT_EQ(plan.freeAfter(), 100);

    // One byte short blocks the run. Both 1600 and 1599 are shown as 2 KB in the message, so the
    // exact numbers are checked on the error itself.
    plan = CopyPlanner::plan(items, settings_, 1599);
    EXPECT_EQ(plan.blocking, CopyPreflightError::notEnoughSpace(1600, 1599));
    EXPECT_EQ(plan.warnings[0].message,
              "Not enough free space. Need 2 KB including the safety cushion, 2 KB available.");
    EXPECT_FALSE(plan.canRun());

    // Without the third argument the planner measures the free space itself. The amount depends on
    // the machine, so only its presence is checked.
    plan = CopyPlanner::plan(items, settings_);
    EXPECT_TRUE(plan.freeBytes.has_value()) << "measured on the vault's volume";
}

TEST_F(CopyPlannerTest, ClonesNeedTheSpaceButWriteNothing) {
    // The plan is put together by hand because the file systems these tests expect never clone, so
    // the planner would not produce a clone here.
    CopyPlan plan;
    plan.freeBytes = 1000;
    for (bool clone : {true, true, false}) {
        PlannedCopy copy;
        copy.item.sizeBytes = 100;
        copy.willClone = clone;
        plan.items.push_back(copy);
    }
    // A skipped item of 5000 bytes would stand out in the sums if it were counted. The three
    // copies total 300 bytes, only the real copy writes its 100, and 1000 - 100 leaves 900.
    PlannedCopy skipped;
    skipped.item.sizeBytes = 5000;
    skipped.skipReason = "The original no longer exists.";
    plan.items.push_back(skipped);
    EXPECT_EQ(plan.totalBytes(), 300);
    EXPECT_EQ(plan.bytesWritten(), 100);
    EXPECT_EQ(plan.cloneCount(), 2);
    EXPECT_EQ(plan.realCopyCount(), 1);
    EXPECT_EQ(plan.freeAfter(), 900);
    EXPECT_EQ(plan.copyable().size(), 3u);
    EXPECT_EQ(plan.skipped().size(), 1u);
}

TEST_F(CopyPlannerTest, CollisionsGetNumberedNames) {
    // Takes the first number that would be tried, so the second photo.jpg has to move on to 3.
    test::writeFile(vault() + "/Docs/photo 2.jpg", "taken");
    fs::create_directories(vault() + "/Docs/Album");
    fs::create_directories(vault() + "/Docs/Trip.2024");
    test::writeFile(vault() + "/Docs/.env", "taken");
    fs::create_directories(home_.path("Downloads/Album"));
    fs::create_directories(home_.path("Downloads/Trip.2024"));
    // A second source folder is needed because Downloads cannot hold two files called photo.jpg.
    fs::create_directories(home_.path("Other"));
    test::writeFile(home_.path("Other/photo.jpg"), "y");
    test::writeFile(home_.path("Other/scan.pdf"), "y");

    const std::vector<ReviewItem> items{
        inboxFile("photo.jpg"),
        item(home_.path("Other/photo.jpg"), 1, "Docs"),
        inboxFile("Scan.pdf"),
        item(home_.path("Other/scan.pdf"), 1, "Docs"),
        item(home_.path("Downloads/Album"), 0, "Docs"),
        item(home_.path("Downloads/Trip.2024"), 0, "Docs"),
        inboxFile(".env"),
        inboxFile("fresh.txt"),
    };
    const CopyPlan plan = CopyPlanner::plan(items, settings_, 1'000'000'000);
    // The first photo.jpg keeps its name, as only "photo 2.jpg" is on disk; the second clashes
    // with that claim, finds 2 taken and gets 3. "scan.pdf" clashes with "Scan.pdf", so case is
    // ignored. The number goes before the last dot, for the folder Trip.2024 too, but a leading
    // dot starts no extension, hence ".env 2".
    const std::vector<std::string> expected{"photo.jpg", "photo 3.jpg", "Scan.pdf", "scan 2.pdf",
                                            "Album 2",   "Trip 2.2024", ".env 2",   "fresh.txt"};
    ASSERT_EQ(plan.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.items[i].targetName, expected[i]);
        EXPECT_EQ(plan.items[i].folderPath, vault() + "/Docs");
        EXPECT_EQ(plan.items[i].destinationPath, vault() + "/Docs/" + expected[i]);
        // The flag has to be true exactly when the target differs from the item's own name, which
        // holds for five of the eight items.
        EXPECT_EQ(plan.items[i].renamedForCollision, expected[i] != items[i].name) << expected[i];
        EXPECT_FALSE(plan.items[i].willClone) << "ext4 and overlay never clone";
    }
    EXPECT_EQ(plan.collisionCount(), 5);
    EXPECT_FALSE(fs::exists(vault() + "/Docs/fresh.txt")) << "planning writes nothing";
}

// A 255-byte name already taken: the number fits by shortening the stem on a
// character boundary, never by going over the file system's limit.
TEST_F(CopyPlannerTest, ANumberedNameFitsTheNameLimit) {
    // The name is 1 + 124 * 2 + 2 + 4 = 255 bytes. Adding " 2" needs two more, so the last
    // two-byte character goes and the result is 255 bytes again.
    std::string e;
    for (int i = 0; i < 124; ++i) e += "\xC3\xA9";        // é
    const std::string longest = "x" + e + "\xC3\xA9.txt"; // 255 bytes
    ASSERT_EQ(longest.size(), 255u);
    test::writeFile(vault() + "/Docs/" + longest, "taken");
    const std::string target = CopyPlanner::uniqueTarget(vault() + "/Docs", longest, {});
    EXPECT_EQ(target, vault() + "/Docs/x" + e + " 2.txt");
    // Creating the file tries the shortened name against the real file system.
    test::writeFile(target, "fits");
}

TEST_F(CopyPlannerTest, SkipReasonsInOrder) {
    settings_.protectedPaths.push_back(home_.path("Downloads/Secret"));
    settings_.keepOriginals = false;
    // The item is built while the file exists and the file is removed afterwards, which leaves an
    // item describing something that is gone.
    ReviewItem gone = inboxFile("notes.txt");
    fs::remove(gone.path);
    ReviewItem badName = inboxFile("x.txt");
    // inboxFile() takes the name from the path and could not produce "..", so it is set
    // afterwards.
    badName.name = "..";
    ReviewItem absolute = inboxFile("abs.txt", 10, "/tmp");
    const std::vector<ReviewItem> items{absolute, badName, gone, inboxFile("Secret/tax.pdf"), inboxFile("ok.txt")};

    const CopyPlan plan = CopyPlanner::plan(items, settings_, 1'000'000'000);
    const std::optional<std::string> expected[] = {
        "Destination must be a folder path inside the vault (no \"..\" and not absolute).",
        "The item name is not a valid file name.",
        "The original no longer exists.",
        "This item is in a protected location and is never copied.",
        std::nullopt,
    };
    ASSERT_EQ(plan.items.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(plan.items[i].skipReason, expected[i]) << i;
        // With keepOriginals off, an original is marked for the Trash only if its copy will be
        // made. Marking a skipped item would remove a file that has no copy.
        EXPECT_EQ(plan.items[i].trashOriginal, !expected[i].has_value()) << i;
    }
    EXPECT_EQ(plan.items[0].targetName, "abs.txt");
    // An item with a refused destination keeps its target name but gets no destination path.
    EXPECT_EQ(plan.items[0].destinationPath, "");
    // The four skipped items give one warning apiece and none of them blocks, so the plan can
    // still run for ok.txt.
    EXPECT_EQ(plan.warnings.size(), 4u);
    EXPECT_EQ(plan.warnings[2].message, "notes.txt: The original no longer exists.");
    EXPECT_EQ(plan.warnings[2].severity, CopyWarning::Severity::warning);
    EXPECT_TRUE(plan.canRun());

    settings_.keepOriginals = true;
    EXPECT_FALSE(CopyPlanner::plan(items, settings_, 1'000'000'000).items[4].trashOriginal);
}

TEST_F(CopyPlannerTest, AnItemHoldingTheVaultIsNeverCopied) {
    // Inbox ~/Documents, vault ~/Documents/Archive/Vault: copying "Archive"
    // would write into itself, and trashing it would take the vault along.
    fs::create_directories(home_.path("Documents/Archive/Vault"));
    test::writeFile(home_.path("Documents/Archive/old.txt"), "x");
    settings_.vaultPath = home_.path("Documents/Archive/Vault");
    settings_.keepOriginals = false;
    const ReviewItem archive = item(home_.path("Documents/Archive"), 1, "Collections");
    // Documents holds the vault two levels down, Archive one level down; both must be recognised,
    // not just the direct parent.
    const ReviewItem documents = item(home_.path("Documents"), 1, "Collections");
    const CopyPlan plan = CopyPlanner::plan({archive, documents}, settings_, 1'000'000'000);
    for (const auto& planned : plan.items) {
        EXPECT_EQ(planned.skipReason, "This item contains the vault folder and is never copied.");
        EXPECT_FALSE(planned.trashOriginal);
    }
    // No blocking error is needed to stop this run: with both items skipped there is nothing left
    // to copy.
    EXPECT_FALSE(plan.canRun());
}

// Each folder is resolved once per plan; an item that is itself a link is
// still judged by where it leads, and a linked folder above an item by where
// the item really is.
TEST_F(CopyPlannerTest, LinksAreJudgedByWhereTheyLead) {
    fs::create_directories(home_.path("Documents/Archive/Vault"));
    fs::create_directories(home_.path("Secret"));
    test::writeFile(home_.path("Secret/tax.pdf"), "x");
    settings_.vaultPath = home_.path("Documents/Archive/Vault");
    settings_.protectedPaths = {home_.path("Secret")};
    fs::create_directories(home_.path("Downloads"));
    // Three kinds of link follow: one to a folder that holds the vault, one to a protected file,
    // and one to a protected folder, where the item picked is a file reached through the link.
    // Their own paths all lie in Downloads, so comparing path text alone would let them through.
    fs::create_directory_symlink(home_.path("Documents/Archive"), home_.path("Downloads/archive-link"));
    fs::create_symlink(home_.path("Secret/tax.pdf"), home_.path("Downloads/tax-link.pdf"));
    fs::create_directory_symlink(home_.path("Secret"), home_.path("Downloads/secret-folder"));
    const std::vector<ReviewItem> items{
        item(home_.path("Downloads/archive-link"), 1, "Docs"),
        item(home_.path("Downloads/tax-link.pdf"), 1, "Docs"),
        item(home_.path("Downloads/secret-folder/tax.pdf"), 1, "Docs"),
        inboxFile("plain.txt"),
    };
    const CopyPlan plan = CopyPlanner::plan(items, settings_, 1'000'000'000);
    const std::optional<std::string> expected[] = {
        "This item contains the vault folder and is never copied.",
        "This item is in a protected location and is never copied.",
        "This item is in a protected location and is never copied.",
        std::nullopt,
    };
    ASSERT_EQ(plan.items.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(plan.items[i].skipReason, expected[i]) << items[i].path;
}

// A target folder that does not exist yet holds nothing, but names claimed by
// earlier items of the same plan still count.
TEST_F(CopyPlannerTest, ANewTargetFolderStillNumbersNamesTakenInThePlan) {
    test::writeFile(home_.path("Other/photo.jpg"), "y");
    const std::vector<ReviewItem> items{inboxFile("photo.jpg", 10, "New/Folder"),
                                        item(home_.path("Other/photo.jpg"), 1, "New/Folder")};
    const CopyPlan plan = CopyPlanner::plan(items, settings_, 1'000'000'000);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].destinationPath, vault() + "/New/Folder/photo.jpg");
    EXPECT_EQ(plan.items[1].destinationPath, vault() + "/New/Folder/photo 2.jpg");
    EXPECT_FALSE(fs::exists(vault() + "/New")) << "planning creates no folder";
}

TEST_F(CopyPlannerTest, CloneNeedsOneVolumeThatClones) {
    const ReviewItem a = inboxFile("a.txt");
    // The target folder need not exist; its nearest existing ancestor decides.
    EXPECT_FALSE(FileCopier::canClone(a.path, vault() + "/not/yet/there"));
    // A missing source gives a plain false, and volumeID below gives an empty value for a missing
    // path.
    EXPECT_FALSE(FileCopier::canClone(home_.path("missing.txt"), vault()));
    EXPECT_TRUE(FileCopier::volumeID(a.path).has_value());
    EXPECT_EQ(FileCopier::volumeID(home_.path("missing")), std::nullopt);
    // Both paths are on the same volume, so the refusal above shows that sharing a volume is not
    // enough: the file system must also support cloning.
    EXPECT_EQ(FileCopier::volumeID(a.path), FileCopier::volumeID(vault()));
}

} // namespace
} // namespace orvel::core
