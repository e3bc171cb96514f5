#include "platform/secret_names.h"

#include <algorithm>
#include <array>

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

// The name as a person reads it: characters that show nothing (a zero-width
// space, a soft hyphen, a direction mark) taken out, case folded, so
// "pa\u200Bssword.txt" is the secret name "password.txt" is.
std::string readableName(std::string_view name) {
    return Text::foldCase(Text::withoutDefaultIgnorables(name));
}

bool wholeExtensionOrPrefix(const std::string& lower) {
    if (std::find(kWholeNames.begin(), kWholeNames.end(), lower) != kWholeNames.end()) return true;
    if (const std::string extension = lowerExtension(lower);
        !extension.empty() && secretExtensions().contains(extension))
        return true;
    return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                       [&](std::string_view prefix) { return lower.starts_with(prefix); });
}

} // namespace

std::span<const std::string_view> secretWholeNames() {
    return kWholeNames;
}

const std::unordered_set<std::string>& secretExtensions() {
    static const std::unordered_set<std::string> extensions{
        "pem",  "key", "p12", "pfx", "p8",  "ppk",  "jks", "keystore", "keychain", "keychain-db",
        "kdbx", "kdb", "gpg", "pgp", "asc", "ovpn", "crt", "cer",      "vscdb"};
    return extensions;
}

std::span<const std::string_view> secretPrefixes() {
    return kPrefixes;
}

std::span<const std::string_view> secretFragments() {
    return kFragments;
}

bool isSecretName(std::string_view name) {
    const std::string lower = readableName(name);
    if (wholeExtensionOrPrefix(lower)) return true;
    return std::any_of(kFragments.begin(), kFragments.end(),
                       [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

bool isSecretFolderName(std::string_view name) {
    return wholeExtensionOrPrefix(readableName(name));
}

} // namespace orvel::platform
