/*
 * Finds the cache items that a running program is using, so the cleaner can hold them back.
 * blockers passes the cache paths to a RunningAppChecking in one call and pairs the answers with
 * the candidates by position.
 */
#include "cleanup/cleanup_app_guard.h"

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/running_programs.h"

namespace orvel::cleanup {

std::vector<std::optional<std::string>> SystemRunningApps::programsUsing(const std::vector<std::string>& paths) {
    // /proc names what processes hold by their real places.
    std::vector<std::string> resolved;
    resolved.reserve(paths.size());
    for (const auto& path : paths) {
        // Only the folder is resolved, so an item that is itself a link keeps its own name. An
        // unresolvable folder still adds an entry, or later answers would shift to the wrong path.
        const auto folder = platform::realPath(platform::parentPath(path));
        resolved.push_back(folder ? platform::joinPath(*folder, platform::lastComponent(path)) : std::string());
    }
    return platform::programsUsing(resolved, procRoot_);
}

namespace CleanupAppGuard {

std::vector<CleanupBlocker> blockers(const std::vector<CleanupCandidate>& candidates, RunningAppChecking& apps) {
    std::vector<CleanupCandidate> caches;
    std::vector<std::string> paths;
    for (const auto& candidate : candidates)
        if (candidate.kind == CleanupKind::cache) {
            caches.push_back(candidate);
            paths.push_back(candidate.path);
        }
    std::vector<CleanupBlocker> result;
    // Without caches the running programs are not queried at all.
    if (caches.empty()) return result;
    const auto users = apps.programsUsing(paths);
    for (size_t i = 0; i < caches.size() && i < users.size(); ++i)
        if (users[i]) result.push_back({caches[i], *users[i]});
    return result;
}

} // namespace CleanupAppGuard

} // namespace orvel::cleanup
