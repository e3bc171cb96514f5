#include <gtest/gtest.h>

#include <map>

#include "platform/calendar.h"
#include "platform/formatters.h"
#include "reclaim/system/snapshots_detector.h"
#include "reclaim/support/detector_fixture.h"

using namespace orvel::reclaim;
using orvel::platform::byteCountFile;
using orvel::platform::fromLocal;
using orvel::test::contextAt;

namespace {

// Answers each argument list with a fixed output; records what was asked.
class ScriptedRunner : public SystemCommandRunner {
public:
    std::map<std::vector<std::string>, CommandOutput> answers;
    mutable std::vector<std::vector<std::string>> asked;
    CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                      double timeout) const override {
        EXPECT_EQ(executable, "/usr/bin/tmutil");
        EXPECT_EQ(timeout, 10);
        asked.push_back(arguments);
        auto found = answers.find(arguments);
        return found == answers.end() ? CommandOutput{} : found->second;
    }
};

CommandOutput ok(const std::string& text) {
    return {text, 0, true, false};
}

const std::vector<std::string> kNames{"listlocalsnapshots", "/"};
const std::vector<std::string> kDates{"listlocalsnapshotdates"};

SystemDetectorConfig with(std::shared_ptr<ScriptedRunner> runner,
                          std::optional<VolumeCapacity> capacity = std::nullopt) {
    SystemDetectorConfig config;
    config.runner = std::move(runner);
    config.capacity = [capacity](const std::string&) { return capacity; };
    return config;
}

} // namespace

TEST(SnapshotsDetector, ParsesNamesAndLocalDates) {
    const std::string listing = "Snapshots for disk /:\n"
                                "com.apple.TimeMachine.2024-05-01-101010.local\r\n"
                                " \t com.apple.TimeMachine.2024-05-02-101010.local\xE2\x80\x83\n"
                                "com.apple.timemachine.2024-05-03-101010.local\v"
                                "\xE2\x80\xA8"
                                "com.apple.TimeMachine.x";
    EXPECT_EQ(SnapshotsDetector::parseSnapshotNames(listing),
              (std::vector<std::string>{"com.apple.TimeMachine.2024-05-01-101010.local",
                                        "com.apple.TimeMachine.2024-05-02-101010.local", "com.apple.TimeMachine.x"}));
    const std::string dates = "Snapshot dates for all disks:\n2024-05-02-101010\n2024-05-01-101010\n"
                              "2024-02-30-101010\n2024-05-01-246060\n2024-5-01-101010\n2024-05-01-101010x\n";
    EXPECT_EQ(SnapshotsDetector::parseDates(dates),
              (std::vector<TimePoint>{fromLocal(2024, 5, 1, 10, 10, 10), fromLocal(2024, 5, 2, 10, 10, 10)}));
}

TEST(SnapshotsDetector, SnapshotsCandidateWithDatesFromTheNames) {
    auto runner = std::make_shared<ScriptedRunner>();
    runner->answers[kNames] = ok("Snapshots for disk /:\ncom.apple.TimeMachine.2024-05-01-101010.local\n"
                                 "com.apple.TimeMachine.2024-05-01-201010.local\n");
    runner->answers[kDates] = {"", 1, true, false}; // fails: dates come from the names
    const auto context = contextAt("/nonexistent");
    const auto first = fromLocal(2024, 5, 1, 10, 10, 10), last = fromLocal(2024, 5, 1, 20, 10, 10);
    std::vector<std::string> lines;
    auto result = SnapshotsDetector(with(runner)).run(context, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, std::vector<std::string>{"Asking macOS which local snapshots exist (read-only)"});
    EXPECT_EQ(runner->asked, (std::vector<std::vector<std::string>>{kNames, kDates}));
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_TRUE(result.notes.empty());
    const auto& c = result.candidates[0];
    EXPECT_EQ(c.title, "Time Machine local snapshots (2)");
    EXPECT_EQ(c.paths, (std::vector<std::string>{"com.apple.TimeMachine.2024-05-01-101010.local",
                                                 "com.apple.TimeMachine.2024-05-01-201010.local"}));
    EXPECT_EQ(c.bytes, 0);
    EXPECT_EQ(c.itemCount, 2);
    EXPECT_EQ(c.action, ReclaimAction::systemCommand);
    EXPECT_EQ(c.commandPreview, "sudo tmutil thinlocalsnapshots / 9999999999 4");
    EXPECT_EQ(c.lastUsed, last);
    EXPECT_EQ(
        c.evidence,
        (std::vector<std::string>{
            "macOS lists 2 local snapshot(s) on /",
            "macOS does not report how much space snapshots use, so no size is shown here (Orvel will not "
            "guess)",
            "Snapshot dates: 2024-05-01, 2024-05-01",
            "Command to copy into Terminal yourself (Orvel never runs it): sudo tmutil thinlocalsnapshots / "
            "9999999999 4",
            "Oldest snapshot: " + Fmt::ago(first, context.now), "Newest snapshot: " + Fmt::ago(last, context.now)}));
}

TEST(SnapshotsDetector, FailuresGiveOneNoteAndPurgeableStillShows) {
    constexpr int64_t GB = 1'000'000'000;
    struct Row {
        std::optional<CommandOutput> names; // none: the tool is absent
        std::string note;
    };
    const std::vector<Row> rows{
        {std::nullopt, "Could not check Time Machine local snapshots (tmutil unavailable or returned an error). "
                       "Nothing was changed."},
        {CommandOutput{"", -1, true, true},
         "Could not check Time Machine local snapshots (tmutil timed out). Nothing was changed."},
        {CommandOutput{"com.apple.TimeMachine.x\n", 3, true, false},
         "Could not check Time Machine local snapshots (tmutil unavailable or returned an error). Nothing was "
         "changed."},
        {ok("Snapshots for disk /:\n"), "No Time Machine local snapshots found on this Mac."},
    };
    for (const auto& row : rows) {
        auto runner = std::make_shared<ScriptedRunner>();
        if (row.names) runner->answers[kNames] = *row.names;
        auto result = SnapshotsDetector(with(runner, VolumeCapacity{120 * GB, 100 * GB})).run(contextAt("/"), {});
        EXPECT_EQ(result.notes, std::vector<std::string>{row.note});
        ASSERT_EQ(result.candidates.size(), 1u) << row.note;
        const auto& purgeable = result.candidates[0];
        EXPECT_EQ(purgeable.id, "snapshots.purgeable");
        EXPECT_EQ(purgeable.bytes, 20 * GB);
        EXPECT_EQ(purgeable.risk, ReclaimRisk::safe);
        EXPECT_EQ(purgeable.action, ReclaimAction::reportOnly);
        EXPECT_EQ(purgeable.evidence.back(), "Purgeable = " + byteCountFile(120 * GB) + " \u2212 " +
                                                 byteCountFile(100 * GB) + " = " + byteCountFile(20 * GB));
        // Only the names listing runs when it fails.
        EXPECT_EQ(runner->asked.size(), row.note.starts_with("No ") ? 2u : 1u);
    }
    auto runner = std::make_shared<ScriptedRunner>();
    EXPECT_TRUE(SnapshotsDetector(with(runner, VolumeCapacity{GB, GB})).run(contextAt("/"), {}).candidates.empty());
    // On this system the real figures never show purgeable space.
    EXPECT_TRUE(SnapshotsDetector().run(contextAt("/"), {}).candidates.empty());
}
