#pragma once
// The home's XDG folders that hold a person's own files, and the cache folder
// $XDG_CACHE_HOME names when it may be taken for one: a cache folder's items
// are moved to the Trash wholesale, so it must never be a folder of documents.
#include <optional>
#include <string>
#include <vector>

namespace orvel::platform {

// The XDG user folders of the home: the usual names below it (Desktop,
// Documents, Downloads, Music, Pictures, Public, Templates, Videos), then each
// folder user-dirs.dirs ($XDG_CONFIG_HOME, else ~/.config) names as
// "$HOME/…" or an absolute path. A line naming the home itself is left out.
std::vector<std::string> userFolders(const std::string& home);

struct CacheHome {
    std::string path;
    // Why the variable's folder was not taken, as a sentence for the page;
    // none when it was, or when it was unset, relative or outside the home.
    std::optional<std::string> notice;
};

// $XDG_CACHE_HOME when it is absolute, strictly inside the home and neither
// is nor holds (as written or as links resolve) one of the home's data
// folders: the user folders, ~/.local, ~/.local/share, ~/.config, nor one of
// `alsoRefused` (the vault). Otherwise ~/.cache.
CacheHome cacheHome(const std::string& home, const std::vector<std::string>& alsoRefused = {});

} // namespace orvel::platform
