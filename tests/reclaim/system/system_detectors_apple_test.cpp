// Mail, Messages and Photos, unused applications and device backups over a
// fixture home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/formatters.h"
#include "reclaim/support/detector_fixture.h"
#include "support/fake_home.h"
#include "reclaim/system/ios_backups_detector.h"
#include "reclaim/system/mail_messages_detector.h"
#include "reclaim/system/unused_apps_detector.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::platform::byteCountFile;
using orvel::test::allocate;
using orvel::test::cancelledAt;
using orvel::test::contextAt;
using orvel::test::FakeHome;
using orvel::test::find;
using orvel::test::ids;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

constexpr int64_t MiB = 1024 * 1024;
constexpr const char* kDownloads = "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";

// The body is inserted without escaping, so callers must pass well-formed key and value elements.
std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)" +
           body + "</dict></plist>";
}

} // namespace

// Fills the places with sizes on both sides of the 10 MiB minimum, then checks which become
// candidates and which of those may be moved to the Trash.
TEST(MailMessagesDetector, ReportsPlacesAndOffersOnlyAttachmentCopies) {
    TempHome home;
    FakeHome fake(home);
    allocate(fake.path("Library/Mail/V10/box/a.emlx"), 10 * MiB); // exactly the minimum
    // One 4096-byte step under the minimum: Messages is measured, and gets its progress line, but
    // yields no candidate.
    allocate(fake.path("Library/Messages/Attachments/a/b.heic"), 10 * MiB - 4096);
    allocate(fake.path(std::string(kDownloads) + "/ABC/report.pdf"), 20 * MiB);
    // The link points at the Mail library, so following it would count that library a second time
    // as attachment copies.
    fake.link(std::string(kDownloads) + "/linked", fake.path("Library/Mail"));
    allocate(fake.path("Pictures/Photos Library.photoslibrary/db"), 12 * MiB);
    // The library suffix is matched without regard to case. The loose picture below is larger than
    // both libraries but is not one, so it must not show up.
    allocate(fake.path("Pictures/Old.PhotosLibrary/db"), 11 * MiB);
    allocate(fake.path("Pictures/loose.jpg"), 30 * MiB);

    std::vector<std::string> lines;
    auto result =
        MailMessagesDetector().run(contextAt(home.home()), [&](const std::string& line) { lines.push_back(line); });
    // Candidates follow the order in which places are measured, and the two libraries are in name
    // order, "Old" before "Photos", although Old is the smaller.
    EXPECT_EQ(ids(result),
              (std::vector<std::string>{"mail.library", "mail.downloads", "photos.library:Old.PhotosLibrary",
                                        "photos.library:Photos Library.photoslibrary"}));
    // Progress is announced per place before its size is judged, which is why Messages appears
    // here without being a candidate.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Measuring Mail", "Measuring Messages attachments", "Measuring Mail Downloads",
                                        "Measuring Photos library", "Measuring Photos library"}));
    const auto& mail = result.candidates[0];
    EXPECT_EQ(mail.action, ReclaimAction::reportOnly);
    EXPECT_EQ(mail.risk, ReclaimRisk::careful);
    EXPECT_EQ(mail.bytes, 10 * MiB);
    EXPECT_EQ(mail.evidence, (std::vector<std::string>{"Measured " + byteCountFile(10 * MiB) + " in 1 files",
                                                       "Folder: ~/Library/Mail"}));
    const auto& copies = result.candidates[1];
    // The offered path is the entry inside Mail Downloads, not the folder itself, so the folder
    // stays in place and the link beside ABC is left out.
    EXPECT_EQ(copies.paths, std::vector<std::string>{fake.path(std::string(kDownloads) + "/ABC")});
    EXPECT_EQ(copies.action, ReclaimAction::moveToTrash);
    EXPECT_EQ(copies.risk, ReclaimRisk::review);
    // Mail has to be closed before its copies are moved.
    EXPECT_EQ(copies.requiresAppQuit, "com.apple.mail");
    const auto& photos = result.candidates[2];
    // The title drops the library suffix, while the candidate's ID keeps the full folder name.
    EXPECT_EQ(photos.title, "Photos library: Old");
    EXPECT_EQ(photos.category, ReclaimCategory::media);
    EXPECT_EQ(photos.action, ReclaimAction::reportOnly);

    // Copies that are all links free nothing, so nothing is offered.
    ::unlink(fake.path(std::string(kDownloads) + "/ABC/report.pdf").c_str());
    ::rmdir(fake.path(std::string(kDownloads) + "/ABC").c_str());
    // The Mail library now holds 30 MiB. Only the link to it remains in Mail Downloads, so a
    // detector that followed links would be well above the minimum and would offer it.
    allocate(fake.path("Library/Mail/V10/box/b.emlx"), 20 * MiB);
    // An empty progress callback is accepted.
    EXPECT_FALSE(find(MailMessagesDetector().run(contextAt(home.home()), {}), "mail.downloads"));

    auto cancelled = MailMessagesDetector().run(cancelledAt(home.home()), {});
    EXPECT_EQ(cancelled, DetectorResult{}); // places not yet measured are skipped silently
}

