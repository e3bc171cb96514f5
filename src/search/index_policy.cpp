#include "search/index_policy.h"

#include "platform/secret_names.h"
#include "platform/text.h"

namespace orvel::search::IndexPolicy {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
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
    const std::string n = platform::Text::lowercased(name);
    if (startsWith(n, ".") || startsWith(n, "~$")) return true;
    if (systemNames().count(n)) return true;
    return platform::isSecretName(name);
}

bool shouldSkipDirectory(std::string_view name) {
    if (startsWith(name, ".")) return true;
    return skippedDirectories().count(platform::Text::lowercased(name)) > 0 || platform::isSecretFolderName(name);
}

} // namespace orvel::search::IndexPolicy
