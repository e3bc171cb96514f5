/*
 * Carries the state of one detector run from its first folder listing to its final result. Listing
 * and measuring add to a shared set of denied paths, and a measurement cut short by the deadline
 * also sets the stopped flag. Candidates are built from those measurements without any check of
 * where their paths lie; that check happens in the finishing step, so results have to go through
 * it. It should come last, because it copies the denied paths, notes and stopped flag as they
 * stand at that moment.
 */
#include "reclaim/developer/dev_run.h"

#include <algorithm>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/saturating.h"
#include "reclaim/developer/dev_fmt.h"

namespace orvel::reclaim {

// The budget starts running here, not at the first measurement, so work done between construction
// and measuring counts against it. The steady clock keeps the deadline unaffected by changes to
// the system time.
DevRun::DevRun(ReclaimContext context, double budgetSeconds)
    : ctx_(std::move(context)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(budgetSeconds))),
      budget_(budgetSeconds) {}

const std::vector<std::string>& DevRun::guardedFolders() {
    static const std::vector<std::string> folders{".ssh",
                                                  ".gnupg",
                                                  "Library/Keychains",
                                                  "Library/Mobile Documents",
                                                  "Library/Messages",
                                                  "Library/Mail",
                                                  "Library/Application Support/1Password",
                                                  "Library/Group Containers"};
    return folders;
}

const std::vector<std::string>& DevRun::personalFolders() {
    static const std::vector<std::string> folders{"Documents", "Desktop", "Pictures", "Music", "Movies", "Downloads"};
    return folders;
}

std::string DevRun::path(const std::string& relative) const {
    return platform::joinPath(platform::withoutTrailingSlash(ctx_.home), relative);
}

std::vector<std::string> DevRun::children(const std::string& folder) {
    auto listing = listFolder(folder);
    // Other listing failures are not recorded, so a folder that does not exist never shows up as
    // denied.
    if (listing.kind == Listing::Kind::denied) denied_.insert(folder);
    return listing.names;
}

bool DevRun::shouldStop() const {
    return ctx_.cancelled() || std::chrono::steady_clock::now() >= deadline_;
}

Measure DevRun::measure(const std::string& path) {
    Measure measured = DevFS::measure(path, ctx_.cancel, deadline_);
    denied_.insert(measured.denied.begin(), measured.denied.end());
    // A cancelled run is left out because the finishing step adds a separate note for it;
    // otherwise a cancel would be reported as a spent budget.
    if (!measured.complete() && !ctx_.cancelled()) stopped_ = true;
    return measured;
}

std::vector<std::string> DevRun::evidence(const Measure& measure) const {
    std::vector<std::string> lines;
    lines.push_back("Size on disk: " + platform::byteCountFile(measure.bytes) +
                    (measure.complete() ? "" : " or more (measurement stopped early)"));
    lines.push_back(platform::plural(measure.files, "file") + " measured");
    if (measure.newest) lines.push_back("Newest file modified " + DevFmt::when(*measure.newest, ctx_.now));
    return lines;
}

// Works in two passes: every path is measured first, then those that exist are summed. A path that
// exists but is empty stays in the candidate as long as the total reaches 1 byte.
std::optional<ReclaimCandidate> DevRun::cache(const CacheSpec& spec) {
    std::vector<std::pair<std::string, Measure>> kept;
    for (const auto& path : spec.paths) {
        Measure measured = measure(path);
        if (measured.exists) kept.emplace_back(path, std::move(measured));
    }
    if (kept.empty()) return std::nullopt;
    Measure total;
    for (const auto& [path, measured] : kept) total.add(measured);
    if (total.bytes < 1) return std::nullopt;
    std::vector<std::string> lines = evidence(total);
    lines.insert(lines.end(), spec.extra.begin(), spec.extra.end());
    // The breakdown per path appears only from two paths on; with one it would repeat the total.
    // Each line shows just the last path component.
    if (kept.size() > 1)
        for (const auto& [path, measured] : kept)
            lines.push_back(platform::lastComponent(path) + ": " + platform::byteCountFile(measured.bytes));

    // The candidate gets a copy of the spec narrowed to the paths that were found, so it never
    // lists a missing one. The extra lines are already merged above, since the factory does not
    // read them from the spec.
    CacheSpec found = spec;
    found.paths.clear();
    for (const auto& [path, measured] : kept) found.paths.push_back(path);
    return candidate(found, total, std::move(lines));
}

