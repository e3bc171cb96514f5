#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "app/pages/devices/devices_store.h"
#include "app/shell/workspace.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "platform/task_pool.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

namespace fs = std::filesystem;
namespace ios = test::ios;
using namespace iosbackup;

// Records the URLs the store asks to open and reports each as not opened. Reveals and copies are
// ignored.
class RecordingWorkspace : public Workspace {
public:
    using Workspace::revealInFileManager;
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl& url) override {
        opened.push_back(url.toString().toStdString());
        return false;
    }
    void copyToClipboard(const QString&) override {}
    std::vector<std::string> opened;
};

// No test sets a password in the fixture options, so this has to equal the one buildBackup
// encrypts with by default.
constexpr const char* kPassword = "correct horse";

// Pads numbers to three digits so that text order equals number order, as in 002 before 010, and
// so that a search for "file 1" means 100 to 199 and not 1 or 10. A path such as "Documents/file
// 000.txt" takes 22 characters and fits the buffer.
std::vector<ios::FixtureFile> numberedFiles(int count) {
    std::vector<ios::FixtureFile> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Documents/file %03d.txt", i);
        files.push_back({.relativePath = name, .content = "content " + std::to_string(i)});
    }
    return files;
}

// Holds the store and everything its callbacks touch. The callbacks capture this, so the fixture
// must not be moved or copied.
struct Fixture {
    test::TempHome home;
    RecordingWorkspace workspace;
    std::optional<QString> panelAnswer;
    std::vector<FilePanels::FolderRequest> requests;
    // Handed to the store when a discovery asks for it, so it has to be filled before that
    // discovery starts.
    std::vector<RootCandidate> extra;
    // Counts the requests for extra roots, which shows how many discoveries really ran.
    int extraAsked = 0;
    std::unique_ptr<DevicesStore> store;

    // Both callbacks read members at call time, so a test can change the panel's answer or the
    // roots between two calls without rebuilding the store.
    Fixture() {
        FilePanels panels;
        panels.chooseFolderFor = [this](const FilePanels::FolderRequest& request) {
            requests.push_back(request);
            return panelAnswer;
        };
        store = std::make_unique<DevicesStore>(std::move(panels), workspace, [this] {
            ++extraAsked;
            return extra;
        });
    }
    // Destroys the store before draining the pools, so that nothing new is queued while waiting.
    // The temporary home is still there for tasks that are finishing, since members go after this
    // body.
    ~Fixture() {
        store.reset();
        orvel::platform::WorkerPool::shared().waitForIdle();
        DevicesStore::sizePool()->waitForIdle();
    }

    // The store does not know this folder by itself: unless a test puts it in extra, backups
    // written here are not found.
    std::string orvelRoot() const { return home.path("Vault/Device Backups"); }
    // Writes a backup under the Orvel root and returns its folder. It changes the disk alone, so
    // the store learns of it at the next discovery.
    std::string backup(const std::string& name, const std::vector<ios::FixtureFile>& files,
                       ios::FixtureOptions options = {}) {
        const std::string folder = orvelRoot() + "/" + name;
        ios::buildBackup(folder, files, options);
        return folder;
    }
    // Waits for the list of backups but not for their sizes, which arrive later.
    void discovered() {
        store->discover();
        ASSERT_TRUE(test::qt::waitUntil([&] { return !store->discovering(); })) << "the discovery never ended";
    }
    // Looks in the store's current list, so a discovery has to come first. The reference points
    // into that list and should not be kept across a discovery or a removal. An unknown name
    // throws, which fails the test instead of returning something unusable.
    const BackupInfo& info(const std::string& folderName) const {
        for (const auto& b : store->backups())
            if (b.folderName == folderName) return b;
        throw std::runtime_error("no backup " + folderName);
    }
    // Leaves out discovery and size measuring; tests that need those wait for them separately.
    // Picking is included because a chosen folder is examined after the call returns.
    void settled() {
        ASSERT_TRUE(test::qt::waitUntil([&] {
            return !store->listing() && !store->unlocking() && !store->verifying() && !store->exporting() &&
                   !store->picking();
        })) << "the store never settled";
    }
    // Opens a listed backup and waits for its first page. The session is awaited first, since no
    // flag in settled() stands for opening a plain backup. An encrypted one needs the password:
    // begin() merely sets the unlock target, and submitUnlock() does nothing without a target.
    void opened(const std::string& folderName, std::optional<std::string> password = std::nullopt) {
        store->begin(info(folderName));
        if (password) store->submitUnlock(SecretBytes::fromText(*password));
        ASSERT_TRUE(test::qt::waitUntil([&] { return store->session() != nullptr; })) << "never opened";
        settled();
    }
};

