/*
 * Lays out small fake homes on disk, runs the Xcode detector's passes over them and compares ids,
 * order, sizes, risks and evidence lines with exact expected values. A pass takes a DevRun, built
 * from a context for the temporary home and a time budget, and returns its candidates, while notes
 * gather on the run itself. The simulator listing comes from an injected callback, so most tests
 * need no Xcode tools. Expected sizes are measured from the same folders after the fixture is
 * complete, because allocated size depends on the file system. The last test drives all passes
 * through scan and covers a spent budget and a cancelled run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/formatters.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/xcode_detector.h"
#include "reclaim/support/dev_detector_support.h"
#include "support/fake_home.h"
#include "support/file_times.h"

using namespace orvel::reclaim;
using orvel::platform::byteCountFile;
using orvel::test::FakeHome;
using namespace orvel::test;
using orvel::test::TempHome;

namespace {

using Clock = std::chrono::system_clock;
// A project's build folder is named after the project, a dash and 28 lowercase letters. With this
// suffix "Demo-" plus 28 letters is read as project Demo, while 27 letters and a capital H is not
// a project and lands among the shared caches.
const std::string kSuffix(28, 'h');

// The lambda holds its own copy of the listing, so the detector can call it after this function
// has returned. An empty optional plays the part of a missing simctl; the budget is in seconds,
// and 0 makes a scan stop at once.
XcodeDetector withListing(std::optional<std::string> json, double budget = 60) {
    return XcodeDetector(budget, [json] { return json; });
}

// Carries both a creation date and two version fields, so the archive that gets it should take its
// date from here and not from the folder's modification time.
const char kXmlArchivePlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CreationDate</key><date>2024-03-05T10:00:00Z</date>
<key>ApplicationProperties</key><dict>
<key>CFBundleShortVersionString</key><string>1.4</string><key>CFBundleVersion</key><string>77</string>
</dict></dict></plist>)";

// {"ApplicationProperties": {"CFBundleShortVersionString": "2.1"}, "Name": "Bin"}, binary form.
const std::string kBinaryArchivePlist(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x06\x5f\x10\x15\x41\x70\x70\x6c\x69\x63\x61\x74\x69\x6f\x6e\x50"
    "\x72\x6f\x70\x65\x72\x74\x69\x65\x73\x54\x4e\x61\x6d\x65\xd1\x04\x05\x5f\x10\x1a\x43\x46\x42\x75\x6e\x64\x6c\x65"
    "\x53\x68\x6f\x72\x74\x56\x65\x72\x73\x69\x6f\x6e\x53\x74\x72\x69\x6e\x67\x53\x32\x2e\x31\x53\x42\x69\x6e\x08\x0d"
    "\x25\x2a\x2d\x4a\x4e\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x52",
    121);

// The path goes into the XML as it is, without escaping, so callers must pass one without
// characters such as & or <.
std::string workspacePlist(const std::string& workspace) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>WorkspacePath</key><string>)" +
           workspace + "</string></dict></plist>";
}

} // namespace

// One entry for each way a DerivedData item can be sorted: a project that exists, one whose
// workspace is gone, an empty one, two names that fit no project, a plain file with a project-like
// name, and a link. The empty folder, the file and the link must yield nothing.
TEST(XcodeDetector, DerivedDataProjectsAndSharedCaches) {
    TempHome temp;
    FakeHome home(temp);
    const std::string dd = "Library/Developer/Xcode/DerivedData/";
    home.file(dd + "Demo-" + kSuffix + "/Build/a.o", 300'000)
        .file(dd + "Gone-" + kSuffix + "/Index/x", 100'000)
        .folder(dd + "Empty-" + kSuffix + "/Build")
        .file(dd + "ModuleCache.noindex/m.pcm", 50'000)
        .file(dd + "Upper-" + std::string(27, 'h') + "H/b", 20'000)
        .file(dd + "stray-file-" + kSuffix, 10'000)
        .file("Work/Real.xcodeproj/project.pbxproj", 10)
        .link(dd + "Linked-" + kSuffix, home.path("Work"));
    // Written before any size is measured: the plist lies inside the project folder and counts
    // towards its bytes.
    orvel::test::writeFile(home.path(dd + "Demo-" + kSuffix + "/info.plist"),
                           workspacePlist(home.path("Work/Real.xcodeproj")));
    orvel::test::writeFile(home.path(dd + "Gone-" + kSuffix + "/info.plist"), workspacePlist("/nowhere/Old.xcodeproj"));

    DevRun run(devContext(temp.home()), 60);
    auto found = withListing(std::nullopt).derivedData(run);
    // Stops the test on a mismatch, since the checks below index found[0] to found[2]. Projects
    // come first by name and the pooled shared entry comes last.
    ASSERT_EQ(idsOf(found),
              (std::vector<std::string>{"xcode.deriveddata:Demo-" + kSuffix, "xcode.deriveddata:Gone-" + kSuffix,
                                        "xcode.deriveddata.shared"}));
    const std::string demo = home.path(dd + "Demo-" + kSuffix);
    EXPECT_EQ(found[0].title, "Xcode build files for Demo");
    EXPECT_EQ(found[0].summary, "Build products, indexes and intermediate files Xcode created while building “Demo”.");
    EXPECT_EQ(found[0].paths, std::vector<std::string>{demo});
    EXPECT_EQ(found[0].bytes, allocatedBytes(demo));
    EXPECT_EQ(found[0].action, ReclaimAction::deleteCacheContents);
    EXPECT_EQ(found[0].requiresAppQuit, "com.apple.dt.Xcode");
    EXPECT_EQ(found[0].regenerationNote, "Recreated by Xcode on the next build of Demo.");
    EXPECT_EQ(found[0].evidence.back(), "Built from " + home.path("Work/Real.xcodeproj"));
    // A workspace that no longer exists changes the evidence line but does not raise the risk,
    // because the folder still holds only build output.
    EXPECT_EQ(found[1].risk, ReclaimRisk::safe);
    EXPECT_EQ(found[1].evidence.back(), "Built from /nowhere/Old.xcodeproj, which no longer exists on this computer");

    const auto& shared = found[2];
    const std::string module = home.path(dd + "ModuleCache.noindex");
    // The capital H at the end breaks the 28 lowercase letters, so this folder is pooled with
    // ModuleCache.noindex instead of becoming a project called Upper.
    const std::string upper = home.path(dd + "Upper-" + std::string(27, 'h') + "H");
    EXPECT_EQ(shared.paths, (std::vector<std::string>{module, upper}));
    const int64_t sharedBytes = allocatedBytes(module) + allocatedBytes(upper);
    // The total in the evidence spans the projects and the shared folders, although the
    // candidate's own bytes cover only the shared ones. Adding it to the project entries would
    // count them twice.
    const int64_t allBytes = sharedBytes + found[0].bytes + found[1].bytes;
    EXPECT_EQ(shared.bytes, sharedBytes);
    // A pool of several folders reports no single last-used date.
    EXPECT_EQ(shared.lastUsed, std::nullopt);
    // The project count is 2, not 3: the folder without any bytes was not offered and is not
    // counted either.
    EXPECT_EQ(shared.evidence, (std::vector<std::string>{
                                   "Size on disk: " + byteCountFile(sharedBytes),
                                   "DerivedData total including 2 project folders: " + byteCountFile(allBytes),
                                   "ModuleCache.noindex: " + byteCountFile(allocatedBytes(module)),
                                   "Upper-" + std::string(27, 'h') + "H: " + byteCountFile(allocatedBytes(upper))}));
}

// Pins the wording for none and one, "0 project folders" against "1 project folder"; the plural
// for two is checked in the test above.
TEST(XcodeDetector, SharedLineCountsProjectFolders) {
    for (bool withProject : {false, true}) {
        TempHome temp;
        FakeHome home(temp);
        const std::string dd = "Library/Developer/Xcode/DerivedData/";
        home.file(dd + "SymbolCache/s", 40'000);
        if (withProject) home.file(dd + "App-" + kSuffix + "/b", 40'000);
        DevRun run(devContext(temp.home()), 60);
        auto found = withListing(std::nullopt).derivedData(run);
        const auto& shared = found.back();
        // Without a project the list has one entry, so front() and back() are the same candidate
        // and adding both would double the total.
        const int64_t total = withProject ? found.front().bytes + shared.bytes : shared.bytes;
        EXPECT_EQ(shared.evidence[1], std::string("DerivedData total including ") +
                                          (withProject ? "1 project folder: " : "0 project folders: ") +
                                          byteCountFile(total));
    }
}

// Archives are looked for directly in the Archives folder and one date folder down. A plain file
// with the .xcarchive ending counts as well, an archive without bytes does not, and a linked date
// folder is not followed, so Hidden.xcarchive stays out.
TEST(XcodeDetector, ArchivesDirectAndInDateFolders) {
    TempHome temp;
    FakeHome home(temp);
    const std::string ar = "Library/Developer/Xcode/Archives/";
    home.file(ar + "Direct.xcarchive/Products/app", 30'000)
        .file(ar + "2024-05-01/Bin 1.xcarchive/dSYMs/x", 30'000)
        .file(ar + "2024-05-01/Plain.xcarchive", 30'000)
        .file(ar + "2024-05-01/notes.txt", 30'000)
        .folder(ar + "2024-05-02/Empty.xcarchive")
        .file("Elsewhere/Hidden.xcarchive/x", 30'000)
        .link(ar + "2024-06-01", home.path("Elsewhere"));
    orvel::test::writeFile(home.path(ar + "Direct.xcarchive/Info.plist"), kXmlArchivePlist);
    orvel::test::writeFile(home.path(ar + "2024-05-01/Bin 1.xcarchive/Info.plist"), kBinaryArchivePlist);
    // The binary plist has no creation date, so this modification time is what the archive's date
    // must fall back to.
    const auto mtime = Clock::now() - std::chrono::hours(24 * 3);
    // Has to come after Info.plist is written, because creating a file inside a folder updates the
    // folder's modification time and would undo the three days.
    orvel::test::setModified(home.path(ar + "2024-05-01/Bin 1.xcarchive"), mtime);

    DevRun run(devContext(temp.home()), 60);
    auto found = withListing(std::nullopt).archives(run);
    const std::string bin = home.path(ar + "2024-05-01/Bin 1.xcarchive");
    const std::string plain = home.path(ar + "2024-05-01/Plain.xcarchive");
    const std::string direct = home.path(ar + "Direct.xcarchive");
    // The order is that of the paths: the digits of 2024-05-01 sort before the D of Direct, so the
    // archive at the top level comes last.
    ASSERT_EQ(idsOf(found),
              (std::vector<std::string>{"xcode.archive:" + bin, "xcode.archive:" + plain, "xcode.archive:" + direct}));

    const auto& b = found[0];
    EXPECT_EQ(b.title, "Xcode archive: Bin 1");
    // An archive can't be built again by Xcode on its own, hence the stricter set: review instead
    // of safe, the trash instead of deletion, and regenerates false.
    EXPECT_EQ(b.risk, ReclaimRisk::review);
    EXPECT_EQ(b.action, ReclaimAction::moveToTrash);
    EXPECT_FALSE(b.regenerates);
    // The reported date has whole seconds only. The fraction is cut from the expected value too,
    // otherwise the equality below would fail on nearly every run.
    const auto binDate = TimePoint(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(std::chrono::duration_cast<std::chrono::seconds>(mtime.time_since_epoch()))));
    EXPECT_EQ(b.lastUsed, binDate);
    EXPECT_EQ(b.summary,
              "A release build you archived in Xcode on " + DevFmt::day(binDate) + ", including its debug symbols.");
    EXPECT_EQ(b.evidence.front(), "Archived " + DevFmt::day(binDate) + " (3 days ago)");
    EXPECT_EQ(b.evidence.back(), "Version 2.1");

    const auto& d = found[2];
    EXPECT_EQ(d.title, "Xcode archive: Direct");
    // Only the start of the date is compared. 10:00 UTC on 5 March can be the 4th, 5th or 6th
    // depending on the local time zone, and all three begin with 2024-03-0.
    EXPECT_TRUE(d.summary.starts_with("A release build you archived in Xcode on 2024-03-0"));
    EXPECT_TRUE(d.evidence.front().starts_with("Archived 2024-03-0"));
    EXPECT_EQ(d.evidence.back(), "Version 1.4 (build 77)");
    EXPECT_EQ(d.evidence.size(), 5u); // archived, size, files, newest, version

    EXPECT_EQ(found[1].evidence.size(), 4u); // no property list: no version line
}

// The highest version in each platform's folder is marked review and the others safe. Versions
// compare as numbers, so 10.0 beats 9.9, which a text comparison would rank first. "17 beta" has
// no dotted number and ranks below 16.4, and the plain file is skipped.
TEST(XcodeDetector, DeviceSupportMarksTheHighestPerPlatform) {
    TempHome temp;
    FakeHome home(temp);
    const std::string ios = "Library/Developer/Xcode/iOS DeviceSupport/";
    const std::string watch = "Library/Developer/Xcode/watchOS DeviceSupport/";
    home.file(ios + "16.4 (20E247)/Symbols/a", 20'000)
        .file(ios + "iPhone15,2 17.0.1 (21A340)/Symbols/a", 20'000)
        .file(ios + "17 beta/a", 20'000)
        .file(ios + "a-file", 20'000)
        .file(watch + "10.0 (A)/a", 20'000)
        .file(watch + "10.0 (B)/a", 20'000)
        .file(watch + "9.9/a", 20'000);
    const auto now = Clock::now();
    // Both folders have the version 10.0, so the later modification time decides: (A) at one hour
    // old wins over (B) at 48. The times are set after the files are created, since that would
    // reset them.
    orvel::test::setModified(home.path(watch + "10.0 (A)"), now - std::chrono::hours(1));
    orvel::test::setModified(home.path(watch + "10.0 (B)"), now - std::chrono::hours(48));

    DevRun run(devContext(temp.home()), 60);
    auto found = withListing(std::nullopt).deviceSupport(run);
    ASSERT_EQ(idsOf(found),
              (std::vector<std::string>{"xcode.devicesupport:iOS/16.4 (20E247)", "xcode.devicesupport:iOS/17 beta",
                                        "xcode.devicesupport:iOS/iPhone15,2 17.0.1 (21A340)",
                                        "xcode.devicesupport:watchOS/10.0 (A)", "xcode.devicesupport:watchOS/10.0 (B)",
                                        "xcode.devicesupport:watchOS/9.9"}));
    std::vector<ReclaimRisk> risks;
    for (const auto& c : found) risks.push_back(c.risk);
    using R = ReclaimRisk;
    // In the order of the ids above: the iPhone 17.0.1 folder and watchOS 10.0 (A) are the two to
    // review, one for each platform. A high iOS version never affects the watchOS choice.
    EXPECT_EQ(risks, (std::vector<R>{R::safe, R::safe, R::review, R::review, R::safe, R::safe}));
    EXPECT_EQ(found[0].evidence.back(), "Not the highest iOS version in this folder (iPhone15,2 17.0.1 (21A340))");
    EXPECT_EQ(found[2].evidence.back(),
              "Highest iOS version in this folder, so most likely the one your current device uses");
    EXPECT_TRUE(found[2].consequence.starts_with("This is the newest version you have"));
    EXPECT_EQ(found[2].title, "iOS device support: iPhone15,2 17.0.1 (21A340)");
    EXPECT_EQ(found[4].evidence.back(), "Not the highest watchOS version in this folder (10.0 (A))");
}

// 17.0, 17.0.0 and "x 17.0" rank as equal because missing parts count as zero. With equal times as
// well, the first by name is kept for review, so exactly one of the three is marked.
TEST(XcodeDetector, DeviceSupportKeepsTheFirstOfEqualOrZeroPaddedKeys) {
    TempHome temp;
    FakeHome home(temp);
    const std::string ios = "Library/Developer/Xcode/iOS DeviceSupport/";
    home.file(ios + "17.0/a", 20'000).file(ios + "17.0.0/a", 20'000).file(ios + "x 17.0/a", 20'000);
    const auto same = Clock::now() - std::chrono::hours(5);
    // Gives all three folders the same time, so that the tie can't be settled by how quickly the
    // files were created.
    for (const char* name : {"17.0", "17.0.0", "x 17.0"}) orvel::test::setModified(home.path(ios + name), same);
    DevRun run(devContext(temp.home()), 60);
    auto found = withListing(std::nullopt).deviceSupport(run);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].risk, ReclaimRisk::review);
    EXPECT_EQ(found[1].risk, ReclaimRisk::safe);
    EXPECT_EQ(found[2].risk, ReclaimRisk::safe);
}

// Of six listed devices two are reported. CCC is available, MISSING has no folder on disk, and an
// empty udid or "." would point at the Devices folder itself, which must never be measured or
// offered as one simulator.
TEST(XcodeDetector, UnavailableSimulatorsFromTheListing) {
    TempHome temp;
    FakeHome home(temp);
    const std::string dev = "Library/Developer/CoreSimulator/Devices/";
    home.file(dev + "AAA/data/a", 40'000).file(dev + "BBB/data/a", 20'000).file(dev + "CCC/data/a", 20'000);
    const std::string json = R"({"devices": {
        "com.apple.CoreSimulator.SimRuntime.iOS-16-4": [{"udid": "BBB", "name": "B", "isAvailable": false},
                                                        {"udid": "MISSING", "isAvailable": false}],
        "com.apple.CoreSimulator.SimRuntime.iOS-15-0": [{"udid": "AAA", "isAvailable": false},
                                                        {"udid": "CCC", "isAvailable": true}],
        "com.apple.CoreSimulator.SimRuntime.iOS-17-0": [{"udid": "", "isAvailable": false},
                                                        {"udid": ".", "isAvailable": false}]}})";
    DevRun run(devContext(temp.home()), 60);
    auto found = withListing(json).simulators(run);
    ASSERT_EQ(found.size(), 1u);
    const auto& c = found[0];
    // AAA and BBB have different sizes, so swapping their two evidence lines would be noticed.
    const int64_t a = allocatedBytes(home.path(dev + "AAA")), b = allocatedBytes(home.path(dev + "BBB"));
    EXPECT_EQ(c.id, "xcode.simulators.unavailable");
    EXPECT_EQ(c.title, "Unavailable iOS/watchOS/tvOS simulators");
    EXPECT_EQ(c.paths, (std::vector<std::string>{home.path(dev + "AAA"), home.path(dev + "BBB")}));
    EXPECT_EQ(c.bytes, a + b);
    // The simulators are offered together as one command instead of as a deletion of the listed
    // folders.
    EXPECT_EQ(c.action, ReclaimAction::systemCommand);
    EXPECT_EQ(c.commandPreview, "xcrun simctl delete unavailable");
    // Runtimes appear in sorted order, iOS 15.0 before 16.4, although the listing names 16.4
    // first. The count of 2 leaves out the device without a folder.
    EXPECT_EQ(c.evidence, (std::vector<std::string>{"Size on disk: " + byteCountFile(a + b),
                                                    "2 unavailable simulators found by `xcrun simctl list devices`",
                                                    "iOS 15.0: 1 simulator, " + byteCountFile(a),
                                                    "iOS 16.4: 1 simulator, " + byteCountFile(b)}));
    EXPECT_TRUE(run.notes().empty());
}

// Tells apart three reasons for an empty result: no simctl, a live listing that belongs to another
// home, and no simulators folder at all. The first two leave a note, the last stays silent.
TEST(XcodeDetector, SimulatorListingNotes) {
    TempHome temp;
    FakeHome home(temp);
    // The folder has to exist even though it is empty, because without it the detector returns
    // before it asks for a listing.
    home.folder("Library/Developer/CoreSimulator/Devices");
    {
        DevRun run(devContext(temp.home()), 60);
        EXPECT_TRUE(withListing(std::nullopt).simulators(run).empty());
        EXPECT_EQ(run.notes(), std::vector<std::string>{
                                   "`xcrun simctl` was not available, so unavailable simulators were not checked."});
    }
    {
        // The live listing describes the account's own home, not a test folder.
        DevRun run(devContext(temp.home() + "/"), 60);
        // Built without a callback, the detector uses the real simctl. It has to compare the homes
        // before using that list, or devices of the real account would be matched against this
        // folder.
        XcodeDetector live(60);
        EXPECT_TRUE(live.liveSimctl());
        EXPECT_TRUE(live.simulators(run).empty());
        EXPECT_EQ(run.notes(), std::vector<std::string>{
                                   "Simulator list skipped: simctl describes the real home folder, not this one."});
    }
    {
        TempHome bare; // no Devices folder: no listing, no note
        DevRun run(devContext(bare.home()), 60);
        bool asked = false;
        // Records whether the listing was asked for at all: an empty result alone would look the
        // same if the command had been run for nothing. The flag is captured by reference, so the
        // detector must not outlive it.
        XcodeDetector detector(60, [&] {
            asked = true;
            return std::optional<std::string>();
        });
        EXPECT_TRUE(detector.simulators(run).empty());
        EXPECT_FALSE(asked);
        EXPECT_TRUE(run.notes().empty());
    }
}

// Uses small shell scripts in place of xcrun to cover a timeout, a failing exit code, a missing
// tool and a good answer. The first three must all come back as an empty optional.
TEST(DevSimctl, ListingRunnerTimesOutAndFails) {
    TempHome temp;
    const std::string sleeper = temp.path("sleeper"), failing = temp.path("failing"), ok = temp.path("ok");
    // With exec, sleep takes over the shell's own process, so ending that one process leaves no
    // sleeping child behind.
    orvel::test::writeFile(sleeper, "#!/bin/sh\nexec sleep 30\n");
    // Prints valid JSON and then exits with 3, which shows that output from a failed command is
    // not used.
    orvel::test::writeFile(failing, "#!/bin/sh\necho '{}'\nexit 3\n");
    // Answers only if its arguments are exactly "simctl list devices -j", so a change to the
    // command line fails the last check.
    orvel::test::writeFile(ok, "#!/bin/sh\n[ \"$*\" = 'simctl list devices -j' ] && echo '{\"devices\":{}}'\n");
    for (const auto& tool : {sleeper, failing, ok}) ::chmod(tool.c_str(), 0755);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DevSimctl::devicesJSON(sleeper, std::chrono::milliseconds(200)), std::nullopt);
    // A loose bound between the 200 ms limit and the 30 s sleep: a slow machine still passes, but
    // waiting for the script to finish does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(DevSimctl::devicesJSON(failing, std::chrono::seconds(10)), std::nullopt);
    EXPECT_EQ(DevSimctl::devicesJSON(temp.path("missing"), std::chrono::seconds(10)), std::nullopt);
    // The newline that echo adds is kept, so the output is handed on untrimmed.
    EXPECT_EQ(DevSimctl::devicesJSON(ok, std::chrono::seconds(10)), "{\"devices\":{}}\n");
}

// Runs the complete scan three times over the same home: normally, with no time, and cancelled
// beforehand.
TEST(XcodeDetector, ScanOrderCachesBudgetAndCancel) {
    TempHome temp;
    FakeHome home(temp);
    home.file("Library/Caches/com.apple.dt.Xcode/c", 30'000)
        .folder("Library/Developer/CoreSimulator/Caches")
        .file("Library/Developer/Xcode/DerivedData/App-" + kSuffix + "/b", 60'000);
    std::vector<std::string> progress;
    auto result = withListing(std::nullopt).scan(devContext(temp.home()), [&](const std::string& line) {
        progress.push_back(line);
    });
    // A step is announced even when its folder doesn't exist, as with Archives here, so the lines
    // show the order of the passes and not what was found.
    EXPECT_EQ(progress, (std::vector<std::string>{"Xcode DerivedData…", "Xcode Archives…", "Xcode DeviceSupport…",
                                                  "Simulators…", "Xcode caches…"}));
    EXPECT_EQ(idsOf(result.candidates), (std::vector<std::string>{"xcode.deriveddata:App-" + kSuffix, "xcode.caches"}));
    EXPECT_EQ(candidateById(result, "xcode.caches")->requiresAppQuit, "com.apple.dt.Xcode");
    // The listing is unavailable here too, but without a Devices folder that isn't worth a note.
    EXPECT_TRUE(result.notes.empty());

    // With a budget of 0 the deadline has passed before the first pass, so nothing is offered and
    // the note says why. The empty braces pass no progress callback, which scan must accept.
    auto late = withListing(std::nullopt, 0).scan(devContext(temp.home()), {});
    EXPECT_TRUE(late.candidates.empty());
    EXPECT_EQ(late.notes,
              std::vector<std::string>{"Stopped early after the 0s time budget; sizes and results may be incomplete."});

    // The flag is already set when the scan starts. The note speaks of cancelling, not of the time
    // budget, so the two ways of stopping stay distinguishable.
    auto cancelled = withListing(std::nullopt).scan(devContext(temp.home(), orvel::test::cancelledFlag()), {});
    EXPECT_TRUE(cancelled.candidates.empty());
    EXPECT_EQ(cancelled.notes, std::vector<std::string>{"Scan was cancelled; results may be incomplete."});
}
