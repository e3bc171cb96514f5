/*
 * Runs the simulator device, simulator runtime and combined deep detectors against a temporary
 * home filled with fake files and plists. A canned runner supplies the simctl output, so the
 * listings are fixed by each test while sizes and folders come from disk. Files are written before
 * the scan that should see them, and the first two tests scan again on the same detector after
 * adding files or swapping the runner. The last test passes one shared configuration to eight
 * detectors and checks the merged engine report, including which paths may appear in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "reclaim/deep/app_database_detector.h"
#include "reclaim/deep/big_folders_detector.h"
#include "reclaim/deep/container_engines_detector.h"
#include "reclaim/deep/core_device_detector.h"
#include "reclaim/deep/dot_cache_detector.h"
#include "reclaim/deep/local_models_detector.h"
#include "reclaim/deep/simulator_devices_detector.h"
#include "reclaim/deep/simulator_runtimes_detector.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/support/deep_fixture.h"
#include "support/fake_home.h"

using namespace orvel::reclaim;
using namespace orvel::test::deep;
using orvel::platform::byteCountFile;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

// Relative to the fake home. The trailing slash lets a device id be appended directly; checks on
// the folder itself spell the path without it.
const std::string kDevices = "Library/Developer/CoreSimulator/Devices/";
// Serves both as a device's runtime and as a listing's runtimeIdentifier, and that match is what
// ties devices to a runtime. Titles are expected to turn its last part, iOS-17-2, into "iOS 17.2".
const std::string kIOS = "com.apple.CoreSimulator.SimRuntime.iOS-17-2";
const std::string kRuntimeUuid = "5D2C1A10-7E41-4F0B-9C63-0A1B2C3D4E5F";

// Wraps JSON as a reply the detectors accept. A default CommandOutput{} is used instead where a
// test needs the tool to have given no answer.
CommandOutput listed(std::string json) {
    return CommandOutput{std::move(json), 0, true, false};
}

// A device listing in the tool's shape: the tool's udids "", "." and ".."
// must never make the Devices folder itself a device.
std::string deviceListing() {
    // The raw strings stop and restart around each udid, so the quotes at the seams belong to the
    // JSON. B is listed as unavailable and A as available, while C and D are absent from the
    // listing and are known only through their folders.
    return R"({"devices": {"com.apple.CoreSimulator.SimRuntime.watchOS-10-0": [
        {"udid": ")" +
           kUdidB + R"(", "isAvailable": false, "name": "Watch"},
        {"udid": "", "isAvailable": false}, {"udid": ".", "isAvailable": false},
        {"udid": "..", "isAvailable": false},
        {"udid": ")" +
           kUdidA + R"(", "isAvailable": true}]}})";
}

// Seven devices on iOS 17.2, named d1 to d7.
void sevenUsers(FakeHome& fake) {
    // The digit completes the last group of the id, so the loop has to stay within one digit.
    // Seven is one more than the six names a runtime's evidence prints, which forces the shortened
    // list.
    for (int i = 1; i <= 7; ++i) {
        DevicePlist plist;
        plist.name = "d" + std::to_string(i);
        plist.runtime = kIOS;
        writeDevice(fake, kDevices + "0A1B2C3D-0000-4000-8000-00000000000" + std::to_string(i), plist);
    }
}

} // namespace

// Covers three kinds of device folder: A has a full plist and is booted, B has a plist without a
// runtime or boot date, and C has data but no plist at all.
TEST(SimulatorDevicesDetector, ProposesEachDeviceWithItsDeleteCommand) {
    TempHome home;
    FakeHome fake(home);
    SimulatorDevicesDetector detector(DeepDetectorConfig{});
    detector.config().runner = std::make_shared<CannedRunner>(listed(deviceListing()));
    EXPECT_EQ(detector.scan(contextAt(home.home()), {}), DetectorResult{}); // no Devices folder

    // The same allocated size everywhere, so the order falls back to the ids.
    for (const auto& udid : {kUdidA, kUdidB, kUdidC}) fake.file(kDevices + udid + "/data/app.bin", 8'192);
    DevicePlist phone;
    phone.name = "iPhone 15";
    phone.runtime = kIOS;
    // State 3 must come out as Booted, which adds the running suffix, the evidence line and the
    // warning. B's state 1 must add none of these.
    phone.state = 3;
    phone.lastBooted = "2024-05-01T10:00:00Z";
    writeDevice(fake, kDevices + kUdidA, phone);
    DevicePlist watch;
    watch.name = "Watch";
    watch.state = 1;
    writeDevice(fake, kDevices + kUdidB, watch, true);
    fake.folder(kDevices + kUdidD); // empty: nothing to report

    // Same detector and runner as the first scan, which found nothing, so the new result comes
    // only from the folders written since then.
    auto result = detector.scan(contextAt(home.home()), {});
    // Exactly three: the empty folder D and the listing's blank and dotted ids must add nothing.
    ASSERT_EQ(ids(result).size(), 3u);
    const auto* a = find(result, "deep.simdevice:" + kUdidA);
    const auto* b = find(result, "deep.simdevice:" + kUdidB);
    const auto* c = find(result, "deep.simdevice:" + kUdidC);
    // Stops the test here if an id is missing, because the lines below dereference all three
    // pointers.
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->title, "Simulator: iPhone 15 (iOS 17.2) \u2014 running now");
    EXPECT_TRUE(contains(a->evidence, "RUNNING NOW (Booted): shut it down in Simulator or Xcode before removing it"));
    EXPECT_TRUE(a->consequence.ends_with(" It is running now, so shut it down first."));
    EXPECT_EQ(a->commandPreview, "xcrun simctl delete " + kUdidA);
    EXPECT_EQ(a->action, ReclaimAction::systemCommand);
    EXPECT_EQ(a->paths, std::vector<std::string>{fake.path(kDevices + kUdidA)});
    // Index 3 follows the name, runtime and state lines. Only the start is compared, leaving the
    // text in parentheses open.
    EXPECT_TRUE(a->evidence[3].starts_with("Last booted 2024-05-01 ("));
    EXPECT_FALSE(contains(a->evidence, "Xcode lists this simulator as unavailable; it is also part of the "
                                       "\u201cUnavailable simulators\u201d item"));
    EXPECT_EQ(b->title, "Simulator: Watch");
    EXPECT_TRUE(contains(b->evidence, "Xcode lists this simulator as unavailable; it is also part of the "
                                      "\u201cUnavailable simulators\u201d item"));
    EXPECT_TRUE(contains(b->evidence, "Never booted according to device.plist"));
    EXPECT_EQ(c->title, "Simulator: Unnamed simulator");
    // C shows the fallback wording for each of the three leading lines when there is no plist to
    // read them from.
    EXPECT_EQ(std::vector<std::string>(c->evidence.begin(), c->evidence.begin() + 3),
              (std::vector<std::string>{"Simulator: Unnamed simulator", "Runtime: unknown", "State: Unknown"}));
    EXPECT_TRUE(contains(c->evidence, "device.plist could not be read, so the name, runtime and state are unknown"));
    // With no plist there is no boot date, so the last use has to equal the newest time measured
    // inside the device's own folder.
    EXPECT_EQ(c->lastUsed, DeepRun(contextAt(home.home()), {}).measure(fake.path(kDevices + kUdidC)).newest);
    // Only A counts: B has another state and C's state is unknown.
    EXPECT_EQ(result.notes, std::vector<std::string>{"1 simulator running now."});
    // An id of "" or "." joined to the Devices path would name that folder itself, and deleting it
    // would take every simulator along.
    for (const auto& candidate : result.candidates)
        EXPECT_NE(candidate.paths.front(), fake.path("Library/Developer/CoreSimulator/Devices"));
    // Ids decide the order only between equal sizes, so the check is skipped when the three
    // measured sizes differ.
    if (a->bytes == b->bytes && b->bytes == c->bytes) {
        auto order = ids(result);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }

    // Without the tool nothing is marked unavailable; a protected Devices folder drops every device.
    detector.config().runner = std::make_shared<CannedRunner>(CommandOutput{});
    auto quiet = detector.scan(contextAt(home.home()), {});
    for (const auto& candidate : quiet.candidates)
        for (const auto& line : candidate.evidence) EXPECT_EQ(line.find("unavailable"), std::string::npos);
    EXPECT_TRUE(detector.scan(contextAt(home.home(), {fake.path("Library/Developer/CoreSimulator/Devices")}), {})
                    .candidates.empty());
}

// Feeds the detector one listing whose entries each lack or distort something different, scanning
// first without devices and then with seven of them.
TEST(SimulatorRuntimesDetector, ReadsTheRuntimeListing) {
    TempHome home;
    FakeHome fake(home);
    // The two images differ in size, so a measurement taken from the wrong file would show in the
    // byte checks.
    fake.file("CoreSimulator/Images/local.dmg", 40'000).file("CoreSimulator/Images/named.dmg", 12'000);
    const std::string root = fake.path("CoreSimulator");
    // An entry's id comes from its identifier, or from its JSON key when it has none, so "named"
    // is reported under the iOS runtime name and "image" under its key. Three entries must vanish:
    // "zero" has no size to report, "nothing" points to a file that does not exist, and "odd" is a
    // number instead of an object.
    const std::string listing =
        R"({
      ")" +
        kRuntimeUuid + R"(": {"identifier": ")" + kRuntimeUuid + R"(", "runtimeIdentifier": ")" + kIOS + R"(",
          "version": "17.2", "build": "21C62", "deletable": true, "sizeBytes": 7000000000, "kind": "Disk Image",
          "state": "Ready", "lastUsedAt": "2024-05-01T10:00:00Z",
          "runtimeBundlePath": ")" +
        root + R"(/Volumes/iOS_21C62/x.simruntime"},
      "named": {"identifier": ")" +
        kIOS + R"(", "runtimeIdentifier": ")" + kIOS + R"(", "version": "17.2",
          "deletable": true, "sizeBytes": 5000000000},
      "image": {"path": ")" +
        root + R"(/Images/local.dmg", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.tvOS-17-0",
          "version": "17.0"},
      "mounted": {"path": ")" +
        root + R"(/Volumes/gone/named.dmg"},
      "zero": {"sizeBytes": 0},
      "nothing": {"path": "/no/such/image.dmg"},
      "escape": {"path": ")" +
        root + R"(/../elsewhere.dmg", "sizeBytes": 100},
      "bare": {"sizeBytes": 100},
      "odd": 5
    })";
    SimulatorRuntimesDetector detector;
    // Points the detector at the fake folder, so Images/ and the paths in the listing resolve to
    // files this test made instead of the machine's own runtimes.
    detector.config().simulatorRoot = root;
    detector.config().runner = std::make_shared<CannedRunner>(listed(listing));

    // No Devices folder: every runtime counts as in use.
    auto unknownUsers = detector.scan(contextAt(home.home()), {});
    // This entry has neither a runtime identifier nor a version, hence the generic name and the
    // question mark in the title.
    const auto* bare = find(unknownUsers, "deep.simruntime:bare");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, "Simulator ? simulator runtime");
    EXPECT_TRUE(contains(bare->evidence,
                         "Simulator devices could not be listed, so it is unknown whether any uses this runtime"));

    // Creates the Devices folder, so users can now be counted: seven for iOS 17.2 and none for the
    // tvOS image.
    sevenUsers(fake);
    auto result = detector.scan(contextAt(home.home()), {});
    auto found = ids(result);
    // Sorted so that the comparison depends on which runtimes are found and not on the order the
    // scan returns them in.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"deep.simruntime:" + kRuntimeUuid, "deep.simruntime:bare",
                                               "deep.simruntime:" + kIOS, "deep.simruntime:escape",
                                               "deep.simruntime:image", "deep.simruntime:mounted"}));

    const auto* uuid = find(result, "deep.simruntime:" + kRuntimeUuid);
    EXPECT_EQ(uuid->action, ReclaimAction::systemCommand);
    EXPECT_EQ(uuid->commandPreview, "xcrun simctl runtime delete " + kRuntimeUuid);
    // Taken from sizeBytes, not from disk. The value does not fit in 32 bits, so the byte count
    // has to stay 64-bit all the way from the JSON.
    EXPECT_EQ(uuid->bytes, 7'000'000'000);
    EXPECT_EQ(uuid->title, "iOS 17.2 (21C62) simulator runtime");
    EXPECT_EQ(uuid->paths, std::vector<std::string>{root}); // no path of its own
    // Entry 4 is compared with itself because its full text is not fixed here; its start is
    // checked right after. Seven users print as d1 to d6 and an ellipsis, and the mounted bundle
    // is mentioned without adding to the size.
    EXPECT_EQ(uuid->evidence, (std::vector<std::string>{
                                  "Size reported by simctl: " + byteCountFile(7'000'000'000), "Kind: Disk Image",
                                  "Build 21C62", "State: Ready", uuid->evidence[4],
                                  "Mounted read-only under Volumes/ (the same data as the image above; counted once)",
                                  "7 simulators use it: d1, d2, d3, d4, d5, d6, \u2026"}));
    EXPECT_TRUE(uuid->evidence[4].starts_with("simctl says last used 2024-05-01 ("));
    EXPECT_TRUE(uuid->lastUsed.has_value());

    // Unlike the first entry, this one's identifier is a runtime name and not a UUID. It must be
    // reported without any delete command.
    const auto* named = find(result, "deep.simruntime:" + kIOS);
    EXPECT_EQ(named->action, ReclaimAction::reportOnly);
    EXPECT_EQ(named->commandPreview, std::nullopt);
    EXPECT_EQ(named->consequence,
              "Orvel cannot remove this one: simctl does not mark it deletable. Use Xcode > Settings > Components.");

    const auto* image = find(result, "deep.simruntime:image");
    // The listing gives no size for this entry, so the allocated size on disk is expected. That
    // can exceed the file length: with 4,096-byte blocks, 40,000 bytes occupy ten blocks, or
    // 40,960 bytes.
    const int64_t local = blocks(root + "/Images/local.dmg");
    EXPECT_EQ(image->bytes, local);
    EXPECT_EQ(image->paths, std::vector<std::string>{root + "/Images/local.dmg"});
    EXPECT_EQ(image->evidence.front(), "Disk image on disk: " + byteCountFile(local));
    EXPECT_EQ(image->title, "tvOS 17.0 simulator runtime \u2014 no simulator uses it");
    EXPECT_TRUE(
        image->summary.starts_with("A simulator runtime Xcode downloaded. No simulator on this computer uses it"));

    const auto* mounted = find(result, "deep.simruntime:mounted");
    // The listed path is gone, but a file of the same name lies under Images/, and its size is
    // used instead.
    EXPECT_EQ(mounted->bytes, blocks(root + "/Images/named.dmg"));
    EXPECT_EQ(mounted->evidence[0], "Path not found on disk: " + root + "/Volumes/gone/named.dmg");
    EXPECT_EQ(mounted->evidence[1], "Image under Images/: " + byteCountFile(mounted->bytes));
    // The ".." would lead out of the simulator root, so the path is dropped and the root stands
    // in, as for an entry without a path.
    EXPECT_EQ(find(result, "deep.simruntime:escape")->paths, std::vector<std::string>{root});

    // The tool missing, or answering with something that is no object.
    detector.config().runner = std::make_shared<CannedRunner>(CommandOutput{});
    EXPECT_EQ(detector.scan(contextAt(home.home()), {}),
              (DetectorResult{
                  {}, {}, {"`xcrun simctl runtime list` was not available, so simulator runtimes were not checked."}}));
    // Valid JSON, but an array where an object is expected. It gets a different note from a
    // missing tool, so the two cases stay distinguishable.
    detector.config().runner = std::make_shared<CannedRunner>(listed("[1, 2]"));
    EXPECT_EQ(
        detector.scan(contextAt(home.home()), {}).notes,
        std::vector<std::string>{
            "`xcrun simctl runtime list` returned something unreadable, so simulator runtimes were not checked."});
}

// Every deep detector in one engine scan over one home: the expected findings,
// both runtimes without a path of their own, and nothing outside the home (or
// the simulator root), in a guarded place or near the vault.
TEST(DeepDetectors, OneEngineScanOverACombinedHome) {
    TempHome home;
    FakeHome fake(home);
    // Lies above the 150'000 minimum set below, so size alone does not keep any file written with
    // it out of the report.
    constexpr int64_t big = 200'000;
    DevicePlist phone;
    phone.name = "iPhone 15";
    phone.runtime = kIOS;
    writeDevice(fake, kDevices + kUdidA, phone);
    // colima.yaml has only 1'000 bytes, below the container minimum, yet the Colima instance is
    // still expected. The Mail and vault files are large enough to be reported and must be left
    // out because of where they are.
    fake.file(kDevices + kUdidA + "/data/app.bin", big)
        .file("Library/Developer/CoreDevice/DeviceFS/device-1/x/y", big)
        .file(".colima/default/colima.yaml", 1'000)
        .file(".docker/buildx/x", big)
        .file(".cache/uv/x", big)
        .file(".cache/Vault/photos.bin", big) // the vault: never offered
        .file(".lmstudio/models/pub/model/w.gguf", big)
        .file("Library/Application Support/Code/User/state.vscdb", big)
        .file("Library/Mail/V10/big", big)
        .file("Projects/big.bin", big);
    // Neither entry has a path, so both fall back to the same simulator root. The engine must keep
    // both and not drop one as a duplicate path.
    const std::string listing = R"({"a": {"identifier": "a", "sizeBytes": 7000000000},
                                    "b": {"identifier": "b", "sizeBytes": 7000000000}})";
    DeepDetectorConfig config;
    config.dotCacheMinBytes = config.modelMinBytes = config.containerMinBytes = config.databaseMinBytes =
        config.folderMinBytes = 150'000;
    config.simulatorRoot = "/Library/Developer/CoreSimulator";
    // A fixed answer keeps the result independent of the file system the test happens to run on.
    config.fsType = [](const std::string&) { return std::optional<std::string>("ext4"); };
    config.runner = std::make_shared<CannedRunner>(listed(listing));
    DetectorList detectors{
        std::make_shared<SimulatorDevicesDetector>(config), std::make_shared<SimulatorRuntimesDetector>(config),
        std::make_shared<CoreDeviceDetector>(config),       std::make_shared<ContainerEnginesDetector>(config),
        std::make_shared<DotCacheDetector>(config),         std::make_shared<LocalModelsDetector>(config),
        std::make_shared<AppDatabaseDetector>(config),      std::make_shared<BigFoldersDetector>(config)};
    auto report = ReclaimEngine::scan(detectors, contextAt(home.home(), {}, fake.path(".cache/Vault")), 2, {});

    std::vector<std::string> found;
    for (const auto& c : report.candidates) found.push_back(c.id);
    std::sort(found.begin(), found.end());
    // The list is exact, so it also shows that no folder is offered twice: the big folder detector
    // adds Projects but nothing that another detector already reports.
    EXPECT_EQ(found,
              (std::vector<std::string>{"deep.appdb:" + fake.path("Library/Application Support/Code/User/state.vscdb"),
                                        "deep.colima:default", "deep.coredevice:device-1", "deep.docker.config",
                                        "deep.dotcache:uv", "deep.folder:Projects", "deep.model:lmstudio/pub/model",
                                        "deep.simdevice:" + kUdidA, "deep.simruntime:a", "deep.simruntime:b"}));
    for (const auto& c : report.candidates)
        for (const auto& path : c.paths) {
            // The simulator root is the one path allowed outside the home, since the two runtimes
            // carry it.
            EXPECT_TRUE(orvel::platform::isInside(path, home.home()) || path == "/Library/Developer/CoreSimulator")
                << path;
            EXPECT_FALSE(orvel::platform::isInside(path, fake.path(".cache/Vault"))) << path;
            EXPECT_FALSE(orvel::platform::isInside(path, fake.path("Library/Mail"))) << path;
        }
}