TEST(DevicesStore, FindsOrvelBackupsBesideAMissingSystemFolderAndMeasuresThem) {
    Fixture f;
    f.backup("plain", numberedFiles(3));
    ios::FixtureOptions encrypted;
    encrypted.encrypted = true;
    f.backup("locked", numberedFiles(2), encrypted);
    // A backup with neither a device name nor a status still has to be listed and measured.
    ios::FixtureOptions bare;
    bare.deviceName = "";
    bare.withStatus = false;
    f.backup("bare", {}, bare);
    f.extra = {{f.orvelRoot(), BackupRootKind::orvel}};

    f.store->discover();
    f.store->discover(); // ignored while one runs
    EXPECT_TRUE(f.store->discovering());
    ASSERT_TRUE(test::qt::waitUntil([&] { return !f.store->discovering(); }));
    // One request for roots from two discover() calls proves that the second started nothing.
    EXPECT_EQ(f.extraAsked, 1);
    EXPECT_TRUE(f.store->discovered());
    // The extra root comes first and the system folder second. That folder does not exist in the
    // temporary home, and missing is not the same as denied, so full disk access is not asked for.
    ASSERT_EQ(f.store->roots().size(), 2u);
    EXPECT_EQ(f.store->roots()[0].state, BackupRoot::State::ok);
    EXPECT_EQ(f.store->roots()[1].kind, BackupRootKind::finder);
    EXPECT_EQ(f.store->roots()[1].state, BackupRoot::State::missing);
    EXPECT_FALSE(f.store->fullDiskDenied());
    ASSERT_EQ(f.store->backups().size(), 3u);
    EXPECT_TRUE(f.info("locked").encrypted);

    ASSERT_TRUE(test::qt::waitUntil([&] { return f.store->sizes().size() == 3; })) << "sizes never all came";
    // Compares each stored size with a direct measurement of the same folder, which also shows
    // that sizes are filed under the right backup id.
    for (const auto& b : f.store->backups())
        EXPECT_EQ(f.store->sizes().at(b.id), BackupDiscovery::backupSize(b.path)) << b.folderName;
}

// Permission bits do not stop root, so the discovery runs as an unprivileged user to make the
// refusal real even when the tests run as root.
TEST(DevicesStore, OnlyAWithheldSystemFolderAsksForFullDiskAccess) {
    Fixture f;
    const std::string system = f.home.path(BackupDiscovery::standardRootPath);
    const std::string orvel = f.home.path("Refused");
    fs::create_directories(system);
    fs::create_directories(orvel);
    // The child below runs as nobody: every folder on the way lets it pass.
    for (fs::path p = f.home.root(); !p.empty() && p != p.root_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    // Opens the folders between the temporary root and the system folder. It starts at the system
    // folder itself, so the 0700 below has to come afterwards or it would be undone. With 0700
    // just the owner gets in, and the unprivileged child is refused.
    for (fs::path p = system; p.string().size() > f.home.root().size(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    ::chmod(system.c_str(), 0700);
    ::chmod(orvel.c_str(), 0700);
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        auto roots =
            BackupDiscovery::discover(BackupDiscovery::standardRoots({{orvel, BackupRootKind::orvel}}, f.home.home()))
                .roots;
        ASSERT_EQ(roots.size(), 2u);
        EXPECT_EQ(roots[0].state, BackupRoot::State::denied);
        // Passes the Orvel root alone, although it is denied too. The answer turns true once the
        // system folder is in the list as well.
        EXPECT_FALSE(DevicesStore::deniedSystemFolder({roots[0]})) << "a refused Orvel folder only lists nothing";
        EXPECT_EQ(roots[1].state, BackupRoot::State::denied);
        EXPECT_TRUE(DevicesStore::deniedSystemFolder(roots));
    }));
}

