#include <gtest/gtest.h>

#include "search/index_policy.h"

namespace orvel::search {
namespace {

TEST(IndexPolicy, FileNames) {
    const struct {
        const char* name;
        bool skipped;
    } cases[] = {
        {"Thumbs.DB", true},
        {".DS_Store", true},
        {"Desktop.ini", true},
        {"Icon\r", true},
        {"Icon", false},
        {"~$Report.docx", true},
        {"Report.docx", false},
        {"server.PEM", true},
        {"login.keychain-db", true},
        {"vault.kdbx", true},
        {"client.ovpn", true},
        {"cert.cer", true},
        {"archive.tar.gz", false},
        {"README", false},
        {"trailing.", false},
        {"id_rsa.pub", true},
        {"ID_ED25519", true},
        {"authorized_keys2", true},
        {"known_hosts.old", true},
        {"my_id_rsa", false},
        {"Passwords.xlsx", true},
        {"aws-credentials.txt", true},
        {"client_secret.json", true},
        {"My API_KEY.txt", true},
        {"tokenizer.py", true},
        {"node_modules.txt", false},
        {".env.local", true},
        {"photo.jpg", false},
        // Characters that show nothing change nothing.
        {"pa\u200Bssword.txt", true},
        {"pass\u00ADword.txt", true},
        {"PASS\u2060WORD.TXT", true},
        {"\u200Did_rsa", true},
        {"server.p\uFEFFem", true},
        {"Tok\u034Fen list.txt", true},
        {"re\u200Bport.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexPolicy::shouldSkipFile(c.name), c.skipped) << c.name;
}

TEST(IndexPolicy, FolderNames) {
    const struct {
        const char* name;
        bool skipped;
    } cases[] = {
        {".git", true},
        {"Node_Modules", true},
        {"PRIVATE_KEYS", true},
        {".cache", true},
        {"keys", false},
        {"git", false},
        {"secret stuff", false},
        {"node\u00AD_modules", true},
        {"Private\u200B_Keys", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IndexPolicy::shouldSkipDirectory(c.name), c.skipped) << c.name;
}

} // namespace
} // namespace orvel::search