// A place that cannot be read must cost only its own result: it goes into the denied list and the
// photo libraries after it are still measured.
TEST(MailMessagesDetector, RefusedAttachmentsAreDeniedAndTheRestRuns) {
    TempHome home;
    const std::string shared = FakeHome::sharedFolder(home);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        // The fixture is built inside the callback, so it is created under the same user that runs
        // the detector.
        FakeHome fake(shared);
        fake.unreadable("Library/Messages/Attachments");
        allocate(fake.path("Pictures/P.photoslibrary/db"), 11 * MiB);
        // Root bypasses permission bits, so the refusal could not be produced. GTEST_SKIP returns
        // from the enclosing function, here the lambda, which therefore has to return void.
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        auto result = MailMessagesDetector().run(contextAt(shared), {});
        EXPECT_EQ(ids(result), std::vector<std::string>{"photos.library:P.photoslibrary"});
        EXPECT_EQ(result.denied, std::vector<std::string>{fake.path("Library/Messages/Attachments")});
    }));
}

// Builds apps that each break one condition, such as age, size, depth or being a link, next to
// three that meet them, and supplies the last-used dates from a map.
TEST(UnusedAppsDetector, JudgesBySpotlightDateAndSize) {
    TempHome home;
    FakeHome fake(home);
    // The same instant feeds the cut-off and the context. Reading the clock twice would move the
    // limit and make the exact Edge case unpredictable.
    const auto now = std::chrono::system_clock::now();
    const auto cutoff = now - std::chrono::hours(24 * 90);
    const std::string system = home.root() + "/Applications";
    FakeHome apps(system);
    allocate(apps.path("Old.app/Contents/MacOS/Old"), 2 * MiB);
    writeFile(apps.path("Old.app/Contents/Info.plist"),
              plist("<key>CFBundleIdentifier</key><string>app.example.old</string>"));
    allocate(apps.path("Edge.app/Contents/MacOS/Edge"), 2 * MiB);  // used exactly at the cut-off
    allocate(apps.path("Small.app/Contents/MacOS/S"), MiB - 4096); // below the minimum
    // Has no entry in the map below, so it is the one app counted in the note.
    allocate(apps.path("NoDate.app/Contents/MacOS/N"), 2 * MiB);
    // Covers three limits at once: an upper-case extension, one folder below the app directory,
    // and a size exactly at the minimum. The next app lies two folders down and is not reached.
    allocate(apps.path("Tools/Inner.APP/Contents/MacOS/I"), MiB);
    allocate(apps.path("Tools/Deeper/Too.app/Contents/MacOS/T"), 2 * MiB);
    allocate(apps.path(".hidden/Hidden.app/Contents/MacOS/H"), 2 * MiB);
    apps.link("Linked.app", apps.path("Old.app"));
    allocate(fake.path("Applications/Mine.app/Contents/MacOS/M"), 3 * MiB);

    // The small, too deep, hidden and linked apps also get dates before the cut-off, so their
    // absence from the result cannot be put down to recent use.
    std::map<std::string, std::chrono::system_clock::time_point> used{
        {apps.path("Old.app"), cutoff - std::chrono::seconds(1)},
        {apps.path("Edge.app"), cutoff},
        {apps.path("Small.app"), cutoff - std::chrono::hours(1)},
        {apps.path("Tools/Inner.APP"), cutoff - std::chrono::hours(1)},
        {apps.path("Tools/Deeper/Too.app"), cutoff - std::chrono::hours(1)},
        {apps.path(".hidden/Hidden.app"), cutoff - std::chrono::hours(1)},
        {apps.path("Linked.app"), cutoff - std::chrono::hours(1)},
        {fake.path("Applications/Mine.app"), cutoff - std::chrono::hours(1)},
    };
    SystemDetectorConfig config;
    // Lowered so that the fixture can stay at a few MiB; the default is 1 GiB.
    config.unusedAppMinBytes = MiB;
    config.appDirectories = std::vector<std::string>{system, fake.path("Applications")};
    // Captures the map by reference, so the map has to outlive every run that uses this config.
    config.lastUsedDate = [&](const std::string& app) -> std::optional<TimePoint> {
        auto found = used.find(app);
        // Wrapping the date in an optional gives both branches of the conditional a common type
        // with nullopt.
        return found == used.end() ? std::nullopt : std::optional(found->second);
    };
    auto result = UnusedAppsDetector(config).run(contextAt(home.home(), now), {});
    // Results follow the configured directories in turn, not size: Mine is the largest at 3 MiB
    // and comes last. IDs carry the full path, so apps of the same name in two directories stay
    // distinct. Edge is missing because use exactly at the cut-off still counts as recent.
    EXPECT_EQ(ids(result),
              (std::vector<std::string>{"app:" + apps.path("Old.app"), "app:" + apps.path("Tools/Inner.APP"),
                                        "app:" + fake.path("Applications/Mine.app")}));
    EXPECT_EQ(result.notes, std::vector<std::string>{"1 app(s) had no last-used date, so they were not judged."});
    const auto& old = result.candidates[0];
    EXPECT_EQ(old.title, "Old");
    EXPECT_EQ(old.action, ReclaimAction::reportOnly);
    EXPECT_TRUE(old.summary.starts_with("Old takes "));
    EXPECT_NE(old.summary.find("in the last 90 days."), std::string::npos);
    // A location outside the home is shown in full, while Mine, inside it, is shortened to "~"
    // further down.
    EXPECT_EQ(old.evidence[1], "Location: " + apps.path("Old.app"));
    EXPECT_EQ(old.evidence[3], "App ID: app.example.old");
    EXPECT_EQ(result.candidates[1].title, "Inner");
    EXPECT_EQ(result.candidates[2].evidence[1], "Location: ~/Applications/Mine.app");

    config.appDirectories = std::vector<std::string>{};
    // An explicitly empty list means no directories to search, and the result has neither
    // candidates nor a note.
    EXPECT_EQ(UnusedAppsDetector(config).run(contextAt(home.home(), now), {}), DetectorResult{});
}

