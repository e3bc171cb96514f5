/*
 * Runs detectors on a small pool and merges what they find into one report. Each finished detector
 * frees a slot for the next, and its result is filtered for storable text on the calling thread,
 * so the merge needs no lock. Once all are in, repeated ids are removed first, then candidates
 * competing for the same paths, and the rest is sorted by size. Cancellation stops further
 * launches, but detectors already running are still waited for and merged. A separate helper
 * measures the allocated size of one path.
 */
#include "reclaim/scan/reclaim_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "platform/task_pool.h"
#include "platform/text.h"
#include "platform/tree_measure.h"

namespace orvel::reclaim {

namespace ReclaimEngine {

// Removable and systemCommand exclude each other, so the highest score is 4 + 2 = 6. A plain
// removable candidate (4) outranks a "deep." one that shows a command (2 + 1 = 3).
int score(const ReclaimCandidate& candidate) {
    int total = 0;
    if (candidate.isRemovableByOrvel()) total += 4;
    if (candidate.id.starts_with("deep.")) total += 2;
    if (candidate.action == ReclaimAction::systemCommand) total += 1;
    return total;
}

namespace {

bool beats(const ReclaimCandidate& newcomer, const ReclaimCandidate& stored) {
    int a = score(newcomer), b = score(stored);
    // Both comparisons are strict, so a full tie leaves the stored candidate in place.
    return a > b || (a == b && newcomer.bytes > stored.bytes);
}

bool storable(const std::string& text) {
    return platform::Text::isValidUtf8(text);
}

// One invalid text rejects the whole candidate, because the JSON library throws by default when it
// serialises a string that is not UTF-8.
bool storable(const ReclaimCandidate& c) {
    auto optionalOk = [](const std::optional<std::string>& text) { return !text || storable(*text); };
    auto allOk = [](const std::vector<std::string>& texts) {
        return std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return storable(t); });
    };
    return storable(c.id) && storable(c.title) && storable(c.summary) && storable(c.consequence) && allOk(c.paths) &&
           allOk(c.evidence) && optionalOk(c.regenerationNote) && optionalOk(c.commandPreview) &&
           optionalOk(c.requiresAppQuit);
}

} // namespace

// Paths are compared as whole sets: {/a, /b} and {/b, /a} compete, but {/a} and {/a, /b} do not.
std::vector<ReclaimCandidate> dropOverlaps(const std::vector<Sourced>& merged) {
    struct Group {
        std::string detector;
        std::vector<size_t> members; // indexes into merged
    };
    std::vector<ReclaimCandidate> withoutPaths;
    std::map<std::set<std::string>, Group> groups;
    // The map iterates in key order, so this list remembers arrival order. Pointers to the keys
    // stay valid because inserting into a std::map never moves existing nodes.
    std::vector<const std::set<std::string>*> order; // first appearance of each set
    for (size_t i = 0; i < merged.size(); ++i) {
        const auto& candidate = merged[i].candidate;
        if (candidate.paths.empty()) {
            withoutPaths.push_back(candidate);
            continue;
        }
        std::set<std::string> key(candidate.paths.begin(), candidate.paths.end());
        auto [it, inserted] = groups.try_emplace(std::move(key), Group{merged[i].detector, {i}});
        if (inserted) {
            order.push_back(&it->first);
            continue;
        }
        Group& group = it->second;
        if (group.detector == merged[i].detector) {
            group.members.push_back(i);
            continue;
        }
        // The newcomer must beat every member, since winning replaces the whole group. Against
        // members of score 4 with 10 and 30 bytes, a newcomer of score 4 loses with 20 bytes and
        // replaces both with 40. The group keeps its place in the order either way.
        bool winsAll = std::all_of(group.members.begin(), group.members.end(),
                                   [&](size_t m) { return beats(candidate, merged[m].candidate); });
        if (winsAll) group = Group{merged[i].detector, {i}};
    }
    std::vector<ReclaimCandidate> out = std::move(withoutPaths);
    for (const auto* key : order)
        for (size_t m : groups.at(*key).members) out.push_back(merged[m].candidate);
    return out;
}