// Linux keeps no standard backup folder: a folder the user chose (one backup,
// or a folder of several) is listed in front and searched again at every
// discovery until it is removed from the list.
TEST(DevicesStore, AChosenFolderIsRememberedUntilRemovedFromTheList) {
    Fixture f;
    f.backup("found", {});
    const std::string single = f.home.path("elsewhere/picked");
    ios::buildBackup(single, {});
    const std::string several = f.home.path("Phones");
    ios::buildBackup(several + "/00008101-AAAA", {});
    ios::buildBackup(several + "/00008101-BBBB", {});
    // A real folder with no backup in it, which must be told apart from a single backup and from a
    // folder of several.
    fs::create_directories(f.home.path("Empty"));
    f.extra = {{f.orvelRoot(), BackupRootKind::orvel}};
    f.discovered();

    f.panelAnswer = QString::fromStdString(f.home.path("Empty"));
    f.store->pickBackupFolder();
    f.settled();
    ASSERT_TRUE(f.store->openError());
    EXPECT_EQ(*f.store->openError(), f.home.path("Empty") + " is not an iPhone backup folder (no Manifest.plist).");
    EXPECT_EQ(f.store->backups().size(), 1u);
    EXPECT_TRUE(DevicesStore::rememberedFolders().empty()) << "a folder without backups is not remembered";
    EXPECT_EQ(f.requests.back().acceptLabel, "Choose backup");
    EXPECT_EQ(f.requests.back().message, "Choose an iPhone backup folder (it contains Manifest.plist).");
    EXPECT_FALSE(f.requests.back().canCreate);

    f.panelAnswer = QString::fromStdString(single);
    f.store->pickBackupFolder();
    // A second pick straight after the first must leave no duplicate: one backup is added, two in
    // all, and the folder is remembered once.
    f.store->pickBackupFolder();
    f.settled();
    EXPECT_FALSE(f.store->openError());
    ASSERT_EQ(f.store->backups().size(), 2u);
    EXPECT_EQ(f.store->backups()[0].path, single);
    f.panelAnswer = QString::fromStdString(several);
    f.store->pickBackupFolder();
    f.settled();
    // One found, one picked and two from the folder of several make four. What is remembered is
    // that folder, not the two backups inside it.
    ASSERT_EQ(f.store->backups().size(), 4u);
    EXPECT_EQ(DevicesStore::rememberedFolders(), (std::vector<std::string>{single, several}));
    ASSERT_TRUE(test::qt::waitUntil([&] { return f.store->sizes().size() == 4; })) << "chosen backups are measured";

    // A set ignores order and would hide duplicates, so the counts are asserted separately above.
    auto listed = [&] {
        std::set<std::string> names;
        for (const auto& b : f.store->backups()) names.insert(b.folderName);
        return names;
    };
    f.discovered();
    EXPECT_EQ(listed(), (std::set<std::string>{"found", "picked", "00008101-AAAA", "00008101-BBBB"}));

    // Removing one backup of a folder of several forgets the folder and all it gave.
    f.store->removeFromList(f.info("00008101-AAAA"));
    // Read without a new discovery, so the list shrinks at the removal itself. The BBBB backup
    // goes too, because it came from the same remembered folder.
    EXPECT_EQ(listed(), (std::set<std::string>{"found", "picked"}));
    f.store->removeFromList(f.info("found")); // not chosen by the user: stays
    // Searching again shows that the forgotten folder does not come back and that the vault's own
    // backup was never removed.
    f.discovered();
    EXPECT_EQ(listed(), (std::set<std::string>{"found", "picked"}));
    EXPECT_EQ(DevicesStore::rememberedFolders(), std::vector<std::string>{single});
    EXPECT_TRUE(fs::exists(several + "/00008101-AAAA/Manifest.plist")) << "the backups themselves are untouched";
}

