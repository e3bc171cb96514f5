/*
 * Checks the planning around a device backup without running one: the free space it needs, the
 * folder, marker file and tool arguments a request leads to, and the sentences shown to the user.
 * The later tests cover the destination policy, both its verdict on a path and the normal form
 * that links and dots are reduced to. Where real folders or links matter, a TempHome supplies them
 * and its home is passed in as the user's home.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "device/backup_planning.h"
#include "support/temp_home.h"

using namespace orvel::device;
using orvel::test::TempHome;

TEST(BackupPlanning, RequiredFreeBytes) {
    // An incremental run needs the difference of the two sizes plus a reserve of 1,073,741,824
    // bytes: 10,000,000,000 - 4,000,000,000 + 1,073,741,824 = 7,073,741,824.
    EXPECT_EQ(BackupPlanning::requiredFreeBytes(10'000'000'000, 4'000'000'000, false), 7'073'741'824);
    // A full run ignores the second size and needs the whole 10,000,000,000 plus the reserve.
    EXPECT_EQ(BackupPlanning::requiredFreeBytes(10'000'000'000, 4'000'000'000, true), 11'073'741'824);
    // The difference is negative here and counts as zero, which leaves the reserve alone.
    EXPECT_EQ(BackupPlanning::requiredFreeBytes(1'000, 4'000'000'000, false), 1'073'741'824);
    // With an unknown used size there is nothing to add, so even a full run asks for the reserve
    // only.
    EXPECT_EQ(BackupPlanning::requiredFreeBytes(std::nullopt, 4'000'000'000, true), 1'073'741'824);
    // A device that reports nearly 2^63 used bytes saturates instead of overflowing.
    EXPECT_EQ(BackupPlanning::requiredFreeBytes(INT64_MAX - 5, 0, true), INT64_MAX);
}

TEST(BackupRequest, FolderMarkerAndArguments) {
    const BackupRequest incremental{"00008030-001A2B3C4D5E6F70", "/media/ann/Disk/Backups", false};
    EXPECT_EQ(incremental.folder(), "/media/ann/Disk/Backups/00008030-001A2B3C4D5E6F70");
    // The marker lies beside the device's folder, not inside it: its path is the folder's path
    // with a suffix.
    EXPECT_EQ(incremental.marker(), "/media/ann/Disk/Backups/00008030-001A2B3C4D5E6F70.incomplete.json");
    // The tool is given the chosen destination, not folder(), which already ends in the
    // identifier.
    EXPECT_EQ(incremental.arguments(),
              (std::vector<std::string>{"-u", incremental.udid, "backup", "/media/ann/Disk/Backups"}));
    BackupRequest full = incremental;
    full.full = true;
    EXPECT_EQ(full.arguments(),
              (std::vector<std::string>{"-u", incremental.udid, "backup", "--full", "/media/ann/Disk/Backups"}));
}

TEST(BackupPlanning, PhaseAndOutcomeSentences) {
    EXPECT_EQ(BackupPlanning::phaseMessage(BackupPhase::waitingForDevice, true),
              "Enter your passcode on the iPhone to allow the backup.");
    EXPECT_EQ(BackupPlanning::phaseMessage(BackupPhase::waitingForDevice, false),
              "Waiting for the iPhone to start the backup\u2026");
    // The passcode flag matters only while waiting; once data arrives, true no longer brings up
    // the passcode sentence.
    EXPECT_EQ(BackupPlanning::phaseMessage(BackupPhase::receiving, true),
              "Backing up. Keep the iPhone connected and unlocked.");
    using R = BackupResult;
    // The last argument is the result of the check after the backup, or nullopt without one. Only
    // true adds "and checked"; a failed check is reported through an incomplete result with its
    // own reason, as below.
    EXPECT_EQ(BackupPlanning::outcomeMessage({R::complete, std::nullopt}, std::nullopt), "Backup complete.");
    EXPECT_EQ(BackupPlanning::outcomeMessage({R::complete, std::nullopt}, false), "Backup complete.");
    EXPECT_EQ(BackupPlanning::outcomeMessage({R::complete, std::nullopt}, true), "Backup complete and checked.");
    EXPECT_EQ(BackupPlanning::outcomeMessage({R::failed, "disk-full"}, std::nullopt),
              "Backup did not start. There is not enough free space for the backup. Free up space on the "
              "destination drive or choose another drive.");
    EXPECT_EQ(BackupPlanning::outcomeMessage({R::incomplete, "verify-failed"}, false),
              "Backup incomplete. The backup finished but did not pass the check. Run the backup again. It "
              "continues from what is already there.");
    const std::string unknown = "The iPhone reported an error. Reconnect the iPhone, unlock it and try again.";
    // A reason without a sentence of its own, an unreadable one and a missing one share the same
    // general advice, so the message never ends after "Backup incomplete."
    for (auto reason : {std::optional<std::string>("cancelled"), std::optional<std::string>("nonsense"),
                        std::optional<std::string>()}) {
        EXPECT_EQ(BackupPlanning::outcomeMessage({R::incomplete, reason}, std::nullopt),
                  "Backup incomplete. " + unknown);
    }
}

TEST(BackupPlanning, MarkerExistsWhateverItHolds) {
    TempHome home;
    const BackupRequest request{"abcdef12", home.path("dest"), false};
    EXPECT_FALSE(BackupPlanning::incompleteMarkerExists(request));
    // An empty file is enough, so a marker whose content was never written still counts.
    orvel::test::writeFile(request.marker(), "");
    EXPECT_TRUE(BackupPlanning::incompleteMarkerExists(request));
}

TEST(DestinationPolicy, RefusesSystemFoldersHomeAndMobileSync) {
    TempHome temp;
    const std::string home = temp.home();
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(temp.root() + "/plain");
    ASSERT_EQ(::symlink("/etc", (home + "/etc-link").c_str()), 0);
    ASSERT_EQ(::symlink("/usr/lib", (temp.root() + "/plain/libs").c_str()), 0);
    // Names are compared by whole path components, so MobileSyncer and Library2 pass although they
    // begin like refused names. MobileSync is matched in any letter case and at any depth.
    struct Case {
        std::string path;
        bool refused;
    } cases[] = {
        {"/", true},
        {home, true},
        {home + "/", true},
        {home + "/Library/Application Support/MobileSync/Backup/X", true},
        {"/media/ann/Disk/MOBILESYNC", true},
        {"/media/ann/MobileSync/x", true},
        {"/media/ann/MobileSyncer/x", false},
        {"/Applications/Backups", true},
        {"/private/etc/x", true},
        {home + "/Library/Backups", true},
        {home + "/.ssh/x", true},
        {home + "/Backups", false},
        {home + "/Documents/../Backups", false},
        {home + "/Documents/../../home", true},
        {"/media/ann/Disk/Backups", false},
        {"/mnt/backups", false},
        {"/run/media/ann/Disk", false},
        {"/Librarything/x", false},
        {home + "/Library2", false},
        // Linux's own system folders, also reached through links or merged /usr.
        {"/boot/x", true},
        {"/proc/self", true},
        {"/sys/x", true},
        {"/var/lib/x", true},
        {"/var/log", true},
        {"/var/cache/x", true},
        {"/var/backups-of-mine", false},
        {"/lib/x", true},
        {"/bin/new", true},
        {home + "/etc-link/new/deeper", true},
        {temp.root() + "/plain/libs/x", true},
        {temp.root() + "/plain/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A returned error means refused; an empty optional means the destination may be used.
        auto error = DestinationPolicy::validate(c.path, {}, home);
        EXPECT_EQ(error.has_value(), c.refused);
        if (error) {
            EXPECT_EQ(*error, DeviceError::make(DeviceErrorCode::destinationUnsafe));
        }
    }
    const std::vector<std::string> work{"/media/Work"};
    // A folder on the caller's list is refused together with what lies below it, while WorkArchive
    // merely shares its first letters.
    EXPECT_TRUE(DestinationPolicy::validate("/media/Work", work, home));
    EXPECT_TRUE(DestinationPolicy::validate("/media/Work/Backups", work, home));
    EXPECT_FALSE(DestinationPolicy::validate("/media/WorkArchive", work, home));
}

TEST(DestinationPolicy, NormResolvesTheExistingPartOnly) {
    TempHome temp;
    std::filesystem::create_directories(temp.root() + "/real/a");
    ASSERT_EQ(::symlink((temp.root() + "/real").c_str(), (temp.root() + "/link").c_str()), 0);
    // The temporary root may itself be reached through a link, so the expected paths start from
    // its normal form.
    const std::string root = DestinationPolicy::norm(temp.root());
    // The link becomes real, the existing part ends at a, and the rest is tidied as text: the dot
    // and the double slash go, and deeper/.. cancels out.
    EXPECT_EQ(DestinationPolicy::norm(temp.root() + "/link/a/./new//deeper/.."), root + "/real/a/new");
    EXPECT_EQ(DestinationPolicy::norm("/nonexistent-top/x"), "/nonexistent-top/x");
    // A path longer than any fixed buffer resolves without being cut.
    const std::string longName = temp.root() + "/real/a/" + std::string(250, 'n') + "/" + std::string(250, 'm');
    std::string deep = longName;
    // Twenty more names of 200 characters bring the path above 4,500, past Linux's usual limit of
    // 4,096, while each single name stays within 255.
    for (int i = 0; i < 20; ++i) deep += "/" + std::string(200, 'd');
    // Each side drops its own root first, because the two roots can differ in length.
    EXPECT_EQ(DestinationPolicy::norm(deep).substr(root.size()), deep.substr(temp.root().size()));
}
