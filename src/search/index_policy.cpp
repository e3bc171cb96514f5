/*
 * Decides by name alone whether a file or folder is left out of the index. Both checks first bring
 * the name into its readable form, then test prefixes, the fixed sets and the platform's secret
 * names, and the first hit decides.
 */
#include "search/index_policy.h"

#include "platform/secret_names.h"

namespace orvel::search::IndexPolicy {

const std::unordered_set<std::string>& systemNames() {
    static const std::unordered_set<std::string> names{".ds_store",  "thumbs.db",       "desktop.ini", "icon\r",
                                                       ".localized", ".spotlight-v100", ".trashes",    ".fseventsd"};
    return names;
}

const std::unordered_set<std::string>& skippedDirectories() {
    // Key and credential folders are the platform's secret names.
    static const std::unordered_set<std::string> names{".git", "node_modules"};
    return names;
}

bool shouldSkipFile(std::string_view name) {
    const std::string n = platform::readableName(name);
    // Covers the dotted entries of systemNames() already; the set lookup below matters for names
    // such as thumbs.db.
    if (n.starts_with('.') || n.starts_with("~$")) return true;
    if (systemNames().count(n)) return true;
    return platform::isSecretName(n);
}

bool shouldSkipDirectory(std::string_view name) {
    const std::string n = platform::readableName(name);
    if (n.starts_with('.')) return true;
    // Dotted folders are gone by now, so node_modules is the entry that needs this lookup.
    return skippedDirectories().count(n) > 0 || platform::isSecretFolderName(n);
}

} // namespace orvel::search::IndexPolicy