TEST(DevicesStore, OpensPagesSearchesAndSelectsAcrossPages) {
    Fixture f;
    f.backup("big", numberedFiles(250));
    f.extra = {{f.orvelRoot(), BackupRootKind::orvel}};
    f.discovered();
    f.opened("big");
    EXPECT_FALSE(f.store->unlockTarget()) << "a plain backup opens without the sheet";
    ASSERT_TRUE(f.store->summary());
    EXPECT_EQ(f.store->total(), 250);
    // Pages hold 100 files, so 250 files make two full pages and a third of 50.
    EXPECT_EQ(f.store->pageCount(), 3);
    ASSERT_EQ(f.store->rows().size(), 100u);
    EXPECT_EQ(f.store->rows()[0].relativePath, "Documents/file 000.txt");

    f.store->selectPage();
    // Selecting the same page twice must neither toggle it off nor count files twice.
    f.store->selectPage();
    EXPECT_EQ(f.store->selection().size(), 100u);
    f.store->step(-1); // before the first page: nothing
    // No listing under way right after the call proves that no request was sent, not merely that
    // the page stayed the same.
    EXPECT_FALSE(f.store->listing());
    f.store->step(1);
    f.settled();
    f.store->selectPage();
    // Selecting a page adds to the selection, so 100 from the first page and 100 from the second
    // are both held.
    EXPECT_EQ(f.store->selection().size(), 200u);
    f.store->step(1);
    f.settled();
    EXPECT_EQ(f.store->pageIndex(), 2);
    EXPECT_EQ(f.store->rows().size(), 50u);
    f.store->step(1); // past the last page: nothing
    EXPECT_FALSE(f.store->listing());
    EXPECT_EQ(f.store->pageIndex(), 2);

    // Stale pages: only the newest request lands, whatever the order of arrival.
    f.store->setSearch("file 24");
    // The store stands on the third page, while "file 24" matches just the ten files 240 to 249,
    // so the index has to go back to 0 for the results to be in range.
    f.store->setPageIndex(0);
    f.store->reload();
    f.store->setSearch("file 1");
    // Sent without waiting for the earlier request. If the older answer landed last, the total
    // would be 10 and not 100.
    f.store->reload();
    f.settled();
    EXPECT_EQ(f.store->total(), 100); // "file 100" to "file 199"
    f.store->setSearch(" \t ");
    f.store->reload();
    f.settled();
    EXPECT_EQ(f.store->total(), 250) << "a search of spaces lists everything";
    EXPECT_EQ(f.store->selection().size(), 200u) << "paging and searching keep the selection";

    f.store->reload();
    f.store->close(); // drops the page being listed
    // Lets the dropped listing finish and then delivers queued events, so that a late result has
    // had its chance to land before the store is checked for emptiness.
    orvel::platform::WorkerPool::shared().waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.store->rows().empty());
    EXPECT_TRUE(f.store->selection().empty());
    EXPECT_FALSE(f.store->session());
}

// Runs the same wrong-then-right sequence for both purposes of the sheet. The rounds depend on
// each other: the first ends by asking to verify, which sets the unlock target the second needs.
TEST(DevicesStore, AWrongPasswordStaysInTheSheetForOpeningAndForVerifying) {
    Fixture f;
    ios::FixtureOptions options;
    options.encrypted = true;
    f.backup("locked", numberedFiles(4), options);
    f.extra = {{f.orvelRoot(), BackupRootKind::orvel}};
    f.discovered();

    f.store->submitUnlock(SecretBytes::fromText("ignored")); // no target: nothing
    EXPECT_FALSE(f.store->unlocking());
    f.store->begin(f.info("locked"));
    ASSERT_TRUE(f.store->unlockTarget());
    EXPECT_EQ(f.store->unlockPurpose(), DevicesStore::UnlockPurpose::open);
    EXPECT_FALSE(f.store->session());

    // The order is fixed, because verifying needs the session that the open round creates.
    for (auto purpose : {DevicesStore::UnlockPurpose::open, DevicesStore::UnlockPurpose::verify}) {
        f.store->submitUnlock(SecretBytes::fromText("wrong"));
        // Read before any wait: the password is checked in the background, and the sheet can show
        // that meanwhile.
        EXPECT_TRUE(f.store->unlocking());
        f.settled();
        EXPECT_EQ(f.store->unlockError(), "That password does not open this backup.");
        EXPECT_TRUE(f.store->unlockTarget()) << "the sheet stays";
        EXPECT_FALSE(f.store->verifyReport());
        f.store->submitUnlock(SecretBytes::fromText(kPassword));
        f.settled();
        EXPECT_FALSE(f.store->unlockTarget());
        EXPECT_FALSE(f.store->unlockError());
        ASSERT_TRUE(f.store->session());
        if (purpose == DevicesStore::UnlockPurpose::open) {
            EXPECT_EQ(f.store->total(), 4);
            // An open session does not spare the user the password: verifying an encrypted backup
            // sets a new unlock target.
            f.store->beginVerify();
            EXPECT_EQ(f.store->unlockPurpose(), DevicesStore::UnlockPurpose::verify);
            ASSERT_TRUE(f.store->unlockTarget());
        } else {
            ASSERT_TRUE(f.store->verifyReport());
            EXPECT_EQ(f.store->verifyReport()->result, VerifyReport::Result::ok);
        }
    }
}

