/*
 * Gathers log data from three sources in the home folder and measures each against logMinBytes.
 * Fixed Library folders come first and give one candidate each, then the logs found by linuxLogs()
 * are merged into a single candidate, and last the saved window state is looked at. The first two
 * go through logCandidate() and are offered for the Trash, while the last is report-only. One
 * deadline is set at the start of run() and handed to every step, so time spent early is missing
 * later.
 */
#include "reclaim/system/logs_detector.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "platform/paths.h"
#include "platform/text.h"
#include "platform/tree_walk.h"
#include "reclaim/system/user_caches_detector.h"

namespace orvel::reclaim {

namespace {

// One fixed folder below home and the texts of its candidate. The title is also the name used in
// the note when measuring stops early.
struct Spec {
    const char* rel;
    const char* id;
    const char* title;
    const char* summary;
    const char* excluding; // one entry name skipped in the folder, or null
};

// DiagnosticReports lies inside Library/Logs, so the first row excludes it and the second lists it
// by itself. Without that its bytes would be counted twice and the same files offered under two
// ids. A new row nested in an existing one needs the same care.
constexpr std::array<Spec, 3> kSpecs{{
    {"Library/Logs", "logs.app", "App log files",
     "Text logs apps and the system write about what they did. Only useful when debugging a problem.",
     "DiagnosticReports"},
    {"Library/Logs/DiagnosticReports", "logs.diagnostic", "Crash and diagnostic reports",
     "Reports the system wrote when an app crashed or hung. Only useful to developers or when reporting a bug.",
     nullptr},
    {"Library/Application Support/CrashReporter", "logs.crashreporter", "Crash reporter files",
     "Old crash-report data kept by the system.", nullptr},
}};

// Big folders of ~/.local/share that hold no logs of their own: never walked.
bool skippedShare(const std::string& name) {
    // Exact names, case included. The caller applies them only to direct children of
    // ~/.local/share, so a "docker" folder deeper down is still walked.
    static const std::set<std::string> names{"Trash", "flatpak", "containers", "docker", "Steam", "pnpm"};
    return names.count(name) > 0;
}

// The log files a Linux desktop session and its apps leave in the home: the X
// session's error logs, "*.log" files in ~/.local/state and ~/.local/share
// (a few levels down), and "logs" folders of the tools' caches in ~/.cache.
// The system journal is never touched.
std::vector<std::string> linuxLogs(const ReclaimContext& context, Deadline deadline) {
    // Filled by the walks below through a reference capture, and filtered once at the end.
    std::vector<std::string> paths;
    // lstat looks at the entry itself, so a symbolic link of this name is not taken, and a missing
    // file simply gives false.
    auto regular = [](const std::string& path) {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    for (const char* name : {".xsession-errors", ".xsession-errors.old"})
        if (regular(sub(context.home, name))) paths.push_back(sub(context.home, name));
    // Appends to paths whatever `take` accepts. For a folder `skip` is asked first, then `take`; a
    // folder that is taken is not entered, so nothing inside it is listed a second time. Read
    // failures are not reported from here.
    auto walk = [&](const std::string& root, int maxDepth, const std::function<bool(const std::string&)>& skip,
                    const std::function<bool(const std::string&, const struct stat&)>& take) {
        // Depth is the difference in slashes. The root "/home/ann/.local/state" has 4 and
        // "/home/ann/.local/state/app/x.log" has 6, so that file is at depth 2. This relies on the
        // root having no trailing slash.
        const size_t rootDepth = std::count(root.begin(), root.end(), '/');
        int64_t seen = 0;
        platform::walkTree(root, {.entry =
                                      [&](const platform::WalkEntry& walked) {
                                          const std::string& path = walked.path;
                                          const struct stat& info = walked.info;
                                          // Cancellation and clock are looked at on every 64th
                                          // entry only, to keep the walk cheap; a tree with fewer
                                          // entries runs to its end. Paths found before a stop are
                                          // kept.
                                          if (++seen % 64 == 0 &&
                                              (context.cancelled() || std::chrono::steady_clock::now() >= deadline))
                                              return platform::WalkStep::stop;
                                          const auto depth = std::count(path.begin(), path.end(), '/') - rootDepth;
                                          if (S_ISDIR(info.st_mode)) {
                                              if (skip && skip(path)) return platform::WalkStep::skipChildren;
                                              if (take(path, info)) {
                                                  paths.push_back(path);
                                                  return platform::WalkStep::skipChildren;
                                              }
                                              // A folder at the limit is not entered, so maxDepth
                                              // is also the depth of the deepest file found. With
                                              // 4, a/b/c/x.log below the root is reached and
                                              // a/b/c/d/x.log is not.
                                              return static_cast<int>(depth) >= maxDepth
                                                         ? platform::WalkStep::skipChildren
                                                         : platform::WalkStep::proceed;
                                          }
                                          if (take(path, info)) paths.push_back(path);
                                          return platform::WalkStep::proceed;
                                      },
                                  .failed = {}});
    };
    // Case does not matter, so "Install.LOG" matches. Rotated names such as "app.log.1" do not,
    // and neither does a folder whose name ends in ".log".
    auto logFile = [](const std::string& path, const struct stat& info) {
        return S_ISREG(info.st_mode) && platform::Text::lowercased(path).ends_with(".log");
    };
    const std::string share = sub(context.home, ".local/share");
    // No folder is skipped here; the null becomes an empty std::function, which the walk tests
    // before calling.
    walk(sub(context.home, ".local/state"), 4, nullptr, logFile);
    walk(
        share, 4,
        [&](const std::string& path) {
            return platform::parentPath(path) == share && skippedShare(platform::lastComponent(path));
        },
        logFile);
    // The caches the app caches detector empties hold their logs already.
    const std::string cache = UserCachesDetector::xdgCacheFolder(context.home);
    // Unlike the two walks above, this one takes whole folders and no single files. Entries owned
    // by the caches detector are skipped at the top level, so the same bytes are not offered by
    // two detectors.
    walk(
        cache, 3,
        [&](const std::string& path) {
            return platform::parentPath(path) == cache &&
                   UserCachesDetector::ownsXdgCacheEntry(platform::lastComponent(path));
        },
        [](const std::string& path, const struct stat& info) {
            return S_ISDIR(info.st_mode) && platform::Text::lowercased(platform::lastComponent(path)) == "logs";
        });
    // The walks don't test for protected paths or the vault themselves, so this filter has to run
    // before anything is returned. It also covers the two X session files.
    std::erase_if(paths, [&](const std::string& path) {
        return SysFS::isProtected(path, context) || SysRun::touchesVault(path, context);
    });
    return paths;
}

// Logs are moved to the Trash whole; `where` is the evidence line after the count.
ReclaimCandidate logCandidate(const std::string& id, const std::string& title, const std::string& summary,
                              const Measure& total, std::vector<std::string> paths, const std::string& where,
                              TimePoint now) {
    // Shared by the Library folders and the session logs, so both carry the same risk, action and
    // consequence text.
    ReclaimCandidate c;
    c.id = id;
    c.title = title;
    c.summary = summary;
    c.consequence = "The items are moved to the Trash (you can put them back until it is emptied). Nothing "
                    "stops working; apps just start new logs.";
    c.bytes = total.bytes;
    c.itemCount = total.files;
    c.risk = ReclaimRisk::safe;
    c.category = ReclaimCategory::logs;
    c.action = ReclaimAction::moveToTrash;
    c.regenerationNote = "Apps write new logs as needed; the old ones are not recreated.";
    // The item count is read from paths here, which is why paths is moved into the candidate only
    // at the end.
    c.evidence = {SysRun::measuredLine(total.bytes, total.files) + " across " + std::to_string(paths.size()) + " items",
                  where};
    if (total.newest) c.evidence.push_back("Most recent change inside: " + Fmt::ago(*total.newest, now));
    c.lastUsed = total.newest;
    c.paths = std::move(paths);
    return c;
}

} // namespace

// Each section adds to the same result, and one that finds nothing does not keep the next from
// running.
DetectorResult LogsDetector::run(const ReclaimContext& context, const ProgressFn&) const {
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    DetectorResult result;

    for (const auto& spec : kSpecs) {
        const std::string folder = sub(context.home, spec.rel);
        auto listing = listFolder(folder);
        // A missing folder is normal, for instance on another platform, and leaves no trace; a
        // folder that can't be read is reported as denied.
        if (listing.kind == Listing::Kind::missing) continue;
        if (listing.kind == Listing::Kind::denied) {
            result.denied.push_back(folder);
            continue;
        }
        std::vector<std::string> paths;
        int64_t bytes = 0, files = 0;
        std::optional<TimePoint> newest;
        bool stopped = false;
        // Entries are measured one by one instead of the folder as a whole, because the candidate
        // lists the entries and the log folder itself stays in place.
        for (const auto& entry : listing.paths()) {
            if (spec.excluding && platform::lastComponent(entry) == spec.excluding) continue;
            // Tested before measuring, so refused entries add neither bytes nor paths and the size
            // shown matches what is offered.
            if (SysFS::isSymlink(entry) || SysFS::isProtected(entry, context) || SysRun::touchesVault(entry, context))
                continue;
            auto m = SysFS::measure(entry, context, deadline, config().throttle);
            if (!m) continue;
            // The entry is added before its stop flag is looked at. One that was only partly
            // measured is thus still offered, with its size as a lower bound.
            paths.push_back(entry);
            // The sum saturates, as plain signed addition would be undefined on overflow.
            bytes = saturatingAdd(bytes, m->bytes);
            files += m->files;
            result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
            // Keeps the latest change over all entries; entries without a time leave it as it is.
            if (m->newest && (!newest || *m->newest > *newest)) newest = m->newest;
            if (m->stop) {
                result.notes.push_back(SysFS::stopNote(*m->stop, spec.title));
                stopped = true;
                break;
            }
        }
        // The threshold applies to the folder's sum, not to single entries, so many small logs can
        // qualify together.
        if (bytes >= config().logMinBytes) {
            const std::string where = "Folder: " + SysFS::homeShown(folder, context.home);
            auto c = logCandidate(spec.id, spec.title, spec.summary,
                                  Measure{.bytes = bytes, .files = files, .newest = newest}, std::move(paths), where,
                                  context.now);
            if (stopped) c.evidence.push_back("Size is a minimum: scan stopped early");
            result.candidates.push_back(std::move(c));
        }
        // Comes after the candidate is stored, so a partial folder is still shown while the
        // remaining rows are not tried.
        if (stopped) break;
    }

    // Cancelling skips this section, but a used-up time budget does not: linuxLogs() then ends
    // each walk by its 64th entry.
    if (!context.cancelled()) {
        const std::vector<std::string> found = linuxLogs(context, deadline);
        int64_t bytes = 0, files = 0;
        std::optional<TimePoint> newest;
        // The found paths can be files or whole "logs" folders; measure() is used for both and the
        // totals end up in one candidate.
        for (const auto& path : found) {
            auto m = SysFS::measure(path, context, deadline, config().throttle);
            if (!m) continue;
            bytes = saturatingAdd(bytes, m->bytes);
            files += m->files;
            result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
            if (m->newest && (!newest || *m->newest > *newest)) newest = m->newest;
        }
        if (bytes >= config().logMinBytes)
            result.candidates.push_back(logCandidate(
                "logs.session", "Session and app logs",
                "Logs your desktop session and apps wrote in your home folder (~/.xsession-errors, .log files in "
                "~/.local, logs folders in ~/.cache). Only useful when debugging a problem.",
                Measure{.bytes = bytes, .files = files, .newest = newest}, found, "The system journal is not included",
                context.now));
    }

    // Saved window state is only reported; it goes on under the same deadline.
    const std::string saved = sub(context.home, "Library/Saved Application State");
    auto listing = listFolder(saved);
    if (listing.kind == Listing::Kind::denied) {
        result.denied.push_back(saved);
    } else if (listing.kind != Listing::Kind::missing) {
        auto m = SysFS::measure(saved, context, deadline, config().throttle);
        // Below the threshold nothing is reported, as with the logs.
        if (m && m->bytes >= config().logMinBytes) {
            result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
            ReclaimCandidate c;
            c.id = "logs.savedstate";
            c.title = "Saved window state";
            c.summary =
                "The system remembers which windows each app had open so it can reopen them. Orvel only reports "
                "this.";
            c.consequence = "Orvel does not remove this. If you delete it yourself, apps just forget which windows "
                            "were open.";
            // The folder itself is the path here, not its entries, since nothing is going to be
            // moved.
            c.paths = {saved};
            c.bytes = m->bytes;
            c.itemCount = m->files;
            c.risk = ReclaimRisk::safe;
            c.category = ReclaimCategory::other;
            c.action = ReclaimAction::reportOnly;
            c.regenerates = true;
            c.regenerationNote = "The system rewrites it when you quit apps.";
            c.evidence = {SysRun::measuredLine(m->bytes, m->files), "Folder: " + SysFS::homeShown(saved, context.home)};
            c.lastUsed = m->newest;
            result.candidates.push_back(std::move(c));
        }
    }
    return result;
}

} // namespace orvel::reclaim