ReclaimReport scan(const DetectorList& detectors, const ReclaimContext& context, int concurrency,
                   const ProgressFn& progress) {
    const auto startWall = std::chrono::steady_clock::now();
    using Finished = std::pair<std::string, DetectorResult>;
    platform::TaskPool<Finished> pool(static_cast<size_t>(std::max(concurrency, 1)));
    size_t next = 0;

    auto launch = [&] {
        // next is touched only on the calling thread, so it needs no lock. The task holds its own
        // copy of the detector pointer but refers to progress and context, which must outlive the
        // pool.
        auto detector = detectors[next++];
        pool.start([&progress, &context, detector] {
            if (progress) progress("Looking at " + detector->title() + "\u2026");
            // The id is set before the run, so a detector that throws is still listed in
            // detectorsRun, with an empty result.
            Finished done{detector->id(), {}};
            try {
                done.second = detector->scan(context, progress);
            } catch (...) {
                // A detector that breaks its promise loses its findings, not the scan.
            }
            return done;
        });
    };

    const int slots = std::max(concurrency, 1);
    // Fills the slots once: a concurrency of 3 with 2 detectors launches 2, and zero or a negative
    // value counts as 1.
    for (int slot = 0; slot < slots; ++slot) {
        if (context.cancelled()) continue;
        if (next < detectors.size()) launch();
    }

    std::vector<Sourced> candidates;
    std::set<std::string> denied;
    std::vector<std::string> notes;
    std::vector<std::string> detectorsRun;
    while (auto done = pool.take(true)) {
        auto& [id, result] = *done;
        detectorsRun.push_back(id);
        for (auto& candidate : result.candidates)
            if (storable(candidate)) candidates.push_back({std::move(candidate), id});
        for (auto& path : result.denied)
            if (storable(path)) denied.insert(std::move(path));
        for (auto& note : result.notes)
            if (storable(note)) notes.push_back(std::move(note));
        // One launch per result taken keeps the number running at or below the slot count.
        if (!context.cancelled() && next < detectors.size()) launch();
    }

    // The first candidate of an id wins.
    std::set<std::string> seenIds;
    // Candidates stand in the order their detectors finished, so which holder of a repeated id
    // survives can differ between runs. A dropped one takes no part in the path comparison below.
    std::vector<Sourced> unique;
    for (auto& item : candidates)
        if (seenIds.insert(item.candidate.id).second) unique.push_back(std::move(item));
    std::vector<ReclaimCandidate> kept = dropOverlaps(unique);
    // Stable, so candidates of equal size keep the order dropOverlaps gave them.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ReclaimCandidate& a, const ReclaimCandidate& b) { return a.bytes > b.bytes; });

    ReclaimReport report;
    // Taken after the merge, so it marks the end of the scan. The duration uses the steady clock,
    // which a change of the system time does not disturb.
    report.scannedAt = std::chrono::system_clock::now();
    report.candidates = std::move(kept);
    // Coming from a set, the denied paths are sorted and free of repeats, even when several
    // detectors met the same one.
    report.denied.assign(denied.begin(), denied.end());
    report.notes = std::move(notes);
    // Sorted because the finishing order varies from run to run.
    std::sort(detectorsRun.begin(), detectorsRun.end());
    report.detectorsRun = std::move(detectorsRun);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();
    return report;
}

} // namespace ReclaimEngine

namespace ReclaimFS {

std::optional<int64_t> allocatedSize(const std::string& path, platform::CancelFlag cancel) {
    const auto tree = platform::measureFiles(path, {.hardLinks = platform::HardLinks::eachName,
                                                    .followTop = true,
                                                    .stop = [&](int64_t) { return cancel.isCancelled(); }});
    if (!tree.exists || tree.rootError != 0) return std::nullopt;
    // For anything but a folder the top entry's own blocks are the answer: 8 blocks give 4096
    // bytes, however long the file claims to be.
    if (!S_ISDIR(tree.top.st_mode)) return static_cast<int64_t>(tree.top.st_blocks) * 512;
    return tree.fileBytes;
}

} // namespace ReclaimFS

} // namespace orvel::reclaim
