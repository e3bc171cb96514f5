#include "search/index_policy.h"

#include "platform/secret_names.h"
#include "platform/text.h"

namespace orvel::search::IndexPolicy {

namespace {

// The name as a person reads it, as the shared secret names read it too:
// characters that show nothing taken out and case folded, so
// "PA\u200BSSWORD.txt" meets the rules "password.txt" does.
std::string readable(std::string_view name) {
    return platform::Text::foldCase(platform::Text::withoutDefaultIgnorables(name));
}

} // namespace

const std::unordered_set<std::string>& systemNames() {
    static const std::unordered_set<std::string> names{".ds_store",  "thumbs.db",       "desktop.ini", "icon\r",
                                                       ".localized", ".spotlight-v100", ".trashes",    ".fseventsd"};
    return names;
}

const std::unordered_set<std::string>& secretExtensions() {
    return platform::secretExtensions();
}

std::span<const std::string_view> secretPrefixes() {
    return platform::secretPrefixes();
}

std::span<const std::string_view> secretFragments() {
    return platform::secretFragments();
}

const std::unordered_set<std::string>& skippedDirectories() {
    static const std::unordered_set<std::string> names{"private_keys", ".private_keys", ".ssh",        ".gnupg",
                                                       ".aws",         ".git",          "node_modules"};
    return names;
}

bool shouldSkipFile(std::string_view name) {
    const std::string n = readable(name);
    if (n.starts_with('.') || n.starts_with("~$")) return true;
    if (systemNames().count(n)) return true;
    return platform::isSecretName(n);
}

bool shouldSkipDirectory(std::string_view name) {
    const std::string n = readable(name);
    if (n.starts_with('.')) return true;
    return skippedDirectories().count(n) > 0 || platform::isSecretFolderName(n);
}

} // namespace orvel::search::IndexPolicy
