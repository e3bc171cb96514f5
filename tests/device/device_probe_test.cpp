/*
 * Checks the path from raw tool output to a DeviceSnapshot. The parsers for the device list, the
 * pairing answer, the property lists and the product names are tested on their own first. Then
 * DeviceDetector::detect runs against a ScriptedLauncher, which hands out prepared results in
 * order, and at last against a real launcher with the fake tools. In the scripted tests the order
 * of the answers is the order in which detect is expected to run the tools.
 */
#include <gtest/gtest.h>

#include <deque>

#include "device/device_probe.h"
#include "device/fake_tools.h"

using namespace orvel::device;
using namespace orvel::device::test;

namespace {

// Wraps the body in a complete list with one dictionary, so a test states only the keys it is
// about.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

// Answers each run from a script and records what was asked.
class ScriptedLauncher : public ToolLauncher {
public:
    std::deque<ToolRunResult> answers;
    std::vector<std::pair<ToolName, std::vector<std::string>>> calls;

    // Time limit, output callback and cancel flag are ignored: the answer comes back at once and
    // nothing is streamed.
    ToolRunResult run(ToolName tool, const std::vector<std::string>& args, std::optional<double>, const ToolOutput&,
                      orvel::platform::CancelFlag) override {
        // The call is recorded before the script is consulted, so a run beyond the script still
        // shows up in calls.
        calls.emplace_back(tool, args);
        // With the script used up, the result looks like a tool that could not be started. The
        // test then fails on its expectations instead of reading from an empty queue.
        if (answers.empty()) return ran(std::nullopt, "", "", false, "unexpected run");
        ToolRunResult next = answers.front();
        answers.pop_front();
        return next;
    }
};

// A status that lets detect go on to the launcher; the location and message merely fill the
// fields.
ToolStatus available() {
    ToolStatus status;
    status.available = true;
    status.location = fakeLocation();
    status.message = "iPhone tools found in x.";
    return status;
}

} // namespace

TEST(DeviceDetector, ParseDeviceListKeepsWholeIdentifierLines) {
    // Spaces and tabs around an identifier are dropped. Besides \n and \r, the separators U+2028
    // and U+0085 end a line. abcdef1 is too short at 7 characters, and -bcdef123 starts with a
    // dash. ABCDEF12 keeps its case and is not merged with abcdef12. The literal is split after
    // \x85 because a hex escape would otherwise swallow the zeros that follow.
    EXPECT_EQ(DeviceDetector::parseDeviceList("\n  00008030-001A2B3C4D5E6F70 \t\nERROR: oops\r\n"
                                              "abcdef12 (Network)\nabcdef1\nabcdef12\u2028-bcdef123\r"
                                              "ABCDEF12\xC2\x85"
                                              "00000000\n"),
              (std::vector<std::string>{"00008030-001A2B3C4D5E6F70", "abcdef12", "ABCDEF12", "00000000"}));
    EXPECT_TRUE(DeviceDetector::parseDeviceList("").empty());
}

TEST(DeviceDetector, PairResultNeedsStatusZeroAndASuccessLine) {
    // Success needs both signs: status 0 and a line that starts with SUCCESS: in capitals, on
    // either stream. With status 1 the SUCCESS line is ignored and the error text gives the code.
    // If a result carries both a start failure and a time-out, the start failure decides.
    struct Case {
        const char* name;
        ToolRunResult result;
        std::optional<DeviceErrorCode> code;
    } cases[] = {
        {"paired", ran(0, "SUCCESS: Validated pairing with device X\n", "", false, std::nullopt), std::nullopt},
        {"success on stderr", ran(0, "", "SUCCESS: Validated", false, std::nullopt), std::nullopt},
        {"lower case", ran(0, "success: validated", "", false, std::nullopt), DeviceErrorCode::unknown},
        {"not at a line start", ran(0, "no SUCCESS: here", "", false, std::nullopt), DeviceErrorCode::unknown},
        {"status 1", ran(1, "SUCCESS: but\nERROR: device locked", "", false, std::nullopt), DeviceErrorCode::locked},
        {"start failure wins", ran(std::nullopt, "", "", true, "x"), DeviceErrorCode::toolsMissing},
        {"time-out", ran(std::nullopt, "", "", true, std::nullopt), DeviceErrorCode::timeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = DeviceDetector::parsePairResult(c.result);
        EXPECT_EQ(error ? std::optional(error->code) : std::nullopt, c.code);
        if (error) {
            // Message and hint come from the table for the code; the tool's own words are not
            // passed on.
            EXPECT_EQ(*error, DeviceError::make(error->code));
        }
    }
}

TEST(DeviceInfoReader, FirstDictSkipsNoiseAndRefusesWhatIsNotADictionary) {
    // Text before the list is skipped and reading stops after the first list, so key B of the
    // second one must not appear.
    auto dict = DeviceInfoReader::firstDict("WARNING: x\n" + plist("<key>A</key><string>b</string>") + "\ntrailing " +
                                            plist("<key>B</key><true/>"));
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->size(), 1u);
    EXPECT_EQ(dict->at("A"), InfoValue{std::string("b")});
    // Without the XML declaration the plist element still starts the list.
    EXPECT_TRUE(DeviceInfoReader::firstDict("<plist version=\"1.0\"><dict/></plist>"));
    // Unlike noise around a list, damage inside it is not repaired: a cut-off end, an array at the
    // top or a wrong closing tag gives no dictionary at all, not a partial one.
    const char* refused[] = {
        "",
        "no list here",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key>", // cut off
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key><string>b</dict></plist>",
    };
    for (const char* text : refused) EXPECT_FALSE(DeviceInfoReader::firstDict(text)) << text;
}