TEST(DevicesStore, VerifiesAPlainBackupWithoutTheSheet) {
    Fixture f;
    f.backup("plain", numberedFiles(2));
    f.extra = {{f.orvelRoot(), BackupRootKind::orvel}};
    f.discovered();
    f.opened("plain");
    // Removed after opening, so the entry is still listed while its content is gone. The numbered
    // files name no domain, and HomeDomain is where buildBackup puts them.
    fs::remove(ios::contentPath(f.info("plain").path, "HomeDomain", "Documents/file 000.txt"));
    f.store->beginVerify();
    EXPECT_FALSE(f.store->unlockTarget());
    EXPECT_TRUE(f.store->verifying());
    f.settled();
    ASSERT_TRUE(f.store->verifyReport());
    EXPECT_EQ(f.store->verifyReport()->result, VerifyReport::Result::problems);
    EXPECT_EQ(f.store->verifyReport()->missingFiles, 1);
    // A damaged backup is a result, kept in the report. The error stays empty because the check
    // itself ran to its end.
    EXPECT_FALSE(f.store->verifyError());
}

TEST(DevicesStore, ExportMessagesSayWhatWasWrittenAndSkipped) {
    Fixture f;
    // The two entries with flags 4 are treated as symbolic links, which an export skips, so one
    // backup gives both a written file and skipped ones.
    f.backup("plain", {{.relativePath = "a.txt", .content = "a"},
                       {.relativePath = "link1", .flags = 4},
                       {.relativePath = "link2", .flags = 4}});
    f.extra = {{f.orvelRoot(), BackupRootKind::orvel}};
    f.discovered();
    f.opened("plain");
    const auto& entries = f.store->session()->entries();
    // Returns a copy of the entry, which stays usable whatever happens to the session. A path that
    // is not listed throws.
    auto byPath = [&](const std::string& path) {
        for (const auto& e : entries)
            if (e.relativePath == path) return e;
        throw std::runtime_error(path);
    };

    f.store->exportFiles({}); // nothing to export: no panel
    EXPECT_TRUE(f.requests.empty());
    f.panelAnswer = std::nullopt;
    f.store->exportFiles({byPath("a.txt")}); // cancelled
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].acceptLabel, "Export here");
    EXPECT_EQ(f.requests[0].message, "Choose a folder for 1 file. The backup itself is never changed.");
    EXPECT_TRUE(f.requests[0].canCreate);
    // A cancelled panel leaves no message, unlike an export that was refused.
    EXPECT_FALSE(f.store->exportMessage());

    f.panelAnswer = QString::fromStdString(f.info("plain").path + "/out");
    f.store->exportFiles({byPath("a.txt")});
    // Checked without waiting: the folder is refused before an export starts, and it is not
    // created either.
    EXPECT_EQ(f.store->exportMessage(), "Exports cannot be written inside the backup folder.");
    EXPECT_TRUE(f.store->exportIsError());
    EXPECT_FALSE(f.store->exporting());
    EXPECT_FALSE(fs::exists(f.info("plain").path + "/out"));

    const std::string out = f.home.path("out");
    fs::create_directories(out);
    f.panelAnswer = QString::fromStdString(out);
    f.store->exportFiles({byPath("a.txt")});
    // The progress text is in place as soon as the call returns and is replaced by the outcome.
    EXPECT_EQ(f.store->exportMessage(), "Exporting 1 file\u2026");
    f.settled();
    EXPECT_EQ(f.store->exportMessage(), "Exported 1 file to " + out + ".");
    EXPECT_FALSE(f.store->exportIsError());

    f.store->exportFiles({byPath("link1"), byPath("link2")});
    EXPECT_EQ(f.requests.back().message, "Choose a folder for 2 files. The backup itself is never changed.");
    f.settled();
    // Two skipped files give one reason followed by "(and others)". Nothing failed to be written,
    // yet skipping alone marks the outcome as an error.
    EXPECT_EQ(f.store->exportMessage(), "Exported 0 files to " + out + ". Skipped 2: symbolic link (and others).");
    EXPECT_TRUE(f.store->exportIsError());
}

