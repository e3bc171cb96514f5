#include "reclaim/system/logs_detector.h"

#include <array>

#include "platform/paths.h"

namespace orvel::reclaim {

namespace {

struct Spec {
    const char* rel;
    const char* id;
    const char* title;
    const char* summary;
    const char* excluding; // one entry name skipped in the folder, or null
};

constexpr std::array<Spec, 3> kSpecs{{
    {"Library/Logs", "logs.app", "App log files",
     "Text logs apps and macOS write about what they did. Only useful when debugging a problem.", "DiagnosticReports"},
    {"Library/Logs/DiagnosticReports", "logs.diagnostic", "Crash and diagnostic reports",
     "Reports macOS wrote when an app crashed or hung. Only useful to developers or when reporting a bug.", nullptr},
    {"Library/Application Support/CrashReporter", "logs.crashreporter", "Crash reporter files",
     "Old crash-report data kept by macOS.", nullptr},
}};

} // namespace

DetectorResult LogsDetector::run(const ReclaimContext& context, const ProgressFn&) const {
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    DetectorResult result;

    for (const auto& spec : kSpecs) {
        const std::string folder = sub(context.home, spec.rel);
        auto listing = SysFS::list(folder);
        if (listing.kind == SysFS::Listing::Kind::missing) continue;
        if (listing.kind == SysFS::Listing::Kind::accessDenied) {
            result.denied.push_back(folder);
            continue;
        }
        std::vector<std::string> paths;
        int64_t bytes = 0, files = 0;
        std::optional<TimePoint> newest;
        bool stopped = false;
        for (const auto& entry : listing.items) {
            if (spec.excluding && platform::lastComponent(entry) == spec.excluding) continue;
            if (SysFS::isSymlink(entry) || SysFS::isProtected(entry, context) || SysRun::touchesVault(entry, context))
                continue;
            auto m = SysFS::measure(entry, context, deadline, config().throttle);
            if (!m) continue;
            paths.push_back(entry);
            bytes = saturatingAdd(bytes, m->bytes);
            files += m->files;
            result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
            if (m->newest && (!newest || *m->newest > *newest)) newest = m->newest;
            if (m->stop) {
                result.notes.push_back(SysFS::stopNote(*m->stop, spec.title));
                stopped = true;
                break;
            }
        }
        if (bytes >= config().logMinBytes) {
            ReclaimCandidate c;
            c.id = spec.id;
            c.title = spec.title;
            c.summary = spec.summary;
            c.consequence = "The items are moved to the Trash (you can put them back until it is emptied). Nothing "
                            "stops working; apps just start new logs.";
            c.bytes = bytes;
            c.itemCount = files;
            c.risk = ReclaimRisk::safe;
            c.category = ReclaimCategory::logs;
            c.action = ReclaimAction::moveToTrash;
            c.regenerationNote = "Apps write new logs as needed; the old ones are not recreated.";
            c.evidence = {SysRun::measuredLine(bytes, files) + " across " + std::to_string(paths.size()) + " items",
                          "Folder: " + SysFS::homeShown(folder, context.home)};
            if (newest) c.evidence.push_back("Most recent change inside: " + Fmt::ago(*newest, context.now));
            if (stopped) c.evidence.push_back("Size is a minimum: scan stopped early");
            c.lastUsed = newest;
            c.paths = std::move(paths);
            result.candidates.push_back(std::move(c));
        }
        if (stopped) break;
    }

    // Saved window state is only reported; it goes on under the same deadline.
    const std::string saved = sub(context.home, "Library/Saved Application State");
    auto listing = SysFS::list(saved);
    if (listing.kind == SysFS::Listing::Kind::accessDenied) {
        result.denied.push_back(saved);
    } else if (listing.kind == SysFS::Listing::Kind::listed) {
        auto m = SysFS::measure(saved, context, deadline, config().throttle);
        if (m && m->bytes >= config().logMinBytes) {
            result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
            ReclaimCandidate c;
            c.id = "logs.savedstate";
            c.title = "Saved window state";
            c.summary = "macOS remembers which windows each app had open so it can reopen them. Orvel only reports "
                        "this.";
            c.consequence = "Orvel does not remove this. If you delete it yourself, apps just forget which windows "
                            "were open.";
            c.paths = {saved};
            c.bytes = m->bytes;
            c.itemCount = m->files;
            c.risk = ReclaimRisk::safe;
            c.category = ReclaimCategory::other;
            c.action = ReclaimAction::reportOnly;
            c.regenerates = true;
            c.regenerationNote = "macOS rewrites it when you quit apps.";
            c.evidence = {SysRun::measuredLine(m->bytes, m->files), "Folder: " + SysFS::homeShown(saved, context.home)};
            c.lastUsed = m->newest;
            result.candidates.push_back(std::move(c));
        }
    }
    return result;
}

} // namespace orvel::reclaim
