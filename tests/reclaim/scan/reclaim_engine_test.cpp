/*
 * Checks how the engine runs a list of detectors and merges what they find. Fake detectors return
 * fixed results and can run a callback inside scan, which lets a test hold them, count them or
 * cancel while they run. The engine limits how many run at once, stops starting new ones after a
 * cancel, and then merges findings, denied paths and notes into one report. Repeated ids are
 * settled by which detector finished first, while findings with the same set of paths are settled
 * by dropOverlaps, which is also tested directly. Callbacks and progress lines can come from
 * several threads, so shared counters are atomic and shared lists locked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "reclaim/scan/reclaim_engine.h"
#include "support/fake_home.h"
#include "support/wait.h"

using namespace orvel::reclaim;
using orvel::test::cancelledFlag;

namespace {

// Sets only what the merge tests vary; the other fields keep their defaults.
ReclaimCandidate make(std::string id, std::vector<std::string> paths, int64_t bytes, ReclaimAction action) {
    ReclaimCandidate c;
    c.id = std::move(id);
    c.paths = std::move(paths);
    c.bytes = bytes;
    c.action = action;
    return c;
}

// A detector that returns fixed findings, optionally waiting for a gate first.
class FakeDetector : public ReclaimDetector {
public:
    // The callback is optional; an empty std::function is skipped in scan, because calling one
    // would throw std::bad_function_call.
    FakeDetector(std::string id, DetectorResult result, std::function<void()> during = {})
        : id_(std::move(id)), result_(std::move(result)), during_(std::move(during)) {}
    std::string id() const override { return id_; }
    std::string title() const override { return "Title " + id_; }
    // Runs the callback before returning, so the detector counts as running for as long as the
    // callback blocks.
    DetectorResult scan(const ReclaimContext&, const ProgressFn&) const override {
        if (during_) during_();
        return result_;
    }

private:
    std::string id_;
    DetectorResult result_;
    std::function<void()> during_;
};

// Wraps candidates in a result with no denied paths and no notes, for tests that look only at
// findings or at timing.
std::shared_ptr<const ReclaimDetector> fake(std::string id, std::vector<ReclaimCandidate> candidates = {},
                                            std::function<void()> during = {}) {
    return std::make_shared<FakeDetector>(std::move(id), DetectorResult{std::move(candidates), {}, {}},
                                          std::move(during));
}

// Called without an argument it passes a default-built flag, and the tests that do so expect the
// scan to run to its end.
ReclaimContext context(orvel::platform::CancelFlag cancelled = {}) {
    return ReclaimContext{"/home/u", {}, std::chrono::system_clock::now(), std::move(cancelled), {}};
}

// Keeps the report's order, so comparing the ids also checks the sorting.
std::vector<std::string> ids(const ReclaimReport& report) {
    std::vector<std::string> out;
    for (const auto& c : report.candidates) out.push_back(c.id);
    return out;
}

} // namespace

TEST(ReclaimEngine, EmptyListGivesEmptyReport) {
    // The empty progress function must be accepted as well as the empty list.
    auto report = ReclaimEngine::scan({}, context(), 2, {});
    EXPECT_TRUE(report.candidates.empty() && report.denied.empty() && report.notes.empty() &&
                report.detectorsRun.empty());
    EXPECT_LT(report.seconds, 1.0);
}

TEST(ReclaimEngine, MergesSortsAndAnnouncesEachDetector) {
    // The two results share the denied path /d and are passed with x.b first, so the merged order
    // has to come from sorting and not from the list.
    DetectorResult a{{make("a1", {"/a"}, 10, ReclaimAction::moveToTrash)}, {"/z", "/d"}, {"note a"}};
    DetectorResult b{{make("b1", {"/b"}, 30, ReclaimAction::moveToTrash)}, {"/d"}, {}};
    std::mutex mutex;
    std::vector<std::string> lines;
    auto report =
        ReclaimEngine::scan({std::make_shared<FakeDetector>("x.b", b), std::make_shared<FakeDetector>("x.a", a)},
                            context(), 0, [&](const std::string& line) {
                                std::lock_guard lock(mutex);
                                lines.push_back(line);
                            });
    // Candidates come largest first: b1 with 30 bytes, then a1 with 10.
    EXPECT_EQ(ids(report), (std::vector<std::string>{"b1", "a1"}));
    // The denied paths /d, /z and /d become a sorted list without the repeat.
    EXPECT_EQ(report.denied, (std::vector<std::string>{"/d", "/z"}));
    EXPECT_EQ(report.notes, std::vector<std::string>{"note a"});
    // Sorted by id, although x.b was listed and announced first.
    EXPECT_EQ(report.detectorsRun, (std::vector<std::string>{"x.a", "x.b"}));
    // Concurrency 0 runs one at a time, in list order.
    EXPECT_EQ(lines, (std::vector<std::string>{"Looking at Title x.b\u2026", "Looking at Title x.a\u2026"}));
}

TEST(ReclaimEngine, ConcurrencyBoundsDetectorsRunningAtOnce) {
    std::atomic<int> now{0}, peak{0};
    auto enter = [&] {
        const int n = ++now;
        // Raises peak to n unless it is already that high. A failed exchange reloads seen, so the
        // loop tries again only while n is still larger, and two threads cannot overwrite a higher
        // value with a lower one.
        for (int seen = peak.load(); n > seen && !peak.compare_exchange_weak(seen, n);) {}
    };
    // Two at once: each pair, in the order they start, meets before either ends,
    // so two really run together and a third never joins them.
    std::vector<std::unique_ptr<orvel::test::Meeting>> pairs;
    for (int i = 0; i < 3; ++i) pairs.push_back(std::make_unique<orvel::test::Meeting>(2, "a pair of detectors"));
    std::atomic<int> arrivals{0};
    DetectorList list;
    for (int i = 0; i < 6; ++i)
        list.push_back(fake("d" + std::to_string(i), {}, [&] {
            enter();
            // The atomic counter gives each detector its own number, so arrivals 0 and 1 meet in
            // pair 0, 2 and 3 in pair 1, and 4 and 5 in pair 2. The number of detectors must stay
            // even, or the last one would have no partner.
            pairs[size_t(arrivals++ / 2)]->arriveAndWait();
            --now;
        }));
    auto report = ReclaimEngine::scan(list, context(), 2, {});
    EXPECT_EQ(report.detectorsRun.size(), 6u);
    EXPECT_EQ(peak.load(), 2);

    // One at a time for a width below one; the pause gives a second a chance to overlap.
    peak = 0;
    // Each detector lowers now again after its meeting, so now is back at 0 here and only peak
    // needs a reset.
    DetectorList single;
    for (int i = 0; i < 4; ++i)
        single.push_back(fake("s" + std::to_string(i), {}, [&] {
            enter();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --now;
        }));
    // A negative width must act like the 0 used above and not fail or start everything at once.
    ReclaimEngine::scan(single, context(), -3, {});
    EXPECT_EQ(peak.load(), 1);
}

TEST(ReclaimEngine, CancelledBeforeStartRunsNothing) {
    int lines = 0;
    auto report = ReclaimEngine::scan({fake("a", {make("a", {"/a"}, 1, ReclaimAction::moveToTrash)})},
                                      context(cancelledFlag()), 2, [&](const std::string&) { ++lines; });
    // Neither results nor announcements may appear, so the flag has to be looked at before the
    // first detector is announced.
    EXPECT_TRUE(report.detectorsRun.empty());
    EXPECT_TRUE(report.candidates.empty());
    EXPECT_EQ(lines, 0);
}

TEST(ReclaimEngine, CancelDuringScanStartsNoMoreButKeepsFinished) {
    // The context gets a copy of this flag while the callbacks cancel the original, so the test
    // relies on copies sharing one state.
    auto cancelled = orvel::platform::CancelFlag::make();
    std::atomic<int> started{0};
    // Waits until both detectors have started, otherwise the first could cancel before the second
    // begins. This needs the width of 2 passed below: with 1 the first detector would spin for
    // ever.
    auto cancelWhenBothRun = [&] {
        ++started;
        while (started.load() < 2) std::this_thread::yield();
        cancelled.cancel();
    };
    auto report =
        ReclaimEngine::scan({fake("first", {make("f", {"/f"}, 1, ReclaimAction::moveToTrash)}, cancelWhenBothRun),
                             fake("second", {make("s", {"/s"}, 2, ReclaimAction::moveToTrash)}, cancelWhenBothRun),
                             fake("third", {make("t", {"/t"}, 3, ReclaimAction::moveToTrash)})},
                            context(cancelled), 2, {});
    // The third had no free slot before the cancel, so it must not start, while the two already
    // running still deliver their findings.
    EXPECT_EQ(report.detectorsRun, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(ids(report), (std::vector<std::string>{"s", "f"}));
}

// A width of 1 makes the finishing order equal to the list order. The paths differ, so it is the
// id rule that decides here, and the 99 bytes of the later finding do not help it.
TEST(ReclaimEngine, FirstFinishedDetectorKeepsADuplicateId) {
    auto report = ReclaimEngine::scan({fake("one", {make("same", {"/one"}, 1, ReclaimAction::moveToTrash)}),
                                       fake("two", {make("same", {"/two"}, 99, ReclaimAction::moveToTrash)})},
                                      context(), 1, {});
    ASSERT_EQ(report.candidates.size(), 1u);
    EXPECT_EQ(report.candidates[0].paths, std::vector<std::string>{"/one"});
}

TEST(ReclaimEngine, OverlapRuleAcrossDetectors) {
    using A = ReclaimAction;
    struct Case {
        const char* what;
        ReclaimCandidate first, second;
        std::vector<std::string> kept;
    };
    // The kind of action is compared first and the size only on a tie, so 1 removable byte beats
    // 999 report-only ones. The detector ids below carry no deep prefix, so the deep command is
    // recognised by its candidate id. Paths are compared as whole sets: sharing just /a is no
    // overlap.
    const Case cases[] = {
        {"removable beats report-only whatever the size",
         make("r", {"/p"}, 999, A::reportOnly),
         make("m", {"/p"}, 1, A::moveToTrash),
         {"m"}},
        {"deep command beats plain command",
         make("sys.c", {"/p"}, 9, A::systemCommand),
         make("deep.c", {"/p"}, 1, A::systemCommand),
         {"deep.c"}},
        {"equal score and size: earlier stays",
         make("e1", {"/p"}, 5, A::moveToTrash),
         make("e2", {"/p"}, 5, A::moveToTrash),
         {"e1"}},
        {"equal score: larger wins",
         make("s1", {"/p"}, 5, A::moveToTrash),
         make("s2", {"/p"}, 6, A::moveToTrash),
         {"s2"}},
        {"set order and repeats do not matter",
         make("o1", {"/a", "/b"}, 5, A::moveToTrash),
         make("o2", {"/b", "/a", "/a"}, 1, A::reportOnly),
         {"o1"}},
        {"different sets both stay",
         make("d1", {"/a"}, 5, A::moveToTrash),
         make("d2", {"/a", "/b"}, 1, A::moveToTrash),
         {"d1", "d2"}},
        {"no paths never drop", make("n1", {}, 5, A::reportOnly), make("n2", {}, 5, A::reportOnly), {"n1", "n2"}},
    };
    for (const auto& test : cases) {
        // The two findings need different detector ids, because findings of one detector do not
        // replace each other.
        auto kept = ReclaimEngine::dropOverlaps({{test.first, "det.one"}, {test.second, "det.two"}});
        std::vector<std::string> got;
        for (const auto& c : kept) got.push_back(c.id);
        EXPECT_EQ(got, test.kept) << test.what;
    }
}

TEST(ReclaimEngine, OneDetectorsFindingsOfTheSamePathsAllStay) {
    // Path-less runtimes get the same root path from one detector; each is a distinct finding.
    std::vector<ReclaimEngine::Sourced> merged = {
        {make("deep.runtime:17", {"/root"}, 5, ReclaimAction::systemCommand), "deep.simruntimes"},
        {make("deep.runtime:18", {"/root"}, 7, ReclaimAction::systemCommand), "deep.simruntimes"},
        {make("other", {"/root"}, 1, ReclaimAction::reportOnly), "system.x"},
    };
    // The report-only finding comes from another detector and loses, while the two runtimes stay
    // side by side and in order.
    auto kept = ReclaimEngine::dropOverlaps(merged);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "deep.runtime:17");
    EXPECT_EQ(kept[1].id, "deep.runtime:18");
    // A newcomer from another detector must beat every one of them to replace them.
    merged.push_back({make("deep.big", {"/root"}, 6, ReclaimAction::moveToTrash), "deep.other"});
    // With 6 bytes the newcomer is smaller than the 7-byte runtime, so it cannot win on size; its
    // moveToTrash action has to outrank both commands.
    kept = ReclaimEngine::dropOverlaps(merged);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, "deep.big");
}

TEST(ReclaimEngine, TextThatCannotBeStoredIsLeftOut) {
    // The bytes 0xff and 0xfe never occur in valid UTF-8, and nlohmann's dump throws on such text
    // by default. One bad path therefore drops the whole candidate, and a bad denied path is
    // dropped by itself.
    DetectorResult r{
        {make("ok", {"/ok"}, 1, ReclaimAction::moveToTrash), make("bad", {"/b\xff"}, 2, ReclaimAction::moveToTrash)},
        {"/d\xfe", "/d"},
        {}};
    auto report = ReclaimEngine::scan({std::make_shared<FakeDetector>("x", r)}, context(), 2, {});
    EXPECT_EQ(ids(report), std::vector<std::string>{"ok"});
    EXPECT_EQ(report.denied, std::vector<std::string>{"/d"});
}
