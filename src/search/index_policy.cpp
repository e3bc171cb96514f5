#include "search/index_policy.h"

#include <array>

#include "core/catalog.h"
#include "platform/text.h"

namespace orvel::search::IndexPolicy {

namespace {

constexpr std::array<std::string_view, 7> kSecretPrefixes{"id_rsa",          "id_dsa",      "id_ecdsa", "id_ed25519",
                                                          "authorized_keys", "known_hosts", ".env"};
constexpr std::array<std::string_view, 10> kSecretFragments{"password",    "passwd",      "secret",     "credential",
                                                            "private_key", "private-key", "privatekey", "api_key",
                                                            "apikey",      "token"};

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
    static const std::unordered_set<std::string> extensions{
        "pem",         "key",  "p12", "pfx", "p8",  "ppk", "jks",  "keystore", "keychain",
        "keychain-db", "kdbx", "kdb", "gpg", "pgp", "asc", "ovpn", "crt",      "cer"};
    return extensions;
}

std::span<const std::string_view> secretPrefixes() {
    return kSecretPrefixes;
}

std::span<const std::string_view> secretFragments() {
    return kSecretFragments;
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
    std::string ext = core::Catalog::extensionOf(name);
    std::erase(ext, '.');
    if (!ext.empty() && secretExtensions().count(ext)) return true;
    for (const auto prefix : kSecretPrefixes)
        if (startsWith(n, prefix)) return true;
    for (const auto fragment : kSecretFragments)
        if (n.find(fragment) != std::string::npos) return true;
    return false;
}

bool shouldSkipDirectory(std::string_view name) {
    if (startsWith(name, ".")) return true;
    return skippedDirectories().count(platform::Text::lowercased(name)) > 0;
}

} // namespace orvel::search::IndexPolicy
