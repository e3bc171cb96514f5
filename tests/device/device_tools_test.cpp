/*
 * Checks how the command line tools are found, which argument lists may be run, and how a run is
 * carried out. ToolLocator is tested with a made-up set of paths and once with real files,
 * ToolPolicy with tables of allowed and refused arguments. The SystemToolLauncher tests start the
 * fake tools, whose behaviour a Scenario selects for the enclosing block. They cover decoded
 * streaming, the cap on collected output, refusals, time limits and cancellation.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "device/device_tools.h"
#include "device/fake_tools.h"
#include "support/temp_home.h"

using namespace orvel::device;
using namespace orvel::device::test;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

// Stands in for the check on disk: a path counts as a usable tool if it is in the set. The set is
// moved into the function object, which therefore stays valid after the caller's set is gone.
std::function<bool(const std::string&)> present(std::set<std::string> paths) {
    return [paths = std::move(paths)](const std::string& path) { return paths.count(path) > 0; };
}

std::set<std::string> toolsIn(const std::string& dir, std::initializer_list<ToolName> tools) {
    std::set<std::string> out;
    // The source is only a filler, because the path is all that is kept; the same helper serves
    // the bundled folder too.
    for (ToolName tool : tools) out.insert(ToolLocation{dir, ToolSource::homebrew}.url(tool));
    return out;
}

} // namespace

TEST(ToolLocator, CandidatesInSearchOrder) {
    // The bundled folder is searched first, then three fixed folders. The flag chooses between the
    // x64 and arm64 subfolder of the resources.
    auto withResources = ToolLocator::candidates("/opt/orvel/share/orvel", false);
    ASSERT_EQ(withResources.size(), 4u);
    EXPECT_EQ(withResources[0], (ToolLocation{"/opt/orvel/share/orvel/ios-tools/linux-x64", ToolSource::bundled}));
    EXPECT_EQ(withResources[1], (ToolLocation{"/opt/homebrew/bin", ToolSource::homebrew}));
    EXPECT_EQ(withResources[2], (ToolLocation{"/usr/local/bin", ToolSource::homebrew}));
    EXPECT_EQ(withResources[3], (ToolLocation{"/usr/bin", ToolSource::system}));
    EXPECT_EQ(ToolLocator::candidates("/r", true)[0].dir, "/r/ios-tools/linux-arm64");
    EXPECT_EQ(ToolLocator::candidates(std::nullopt, true).size(), 3u);
    // An empty resource path is treated like a missing one; otherwise the bundled candidate would
    // turn into a path at the file system's root.
    EXPECT_EQ(ToolLocator::candidates("", true).size(), 3u);
}

TEST(ToolLocator, OnlyAFolderHoldingAllFourCounts) {
    const auto candidates = ToolLocator::candidates("/res", false);
    const std::string bundled = candidates[0].dir;
    using T = ToolName;

    // The bundled folder comes first in the search but lacks ideviceBackup2, so it must lose to
    // the complete folder further down the list.
    auto three = toolsIn(bundled, {T::ideviceId, T::ideviceInfo, T::idevicePair});
    auto four = toolsIn("/usr/local/bin", {T::ideviceId, T::ideviceInfo, T::idevicePair, T::ideviceBackup2});
    three.insert(four.begin(), four.end());
    ToolStatus found = ToolLocator::locate(candidates, present(three));
    EXPECT_TRUE(found.available);
    EXPECT_EQ(found.location, (ToolLocation{"/usr/local/bin", ToolSource::homebrew}));
    EXPECT_EQ(found.message, "iPhone tools found in /usr/local/bin.");
    EXPECT_EQ(found.installHint, std::nullopt);

    // The wording depends on the source: bundled tools are called built in, without their path,
    // while other folders are named.
    EXPECT_EQ(ToolLocator::locate(candidates, present(toolsIn(bundled, {T::ideviceId, T::ideviceInfo, T::idevicePair,
                                                                        T::ideviceBackup2})))
                  .message,
              "iPhone tools are built into Orvel.");
    EXPECT_EQ(ToolLocator::locate(candidates, present(toolsIn("/usr/bin", {T::ideviceId, T::ideviceInfo, T::idevicePair,
                                                                           T::ideviceBackup2})))
                  .message,
              "iPhone tools found in /usr/bin.");

    // Never a mix of folders; the shortest missing list wins, the earlier one on a tie.
    auto split = toolsIn("/opt/homebrew/bin", {T::ideviceId, T::ideviceInfo});
    auto other = toolsIn("/usr/local/bin", {T::idevicePair, T::ideviceBackup2});
    split.insert(other.begin(), other.end());
    // Together the two folders hold all four tools, yet neither is complete. Each lacks two,
    // against four in the remaining candidates, so the tie goes to /opt/homebrew/bin and its two
    // missing tools are reported.
    ToolStatus missing = ToolLocator::locate(candidates, present(split));
    EXPECT_FALSE(missing.available);
    EXPECT_EQ(missing.location, std::nullopt);
    EXPECT_EQ(missing.missing, (std::vector<ToolName>{T::idevicePair, T::ideviceBackup2}));
    EXPECT_EQ(missing.message, "The iPhone tools are not installed.");
    EXPECT_EQ(missing.installHint, std::string(ToolLocator::homebrewHint));
    // With nothing found anywhere, the whole list of tools is reported, in the order of the
    // enumeration.
    EXPECT_EQ(ToolLocator::locate(candidates, present({})).missing, orvel::platform::all<ToolName>());
}

TEST(ToolLocator, ExecutableMeansARegularFileTheUserMayRun) {
    TempHome home;
    const std::string dir = home.path("tools");
    const ToolLocation location{dir, ToolSource::homebrew};
    for (ToolName tool : {ToolName::ideviceId, ToolName::ideviceInfo}) {
        writeFile(location.url(tool), "#!/bin/sh\n");
        ::chmod(location.url(tool).c_str(), 0755);
    }
    writeFile(location.url(ToolName::idevicePair), "#!/bin/sh\n");               // not executable
    // A directory normally carries execute permission as well, so a check of permissions alone
    // would take this one for a tool.
    std::filesystem::create_directories(location.url(ToolName::ideviceBackup2)); // a folder named like the tool
    // Without a second argument, locate looks at the real files instead of a supplied check.
    ToolStatus status = ToolLocator::locate({location});
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.missing, (std::vector<ToolName>{ToolName::idevicePair, ToolName::ideviceBackup2}));
}

TEST(ToolPolicy, AllowsOnlyTheKnownArgumentLists) {
    const std::string id = kUdid;
    using T = ToolName;
    // The list names what is allowed, and whatever does not fit is refused. For ideviceinfo, -x
    // and -q may come in either order, but -q needs one of the known domains and -k a known key. A
    // backup takes exactly one folder, and "-v" is refused there because the tool could read it as
    // an option. Line breaks are refused even in an otherwise valid argument.
    struct Case {
        T tool;
        std::vector<std::string> args;
        bool allowed;
    } cases[] = {
        {T::ideviceId, {"-l"}, true},
        {T::ideviceId, {"-l", "-d"}, false},
        {T::idevicePair, {"-u", id, "validate"}, true},
        {T::idevicePair, {"-u", id, "pair"}, false},
        {T::ideviceInfo, {"-u", id}, false},
        {T::ideviceInfo, {"-u", id, "-x"}, true},
        {T::ideviceInfo, {"-u", id, "-q", "com.apple.disk_usage", "-x"}, true},
        {T::ideviceInfo, {"-u", id, "-x", "-q", "com.apple.mobile.backup"}, true},
        {T::ideviceInfo, {"-u", id, "-x", "-q"}, false},
        {T::ideviceInfo, {"-u", id, "-q", "com.apple.other"}, false},
        {T::ideviceInfo, {"-u", id, "-k", "ProductVersion"}, true},
        {T::ideviceInfo, {"-u", id, "-k", "Key2"}, false},
        {T::ideviceInfo, {"-u", "-x", "-x"}, false},
        {T::ideviceBackup2, {"-u", id, "backup", "/media/disk/Backups"}, true},
        {T::ideviceBackup2, {"-u", id, "backup", "--full", "/media/disk/Backups"}, true},
        {T::ideviceBackup2, {"-u", id, "backup", "-v"}, false},
        {T::ideviceBackup2, {"-u", id, "backup", "--full"}, false},
        {T::ideviceBackup2, {"-u", id, "backup", "/a", "/b"}, false},
        {T::ideviceBackup2, {"-u", id, "restore", "/a"}, false},
        {T::ideviceBackup2, {"-u", id, "backup", "/a\nb"}, false},
        {T::idevicePair, {"-u", id + "\n", "validate"}, false},
        {T::ideviceId, {"-l\r"}, false},
    };
    for (const auto& c : cases) {
        // back() on an empty list is undefined, hence the test for empty first.
        SCOPED_TRACE(std::string(rawValue(c.tool)) + " " + (c.args.empty() ? "" : c.args.back()));
        EXPECT_EQ(ToolPolicy::allows(c.tool, c.args), c.allowed);
    }
    // An identifier has 8 to 64 characters, hex digits or dashes, and does not start with a dash.
    // That last rule keeps it from being read as an option when it follows -u. "a-------" passes,
    // as no digits are demanded after the first.
    for (auto [text, valid] : std::initializer_list<std::pair<const char*, bool>>{{"abcdef1", false},
                                                                                  {"abcdef12", true},
                                                                                  {"-bcdef12", false},
                                                                                  {"a-------", true},
                                                                                  {"00008030_001A", false},
                                                                                  {"abcdefgh", false}}) {
        EXPECT_EQ(ToolPolicy::isValidUDID(text), valid) << text;
    }
    EXPECT_TRUE(ToolPolicy::isValidUDID(std::string(64, 'f')));
    EXPECT_FALSE(ToolPolicy::isValidUDID(std::string(65, 'f')));
}

TEST(Utf8StreamDecoder, HoldsBackASplitSequenceAndReplacesInvalidBytes) {
    Utf8StreamDecoder decoder;
    // The two bytes after a begin a four-byte character, so they are held until the next push
    // completes it.
    EXPECT_EQ(decoder.push("a\xF0\x9F"), "a");
    EXPECT_EQ(decoder.push("\x98\x80"), "\U0001F600");
    EXPECT_EQ(decoder.push("\xC3"), "");
    // \xA9 completes the \xC3 held from the push before. \xFF can never occur in UTF-8 and is
    // replaced at once instead of being held back.
    EXPECT_EQ(decoder.push("\xA9 \xFF!"), "\u00E9 \uFFFD!");
    EXPECT_EQ(decoder.push("\xE2\x82"), "");
    // No more bytes will come, so the two held ones are given up as a single replacement
    // character.
    EXPECT_EQ(decoder.finish(), "\uFFFD");
}

TEST(SystemToolLauncher, RunsTheToolAndStreamsDecodedOutput) {
    SystemToolLauncher launcher(fakeLocation());
    {
        // A four-byte character split over two writes arrives whole in the second piece.
        Scenario scenario("ORVEL_FAKE_DEVICE_SCENARIO", "utf8-split");
        std::vector<std::string> pieces;
        ToolRunResult result = launcher.run(ToolName::ideviceId, {"-l"}, std::nullopt,
                                            [&](const std::string& piece) { pieces.push_back(piece); });
        EXPECT_EQ(result.stdout, "a\U0001F600b");
        // An assertion, because the next lines read both elements.
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0], "a");
        EXPECT_EQ(pieces[1], "\U0001F600b");
        EXPECT_EQ(result.code, 0);
    }
    {
        // Standard error is collected separately, its tail kept within the cap; the callback sees all.
        Scenario scenario("ORVEL_FAKE_DEVICE_SCENARIO", "big-stderr");
        size_t seen = 0;
        // A limit of 0.0 does not end the run at once: the whole output still arrives. Standard
        // output stays empty, so the 1,000,000 counted bytes show that the callback receives
        // standard error too.
        ToolRunResult result =
            launcher.run(ToolName::ideviceId, {"-l"}, 0.0, [&](const std::string& piece) { seen += piece.size(); });
        EXPECT_EQ(seen, 1'000'000u);
        // The cap keeps the result between two bounds: never below keptCharacters once output has
        // been cut, and never above collectLimit.
        EXPECT_GE(result.stderr.size(), SystemToolLauncher::keptCharacters);
        EXPECT_LE(result.stderr.size(), SystemToolLauncher::collectLimit);
        EXPECT_EQ(result.stdout, "");
    }
    {
        Scenario scenario("ORVEL_FAKE_DEVICE_SCENARIO", "exit1");
        ToolRunResult result = launcher.run(ToolName::ideviceId, {"-l"}, 10.0, {});
        // A tool that ran and failed reports through its status; spawnError is kept for runs that
        // never began.
        EXPECT_EQ(result.code, 1);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.spawnError, std::nullopt);
        EXPECT_EQ(result.stderr, "failed\n");
    }
}

TEST(SystemToolLauncher, RefusalsAndStartFailuresRunNothing) {
    SystemToolLauncher launcher(fakeLocation());
    ToolRunResult refused = launcher.run(ToolName::ideviceId, {"-l", "x"}, std::nullopt, {});
    // A refusal uses the same field as a start failure and has no status, so a caller that checks
    // spawnError covers both.
    EXPECT_EQ(refused, (ran(std::nullopt, "", "", false, "Refusing to run a tool with these arguments.")));
    SystemToolLauncher nowhere(ToolLocation{"/nonexistent/tools", ToolSource::homebrew});
    ToolRunResult failed = nowhere.run(ToolName::ideviceId, {"-l"}, std::nullopt, {});
    EXPECT_EQ(failed.code, std::nullopt);
    ASSERT_TRUE(failed.spawnError);
    // The wording is left open; it only has to be there.
    EXPECT_FALSE(failed.spawnError->empty());
}

TEST(SystemToolLauncher, TimeOutAndCancellationEndTheTool) {
    SystemToolLauncher launcher(fakeLocation());
    using Clock = std::chrono::steady_clock;
    {
        Scenario scenario("ORVEL_FAKE_DEVICE_SCENARIO", "sleep");
        // The steady clock does not jump when the system time is set, which would distort the
        // measured span.
        const auto start = Clock::now();
        ToolRunResult result = launcher.run(ToolName::ideviceId, {"-l"}, 0.3, {});
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.code, std::nullopt); // the signal ended it
        // Far above the limit of 0.3 seconds, so a slow machine passes while a tool that is left
        // running does not.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    {
        Scenario scenario("ORVEL_FAKE_DEVICE_SCENARIO", "sleep");
        const auto start = Clock::now();
        auto cancel = orvel::platform::CancelFlag::make();
        // The thread holds its own copy of the flag, and cancelling that copy has to reach the one
        // given to run. The pause lets the run begin first.
        std::thread canceller([cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel.cancel();
        });
        ToolRunResult result = launcher.run(ToolName::ideviceId, {"-l"}, std::nullopt, {}, cancel);
        // Needed before the block ends, since destroying a thread that is still joinable
        // terminates the program.
        canceller.join();
        // Tells cancellation apart from a time-out: in both cases the tool is ended by a signal
        // and has no status.
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.code, std::nullopt);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    {
        // A tool that ignores the termination signal is killed after the grace period. The time
        // limit leaves the tool time to set its trap on a busy machine: before that, SIGTERM ends it.
        Scenario scenario("ORVEL_FAKE_DEVICE_SCENARIO", "ignore-term");
        const auto start = Clock::now();
        ToolRunResult result = launcher.run(ToolName::ideviceId, {"-l"}, 2.0, {});
        EXPECT_TRUE(result.timedOut);
        EXPECT_EQ(result.code, std::nullopt);
        // What the tool wrote before it was killed is kept in the result.
        EXPECT_EQ(result.stdout, "started\n");
        // Leaves room for the limit of 2 seconds plus the grace period before the kill.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    }
}
