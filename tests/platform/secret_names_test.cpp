#include "platform/secret_names.h"

#include <gtest/gtest.h>

namespace orvel::platform {
namespace {

// One list for every walk: search, faces, cleanup and duplicates judge a name alike.
TEST(SecretNames, WholeNamesExtensionsBeginningsAndFragments) {
    const std::pair<const char*, bool> cases[] = {
        {".ssh", true},
        {"Private_Keys", true},
        {"Login Data", true},
        {"Cookies", true},
        {"Keychains", true},
        {"vault.KDBX", true},
        {"server.pem", true},
        {"login.keychain-db", true},
        {"state.vscdb", true},
        {"id_rsa", true},
        {"ID_ED25519.pub", true},
        {"known_hosts.old", true},
        {".env.local", true},
        {"Passwords.xlsx", true},
        {"client_secret.json", true},
        {"aws-credentials.txt", true},
        {"tokenizer.py", true},
        {"my_id_rsa", false}, // a beginning must begin the name
        {"keys", false},
        {"cookie", false},
        {"archive.tar.gz", false},
        {"kdbx", false}, // no dot, no extension
        {".pem", false}, // a leading dot starts no extension
        {"photo.jpg", false},
        {"mozilla", false},
        // Characters that show nothing change nothing.
        {"pa\u200Bssword.txt", true},
        {"pass\u00ADword.txt", true},
        {"server.p\uFEFFem", true},
        {"\u200Did_rsa", true},
        {"re\u200Bport.txt", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(isSecretName(name), expected) << name;
}

// A folder is closed by a whole name, an extension or a beginning; a fragment
// alone names a file, not a folder of ordinary files.
TEST(SecretNames, FolderNames) {
    const std::pair<const char*, bool> cases[] = {
        {".gnupg", true},         {"Keychains", true},    {"certs.pem", true},
        {"PASSWORDS-home", true}, {".gn\u200Bupg", true}, {"Secret Santa", false},
        {"secretary", false},     {"tokens", false},      {"Pictures", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(isSecretFolderName(name), expected) << name;
}

} // namespace
} // namespace orvel::platform
