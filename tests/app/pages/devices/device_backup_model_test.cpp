/*
 * Checks the model that finds a phone, picks a backup folder and runs the backup, using fake
 * device tools and a temporary home. A refresh yields the tools and the device snapshot; a
 * preflight then looks at the chosen folder for problems, an unfinished run and the space needed.
 * Both can end after the call returns, so tests wait for their signals. Some tests feed progress
 * and finished records straight in, which gives exact numbers without a run; the last one goes
 * through a real run, its cancellation and the history.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "app/pages/devices/device_backup_model.h"
#include "device/fake_tools.h"
#include "platform/user_defaults.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

using namespace orvel;
using namespace orvel::device;
using namespace orvel::device::test;
using app::DeviceBackupModel;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

// The default tool lookup of the fixture: tools present, at the location of the fakes.
ToolStatus fakeTools() {
    ToolStatus status;
    status.available = true;
    status.location = fakeLocation();
    status.message = "iPhone tools found in " + fakeLocation().dir + ".";
    return status;
}

// Holds everything the model depends on. The callbacks made in make() point back here, so the
// fixture must outlive the model.
struct ModelFixture {
    TempHome home;
    platform::UserDefaults defaults{home.path("defaults.json")};
    // The same store goes to the model and to the backup dependencies, so a record written by a
    // run shows up in the model's history.
    std::shared_ptr<BackupHistoryStore> history = std::make_shared<BackupHistoryStore>(home.path("history.json"));
    // The default destination when none is chosen; empty means there is no default either.
    std::optional<std::string> vaultRoot;
    // The model's clock, in seconds. It moves only when a test sets it.
    double now = 1000;

    std::unique_ptr<DeviceBackupModel> make(DeviceBackupModel::Locate locate = fakeTools) {
        DeviceBackupModel::DependencyFactory deps = [this](BackupDependencies::LauncherProvider provider) {
            BackupDependencies d;
            d.launcher = std::move(provider);
            d.history = history;
            d.verify = {};
            d.activity = [](const activity::NewActivity&) {};
            // Reports 2^50 free bytes, far above the roughly 11 billion a full backup needs here,
            // so lack of space never stops a run.
            d.freeBytes = [](const std::string&) { return int64_t{1} << 50; };
            return d;
        };
        return std::make_unique<DeviceBackupModel>(
            std::move(locate), nullptr, [this] { return vaultRoot; }, defaults, history, deps, [this] { return now; });
    }
};

void refreshed(DeviceBackupModel& model) {
    // The spy exists before refresh(), so a signal sent during the call is counted. wait() looks
    // only for a new signal and would time out in that case, hence the check first.
    QSignalSpy spy(&model, &DeviceBackupModel::refreshFinished);
    model.refresh();
    if (spy.isEmpty()) {
        ASSERT_TRUE(spy.wait(20000)) << "the refresh never ended";
    }
}

// The sentence is fixed so that a test can find it again in the error; result and reason are what
// the tests vary.
BackupRecord recordOf(BackupResult result, std::optional<std::string> reason) {
    BackupRecord r;
    r.id = "R";
    r.udid = kUdid;
    r.result = result;
    r.reason = std::move(reason);
    r.message = "The run's sentence.";
    return r;
}

} // namespace

TEST(DeviceBackupModel, WithoutAnyDestinationNothingCanStart) {
    ModelFixture f;
    f.defaults.set(DeviceBackupModel::destinationDefaultsKey, ""); // an empty text is no choice
    auto model = f.make();
    EXPECT_EQ(model->destination(), std::nullopt);
    EXPECT_TRUE(model->usesDefaultDestination());
    EXPECT_EQ(model->destinationProblem(), std::nullopt);
    EXPECT_FALSE(model->canStart());
    // Before the first refresh the model reports no device.
    EXPECT_EQ(model->snapshot(), DeviceSnapshot::noDevice());
    refreshed(*model);
    // A paired device alone is not enough: without a destination, start() sets an error and no run
    // begins.
    ASSERT_EQ(model->snapshot().state, DeviceState::paired);
    EXPECT_FALSE(model->canStart());
    model->start(false);
    EXPECT_EQ(model->error(), DeviceError::make(DeviceErrorCode::destinationMissing));
    EXPECT_FALSE(model->running());
}

TEST(DeviceBackupModel, DestinationChoiceIsRememberedAndClearedWithItsError) {
    ModelFixture f;
    f.vaultRoot = f.home.path("Vault/Device Backups");
    f.defaults.set(DeviceBackupModel::destinationDefaultsKey, f.home.path("Chosen"));
    // A lookup that finds no tools. Its message and hint must end up in the model's error.
    auto model = f.make([] {
        ToolStatus missing;
        missing.message = "The iPhone tools are not installed.";
        missing.installHint = std::string(ToolLocator::homebrewHint);
        return missing;
    });
    EXPECT_EQ(model->destination(), f.home.path("Chosen"));
    refreshed(*model);
    EXPECT_EQ(model->snapshot().state, DeviceState::toolsMissing);
    ASSERT_TRUE(model->error());
    EXPECT_EQ(model->error()->code, DeviceErrorCode::toolsMissing);
    EXPECT_EQ(model->error()->hint, std::string(ToolLocator::homebrewHint));

    model->chooseDestination(std::nullopt);
    // Choosing nothing removes the stored key instead of storing an empty text, and the vault
    // folder applies again.
    EXPECT_TRUE(f.defaults.stringValue(DeviceBackupModel::destinationDefaultsKey).missing);
    EXPECT_EQ(model->destination(), f.vaultRoot);
    // The preflight runs again: still not paired, so the snapshot's problem is back.
    EXPECT_EQ(model->error()->code, DeviceErrorCode::toolsMissing);
    model->chooseDestination(f.home.path("Other"));
    EXPECT_EQ(*f.defaults.stringValue(DeviceBackupModel::destinationDefaultsKey), f.home.path("Other"));
}

TEST(DeviceBackupModel, PreflightMeasuresTheSpaceAndFindsAnUnfinishedRun) {
    ModelFixture f;
    const std::string root = f.home.path("Backups");
    f.vaultRoot = root;
    // The fake device reports 10,000,000,000 used bytes; the existing backup holds 4,000,000,000 (sparse).
    std::filesystem::create_directories(root + "/" + kUdid);
    // The comma operator creates the empty file first and then passes its path on, because
    // resize_file() needs an existing file.
    std::filesystem::resize_file((writeFile(root + "/" + kUdid + "/big", ""), root + "/" + kUdid + "/big"),
                                 4'000'000'000);
    auto model = f.make();
    QSignalSpy measured(model.get(), &DeviceBackupModel::preflightFinished);
    refreshed(*model);
    if (measured.isEmpty()) {
        ASSERT_TRUE(measured.wait(20000));
    }
    ASSERT_TRUE(model->spaceCheck());
    // 10,000,000,000 used bytes less the 4,000,000,000 already backed up, plus a reserve of
    // 1,073,741,824, make 7,073,741,824.
    EXPECT_EQ(model->spaceCheck()->neededBytes, 7'073'741'824);
    EXPECT_EQ(model->resumeNotice(), std::nullopt);

    // A marker is noticed even where the destination is refused; then no space check is made.
    const std::string refused = f.home.path(".ssh/Backups");
    writeFile(refused + "/" + kUdid + ".incomplete.json", "");
    model->chooseDestination(refused);
    // There is no wait here: the marker and the folder's problem are known when
    // chooseDestination() returns. The space check from the earlier folder must be gone as well.
    EXPECT_EQ(model->resumeNotice(), std::string(DeviceBackupModel::resumeNoticeText));
    EXPECT_TRUE(model->destinationProblem());
    EXPECT_EQ(model->spaceCheck(), std::nullopt);
    EXPECT_FALSE(model->canStart());
    std::filesystem::remove(refused + "/" + kUdid + ".incomplete.json");
    // Choosing the same folder again makes the model look again, and the notice goes away with the
    // marker.
    model->chooseDestination(refused);
    EXPECT_EQ(model->resumeNotice(), std::nullopt);

    // An older preflight's late answer never replaces a newer one's.
    model->chooseDestination(root);
    model->chooseDestination(f.home.path("Empty"));
    measured.clear();
    ASSERT_TRUE(measured.wait(20000));
    ASSERT_TRUE(orvel::test::qt::drainWorkers()); // the older preflight has answered too
    // The new folder holds no backup, so nothing is subtracted: 11,073,741,824 bytes. Had the
    // older answer won, this would be 7,073,741,824.
    EXPECT_EQ(model->spaceCheck()->neededBytes, 10'000'000'000 + 1'073'741'824);
    EXPECT_TRUE(model->canStart());
}

TEST(DeviceBackupModel, SpeedOverTheLastTenSeconds) {
    ModelFixture f;
    auto model = f.make();
    BackupProgress p;
    // The clock is set before apply(), because the model takes the time of the sample from it.
    auto report = [&](double t, int64_t bytes) {
        f.now = t;
        p.bytesReceived = bytes;
        model->apply(p);
    };
    report(0, 0);
    report(0.5, 100);
    // Half a second between the samples is too short for a speed.
    EXPECT_EQ(model->speedBytesPerSecond(), std::nullopt);
    report(1.0, 300);
    // 300 bytes since the sample at 0 s, over 1 s. A span of one second is enough.
    EXPECT_EQ(model->speedBytesPerSecond(), 300.0);
    report(13.0, 900); // everything older than 10 s falls out: the window spans 0 s
    EXPECT_EQ(model->speedBytesPerSecond(), 300.0);
    report(14.0, 500); // fewer bytes than the oldest sample: unchanged
    EXPECT_EQ(model->speedBytesPerSecond(), 300.0);
    report(15.0, 1500);
    EXPECT_EQ(model->speedBytesPerSecond(), 300.0); // 600 bytes over 2 s from the sample at 13 s
    // The progress is the latest report, even where the speed stayed as it was.
    EXPECT_EQ(model->progress()->bytesReceived, 1500);
}

TEST(DeviceBackupModel, FinishedRecordsSetTheErrorByResult) {
    ModelFixture f;
    auto model = f.make();
    refreshed(*model); // paired, so the preflight leaves the record's error alone
    model->finished(recordOf(BackupResult::failed, "disk-full"));
    // The record's reason picks the error code, and the record's own sentence becomes the message.
    EXPECT_EQ(model->error(), (DeviceError{DeviceErrorCode::diskFull, "The run's sentence.", ""}));
    model->finished(recordOf(BackupResult::incomplete, "no-such-code"));
    // A reason that matches no code still gives an error, of the unknown kind.
    EXPECT_EQ(model->error()->code, DeviceErrorCode::unknown);
    model->chooseDestination(f.home.path("x")); // clears it
    model->finished(recordOf(BackupResult::cancelled, "cancelled"));
    // A cancelled run is kept as the last finished one but sets no error. The error had to be
    // cleared before it, or the old one would still be here.
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(model->lastFinished()->result, BackupResult::cancelled);
}

TEST(DeviceBackupModel, ALockedDeviceKeepsItsErrorOnceTrusted) {
    ModelFixture f;
    auto model = f.make();
    {
        // The fake device reports itself as locked until this block ends, so the refresh after the
        // block finds it paired.
        Scenario locked("ORVEL_FAKE_DEVICE_SCENARIO", "locked");
        refreshed(*model);
    }
    EXPECT_EQ(model->snapshot().state, DeviceState::connectedLocked);
    EXPECT_EQ(model->error()->code, DeviceErrorCode::locked);
    refreshed(*model);
    EXPECT_EQ(model->snapshot().state, DeviceState::paired);
    // A good refresh does not remove the earlier error; choosing a destination does.
    EXPECT_EQ(model->error()->code, DeviceErrorCode::locked);
    model->chooseDestination(f.home.path("Backups"));
    EXPECT_EQ(model->error(), std::nullopt);
}

TEST(DeviceBackupModel, ARunEndsInTheHistoryAndARefusalLeavesNothingRunning) {
    ModelFixture f;
    f.vaultRoot = f.home.path("Backups");
    auto model = f.make();
    refreshed(*model);
    {
        // The slow scenario leaves time to cancel while data arrives. The block also waits for the
        // end of the run, so the scenario covers all of it.
        Scenario scenario("ORVEL_FAKE_BACKUP_SCENARIO", "slow");
        model->start(false);
        EXPECT_TRUE(model->running());
        EXPECT_FALSE(model->canStart());
        // A refresh while running changes nothing.
        const auto tools = model->tools();
        model->refresh();
        EXPECT_FALSE(model->checking());
        EXPECT_EQ(model->tools(), tools);
        // Cancelling only once data is being received means that something has been started, which
        // is why the resume notice appears below.
        QTRY_VERIFY_WITH_TIMEOUT(model->progress() && model->progress()->phase == BackupPhase::receiving, 20000);
        model->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!model->running(), 20000);
    }
    ASSERT_TRUE(model->lastFinished());
    EXPECT_EQ(model->lastFinished()->result, BackupResult::cancelled);
    // The phase ends at done for a cancelled run too; only the record tells how it ended.
    EXPECT_EQ(model->progress()->phase, BackupPhase::done);
    ASSERT_FALSE(model->history().empty());
    // The newest record comes first and equals the last finished one.
    EXPECT_EQ(model->history().front(), *model->lastFinished());
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(model->resumeNotice(), std::string(DeviceBackupModel::resumeNoticeText));

    model->chooseDestination("/etc/orvel-backups");
    model->start(true);
    // The refusal may come after start() has returned, so the end is awaited before the error is
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(!model->running(), 20000);
    EXPECT_EQ(model->error(), DeviceError::make(DeviceErrorCode::destinationUnsafe));
    EXPECT_EQ(model->progress(), std::nullopt);
    // Still the one record of the cancelled run: a refused start adds none to the history.
    EXPECT_EQ(model->history().size(), 1u);
}
