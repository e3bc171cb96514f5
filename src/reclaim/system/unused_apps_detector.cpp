#include "reclaim/system/unused_apps_detector.h"

#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/property_list.h"

namespace orvel::reclaim {

namespace {

bool isApp(const std::string& path) {
    return SysRun::lowerExtension(platform::lastComponent(path)) == "app";
}

} // namespace

DetectorResult UnusedAppsDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    const Deadline deadline = SysRun::deadlineAfter(config().budget);
    const TimePoint cutoff = context.now - std::chrono::seconds(int64_t(config().unusedAppDays) * 86400);
    DetectorResult result;

    const std::vector<std::string> folders =
        config().appDirectories ? *config().appDirectories
                                : std::vector<std::string>{"/Applications", sub(context.home, "Applications")};
    std::vector<std::string> apps;
    for (const auto& folder : folders) {
        if (!platform::lexists(folder)) continue;
        auto listing = SysFS::list(folder);
        if (listing.kind == SysFS::Listing::Kind::accessDenied) {
            result.denied.push_back(folder);
            continue;
        }
        for (const auto& entry : listing.items) {
            if (isApp(entry)) {
                apps.push_back(entry);
                continue;
            }
            if (!SysRun::isFolder(entry) || SysFS::isSymlink(entry) || platform::lastComponent(entry).starts_with("."))
                continue;
            for (const auto& inner : SysFS::list(entry).items)
                if (isApp(inner)) apps.push_back(inner);
        }
    }

    int64_t unjudged = 0;
    for (const auto& app : apps) {
        if (SysFS::isSymlink(app) || SysFS::isProtected(app, context)) continue;
        if (context.cancelled()) {
            result.notes = {SysFS::stopNote(StopReason::cancelled, "apps")};
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.notes = {SysFS::stopNote(StopReason::timeBudget, "apps")};
            break;
        }
        auto lastUsed = config().lastUsedDate ? config().lastUsedDate(app) : std::nullopt;
        if (!lastUsed) {
            ++unjudged;
            continue;
        }
        if (!(*lastUsed < cutoff)) continue;
        const std::string file = platform::lastComponent(app);
        if (progress) progress("Measuring " + file);
        auto m = SysFS::measure(app, context, deadline, config().throttle);
        if (!m) continue;
        if (m->bytes < config().unusedAppMinBytes) {
            if (m->stop) {
                result.notes = {SysFS::stopNote(*m->stop, "apps")};
                break;
            }
            continue;
        }
        const std::string name = file.substr(0, file.rfind('.'));
        const std::string size = platform::byteCountFile(m->bytes);
        ReclaimCandidate c;
        c.id = "app:" + app;
        c.title = name;
        c.summary = name + " takes " + size + " and Spotlight has no record of you opening it in the last " +
                    std::to_string(config().unusedAppDays) +
                    " days. That date can be wrong (for example for apps launched by other tools), so you decide.";
        c.consequence = "Information only. To remove an app properly (with its leftover files) use the Apps page in "
                        "Orvel. Apps from the App Store or developer can be installed again; data kept only inside "
                        "the app may be lost.";
        c.paths = {app};
        c.bytes = m->bytes;
        c.itemCount = m->files;
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::apps;
        c.action = ReclaimAction::reportOnly;
        c.evidence = {"App size: " + size, "Location: " + SysFS::homeShown(app, context.home),
                      "Spotlight last-used date: " + Fmt::ago(*lastUsed, context.now)};
        if (auto info = platform::readPropertyList(sub(app, "Contents/Info.plist")))
            if (const auto* id = info->find("CFBundleIdentifier"); id && id->string())
                c.evidence.push_back("Bundle identifier: " + *id->string());
        if (m->stop) c.evidence.push_back("Size is a minimum: scan stopped early");
        c.lastUsed = lastUsed;
        result.candidates.push_back(std::move(c));
    }
    if (unjudged > 0)
        result.notes.push_back(std::to_string(unjudged) +
                               " app(s) had no Spotlight last-used date, so they were not judged.");
    return result;
}

} // namespace orvel::reclaim