ReclaimCandidate DevRun::candidate(const CacheSpec& spec, const Measure& total, std::vector<std::string> evidence) {
    ReclaimCandidate c;
    c.id = spec.id;
    c.title = spec.title;
    c.summary = spec.summary;
    c.consequence = spec.consequence;
    c.paths = spec.paths;
    c.bytes = total.bytes;
    c.itemCount = total.files;
    c.risk = spec.risk;
    c.category = spec.category;
    c.action = spec.action;
    c.regenerates = spec.regenerates;
    c.regenerationNote = spec.regenNote;
    c.evidence = std::move(evidence);
    c.lastUsed = total.newest;
    c.commandPreview = spec.commandPreview;
    c.requiresAppQuit = spec.quit;
    return c;
}

// Decides from the path text alone, without touching the disk. Each test can only refuse, and a
// path is accepted when none does.
bool DevRun::ok(const std::string& path, bool allowProjectFolders) const {
    const std::string home = platform::withoutTrailingSlash(ctx_.home);
    if (!platform::isBelow(path, home)) return false;
    // The first name matches anywhere in the path, so "state.vscdb.backup" is refused too, while
    // the other two must end it.
    if (path.find("state.vscdb") != std::string::npos || path.ends_with(".sqlite") || path.ends_with(".db"))
        return false;
    auto refused = [&](const std::vector<std::string>& folders) {
        return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
            return platform::isInside(path, platform::joinPath(home, folder));
        });
    };
    if (refused(guardedFolders())) return false;
    // The flag lifts only this refusal. The guarded folders above stay closed even to detectors
    // that look inside projects.
    if (!allowProjectFolders && refused(personalFolders())) return false;
    for (const auto& p : ctx_.protectedPaths)
        if (!p.empty() && platform::overlaps(path, platform::withoutTrailingSlash(p))) return false;
    // The vault is never offered, wherever it lies.
    if (ctx_.vaultPath && !ctx_.vaultPath->empty() &&
        platform::overlaps(path, platform::withoutTrailingSlash(*ctx_.vaultPath)))
        return false;
    return true;
}

DetectorResult DevRun::finish(std::vector<ReclaimCandidate> candidates, bool allowProjectFolders,
                              const std::vector<std::string>& extraNotes) const {
    DetectorResult result;
    for (auto& candidate : candidates) {
        // Needed before the test below, which is true for an empty list and would let a candidate
        // without paths through.
        if (candidate.paths.empty()) continue;
        // One refused path drops the whole candidate, because its size and file count cover all
        // its paths together and could not be corrected for a part.
        bool allOk = std::all_of(candidate.paths.begin(), candidate.paths.end(),
                                 [&](const std::string& path) { return ok(path, allowProjectFolders); });
        if (allOk) result.candidates.push_back(std::move(candidate));
    }
    std::sort(result.candidates.begin(), result.candidates.end(),
              [](const ReclaimCandidate& a, const ReclaimCandidate& b) {
                  // Equal sizes fall back to the id, so the order does not depend on how the
                  // detector produced them.
                  return a.bytes != b.bytes ? a.bytes > b.bytes : a.id < b.id;
              });
    result.notes = notes_;
    result.notes.insert(result.notes.end(), extraNotes.begin(), extraNotes.end());
    // The budget is cut to whole seconds for display: 2.5 reads as "2s". This note and the next
    // can both appear when a run hits its deadline and is cancelled later.
    if (stopped_)
        result.notes.push_back("Stopped early after the " + std::to_string(static_cast<int64_t>(budget_)) +
                               "s time budget; sizes and results may be incomplete.");
    if (ctx_.cancelled()) result.notes.push_back("Scan was cancelled; results may be incomplete.");
    result.denied.assign(denied_.begin(), denied_.end());
    return result;
}

} // namespace orvel::reclaim
