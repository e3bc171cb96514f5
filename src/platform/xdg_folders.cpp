/*
 * Works out which folders hold a person's own files, then uses that list to decide whether the
 * folder in XDG_CACHE_HOME may stand in for ~/.cache. userFolders starts from fixed names below
 * the home and appends what user-dirs.dirs adds. cacheHome puts that list together with the
 * settings folders and the caller's own refusals, and keeps ~/.cache as soon as meetsAny finds one
 * of them in the proposed folder.
 */
#include "platform/xdg_folders.h"

#include <cstdlib>

#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace orvel::platform {

namespace {

// A relative value counts as unset, and so does an empty one, whose first character is the
// terminator.
const char* absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

// "$HOME/Documents" or "/srv/docs" from a quoted value; none for anything else.
std::optional<std::string> userDirValue(std::string_view value, const std::string& home) {
    // The length is tested first: a lone quote would pass as both front and back, and size() - 2
    // would then wrap round.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    const std::string inner(value.substr(1, value.size() - 2));
    // Dropping five characters removes "$HOME" but keeps the slash, so with home /home/a the value
    // "$HOME/Docs" becomes /home/a/Docs.
    if (inner.starts_with("$HOME/")) return home + inner.substr(5);
    if (inner.starts_with('/')) return inner;
    return std::nullopt;
}

// Both the folder and what it holds are compared as written and resolved.
bool meetsAny(const std::string& folder, const std::vector<std::string>& refused) {
    const std::string written = standardize(folder);
    const std::string real = resolveExistingPart(written);
    for (const auto& other : refused) {
        if (other.empty()) continue;
        const std::string otherWritten = standardize(other);
        const std::string otherReal = resolveExistingPart(otherWritten);
        // The refused folder is the first argument, so this asks whether the candidate holds it.
        // As written, ~/.local/cache does not match ~/.local merely for lying below it.
        if (isInside(otherWritten, written) || isInside(otherReal, real)) return true;
    }
    return false;
}

} // namespace

std::vector<std::string> userFolders(const std::string& givenHome) {
    const std::string home = standardize(givenHome);
    std::vector<std::string> folders;
    for (const char* name : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Public", "Templates", "Videos"})
        folders.push_back(home + "/" + name);
    const char* config = absoluteEnv("XDG_CONFIG_HOME");
    const auto file =
        readOutsideFile((config ? std::string(config) : home + "/.config") + "/user-dirs.dirs", 64 * 1024);
    // Without a readable file the fixed names stand alone. With one they still stay in the list,
    // so a folder named in both places appears twice.
    if (!file.ok()) return folders;
    for (const auto& line : Text::splitNonEmpty(file.bytes, '\n')) {
        const std::string text = Text::trimmed(line);
        const size_t equals = text.find('=');
        if (text.starts_with('#') || !text.starts_with("XDG_") || equals == std::string::npos) continue;
        const auto folder = userDirValue(std::string_view(text).substr(equals + 1), home);
        // The standardized form is compared because "$HOME/" expands to the home plus a slash,
        // which would differ from home as plain text.
        if (folder && standardize(*folder) != home && standardize(*folder) != "/")
            folders.push_back(standardize(*folder));
    }
    return folders;
}

CacheHome cacheHome(const std::string& givenHome, const std::vector<std::string>& alsoRefused) {
    const std::string home = standardize(givenHome);
    CacheHome answer{home + "/.cache", std::nullopt};
    const char* value = absoluteEnv("XDG_CACHE_HOME");
    if (!value) return answer;
    const std::string folder = standardize(value);
    // The home itself, "/" and places outside the home are no cache folder of this home.
    if (folder == home || !isInside(folder, home)) return answer;
    std::vector<std::string> refused = userFolders(home);
    for (const char* name : {".local", ".local/share", ".config"}) refused.push_back(home + "/" + name);
    refused.insert(refused.end(), alsoRefused.begin(), alsoRefused.end());
    if (!meetsAny(folder, refused)) {
        answer.path = folder;
        return answer;
    }
    // Only this refusal sets a notice; the earlier returns leave it empty. answer.path is still
    // ~/.cache here, so the sentence names the folder really used.
    answer.notice = "XDG_CACHE_HOME names " + folder +
                    ", which holds your own files or settings, so Orvel measures and cleans " + answer.path +
                    " instead.";
    return answer;
}

} // namespace orvel::platform
