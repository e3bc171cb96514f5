/*
 * Reduces the question of what may enter the inbox to comparisons between normalised paths. The
 * constructors bring the roots to one spelling, and accepts() brings the parent of each path to
 * that same spelling, so that a plain string match decides whether the item lies directly in a
 * root. The checks on protected folders and the vault run last, on a path rebuilt from the
 * normalised parent.
 */
#include "watcher/inbox_change_filter.h"

#include <algorithm>
#include <filesystem>

#include "core/partial_names.h"
#include "core/path_safety.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::watcher {

const std::set<std::string, std::less<>>& InboxChangeFilter::partialExtensions() {
    return core::partialExtensions();
}

InboxChangeFilter::InboxChangeFilter(const std::vector<std::string>& roots, std::vector<std::string> protectedPaths,
                                     std::optional<std::string> vaultPath)
    : protectedPaths_(std::move(protectedPaths)), vaultPath_(std::move(vaultPath)) {
    for (const auto& root : roots) {
        std::string normalized = core::PathSafety::normalize(root);
        // The comparison comes after normalising, so two spellings of one folder leave one root,
        // in the order of first appearance.
        if (std::find(roots_.begin(), roots_.end(), normalized) == roots_.end())
            roots_.push_back(std::move(normalized));
    }
}

namespace {

std::vector<std::string> enabledSources(const core::OrganizerSettings& settings) {
    std::vector<std::string> roots;
    for (const auto& source : settings.sources)
        if (source.enabled) roots.push_back(source.path);
    return roots;
}

} // namespace

InboxChangeFilter::InboxChangeFilter(const core::OrganizerSettings& settings)
    : InboxChangeFilter(enabledSources(settings), settings.protectedPaths, settings.vaultPath) {}

bool InboxChangeFilter::isIgnoredName(std::string_view name) {
    return name.empty() || name.starts_with('.') || name.starts_with("~$") || core::isPartialName(name);
}

bool InboxChangeFilter::accepts(const std::string& path) const {
    const std::string standardized = platform::standardize(path);
    const std::string name = platform::lastComponent(standardized);
    if (isIgnoredName(name)) return false;
    // Only direct children of a watched folder are candidates, never deeper items.
    const std::string parent = core::PathSafety::normalize(platform::parentPath(standardized));
    if (std::find(roots_.begin(), roots_.end(), parent) == roots_.end()) return false;
    // Parent "/" with name "a" gives "/a" rather than "//a"; parent "/in" gives "/in/a".
    const std::string candidate = (parent == "/" ? "" : parent) + "/" + name;
    if (core::PathSafety::isProtected(candidate, protectedPaths_)) return false;
    // An empty vault path counts as no vault, so the inside test is skipped for it.
    if (vaultPath_ && !vaultPath_->empty()) return !core::PathSafety::isInside(candidate, *vaultPath_);
    return true;
}

} // namespace orvel::watcher