// Hostile lists replayed on every run: refused or read, never a crash or a hang.
TEST(DeviceInfoReader, HostileListsAreReadSafely) {
    // 100,000 opened arrays without an end would exhaust the stack of a reader that calls itself
    // once per level without a limit.
    std::string deep;
    for (int i = 0; i < 100'000; ++i) deep += "<array>";
    std::string nested = "<key>a</key>";
    // Each round wraps one more dictionary around the last; 60 rounds and the one added by plist()
    // make the 61 levels checked below.
    for (int i = 0; i < 60; ++i) nested = "<key>a</key><dict>" + nested + "</dict>";
    // The seed with a zero byte is built with its length, 7, because a string made from the bare
    // literal would end at that byte.
    const std::string seeds[] = {
        "<?xml version=\"1.0\"?><plist>" + deep + "</plist>",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>" + deep + "</dict></plist>",
        plist(nested),
        plist("<key>n</key><integer>99999999999999999999999</integer><key>r</key><real>nan</real>"),
        plist("<key>" + std::string(100'000, 'k') + "</key><string>&#0;&amp;&lt;&#xFFFFFFFF;</string>"),
        plist("<key>a</key><data>!!!!</data><key>d</key><date>not a date</date>"),
        std::string("<?xml\0\xFF", 7) + "</plist>",
        "<plist></plist></plist><?xml",
    };
    // The results are dropped on purpose: for most seeds it matters only that the call returns.
    // The two whose answer is fixed are checked afterwards.
    for (const auto& seed : seeds) (void)DeviceInfoReader::firstDict(seed);
    EXPECT_FALSE(DeviceInfoReader::firstDict(seeds[0]));
    EXPECT_TRUE(DeviceInfoReader::firstDict(seeds[2])); // 61 levels stay within the limit
}

TEST(DeviceInfoReader, ParseReadsEachFieldByItsRules) {
    RawDeviceInfo raw;
    // Each domain is read separately, and an empty optional stands for a domain that gave no
    // dictionary.
    raw.general = DeviceInfoReader::firstDict(
        plist("<key>DeviceName</key><string>   </string><key>ProductType</key><string>iPhone14,5</string>"
              "<key>ProductVersion</key><string> 16.1 </string>"));
    raw.disk = DeviceInfoReader::firstDict(
        plist("<key>TotalDiskCapacity</key><real>12.9</real><key>TotalDataCapacity</key><integer>100</integer>"
              "<key>TotalDataAvailable</key><integer>-1</integer><key>AmountDataAvailable</key>"
              "<integer>250</integer>"));
    raw.battery = DeviceInfoReader::firstDict(
        plist("<key>BatteryCurrentCapacity</key><integer>104</integer><key>BatteryIsCharging</key>"
              "<integer>1</integer>"));
    raw.backup = DeviceInfoReader::firstDict(plist("<key>Other</key><true/>"));
    DeviceDetails d = DeviceInfoReader::parse(raw);
    EXPECT_EQ(d.name, std::nullopt); // only spaces
    EXPECT_EQ(d.model, "iPhone 13");
    EXPECT_EQ(d.iosVersion, "16.1");
    // TotalDiskCapacity is preferred to TotalDataCapacity, and its 12.9 loses the fraction.
    EXPECT_EQ(d.capacityBytes, 12);
    EXPECT_EQ(d.freeBytes, 250); // -1 reads as absent, so the other key is used
    // 12 - 250 would be negative, so the used size stops at 0.
    EXPECT_EQ(d.usedBytes, 0);   // more free than capacity
    // The reported 104 is brought down to the upper end of the percentage range.
    EXPECT_EQ(d.batteryPercent, 100);
    EXPECT_EQ(d.charging, std::nullopt); // a number is no boolean
    // The backup domain was read but lacks the encryption key, which counts as not encrypted.
    // Compare the second half, where the domain itself is absent and the answer stays unknown.
    EXPECT_EQ(d.backupEncryption, false);

    // Clears the four domains, so nothing from the first half leaks into the second.
    raw = {};
    raw.general = DeviceInfoReader::firstDict(plist("<key>DeviceName</key><string>" + std::string(300, 'n') +
                                                    "</string><key>BatteryCurrentCapacity</key><true/>"));
    raw.disk = DeviceInfoReader::firstDict(plist("<key>TotalDataCapacity</key><integer>100</integer>"));
    d = DeviceInfoReader::parse(raw);
    // A name of 300 characters is cut to 256.
    EXPECT_EQ(d.name->size(), 256u);
    EXPECT_EQ(d.freeBytes, std::nullopt);
    // The used size needs both capacity and free space; here only the capacity is known.
    EXPECT_EQ(d.usedBytes, std::nullopt);
    EXPECT_EQ(d.backupEncryption, std::nullopt); // backup domain not read
    EXPECT_EQ(d.model, "iPhone or iPad");
}

TEST(DeviceInfoReader, PasscodePromptFromVersion16Point1) {
    // A missing minor number counts as 0: "17" is above 16.1, while "16" is below it. Text that is
    // no number, and a number too large to hold, give false instead of a wrapped value.
    for (auto [version, asks] :
         std::initializer_list<std::pair<const char*, bool>>{{"16.1", true},
                                                             {"16.4.1", true},
                                                             {"17", true},
                                                             {"16", false},
                                                             {"16.0.3", false},
                                                             {"15.8", false},
                                                             {"beta", false},
                                                             {"", false},
                                                             {"99999999999999999999.1", false}}) {
        EXPECT_EQ(DeviceInfoReader::asksPasscodeForBackup(std::string(version)), asks) << version;
    }
    EXPECT_FALSE(DeviceInfoReader::asksPasscodeForBackup(std::nullopt));
}

TEST(ProductNames, TableFirstThenTheFamily) {
    // Adding or removing a product means changing this count as well.
    EXPECT_EQ(ProductNames::names().size(), 68u);
    // An exact match in the table wins. Otherwise the family comes from the device class or from
    // the start of the type, and the raw type follows in brackets. The match is case-sensitive, so
    // iphone14,5 finds neither a product nor a family. Without a type there are no brackets.
    struct Case {
        std::optional<std::string> type, deviceClass;
        std::string name;
    } cases[] = {
        {"iPhone17,5", std::nullopt, "iPhone 16e"},
        {"iPad13,18", "iPad", "iPad (10th generation)"},
        {"iPhone99,1", std::nullopt, "iPhone (iPhone99,1)"},
        {"iPod10,1", std::nullopt, "iPod touch (iPod10,1)"},
        {"iPad16,3", std::nullopt, "iPad (iPad16,3)"},
        {"Watch7,1", "Watch", "Watch (Watch7,1)"},
        {"Watch7,1", std::nullopt, "iPhone or iPad (Watch7,1)"},
        {std::nullopt, std::nullopt, "iPhone or iPad"},
        {std::nullopt, "iPod", "iPod touch"},
        {"iphone14,5", std::nullopt, "iPhone or iPad (iphone14,5)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProductNames::marketingName(c.type, c.deviceClass), c.name);
}

TEST(DeviceDetector, DetectRunsTheToolsInTurnAndMapsEveryProblemToAState) {
    const std::string id = kUdid;
    // Two devices are listed; the snapshot below must be about the first.
    const ToolRunResult listed = ran(0, id + "\nffffffff\n", "", false, std::nullopt);
    const ToolRunResult paired = ran(0, "SUCCESS: Validated pairing\n", "", false, std::nullopt);
    // There is no exit status here, yet the list is readable, and that is enough for detect to use
    // it.
    const ToolRunResult general = ran(std::nullopt,
                                      plist("<key>DeviceName</key><string>Ann</string><key>ProductVersion</key>"
                                            "<string>17.0</string>"),
                                      "", false, std::nullopt);
    const ToolRunResult none = ran(1, "", "", false, std::nullopt);

    ScriptedLauncher ok;
    // One listing, one pairing check, the general query and three domain queries. The last three
    // fail, which costs details but leaves the state at paired.
    ok.answers = {listed, paired, general, none, none, none};
    DeviceSnapshot snapshot = DeviceDetector::detect(ok, available());
    EXPECT_EQ(snapshot.state, DeviceState::paired);
    EXPECT_EQ(snapshot.udid, id);
    EXPECT_EQ(snapshot.name, "Ann");
    EXPECT_EQ(snapshot.message, "Connected and trusted.");
    EXPECT_EQ(snapshot.hint, "");
    EXPECT_EQ(snapshot.reason, std::nullopt);
    EXPECT_TRUE(snapshot.asksPasscodeForBackup);
    // Stops the test on a wrong count, since the checks below index into calls.
    ASSERT_EQ(ok.calls.size(), 6u);
    EXPECT_EQ(ok.calls[1].second, (std::vector<std::string>{"-u", id, "validate"}));
    EXPECT_EQ(ok.calls[3].second, (std::vector<std::string>{"-u", id, "-q", "com.apple.disk_usage", "-x"}));
    EXPECT_EQ(ok.calls[2].second, (std::vector<std::string>{"-u", id, "-x"}));

    // The last answer of each case is the one that goes wrong; those before it only bring detect
    // to that step. The state and the reason are separate: a time-out gives the state error with
    // the reason timeout, while a locked phone has a state of its own.
    struct Case {
        const char* name;
        std::vector<ToolRunResult> answers;
        DeviceState state;
        std::optional<DeviceErrorCode> reason;
    } cases[] = {
        {"idevice_id cannot start",
         {ran(std::nullopt, "", "", false, "x")},
         DeviceState::toolsMissing,
         DeviceErrorCode::toolsMissing},
        {"nothing listed", {ran(1, "", "", true, std::nullopt)}, DeviceState::noDevice, DeviceErrorCode::notConnected},
        {"locked",
         {listed, ran(1, "because a passcode is set", "", false, std::nullopt)},
         DeviceState::connectedLocked,
         DeviceErrorCode::locked},
        {"gone meanwhile",
         {listed, ran(1, "No device found", "", false, std::nullopt)},
         DeviceState::noDevice,
         DeviceErrorCode::notConnected},
        {"pair cannot start",
         {listed, ran(std::nullopt, "", "", false, "x")},
         DeviceState::toolsMissing,
         DeviceErrorCode::toolsMissing},
        {"pair times out",
         {listed, ran(std::nullopt, "", "", true, std::nullopt)},
         DeviceState::error,
         DeviceErrorCode::timeout},
        {"general times out",
         {listed, paired, ran(std::nullopt, "", "", true, std::nullopt)},
         DeviceState::error,
         DeviceErrorCode::timeout},
        {"general says locked",
         {listed, paired, ran(1, "", "ERROR: device locked", false, std::nullopt)},
         DeviceState::connectedLocked,
         DeviceErrorCode::locked},
        {"general unreadable",
         {listed, paired, ran(0, "garbage", "", false, std::nullopt)},
         DeviceState::error,
         DeviceErrorCode::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLauncher launcher;
        launcher.answers.assign(c.answers.begin(), c.answers.end());
        DeviceSnapshot s = DeviceDetector::detect(launcher, available());
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.reason, c.reason);
        // Without a name read from the device, the snapshot falls back to this word.
        EXPECT_EQ(s.name, "iPhone");
        EXPECT_EQ(s.details, std::nullopt);
        // An answer left over would mean that detect stopped before the step the case is about.
        EXPECT_TRUE(launcher.answers.empty());
        EXPECT_FALSE(s.message.empty());
    }

    ScriptedLauncher unused;
    ToolStatus missing;
    missing.message = "The iPhone tools are not installed.";
    missing.installHint = "hint";
    // When the status already says that the tools are missing, detect returns that snapshot and
    // must not start a tool.
    EXPECT_EQ(DeviceDetector::detect(unused, missing), DeviceSnapshot::toolsMissing(missing));
    EXPECT_TRUE(unused.calls.empty());
}

TEST(DeviceDetector, ReadsTheFakeToolsEndToEnd) {
    SystemToolLauncher launcher(fakeLocation());
    DeviceSnapshot snapshot = DeviceDetector::detect(launcher, available());
    EXPECT_EQ(snapshot.state, DeviceState::paired);
    EXPECT_EQ(snapshot.udid, kUdid);
    ASSERT_TRUE(snapshot.details);
    EXPECT_EQ(snapshot.name, "Ann's phone");
    EXPECT_EQ(snapshot.details->model, "iPhone 13");
    EXPECT_EQ(snapshot.details->usedBytes, 10'000'000'000);
    EXPECT_EQ(snapshot.details->batteryPercent, 100);
    EXPECT_EQ(snapshot.details->charging, true);
    // Following the rules tested for parse, nullopt here says that the backup domain gave no
    // dictionary, not that encryption is off.
    EXPECT_EQ(snapshot.details->backupEncryption, std::nullopt);
    // Declared after the first detect, so only the second run sees the locked scenario.
    Scenario locked("ORVEL_FAKE_DEVICE_SCENARIO", "info-locked");
    EXPECT_EQ(DeviceDetector::detect(launcher, available()).state, DeviceState::connectedLocked);
}
