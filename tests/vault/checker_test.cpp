/*
 * Checks how a vault check compares the files on disk with a stored manifest. The tests that touch
 * the disk take a baseline of a temporary folder, alter files afterwards, run check and then look
 * at the issues, counters and progress events of the report. The checker is configured through
 * plain fields, so manifest, rate, seed, clock and hook must be set before check is called. Fixed
 * seeds keep the drawn samples repeatable. The last test covers checks that end in an exception
 * instead of a report.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/iso_time.h"
#include "vault/vault_checker.h"
#include "vault/vault_error.h"
#include "vault/vault_manifest_builder.h"
#include "vault_fixture.h"

namespace orvel::vault {
namespace {

using test::writeFile;
using K = VaultIssueKind;

// An empty rate runs the check without pacing, and an empty seed lets the check draw its own.
// Fields not set here keep their defaults.
VaultChecker checkerOf(VaultManifestFile manifest, std::optional<int64_t> rate, std::optional<uint64_t> seed) {
    VaultChecker checker;
    checker.manifest = std::move(manifest);
    checker.bytesPerSecond = rate;
    checker.seed = seed;
    return checker;
}

// Records the folder as it is at the time of the call, so whatever a test changes later shows up
// as a difference.
VaultManifestFile baselineOf(const std::string& root) {
    return VaultManifestBuilder::baseline(root, {}).manifest;
}

// Keeps the order of the report, so comparing the result also checks how the issues are sorted.
std::vector<std::pair<K, std::string>> kindsAndPaths(const VaultCheckReport& report) {
    std::vector<std::pair<K, std::string>> out;
    for (const auto& issue : report.issues) out.emplace_back(issue.kind, issue.relativePath);
    return out;
}

TEST(VaultChecker, JudgesEachEntryByTheFirstMatchingRowAndOrdersTheIssues) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    for (const char* name : {"ok.txt", "edited.txt", "gone.txt", "folder-now", "link-now", "quiet.txt",
                             "changes-mid-hash.txt", "vanishes-mid-hash.txt", "z-ok.txt"})
        writeFile(v + "/" + name, "original");
    VaultChecker checker = checkerOf(baselineOf(v), std::nullopt, 1);

    // 13 bytes against the recorded 8: the size alone settles this entry, so it is not among the
    // hashed files.
    writeFile(v + "/edited.txt", "a longer text");
    ::unlink((v + "/gone.txt").c_str());
    ::unlink((v + "/folder-now").c_str());
    ::mkdir((v + "/folder-now").c_str(), 0700);
    ::unlink((v + "/link-now").c_str());
    ::symlink("ok.txt", (v + "/link-now").c_str());
    // Size and time still match the manifest, so only the hash can tell the difference. That makes
    // the file suspicious instead of edited.
    test::flipKeepingTime(v + "/quiet.txt");
    writeFile(v + "/added.txt", "new");
    // Neither this hidden file nor the one inside the .app package is in the expected list: new
    // files of these kinds go unreported.
    writeFile(v + "/.hidden-new", "new");
    writeFile(v + "/Pkg.app/inside", "new");
    // The hook runs once an entry has passed the comparison with the manifest and before its
    // contents are hashed, so both files change at a moment when they still looked unchanged.
    checker.beforeHash = [&](const std::string& relative) {
        if (relative == "changes-mid-hash.txt") writeFile(v + "/" + relative, "changed!!");
        if (relative == "vanishes-mid-hash.txt") ::unlink((v + "/" + relative).c_str());
    };

    const VaultCheckReport report = checker.check(1.0, {}, {});
    // Issues are grouped by kind and sorted by path within a kind. A folder or link in place of a
    // file counts as edited, while a file that vanishes after the hook is unreadable, not missing.
    EXPECT_EQ(kindsAndPaths(report), (std::vector<std::pair<K, std::string>>{
                                         {K::edited, "changes-mid-hash.txt"},
                                         {K::edited, "edited.txt"},
                                         {K::edited, "folder-now"},
                                         {K::edited, "link-now"},
                                         {K::missing, "gone.txt"},
                                         {K::added, "added.txt"},
                                         {K::suspicious, "quiet.txt"},
                                         {K::unreadable, "vanishes-mid-hash.txt"},
                                     }));
    EXPECT_EQ(report.issues[0].explanation, IssueText::explain(K::edited) + " It changed while being checked.");
    EXPECT_EQ(report.issues[2].explanation, IssueText::explain(K::edited) + " It is no longer a regular file.");
    EXPECT_EQ(report.issues[1].explanation, IssueText::explain(K::edited));
    EXPECT_EQ(report.issues[4].path, v + "/gone.txt");
    EXPECT_EQ(report.issues[4].id(), "missing:gone.txt");
    // Of the nine entries, five reach hashing; edited.txt, gone.txt, folder-now and link-now are
    // settled without it.
    EXPECT_EQ(report.entriesInManifest, 9);
    EXPECT_EQ(report.hashed, 5); // ok, quiet, changes, vanishes, z-ok
    EXPECT_EQ(report.ok, 2);
    EXPECT_EQ(report.notSampled, 0);
    EXPECT_EQ(report.sampleSeed, 1u);

    const LastCheckSummary summary = report.summary();
    EXPECT_EQ(summary.issueCount(), 8);
    EXPECT_EQ(summary.added, 1);
    EXPECT_EQ(summary.suspicious, 1);
}

TEST(VaultChecker, DrawsAReproducibleSampleOfTheRightSize) {
    VaultChecker checker;
    for (int i = 0; i < 100; ++i) checker.manifest.entries["f" + std::to_string(i)] = {};
    // 100 * 0.05 = 5 files. A fraction above 1 is capped at the whole manifest, zero and NaN give
    // nothing, and a tiny positive one still gives a file: 100 * 0.0001 = 0.01 becomes 1.
    EXPECT_EQ(checker.sample(0.05, 7).size(), 5u);
    EXPECT_EQ(checker.sample(0.05, 7), checker.sample(0.05, 7));
    EXPECT_NE(checker.sample(0.05, 7), checker.sample(0.05, 8));
    EXPECT_EQ(checker.sample(1.5, 7).size(), 100u);
    EXPECT_TRUE(checker.sample(0, 7).empty());
    EXPECT_TRUE(checker.sample(std::nan(""), 7).empty());
    EXPECT_EQ(checker.sample(0.0001, 7).size(), 1u);

    VaultChecker ten;
    for (int i = 0; i < 10; ++i) ten.manifest.entries["f" + std::to_string(i)] = {};
    // 10 * 0.05 = 0.5 gives one file, and 10 * 0.25 = 2.5 below gives three.
    EXPECT_EQ(ten.sample(0.05, 3).size(), 1u);
    // Pinned: the same seed picks the same files on every machine.
    EXPECT_EQ(ten.sample(0.25, 0), (std::set<std::string>{"f8", "f4", "f2"}));
}

TEST(VaultChecker, AnEmptyManifestReportsEveryFileAsNewAndFractionZeroHashesNothing) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    writeFile(v + "/a", "a");
    writeFile(v + "/b", "b");
    VaultChecker checker = checkerOf(baselineOf(v), std::nullopt, std::nullopt);
    const auto none = checker.check(0, {}, {});
    EXPECT_EQ(none.hashed, 0);
    EXPECT_EQ(none.notSampled, 2);
    EXPECT_TRUE(none.issues.empty());
    EXPECT_TRUE(none.sampleSeed.has_value()) << "a seed is drawn even when nothing is sampled";

    checker.manifest.entries.clear();
    const auto empty = checker.check(1, {}, {});
    EXPECT_EQ(empty.entriesInManifest, 0);
    EXPECT_EQ(empty.count(K::added), 2);
}

TEST(VaultChecker, ParallelAndPacedRunsGiveTheSameReportAndProgressEndsDone) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    for (int i = 0; i < 30; ++i) writeFile(v + "/" + std::to_string(i), test::bytesOf(i * 1000, i));
    const auto manifest = baselineOf(v);
    for (int i = 0; i < 30; i += 7) test::flipKeepingTime(v + "/" + std::to_string(i));
    const auto run = [&](std::optional<int64_t> rate) {
        VaultChecker checker = checkerOf(manifest, rate, 99);
        // A frozen clock keeps the timestamps of both runs equal, so whole reports and event lists
        // can be compared.
        checker.now = [] { return TimePoint{}; };
        std::vector<VaultProgress> events;
        auto report = checker.check(0.5, {}, [&](const VaultProgress& p) { events.push_back(p); });
        EXPECT_EQ(events.back(), (VaultProgress{VaultProgress::Phase::done, 30, 30, 0, ""}));
        return std::pair(report, events);
    };
    // The files total 435,000 bytes, so at 2^40 bytes a second pacing adds next to no waiting. The
    // shift needs the 64-bit type, as 40 exceeds the width of an int.
    EXPECT_EQ(run(std::nullopt), run(int64_t{1} << 40));
}

TEST(VaultChecker, FailsOnTheRootOrACancelWithNoReport) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    writeFile(v + "/a", std::string(3 * 1048576, 'a'));
    // At one byte a second, 3 * 1048576 bytes would take about 36 days, so the test ends in time
    // only if the cancel breaks into the pause.
    VaultChecker checker = checkerOf(baselineOf(v), 1, 5);
    const auto cancel = platform::CancelFlag::make();
    checker.beforeHash = [&](const std::string&) { cancel.cancel(); };
    EXPECT_THROW(checker.check(1, {}, {}, cancel), platform::Cancelled) << "ends in the pacing pause";

    // The root itself is protected here. The list is cleared before the next case, because
    // "elsewhere" lies under v and has to fail for being absent, not for being protected.
    checker.protectedPaths = {v};
    EXPECT_THROW(checker.check(1, {}, {}), VaultError);
    checker.protectedPaths.clear();
    checker.manifest.root = v + "/elsewhere";
    EXPECT_THROW(checker.check(1, {}, {}), VaultError);
}

} // namespace
} // namespace orvel::vault