// Runs the phases over one home: device backups with good, odd and unreadable property lists, then
// the vault's backups, update files and firmware. Later steps repeat the run with a vault inside a
// backup and with a cancelled context.
TEST(IOSBackupsDetector, BackupsVaultUpdatesAndFirmware) {
    TempHome home;
    FakeHome fake(home);
    const std::string backups = "Library/Application Support/MobileSync/Backup/";
    allocate(fake.path(backups + "AAAA1111BBBB/data"), MiB);
    writeFile(fake.path(backups + "AAAA1111BBBB/Info.plist"),
              plist("<key>Device Name</key><string>Anna's iPhone</string>"
                    "<key>Last Backup Date</key><date>2024-05-01T10:00:00Z</date>"
                    "<key>Product Type</key><string>iPhone14,2</string>"
                    "<key>Product Version</key><string>17.4</string>"));
    writeFile(fake.path(backups + "AAAA1111BBBB/Manifest.plist"), plist("<key>IsEncrypted</key><false/>"));
    // Binary list; wrong types count as absent; garbage and a FIFO are unreadable.
    allocate(fake.path(backups + "BBBB2222CCCC/data"), MiB);
    // The length is passed explicitly because the data contains zero bytes, and a string built
    // from the bare literal would end at the first one.
    writeFile(fake.path(backups + "BBBB2222CCCC/Info.plist"),
              std::string("\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x06\x5b\x44\x65\x76\x69\x63\x65"
                          "\x20\x4e\x61\x6d\x65\x5f\x10\x10\x4c\x61\x73\x74\x20\x42\x61\x63\x6b\x75\x70\x20\x44\x61"
                          "\x74\x65\x5c\x50\x72\x6f\x64\x75\x63\x74\x20\x54\x79\x70\x65\x57\x42\x69\x6e\x20\x50\x61"
                          "\x64\x33\x41\xc5\xf1\x25\x10\x00\x00\x00\x58\x69\x50\x61\x64\x31\x33\x2c\x31\x08\x0f\x1b"
                          "\x2e\x3b\x43\x4c\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00"
                          "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x55",
                          124));
    allocate(fake.path(backups + "CCCC3333DDDD/data"), MiB);
    writeFile(fake.path(backups + "CCCC3333DDDD/Info.plist"),
              plist("<key>Device Name</key><integer>7</integer><key>Last Backup Date</key><string>x</string>"));
    writeFile(fake.path(backups + "CCCC3333DDDD/Manifest.plist"), plist("<key>IsEncrypted</key><string>yes</string>"));
    allocate(fake.path(backups + "DDDD4444EEEE/data"), MiB);
    writeFile(fake.path(backups + "DDDD4444EEEE/Info.plist"), "not a property list");
    allocate(fake.path(backups + "EEEE5555FFFF/data"), MiB);
    // A blocking open of a FIFO for reading waits until a writer appears, and none ever does here.
    // The detector has to get past this entry without hanging. The assertion is fatal because the
    // case means nothing without the FIFO.
    ASSERT_EQ(::mkfifo(fake.path(backups + "EEEE5555FFFF/Info.plist").c_str(), 0644), 0);
    // Neither a loose file nor a link in the backup folder is a device backup, so neither gets a
    // row.
    allocate(fake.path(backups + "loose.bin"), MiB);
    fake.link(backups + "ZZZZ-link", fake.path(backups + "AAAA1111BBBB"));

    const std::string vault = home.root() + "/Vault";
    allocate(vault + "/Device Backups/phone/data", 2 * MiB);
    // An empty updates folder gives no candidate, so only the iPad row is expected.
    fake.folder("Library/iTunes/iPhone Software Updates");
    allocate(fake.path("Library/iTunes/iPad Software Updates/iPad_17.ipsw"), 6 * MiB);
    // Both the container name and the file extension are in upper case here and must still match.
    allocate(fake.path("Library/Group Containers/K36.com.apple.CONFIGURATOR/fw/a.IPSW"), 3 * MiB);
    // The link has a matching name but must not join the firmware paths, and the container after
    // it has no firmware file and gets no row.
    fake.link("Library/Group Containers/K36.com.apple.CONFIGURATOR/fw/b.ipsw", fake.path("x.ipsw"));
    allocate(fake.path("Library/Group Containers/K36.configurator.empty/notes.txt"), MiB);

    auto context = contextAt(home.home());
    context.vaultPath = vault;
    auto result = IOSBackupsDetector().run(context, {});
    // Phases append in a fixed order, with the backups sorted by folder name. The three backups
    // with odd or unreadable lists still appear, since their size can be measured without details.
    EXPECT_EQ(ids(result),
              (std::vector<std::string>{"ios.backup:AAAA1111BBBB", "ios.backup:BBBB2222CCCC", "ios.backup:CCCC3333DDDD",
                                        "ios.backup:DDDD4444EEEE", "ios.backup:EEEE5555FFFF", "ios.vault-backup",
                                        "ios.updates:iPad", "ios.firmware:K36.com.apple.CONFIGURATOR"}));
    // An unreadable property list is reported in that backup's evidence, not as a note or a denied
    // path.
    EXPECT_TRUE(result.notes.empty() && result.denied.empty());

    const auto& anna = result.candidates[0];
    EXPECT_EQ(anna.summary, "A backup of 'Anna's iPhone' made on this computer.");
    EXPECT_EQ(anna.action, ReclaimAction::moveToTrash);
    EXPECT_EQ(anna.risk, ReclaimRisk::careful);
    const auto backupDate = std::chrono::system_clock::from_time_t(1714557600); // 2024-05-01T10:00:00Z
    EXPECT_EQ(anna.lastUsed, backupDate);
    // The three files are data, Info.plist and Manifest.plist. The expected size is taken from the
    // candidate because the lists add a little to the 1 MiB of data.
    EXPECT_EQ(anna.evidence,
              (std::vector<std::string>{"Measured " + byteCountFile(anna.bytes) + " in 3 files",
                                        "Backup folder: ~/" + backups + "AAAA1111BBBB", "Device name: Anna's iPhone",
                                        "Model: iPhone14,2", "iOS version at backup: 17.4",
                                        "Last backup: " + Fmt::ago(backupDate, context.now), "Not encrypted"}));
    EXPECT_EQ(result.candidates[1].title, "iPhone/iPad backup: Bin Pad");
    // The binary list yields the same instant as the XML one.
    EXPECT_EQ(result.candidates[1].lastUsed, backupDate);
    // Wrong types: no name, no encryption line, yet "Last backup" since the key is there.
    const auto& typed = result.candidates[2];
    // Without a usable name the title falls back to the first eight characters of the folder name:
    // CCCC3333DDDD becomes CCCC3333.
    EXPECT_EQ(typed.title, "iPhone/iPad backup: device CCCC3333");
    EXPECT_EQ(typed.evidence[2], "Device name could not be read (Info.plist missing or unreadable)");
    EXPECT_TRUE(typed.evidence.back().starts_with("Last backup: "));
    // Indexes 3 and 4 are the garbage list and the FIFO. With no backup date to read, the evidence
    // gives the folder's last change instead.
    for (size_t i : {3u, 4u}) {
        EXPECT_EQ(result.candidates[i].evidence[2], "Device name could not be read (Info.plist missing or unreadable)");
        EXPECT_TRUE(result.candidates[i].evidence.back().starts_with("Last change in folder: "));
    }
    // Backups in the vault are only reported, whereas those in the backup folder can be moved to
    // the Trash.
    EXPECT_EQ(result.candidates[5].action, ReclaimAction::reportOnly);
    EXPECT_EQ(result.candidates[5].paths, std::vector<std::string>{vault + "/Device Backups"});
    const auto& updates = result.candidates[6];
    // The paths name the update files, not the folder holding them, so the folder itself stays.
    EXPECT_EQ(updates.paths, std::vector<std::string>{fake.path("Library/iTunes/iPad Software Updates/iPad_17.ipsw")});
    EXPECT_EQ(updates.bytes, 6 * MiB);
    EXPECT_EQ(updates.risk, ReclaimRisk::safe);
    const auto& firmware = result.candidates[7];
    EXPECT_EQ(firmware.paths,
              std::vector<std::string>{fake.path("Library/Group Containers/K36.com.apple.CONFIGURATOR/fw/a.IPSW")});
    // Just a.IPSW counts; the link next to it adds neither bytes nor a file.
    EXPECT_EQ(firmware.bytes, 3 * MiB);
    EXPECT_EQ(firmware.evidence[0], "Measured " + byteCountFile(3 * MiB) + " in 1 files");

    // No vault, no vault phase; a vault inside a backup keeps that backup out.
    context.vaultPath = fake.path(backups + "AAAA1111BBBB/kept");
    // The "kept" folder was never created, so the guard works from the path alone.
    auto guarded = IOSBackupsDetector().run(context, {});
    EXPECT_FALSE(find(guarded, "ios.backup:AAAA1111BBBB"));
    EXPECT_FALSE(find(guarded, "ios.vault-backup"));

    auto cancelled = IOSBackupsDetector().run(cancelledAt(home.home()), {});
    // Cancelling before the first phase leaves a single note, not one for each phase.
    EXPECT_EQ(cancelled.notes, std::vector<std::string>{SysFS::stopNote(StopReason::cancelled, "device backups")});
    EXPECT_TRUE(cancelled.candidates.empty());
}

// The refused folder is read in the last phase, so the update file found before it must survive in
// the result.
TEST(IOSBackupsDetector, RefusedGroupContainersKeepEarlierPhases) {
    TempHome home;
    const std::string shared = FakeHome::sharedFolder(home);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome fake(shared);
        allocate(fake.path("Library/iTunes/iPhone Software Updates/a.ipsw"), MiB);
        fake.unreadable("Library/Group Containers");
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        auto result = IOSBackupsDetector().run(contextAt(shared), {});
        EXPECT_EQ(ids(result), std::vector<std::string>{"ios.updates:iPhone"});
        // The denied entry is the refused folder itself, and the run does not end in an error.
        EXPECT_EQ(result.denied, std::vector<std::string>{fake.path("Library/Group Containers")});
    }));
}
