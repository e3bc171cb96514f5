// The installed libimobiledevice tools with no device attached: what every
// machine without a phone on the cable sees. Skipped where /usr/bin lacks them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "device/backup_manager.h"
#include "device/fake_tools.h"
#include "support/temp_home.h"

using namespace orvel::device;
using namespace std::chrono_literals;

namespace {

bool realToolsInstalled() {
    // One missing tool is enough to skip both tests.
    for (ToolName tool : orvel::platform::all<ToolName>())
        if (!ToolLocator::isExecutableFile(ToolLocation{"/usr/bin", ToolSource::system}.url(tool))) return false;
    return true;
}

} // namespace

TEST(RealDeviceTools, NoDeviceIsReportedAsSuch) {
    if (!realToolsInstalled()) GTEST_SKIP() << "libimobiledevice-utils is not installed in /usr/bin";
    ToolStatus status = ToolLocator::locate(ToolLocator::candidates(std::nullopt, ToolLocator::isArm64()));
    ASSERT_TRUE(status.available);
    // The search may settle on another candidate folder, so source and message are checked only
    // when it chose /usr/bin.
    if (status.location->dir == "/usr/bin") {
        EXPECT_EQ(status.location->source, ToolSource::system);
        EXPECT_EQ(status.message, "iPhone tools found in /usr/bin.");
    }
    SystemToolLauncher launcher(*status.location);
    EXPECT_EQ(DeviceDetector::detect(launcher, status), DeviceSnapshot::noDevice());

    // The tools get a well-formed identifier that belongs to no attached device, so both calls
    // below must end in notConnected.
    const std::string madeUp = orvel::device::test::kUdid;
    auto pair =
        DeviceDetector::parsePairResult(launcher.run(ToolName::idevicePair, {"-u", madeUp, "validate"}, 15.0, {}));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->code, DeviceErrorCode::notConnected);
    auto info = DeviceInfoReader::read(launcher, madeUp);
    // Stops the test here if device details came back, since std::get on the wrong alternative
    // would throw.
    ASSERT_TRUE(std::holds_alternative<DeviceError>(info));
    EXPECT_EQ(std::get<DeviceError>(info).code, DeviceErrorCode::notConnected);
}

TEST(RealDeviceTools, ABackupWithoutTheDeviceFailsCleanly) {
    if (!realToolsInstalled()) GTEST_SKIP() << "libimobiledevice-utils is not installed in /usr/bin";
    orvel::test::TempHome home;
    std::mutex lock;
    std::condition_variable done;
    std::optional<BackupRecord> record;
    int activities = 0;

    BackupDependencies deps;
    // Fixed to /usr/bin, the folder the skip check looked at, whatever the locator would prefer.
    deps.launcher = [] { return std::make_shared<SystemToolLauncher>(ToolLocation{"/usr/bin", ToolSource::system}); };
    deps.history = std::make_shared<BackupHistoryStore>(home.path("history.json"));
    deps.activity = [&](const orvel::activity::NewActivity&) {
        std::lock_guard guard(lock);
        ++activities;
    };
    // The snapshot claims a paired phone, so the run is accepted and the failure has to come
    // later, from the backup itself.
    DeviceSnapshot paired;
    paired.state = DeviceState::paired;
    paired.udid = orvel::device::test::kUdid;
    paired.message = "Connected and trusted.";
    const BackupRequest request{*paired.udid, home.path("Backups"), false};

    auto manager = BackupManager::make(deps);
    auto started = manager->run(request, paired, {}, {}, [&](const BackupRecord& r) {
        std::lock_guard guard(lock);
        record = r;
        done.notify_all();
    });
    ASSERT_TRUE(std::holds_alternative<BackupStarted>(started));
    // Locked only after run has returned, because the callbacks take the same mutex. wait_for
    // releases it while waiting, and its predicate also covers a record that arrived before the
    // wait began.
    std::unique_lock guard(lock);
    ASSERT_TRUE(done.wait_for(guard, 60s, [&] { return record.has_value(); }));
    EXPECT_EQ(record->result, BackupResult::failed);
    EXPECT_EQ(record->reason, "not-connected");
    // A failed run must not leave its marker behind.
    EXPECT_FALSE(std::filesystem::exists(request.marker()));
    // Read with the mutex still held from the wait, so the activity has to be reported before the
    // finish callback delivers the record. A failed backup still counts as one activity and one
    // history entry.
    EXPECT_EQ(activities, 1);
    EXPECT_EQ(deps.history->list().size(), 1u);
}
