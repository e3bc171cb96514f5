#pragma once
// Whether a path is an inbox candidate: a direct child of a watched inbox
// folder, not ignored by its name, not protected and not inside the vault.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/organizer_settings.h"

namespace orvel::watcher {

class InboxChangeFilter {
public:
    // Extensions of unfinished downloads and temporary files (the inbox scan's too).
    static const std::set<std::string, std::less<>>& partialExtensions();

    InboxChangeFilter() = default;
    // Roots are standardised, symbolic links resolved, duplicates dropped.
    InboxChangeFilter(const std::vector<std::string>& roots, std::vector<std::string> protectedPaths,
                      std::optional<std::string> vaultPath);
    // The enabled inbox folders of the settings, with their protected paths and vault.
    explicit InboxChangeFilter(const core::OrganizerSettings& settings);

    static bool isIgnoredName(std::string_view name);
    bool accepts(const std::string& path) const;

    const std::vector<std::string>& roots() const { return roots_; }
    const std::vector<std::string>& protectedPaths() const { return protectedPaths_; }
    const std::optional<std::string>& vaultPath() const { return vaultPath_; }

    bool operator==(const InboxChangeFilter&) const = default;

private:
    std::vector<std::string> roots_;
    std::vector<std::string> protectedPaths_;
    std::optional<std::string> vaultPath_;
};

} // namespace orvel::watcher
