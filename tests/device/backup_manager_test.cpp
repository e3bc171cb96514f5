/*
 * Runs whole backups through the manager against fake tools and checks what each run leaves
 * behind: the returned start result, the progress reports, one history record, one activity and a
 * marker file in the backup folder. The fixture supplies the dependencies, and a test replaces
 * some of them before it makes a manager. A run occupies the calling thread, so tests that
 * interfere with one put it on a worker and wait on shared, locked state that the handlers fill. A
 * refused start comes back as an error and leaves no record; a run that started reports its
 * failure through the record.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "device/backup_manager.h"
#include "device/fake_tools.h"
#include "platform/app_paths.h"
#include "support/temp_home.h"

using namespace orvel::device;
using namespace orvel::device::test;
using namespace std::chrono_literals;
using orvel::activity::ActivityResult;
using orvel::activity::NewActivity;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

// A device that passes the checks before a backup. The 10,000,000,000 used bytes are the basis of
// the space checks further down.
DeviceSnapshot pairedSnapshot(const std::string& udid = kUdid) {
    DeviceSnapshot s;
    s.state = DeviceState::paired;
    s.udid = udid;
    s.name = "Ann";
    DeviceDetails d;
    d.model = "iPhone 13";
    d.iosVersion = "17.4";
    d.usedBytes = 10'000'000'000;
    // Only the starting assumption; what the tool prints later overrides it in the record.
    d.backupEncryption = true;
    s.details = d;
    s.message = "Connected and trusted.";
    return s;
}

// Everything one run hands back, gathered across threads.
struct Run {
    // Guards the fields below, which handlers fill on the run's thread while the test reads them
    // on its own.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<BackupProgress> reports;
    std::optional<BackupRecord> record;
    std::vector<NewActivity> activities;

    // The handler keeps a pointer to this object, so the object must outlive the run. Tests with a
    // worker thread join it before the fixture goes.
    BackupManager::ProgressHandler onProgress() {
        return [this](const BackupProgress& p) {
            std::lock_guard guard(lock);
            reports.push_back(p);
            changed.notify_all();
        };
    }
    BackupManager::FinishHandler onFinished() {
        return [this](const BackupRecord& r) {
            std::lock_guard guard(lock);
            record = r;
            changed.notify_all();
        };
    }
    // The condition is evaluated with the lock held, so it may read the fields directly but must
    // not take the lock again. Returns false if the condition still does not hold at the limit.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, limit, done);
    }
    // Takes the lock itself, so the caller must not hold it. After a time-out the test is marked
    // failed and an empty record comes back, which lets the remaining checks run.
    BackupRecord finished() {
        EXPECT_TRUE(waitFor([&] { return record.has_value(); })) << "the run never finished";
        std::lock_guard guard(lock);
        return record.value_or(BackupRecord{});
    }
};

// Member order matters: root and history are built from home, so home has to come first.
struct Fixture {
    TempHome home;
    std::string root = home.path("Backups");
    std::shared_ptr<BackupHistoryStore> history = std::make_shared<BackupHistoryStore>(home.path("history.json"));
    Run run;
    BackupDependencies deps;

    Fixture() {
        deps.launcher = [] { return std::make_shared<SystemToolLauncher>(fakeLocation()); };
        deps.history = history;
        // 2 to the power of 50 bytes, far above what the snapshot asks for, so space is no
        // obstacle unless a test replaces this.
        deps.freeBytes = [](const std::string&) { return int64_t{1} << 50; };
        // An empty function means no verification: the record's verified field then stays without
        // a value.
        deps.verify = {};
        // Activities go through the same lock as the reports, so a test can read both under one
        // guard.
        deps.activity = [this](const NewActivity& a) {
            std::lock_guard guard(run.lock);
            run.activities.push_back(a);
        };
    }
    BackupRequest request(bool full = false) const { return {kUdid, root, full}; }
    // The whole run, on this thread.
    BackupStartResult backUp(BackupManager& manager, const DeviceSnapshot& device = pairedSnapshot(),
                             bool full = false) {
        // The empty braces stand for the caller's cancel flag. The call returns once the run is
        // over or refused.
        return manager.run(request(full), device, {}, run.onProgress(), run.onFinished());
    }
};

// Gives the error code of a refused start. A start that was accepted gives unknown, so it cannot
// pass for one of the specific codes the tests expect.
DeviceErrorCode refusal(const BackupStartResult& result) {
    const auto* error = std::get_if<DeviceError>(&result);
    return error ? error->code : DeviceErrorCode::unknown;
}

} // namespace

// The marker stays whenever the folder holds data that is not known to be a complete backup: after
// an incomplete run, a failed check, or a failure over earlier files. It goes after a complete run
// and after a failure that left nothing on disk.
TEST(BackupManager, EachOutcomeLeavesOneRecordOfEachKindAndTheMarkerByTheRules) {
    struct Case {
        const char* name;
        const char* scenario;
        std::optional<bool> verifies; // none: no verification
        bool earlierFiles;
        BackupResult result;
        std::optional<std::string> reason;
        std::optional<bool> verified;
        bool markerKept;
        ActivityResult activity;
        std::string message;
    } cases[] = {
        {"complete and verified", "complete", true, false, BackupResult::complete, std::nullopt, true, false,
         ActivityResult::ok, "Backup complete and checked."},
        {"complete, no verification", "complete", std::nullopt, false, BackupResult::complete, std::nullopt,
         std::nullopt, false, ActivityResult::ok, "Backup complete."},
        {"complete but unverified", "complete", false, false, BackupResult::incomplete, "verify-failed", false, true,
         ActivityResult::partial,
         "Backup incomplete. The backup finished but did not pass the check. Run the backup again. It continues "
         "from what is already there."},
        {"failed, nothing on disk", "locked", true, false, BackupResult::failed, "locked", std::nullopt, false,
         ActivityResult::failed,
         "Backup did not start. The iPhone is locked. Unlock the iPhone and keep the screen on, then try again."},
        {"failed over an earlier backup", "locked", true, true, BackupResult::failed, "locked", std::nullopt, true,
         ActivityResult::failed,
         "Backup did not start. The iPhone is locked. Unlock the iPhone and keep the screen on, then try again."},
        {"failure line, exit 0", "failed-quietly", true, false, BackupResult::incomplete, "locked", std::nullopt, true,
         ActivityResult::partial,
         "Backup incomplete. The iPhone is locked. Unlock the iPhone and keep the screen on, then try again."},
        {"tool missing", "complete", true, false, BackupResult::failed, "tools-missing", std::nullopt, false,
         ActivityResult::failed,
         "Backup did not start. The iPhone tools are not installed. Install the libimobiledevice-utils package, then "
         "try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so the checks for exactly one record and one activity count
        // this run alone.
        Fixture f;
        Scenario scenario("ORVEL_FAKE_BACKUP_SCENARIO", c.scenario);
        if (c.verifies) f.deps.verify = [v = *c.verifies](const std::string&) { return v; };
        if (std::string(c.name) == "tool missing")
            f.deps.launcher = [] {
                // A launcher exists here but its folder does not, so the run starts and fails with
                // a record. A null launcher, by contrast, is refused before the start.
                return std::make_shared<SystemToolLauncher>(ToolLocation{"/nonexistent", ToolSource::homebrew});
            };
        // Puts a file where an earlier backup would be, which is what makes the marker stay after
        // a failure.
        if (c.earlierFiles) writeFile(f.request().folder() + "/Manifest.db", "old");
        auto manager = BackupManager::make(f.deps);
        const BackupStartResult started = f.backUp(*manager);
        // Even the failing cases count as started; their failure appears in the record, not in the
        // return value.
        ASSERT_TRUE(std::holds_alternative<BackupStarted>(started));
        EXPECT_EQ(std::get<BackupStarted>(started).path, f.request().folder());
        const BackupRecord record = f.run.finished();

        EXPECT_EQ(record.result, c.result);
        EXPECT_EQ(record.reason, c.reason);
        EXPECT_EQ(record.verified, c.verified);
        // The number of the tool's failure line stays in the record.
        const bool reportedFailure = std::string(c.scenario) == "locked" || std::string(c.scenario) == "failed-quietly";
        // 208 is the number behind the "locked" reason. The missing-tool case names the "complete"
        // scenario and never gets any output, so it has no number.
        EXPECT_EQ(record.failureCode,
                  reportedFailure && c.result != BackupResult::complete ? std::optional<int64_t>(208) : std::nullopt);
        EXPECT_EQ(record.message, c.message);
        EXPECT_EQ(std::filesystem::exists(f.request().marker()), c.markerKept);
        EXPECT_EQ(record.udid, kUdid);
        EXPECT_EQ(record.deviceName, "Ann");
        EXPECT_EQ(record.model, "iPhone 13");
        EXPECT_EQ(record.path, f.request().folder());
        EXPECT_FALSE(manager->isRunning());
        // The finish handler and the history must receive the same record, field for field.
        EXPECT_EQ(f.history->list(), std::vector<BackupRecord>{record});
        // Taken only after finished(), which locks the same mutex and would otherwise block
        // forever.
        std::lock_guard guard(f.run.lock);
        ASSERT_EQ(f.run.activities.size(), 1u);
        const NewActivity& a = f.run.activities[0];
        EXPECT_EQ(a.kind, orvel::activity::ActivityKind::deviceBackup);
        EXPECT_EQ(a.result, c.activity);
        EXPECT_EQ(a.source, "iPhone 13");
        EXPECT_EQ(a.destination, f.request().folder());
        EXPECT_EQ(a.bytes, record.bytes);
        // Preparing and done are reported even when the tool could not be started.
        ASSERT_GE(f.run.reports.size(), 2u);
        EXPECT_EQ(f.run.reports.front().phase, BackupPhase::preparing);
        EXPECT_EQ(f.run.reports.back().phase, BackupPhase::done);
        EXPECT_EQ(f.run.reports.back().message, c.message);
        // The tool said "unencrypted"; an encrypted snapshot stays until the tool says otherwise.
        EXPECT_EQ(a.detail, std::string("Device backup (") +
                                (record.encrypted == true ? "encrypted" : "not encrypted") + "): " + c.message);
    }
}

TEST(BackupManager, CompleteRunReportsProgressVerificationAndTheToolsFacts) {
    Fixture f;
    Scenario scenario("ORVEL_FAKE_BACKUP_SCENARIO", "complete");
    f.deps.verify = [](const std::string&) { return true; };
    auto manager = BackupManager::make(f.deps);
    // The last argument asks for a full backup, so that the record can show what the tool really
    // did.
    ASSERT_TRUE(std::holds_alternative<BackupStarted>(f.backUp(*manager, pairedSnapshot(), true)));
    const BackupRecord record = f.run.finished();
    std::lock_guard guard(f.run.lock);
    std::vector<BackupPhase> phases;
    for (const auto& r : f.run.reports) phases.push_back(r.phase);
    EXPECT_EQ(phases.front(), BackupPhase::preparing);
    EXPECT_EQ(f.run.reports.front().message, "Preparing the backup\u2026");
    // Taken from the snapshot, before the tool has said anything. The record further down says
    // false, because the tool's own line wins.
    EXPECT_EQ(f.run.reports.front().encrypted, true);
    // The checks below index the last but one report; preparing, verifying and done are the least
    // a verified run gives.
    ASSERT_GE(phases.size(), 3u);
    EXPECT_EQ(phases[phases.size() - 2], BackupPhase::verifying);
    EXPECT_EQ(f.run.reports[phases.size() - 2].message, "Checking the backup\u2026");
    EXPECT_EQ(f.run.reports.back().percent, 100);
    // Which tool phases show depends on how the output pieces fell; each push reports at most once.
    for (const auto& r : f.run.reports) EXPECT_EQ(r.id, record.id);
    EXPECT_FALSE(record.full); // the tool ran incrementally although a full backup was asked for
    // The count comes from the tool's output, not the disk: the fake tool reports 3 files but
    // writes one, whose 7 bytes are the size in the record.
    EXPECT_EQ(record.files, 3);
    EXPECT_EQ(record.encrypted, false);
    EXPECT_EQ(record.bytes, 7); // the one file the fake tool wrote
    EXPECT_EQ(record.iosVersion, "17.4");
    // The activity's item count is the record's file count.
    EXPECT_EQ(f.run.activities[0].items, 3);
    EXPECT_EQ(f.run.activities[0].detail, "Device backup (not encrypted): Backup complete and checked.");
}

TEST(BackupManager, CancelWhileReceivingKeepsTheMarker) {
    Fixture f;
    Scenario scenario("ORVEL_FAKE_BACKUP_SCENARIO", "slow");
    auto manager = BackupManager::make(f.deps);
    // With no run under way there is nothing to cancel, and the call says so.
    EXPECT_FALSE(manager->cancel());
    BackupStartResult started;
    std::thread worker([&] { started = f.backUp(*manager); });
    // Waits until data is arriving, so the cancel meets a working tool and not the preparation,
    // which ends differently (see the next test).
    ASSERT_TRUE(f.run.waitFor([&] {
        return std::any_of(f.run.reports.begin(), f.run.reports.end(),
                           [](const BackupProgress& p) { return p.phase == BackupPhase::receiving; });
    }));
    EXPECT_TRUE(manager->isRunning());
    EXPECT_EQ(manager->progress()->phase, BackupPhase::preparing); // the first report
    const auto cancelledAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(manager->cancel());
    const BackupRecord record = f.run.finished();
    worker.join();
    EXPECT_TRUE(std::holds_alternative<BackupStarted>(started));
    // The limit covers stopping the tool, writing the record and leaving run(), since the worker
    // has been joined by now.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 10s);
    EXPECT_EQ(record.result, BackupResult::cancelled);
    EXPECT_EQ(record.reason, "cancelled");
    EXPECT_EQ(record.message,
              "Backup cancelled. What was copied so far is kept and marked incomplete; the next backup continues "
              "from it.");
    EXPECT_TRUE(std::filesystem::exists(f.request().marker()));
    EXPECT_EQ(f.run.activities.at(0).result, ActivityResult::cancelled);
    EXPECT_FALSE(manager->isRunning());
    // Once the run is over the manager holds no progress, so old figures cannot be taken for a
    // current run.
    EXPECT_EQ(manager->progress(), std::nullopt);
}

// Holds the first run inside its folder measurement, which lets the test act at a known point of
// the preparation.
TEST(BackupManager, BusyAndCancelWhilePreparing) {
    Fixture f;
    std::mutex gate;
    std::condition_variable opened;
    bool measuring = false, release = false;
    f.deps.folderSize = [&](const std::string&) {
        std::unique_lock guard(gate);
        measuring = true;
        opened.notify_all();
        // Waiting gives up the gate, so the test can take it in the meantime. The limit ends the
        // wait even if the test never opens it.
        opened.wait_for(guard, 20s, [&] { return release; });
        return FolderSize{};
    };
    auto manager = BackupManager::make(f.deps);
    BackupStartResult first;
    std::thread starter([&] { first = f.backUp(*manager); });
    {
        std::unique_lock guard(gate);
        // Without this wait the second start could get in before the first and the wrong one would
        // be refused.
        ASSERT_TRUE(opened.wait_for(guard, 20s, [&] { return measuring; }));
    }
    // Neither a second start nor cancel waits for the measurement.
    EXPECT_EQ(refusal(f.backUp(*manager)), DeviceErrorCode::busy);
    EXPECT_TRUE(manager->cancel());
    {
        // Set under the gate, so the waiting measurement cannot miss the change between checking
        // the flag and going to sleep.
        std::lock_guard guard(gate);
        release = true;
    }
    opened.notify_all();
    starter.join();
    // A cancel during preparation turns into a refusal: no reports, no record in the history,
    // unlike a cancel once the tool is running.
    EXPECT_EQ(refusal(first), DeviceErrorCode::cancelled);
    EXPECT_TRUE(std::filesystem::exists(f.request().marker())); // written before the cancel was seen
    EXPECT_FALSE(manager->isRunning());
    EXPECT_TRUE(f.run.reports.empty());
    EXPECT_TRUE(f.history->list().empty());
}

TEST(BackupManager, RefusalsComeBeforeAnythingIsWritten) {
    Fixture f;
    auto manager = BackupManager::make(f.deps);
    // Builds a device that is not ready, with its own texts, to show whether a refusal passes them
    // on.
    auto snapshot = [](DeviceState state, std::optional<DeviceErrorCode> reason) {
        DeviceSnapshot s;
        s.state = state;
        s.reason = reason;
        s.message = "Own message.";
        s.hint = "Own hint.";
        return s;
    };
    EXPECT_EQ(refusal(f.backUp(*manager, DeviceSnapshot::noDevice())), DeviceErrorCode::notConnected);
    const auto trust = f.backUp(*manager, snapshot(DeviceState::needsTrust, DeviceErrorCode::needsTrust));
    // The snapshot's reason becomes the code, and its message and hint replace the standard ones.
    // Without a reason, as in the next check, the code is unknown.
    EXPECT_EQ(std::get<DeviceError>(trust), (DeviceError{DeviceErrorCode::needsTrust, "Own message.", "Own hint."}));
    EXPECT_EQ(std::get<DeviceError>(f.backUp(*manager, snapshot(DeviceState::connectedLocked, std::nullopt))),
              (DeviceError{DeviceErrorCode::unknown, "Own message.", "Own hint."}));
    // Request and snapshot now differ only in case, and that is enough to count as another device.
    std::string lower = kUdid;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(refusal(f.backUp(*manager, pairedSnapshot(lower))), DeviceErrorCode::notConnected);
    // Both sides carry the same id, so a mismatch cannot be the cause: the form of the id itself
    // is refused, one being too short and one containing an underscore.
    for (const std::string bad : {"abc", "00008030_001A"}) {
        EXPECT_EQ(refusal(manager->run({bad, f.root, false}, pairedSnapshot(bad), {}, {}, {})),
                  DeviceErrorCode::notConnected);
    }

    EXPECT_EQ(refusal(manager->run({kUdid, "/etc/orvel-test-backups", false}, pairedSnapshot(), {}, {}, {})),
              DeviceErrorCode::destinationUnsafe);
    // The refusal must come before the folder is created.
    EXPECT_FALSE(std::filesystem::exists("/etc/orvel-test-backups"));
    // A folder cannot be made below a regular file, so this destination can never exist.
    writeFile(f.home.path("a-file"), "x");
    EXPECT_EQ(refusal(manager->run({kUdid, f.home.path("a-file/sub"), false}, pairedSnapshot(), {}, {}, {})),
              DeviceErrorCode::destinationMissing);

    // The need is 10,000,000,000 used bytes plus 1,073,741,824 more, 11,073,741,824 in all, shown
    // as 11.07 GB. Free space is 2 GB.
    f.deps.freeBytes = [](const std::string&) { return int64_t{2'000'000'000}; };
    auto tight = BackupManager::make(f.deps);
    const auto full = tight->run(f.request(), pairedSnapshot(), {}, {}, {});
    EXPECT_EQ(std::get<DeviceError>(full).message,
              "This backup may need about 11.07 GB but only 2 GB is free on the destination.");
    // Only the message is made for the case; the hint is the standard one for a full disk.
    EXPECT_EQ(std::get<DeviceError>(full).hint, DeviceError::make(DeviceErrorCode::diskFull).hint);

    // Free space is still the 2 GB set above, so this also shows that missing tools are reported
    // ahead of missing space.
    f.deps.launcher = [] { return nullptr; };
    auto noTools = BackupManager::make(f.deps);
    EXPECT_EQ(refusal(noTools->run(f.request(), pairedSnapshot(), {}, {}, {})), DeviceErrorCode::toolsMissing);
    EXPECT_FALSE(noTools->isRunning());

    // Holds for all the refusals above: none of them left a marker, a record, a report or an
    // activity.
    EXPECT_FALSE(std::filesystem::exists(f.request().marker()));
    EXPECT_TRUE(f.history->list().empty());
    EXPECT_TRUE(f.run.reports.empty());
    EXPECT_TRUE(f.run.activities.empty());
}

TEST(BackupManager, ExactlyEnoughSpacePasses) {
    Fixture f;
    Scenario scenario("ORVEL_FAKE_BACKUP_SCENARIO", "locked");
    // Exactly the need worked out in the test above, 10,000,000,000 + 1,073,741,824, so the
    // comparison must let equality through. One byte less would be refused.
    f.deps.freeBytes = [](const std::string&) { return int64_t{11'073'741'824}; };
    auto manager = BackupManager::make(f.deps);
    // The locked scenario makes the backup fail later, but that no longer matters: started means
    // the space check was passed.
    EXPECT_TRUE(std::holds_alternative<BackupStarted>(f.backUp(*manager, pairedSnapshot(), true)));
    f.run.finished();
}

// The caller's flag stops the run as cancel() does, also one set before the run reads it.
TEST(BackupManager, TheCallersFlagStopsTheRun) {
    Fixture f;
    Scenario scenario("ORVEL_FAKE_BACKUP_SCENARIO", "slow");
    const auto flag = orvel::platform::CancelFlag::make();
    auto manager = BackupManager::make(f.deps);
    std::thread worker(
        [&] { manager->run(f.request(), pairedSnapshot(), flag, f.run.onProgress(), f.run.onFinished()); });
    ASSERT_TRUE(f.run.waitFor([&] {
        return std::any_of(f.run.reports.begin(), f.run.reports.end(),
                           [](const BackupProgress& p) { return p.phase == BackupPhase::receiving; });
    }));
    // Set from this thread while the worker is inside run(); the manager's own cancel() is not
    // involved.
    flag.cancel();
    EXPECT_EQ(f.run.finished().result, BackupResult::cancelled);
    worker.join();

    const auto set = orvel::platform::CancelFlag::make();
    set.cancel();
    // A flag set beforehand gives a refusal, not a cancelled record. Empty handlers are accepted.
    EXPECT_EQ(refusal(manager->run(f.request(), pairedSnapshot(), set, {}, {})), DeviceErrorCode::cancelled);
}

TEST(BackupManager, AReleasedManagerStillFinishesTheRun) {
    Fixture f;
    Scenario scenario("ORVEL_FAKE_BACKUP_SCENARIO", "complete");
    // Declared outside the inner scope so that it can still be joined after this scope has dropped
    // its manager.
    std::thread worker;
    {
        auto manager = BackupManager::make(f.deps);
        worker = std::thread([&f, manager] { f.backUp(*manager); }); // the worker holds it; this scope lets go
    }
    const BackupRecord record = f.run.finished();
    // The worker uses the fixture by reference, so it must end before the fixture does. Joining
    // also makes the reads below come after its last write.
    worker.join();
    EXPECT_EQ(record.result, BackupResult::complete);
    EXPECT_EQ(f.history->list().size(), 1u);
    EXPECT_EQ(f.run.activities.size(), 1u);
}

namespace {

// Prints a hundred bars of one phase at once, then changes phase.
class ChattyLauncher : public ToolLauncher {
public:
    // Feeds the output straight to the callback without starting a process, so nearly no time
    // passes between two bars.
    ToolRunResult run(ToolName, const std::vector<std::string>&, std::optional<double>, const ToolOutput& onOutput,
                      orvel::platform::CancelFlag) override {
        onOutput("Receiving files\n");
        // Each bar ends in a carriage return, as a tool redrawing one line does, and raises the
        // received size by 1 KB. Every one is therefore a real change that only the thinning holds
        // back.
        for (int i = 1; i <= 100; ++i)
            onOutput("[=] " + std::to_string(i) + "% (" + std::to_string(i) + " KB/100 KB)\r");
        // This counts as finishing only because receiving has already begun.
        onOutput("\nMoving 3 files\n");
        return ran(0, "", "");
    }
};

} // namespace

TEST(BackupManager, ProgressIsThinnedWithinAPhase) {
    Fixture f;
    f.deps.launcher = [] { return std::make_shared<ChattyLauncher>(); };
    auto manager = BackupManager::make(f.deps);
    ASSERT_TRUE(std::holds_alternative<BackupStarted>(f.backUp(*manager)));
    f.run.finished();
    std::lock_guard guard(f.run.lock);
    int receiving = 0, finishing = 0;
    for (const auto& r : f.run.reports) {
        // Each comparison adds 1 when the phase matches and 0 otherwise.
        receiving += r.phase == BackupPhase::receiving;
        finishing += r.phase == BackupPhase::finishing;
    }
    EXPECT_LE(receiving, 2); // at most one more if the run took over half a second
    // A new phase is reported at once, however recent the last report was; otherwise this short
    // phase would be lost.
    EXPECT_EQ(finishing, 1);
}

TEST(BackupDependencies, SystemMeasurements) {
    TempHome home;
    writeFile(home.path("b/sub/one"), "12345");
    writeFile(home.path("b/.hidden"), "12");
    // Points to a file outside the folder. The link must add neither a file nor the size of its
    // target.
    ASSERT_EQ(::symlink("/etc/hostname", home.path("b/link").c_str()), 0);
    // 5 bytes in the subfolder plus 2 in the hidden file make 7 bytes in 2 files.
    EXPECT_EQ(BackupDependencies::systemFolderSize(home.path("b")), (FolderSize{7, 2}));
    // A folder that does not exist measures as empty instead of failing, as is the case before a
    // first backup.
    EXPECT_EQ(BackupDependencies::systemFolderSize(home.path("missing")), (FolderSize{0, 0}));
    // A destination not made yet is measured on the volume where it would be made.
    // (Free space moves while others write, so only its presence is compared.)
    EXPECT_GT(BackupDependencies::systemFreeBytes(home.path("not/made/yet")), 0);
}