TEST(DevicesStore, ExportOutcomeTexts) {
    EXPECT_EQ(DevicesStore::exportOutcome(3, 1, "failed", "/x"), "Exported 3 files to /x. Skipped 1: failed");
    EXPECT_EQ(DevicesStore::exportOutcome(1, 0, "", "/x"), "Exported 1 file to /x.");
    // A query loses spaces and tabs at both ends and becomes nullopt when nothing is left, which
    // stands for no search. Spaces inside it are kept.
    EXPECT_EQ(DevicesStore::query("  \t"), std::nullopt);
    EXPECT_EQ(DevicesStore::query(" a b\t"), "a b");
    EXPECT_EQ(DevicesStore::query("\na\n"), "\na\n") << "line breaks are not trimmed";
}

TEST(DevicesStore, ClosingDuringAnEncryptedExportSkipsTheRestSafely) {
    Fixture f;
    ios::FixtureOptions options;
    options.encrypted = true;
    std::vector<ios::FixtureFile> files = numberedFiles(120);
    // At 64 KiB each, 120 files come to 7,864,320 bytes, which makes it likely that the export is
    // still running when the backup is closed.
    for (auto& file : files) file.content = std::string(64 * 1024, 'x');
    f.backup("locked", files, options);
    f.extra = {{f.orvelRoot(), BackupRootKind::orvel}};
    f.discovered();
    f.opened("locked", kPassword);
    const std::string out = f.home.path("out");
    fs::create_directories(out);
    f.panelAnswer = QString::fromStdString(out);
    const ManifestTable& all = f.store->session()->entries();
    // The braces copy the entries into a list of its own, so the reference into the session is not
    // needed once close() is called.
    f.store->exportFiles({all.begin(), all.end()});
    ASSERT_TRUE(f.store->exporting());
    f.store->close();
    f.settled();
    ASSERT_TRUE(f.store->exportMessage()) << "an export's outcome lands also after the close";
    const std::string& message = *f.store->exportMessage();
    EXPECT_EQ(message.rfind("Exported ", 0), 0u) << message;
    // Both endings are allowed, since the export may finish before the close takes effect. If
    // files were skipped, the reason has to be the locked backup: closing takes away access to the
    // keys.
    if (message.find("Skipped") != std::string::npos) {
        EXPECT_NE(message.find("This backup is encrypted. Enter its password."), std::string::npos) << message;
    }
}

// Covers Orvel and system roots alike, unlike deniedSystemFolder(), which ignores a refused Orvel
// folder.
TEST(DevicesStore, DeniedFoldersAreEveryRootTheUserMayNotRead) {
    using State = BackupRoot::State;
    const std::vector<BackupRoot> roots{{"/a", BackupRootKind::finder, State::denied, std::nullopt},
                                        {"/b", BackupRootKind::finder, State::ok, std::nullopt},
                                        {"/c", BackupRootKind::orvel, State::denied, std::nullopt},
                                        {"/d", BackupRootKind::orvel, State::missing, std::nullopt}};
    // Keeps the order of the roots and leaves out those that are readable or missing.
    EXPECT_EQ(DevicesStore::deniedFolders(roots), (QStringList{"/a", "/c"}));
    Fixture f;
    // This store has run no discovery, so it has no roots and nothing to show.
    f.store->showDeniedFolders(); // nothing denied: the file manager is not opened
    EXPECT_TRUE(f.workspace.opened.empty());
}

} // namespace
} // namespace orvel::app
