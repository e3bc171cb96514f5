/*
 * Checks how the snapshots detector reads tmutil, snapper and Timeshift output and turns it into
 * candidates and notes, without running the real tools in the scripted cases. A test puts answers
 * into a ScriptedRunner, passes it in through the config and compares the result with exact texts.
 * The test keeps its own pointer to the runner, so it can also check which tmutil calls were made
 * and in which order. Volume capacity is injected the same way, which makes the purgeable space
 * predictable.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/calendar.h"
#include "platform/formatters.h"
#include "reclaim/support/detector_fixture.h"
#include "reclaim/system/snapshots_detector.h"

using namespace orvel::reclaim;
using orvel::platform::byteCountFile;
using orvel::platform::fromLocal;
using orvel::test::contextAt;

namespace {

// Answers each tmutil argument list with a fixed output and records what was
// asked; the Linux tools answer from `linux` by executable.
class ScriptedRunner : public SystemCommandRunner {
public:
    // Keyed by the complete argument list, so a changed or reordered argument finds no answer and
    // gets a default CommandOutput, which stands for an absent tool.
    std::map<std::vector<std::string>, CommandOutput> answers;
    std::map<std::string, CommandOutput> linux;
    // Mutable because run is const. It records tmutil calls but not those to the Linux tools.
    mutable std::vector<std::vector<std::string>> asked;
    CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                      double timeout) const override {
        // Checked on each call, so a test using this runner fails if the detector asks for a
        // timeout other than 10.
        EXPECT_EQ(timeout, 10);
        if (executable != "/usr/bin/tmutil") {
            auto found = linux.find(executable);
            return found == linux.end() ? CommandOutput{} : found->second;
        }
        asked.push_back(arguments);
        auto found = answers.find(arguments);
        return found == answers.end() ? CommandOutput{} : found->second;
    }
};

// A successful run: exit status 0 and, in the last place, not timed out.
CommandOutput ok(const std::string& text) {
    return {text, 0, true, false};
}

const std::vector<std::string> kNames{"listlocalsnapshots", "/"};
const std::vector<std::string> kDates{"listlocalsnapshotdates"};

// Without a capacity the detector gets no volume figures and so offers no purgeable candidate,
// which lets the snapshot tests expect exactly one.
SystemDetectorConfig with(std::shared_ptr<ScriptedRunner> runner,
                          std::optional<VolumeCapacity> capacity = std::nullopt) {
    SystemDetectorConfig config;
    config.runner = std::move(runner);
    config.capacity = [capacity](const std::string&) { return capacity; };
    return config;
}

} // namespace

TEST(SnapshotsDetector, ParsesNamesAndLocalDates) {
    // Mixes line endings and padding: a carriage return, leading blanks and a trailing em space
    // must be trimmed, and a vertical tab with U+2028 must separate two lines. The lower-case name
    // is rejected, while the last one passes on its prefix alone, without a date. The literal is
    // split after \xA8 because the following c would be read as another hex digit.
    const std::string listing = "Snapshots for disk /:\n"
                                "com.apple.TimeMachine.2024-05-01-101010.local\r\n"
                                " \t com.apple.TimeMachine.2024-05-02-101010.local\xE2\x80\x83\n"
                                "com.apple.timemachine.2024-05-03-101010.local\v"
                                "\xE2\x80\xA8"
                                "com.apple.TimeMachine.x";
    EXPECT_EQ(SnapshotsDetector::parseSnapshotNames(listing),
              (std::vector<std::string>{"com.apple.TimeMachine.2024-05-01-101010.local",
                                        "com.apple.TimeMachine.2024-05-02-101010.local", "com.apple.TimeMachine.x"}));
    // Two dates are valid and come back sorted, though listed newest first. The others must be
    // dropped: 30 February does not exist, 24:60:60 is out of range, one month has a single digit
    // and one line has a trailing x.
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
    // Both snapshots are from the same day, ten hours apart. The evidence therefore shows that
    // date twice, while lastUsed still has to pick the later time.
    const auto first = fromLocal(2024, 5, 1, 10, 10, 10), last = fromLocal(2024, 5, 1, 20, 10, 10);
    std::vector<std::string> lines;
    auto result = SnapshotsDetector(with(runner)).run(context, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, std::vector<std::string>{"Asking the system which local snapshots exist (read-only)"});
    // The names are asked for first and the dates second; the failed second call leaves no note
    // because the names already hold the dates.
    EXPECT_EQ(runner->asked, (std::vector<std::vector<std::string>>{kNames, kDates}));
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_TRUE(result.notes.empty());
    const auto& c = result.candidates[0];
    EXPECT_EQ(c.title, "Time Machine local snapshots (2)");
    EXPECT_EQ(c.paths, (std::vector<std::string>{"com.apple.TimeMachine.2024-05-01-101010.local",
                                                 "com.apple.TimeMachine.2024-05-01-201010.local"}));
    // Zero means unknown here: the size is not reported, and the evidence says so instead of
    // giving an estimate.
    EXPECT_EQ(c.bytes, 0);
    EXPECT_EQ(c.itemCount, 2);
    EXPECT_EQ(c.action, ReclaimAction::systemCommand);
    EXPECT_EQ(c.commandPreview, "sudo tmutil thinlocalsnapshots / 9999999999 4");
    EXPECT_EQ(c.lastUsed, last);
    // The list is compared whole, so order and wording both count. The ages are worked out from
    // context.now, the same time the detector used.
    EXPECT_EQ(
        c.evidence,
        (std::vector<std::string>{
            "The system lists 2 local snapshot(s) on /",
            "The system does not report how much space snapshots use, so no size is shown here (Orvel will not "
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
    // Each row is one way for the names listing to yield nothing: absent tool, timeout, error
    // status, empty list. The third row prints a usable name but exits with 3, so the status must
    // win over the output.
    const std::vector<Row> rows{
        {std::nullopt, "Could not check local snapshots: neither Time Machine nor a Linux snapshot tool (snapper, "
                       "Timeshift) is installed. Nothing was changed."},
        {CommandOutput{"", -1, true, true},
         "Could not check Time Machine local snapshots (tmutil timed out). Nothing was changed."},
        {CommandOutput{"com.apple.TimeMachine.x\n", 3, true, false},
         "Could not check Time Machine local snapshots (tmutil unavailable or returned an error). Nothing was "
         "changed."},
        {ok("Snapshots for disk /:\n"), "No Time Machine local snapshots found on this computer."},
    };
    for (const auto& row : rows) {
        auto runner = std::make_shared<ScriptedRunner>();
        if (row.names) runner->answers[kNames] = *row.names;
        // Purgeable space is the first figure less the second, 120 GB - 100 GB = 20 GB, and it
        // must appear whatever became of the snapshot listing.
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
    // Equal figures leave a difference of 0, which gives no candidate.
    EXPECT_TRUE(SnapshotsDetector(with(runner, VolumeCapacity{GB, GB})).run(contextAt("/"), {}).candidates.empty());
    // On this system the real figures never show purgeable space.
    EXPECT_TRUE(SnapshotsDetector().run(contextAt("/"), {}).candidates.empty());
}

// Linux: what snapper and Timeshift keep is listed, read only, never removed;
// a tool that refuses (Timeshift wants root) leaves a note.
TEST(SnapshotsDetector, LinuxToolsAreListedReadOnly) {
    // Number 0 is snapper's entry for the running system, not a stored snapshot, so it is dropped,
    // as is the row with too few columns. An empty used-space becomes no value and not 0, which
    // keeps unknown apart from empty.
    EXPECT_EQ(SnapshotsDetector::parseSnapper("config,subvolume,number,default,active,type,date,used-space\n"
                                              "root,/,0,no,yes,single,,\n"
                                              "root,/,12,no,no,pre,2024-05-01 10:00:00,4096\n"
                                              "root,/,13,no,no,post,2024-05-01 10:05:00,\n"
                                              "short,row\n"),
              (std::vector<SnapshotsDetector::Snapshot>{{"12", "2024-05-01 10:00:00", 4096},
                                                        {"13", "2024-05-01 10:05:00", std::nullopt}}));
    // The heading and the dashed line are skipped. Unlike in snapper's list, number 0 is a real
    // snapshot here and is kept, and a row without a description still counts.
    EXPECT_EQ(SnapshotsDetector::parseTimeshift("Num     Name                 Tags  Description\n"
                                                "------------------------------------------------\n"
                                                "0    >  2024-01-05_10-00-01  O     before upgrade\n"
                                                "1    >  2024-02-05_10-00-01  D\n"),
              (std::vector<SnapshotsDetector::Snapshot>{{"0", "2024-01-05_10-00-01", std::nullopt},
                                                        {"1", "2024-02-05_10-00-01", std::nullopt}}));

    auto runner = std::make_shared<ScriptedRunner>();
    // This header has fewer columns than the one above, with date in fourth place and not seventh,
    // so columns must be found by name. Row 0 is dropped again, leaving number 7 with its
    // 2'000'000 bytes.
    runner->linux["/usr/bin/snapper"] =
        ok("config,subvolume,number,date,used-space\nroot,/,0,,\nroot,/,7,2024-05-01 10:00:00,2000000\n");
    // Exit status 1 must lead to a note, without hiding what snapper found.
    runner->linux["/usr/bin/timeshift"] = {"", 1, true, false};
    const auto result = SnapshotsDetector(with(runner)).run(contextAt("/"), {});
    ASSERT_EQ(result.candidates.size(), 1u);
    const auto& c = result.candidates[0];
    EXPECT_EQ(c.id, "snapshots.snapper");
    EXPECT_EQ(c.action, ReclaimAction::reportOnly);
    EXPECT_EQ(c.bytes, 2'000'000);
    // No paths, as this candidate only reports and gives nothing to act on.
    EXPECT_TRUE(c.paths.empty());
    EXPECT_EQ(c.evidence.back(), "Snapshots: 7 (2024-05-01 10:00:00)");
    // Exactly one note: tmutil has no answer here either, but its absence is not mentioned once a
    // Linux tool has answered.
    EXPECT_EQ(result.notes,
              std::vector<std::string>{"Could not check Timeshift snapshots (it returned an error; it may "
                                       "need root). Nothing was changed."});
}
