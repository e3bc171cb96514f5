/*
 * Decides from a name alone whether a file or folder is to be treated as holding secrets. Both
 * tests first reduce the name with readableName, then share one check for whole names, extensions
 * and beginnings; the file test goes on to search for telling fragments. The lists are compared
 * with folded names, so a new entry must be lower case or it can match nothing.
 */
#include "platform/secret_names.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "platform/paths.h"
#include "platform/text.h"

namespace orvel::platform {

namespace {

constexpr std::array<std::string_view, 9> kWholeNames{
    ".ssh", ".gnupg", ".aws", ".kube", "private_keys", ".private_keys", "keychains", "login data", "cookies"};
constexpr std::array<std::string_view, 8> kPrefixes{"id_rsa",          "id_dsa",      "id_ecdsa", "id_ed25519",
                                                    "authorized_keys", "known_hosts", ".env",     "passwords"};
constexpr std::array<std::string_view, 10> kFragments{"password",    "passwd",      "secret",     "credential",
                                                      "private_key", "private-key", "privatekey", "api_key",
                                                      "apikey",      "token"};

const std::unordered_set<std::string>& secretExtensions() {
    static const std::unordered_set<std::string> extensions{
        "pem",  "key", "p12", "pfx", "p8",  "ppk",  "jks", "keystore", "keychain", "keychain-db",
        "kdbx", "kdb", "gpg", "pgp", "asc", "ovpn", "crt", "cer",      "vscdb"};
    return extensions;
}

// Expects a name already reduced by readableName. "id_rsa.pub" has an unlisted extension but is
// caught by its beginning.
bool wholeExtensionOrPrefix(const std::string& lower) {
    if (std::find(kWholeNames.begin(), kWholeNames.end(), lower) != kWholeNames.end()) return true;
    if (const std::string extension = lowerExtension(lower);
        !extension.empty() && secretExtensions().contains(extension))
        return true;
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

} // namespace

std::string readableName(std::string_view name) {
    return Text::foldCase(Text::withoutDefaultIgnorables(name));
}

bool isSecretName(std::string_view name) {
    const std::string lower = readableName(name);
    if (wholeExtensionOrPrefix(lower)) return true;
    return std::any_of(kFragments.begin(), kFragments.end(),
                       [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

// A folder "my passwords" stays open, since "passwords" is not at its start; "passwords 2023" is
// closed by its beginning, while a file "my passwords.txt" is caught by a fragment.
bool isSecretFolderName(std::string_view name) {
    return wholeExtensionOrPrefix(readableName(name));
}

} // namespace orvel::platform
