#include "library/private_vault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "library/vault_crypto.h"
#include "library/vault_test_support.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;
using test::failureOf;
using test::filesIn;
using test::LastingMemoryStore;

class PrivateVaultTest : public ::testing::Test {
protected:
    std::string vaultPath() const { return home.path("Vaults/" + std::string(PrivateVault::directoryName)); }
    PrivateVault vault() { return PrivateVault(vaultPath(), keys); }

    TempHome home;
    LastingMemoryStore keys;
};

TEST(SafeDestinationTest, MapsOnlyPathsThatStayInside) {
    const struct {
        std::string relative;
        std::optional<std::string> expected;
    } cases[] = {
        {"a/b/c.jpg", "/r/a/b/c.jpg"},
        {"a//b/c.jpg", "/r/a/b/c.jpg"},
        {".../x", "/r/.../x"},
        {"a/.hidden", "/r/a/.hidden"},
        {"~/x", "/r/~/x"},
        {"a/", "/r/a"},
        {"/etc/hosts", std::nullopt},
        {"../x", std::nullopt},
        {"a/../x", std::nullopt},
        {"./x", std::nullopt},
        {"a/./x", std::nullopt},
        {"a/..", std::nullopt},
        {"a\\b", std::nullopt},
        {"", std::nullopt},
        {"//", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(safeDestination("/r", c.relative), c.expected) << c.relative;
}

TEST_F(PrivateVaultTest, LockRefusesWhatIsNotAFolderOfFiles) {
    writeFile(home.path("file.txt"), "x");
    fs::create_directories(home.path("bare/sub/deeper"));
    fs::create_symlink(home.path("file.txt"), home.path("bare/sub/link"));
    EXPECT_EQ(failureOf<VaultError>([&] { vault().lock(home.path("file.txt"), false); }), "That is not a folder.");
    EXPECT_EQ(failureOf<VaultError>([&] { vault().lock(home.path("missing"), false); }), "That is not a folder.");
    EXPECT_EQ(failureOf<VaultError>([&] { vault().lock(home.path("bare"), false); }),
              "The folder has no files to lock.");
    EXPECT_FALSE(fs::exists(vaultPath()));
}

TEST_F(PrivateVaultTest, LockRemovesOriginalsAndUnlockRestoresThemByteForByte) {
    const std::string folder = home.path("Private");
    std::string large(VaultCrypto::kChunkSize + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7);
    const std::map<std::string, std::string> tree = {
        {".hidden", "dot"},
        {"empty.txt", ""},
        {"a/b/c/deep.jpg", "deep"},
        {"a/.cfg/x", "in a hidden folder"},
        {"Album.photoslibrary/db", "package content"},
        {"large.bin", large},
    };
    for (const auto& [path, content] : tree) writeFile(folder + "/" + path, content);
    fs::create_directories(folder + "/empty-folder");
    fs::create_symlink(folder + "/.hidden", folder + "/link");

    std::vector<std::pair<int64_t, int64_t>> progress;
    const VaultInfo info =
        vault().lock(folder, true, {}, [&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
    EXPECT_EQ(info.fileCount, 6);
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(6), int64_t(6)));
    EXPECT_TRUE(filesIn(folder).empty()) << "every original removed";
    EXPECT_TRUE(fs::is_symlink(folder + "/link")) << "links are not files";
    EXPECT_TRUE(fs::is_directory(folder + "/empty-folder"));

    const std::string out = home.path("Restored");
    const VaultUnlockResult result = vault().unlock(out);
    EXPECT_EQ(result.restored.size(), 6u);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(filesIn(out), tree);
    // No key and no plaintext in the vault folder.
    for (const auto& [path, content] : filesIn(vaultPath())) {
        if (content.size() > 8) {
            EXPECT_EQ(content.find("in a hidden folder"), std::string::npos) << path;
        }
    }
}

TEST_F(PrivateVaultTest, LaterLocksAppendUnderTheFirstKey) {
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) writeFile(home.path("First/") + name, name);
    for (const char* name : {"4.jpg", "5.jpg"}) writeFile(home.path("Second/") + name, name);
    const VaultInfo first = vault().lock(home.path("First"), false);
    EXPECT_EQ(first.fileCount, 3);
    EXPECT_TRUE(
        std::regex_match(first.keyID, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_TRUE(std::regex_match(first.createdAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(first.format, "orvel-vault");
    EXPECT_EQ(first.version, 2);

    const VaultInfo second = vault().lock(home.path("Second"), false);
    EXPECT_EQ(second.keyID, first.keyID);
    EXPECT_EQ(second.createdAt, first.createdAt);
    EXPECT_EQ(second.fileCount, 5);
    EXPECT_EQ(vault().info(), second);
    const auto entries = vault().entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].relativePath, "1.jpg");
    EXPECT_EQ(entries[4].relativePath, "5.jpg");
    EXPECT_TRUE(std::regex_match(entries[0].id, std::regex("[0-9a-f-]{36}")));
    EXPECT_EQ(entries[2].sizeBytes, 5);
    EXPECT_EQ(filesIn(home.path("First")).size(), 3u) << "kept without removePlaintext";
}

TEST_F(PrivateVaultTest, AnOriginalChangedBeforeItsCheckIsKept) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(home.path("Folder/") + name, name);
    PrivateVault changing = vault();
    changing.beforeCheck = [&](const std::string& original) {
        if (original.ends_with("b.jpg")) writeFile(original, "changed");
    };
    EXPECT_EQ(failureOf<VaultError>([&] { changing.lock(home.path("Folder"), true); }),
              "Could not verify the encrypted copy of b.jpg; the original was kept.");
    EXPECT_EQ(filesIn(home.path("Folder")),
              (std::map<std::string, std::string>{{"b.jpg", "changed"}, {"c.jpg", "c.jpg"}}));
    EXPECT_EQ(vault().info()->fileCount, 3);
}

TEST_F(PrivateVaultTest, CancellingBeforeTheFirstFileLeavesAnEmptyVault) {
    writeFile(home.path("Folder/a.jpg"), "a");
    platform::CancelFlag cancel = platform::CancelFlag::make();
    cancel.cancel();
    EXPECT_EQ(vault().lock(home.path("Folder"), true, cancel).fileCount, 0);
    EXPECT_TRUE(vault().entries().empty());
    EXPECT_EQ(readFile(home.path("Folder/a.jpg")), "a");
}

TEST_F(PrivateVaultTest, UnlockNeverOverwritesAndSkipsDuplicatePaths) {
    writeFile(home.path("One/Trip/x.jpg"), "first");
    writeFile(home.path("One/y.jpg"), "y");
    writeFile(home.path("Two/Trip/x.jpg"), "second");
    vault().lock(home.path("One"), false);
    vault().lock(home.path("Two"), false);

    const std::string out = home.path("Out");
    writeFile(out + "/y.jpg", "already here");
    std::vector<int64_t> done;
    const auto result = vault().unlock(out, [&](int64_t i, int64_t total) {
        done.push_back(i);
        EXPECT_EQ(total, 3);
    });
    EXPECT_EQ(result.restored, std::vector<std::string>{"Trip/x.jpg"});
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"y.jpg", "Trip/x.jpg"}));
    EXPECT_EQ(done, std::vector<int64_t>{1});
    EXPECT_EQ(readFile(out + "/y.jpg"), "already here");
    EXPECT_EQ(readFile(out + "/Trip/x.jpg"), "first");
}

TEST_F(PrivateVaultTest, UnlockNeverWritesThroughALink) {
    writeFile(home.path("Folder/sub/x.jpg"), "x");
    writeFile(home.path("Folder/z.jpg"), "z");
    vault().lock(home.path("Folder"), false);
    const std::string out = home.path("Out");
    fs::create_directories(home.path("Elsewhere"));
    fs::create_directories(out);
    fs::create_symlink(home.path("Elsewhere"), out + "/sub");
    fs::create_symlink(home.path("Elsewhere/dangling"), out + "/z.jpg");
    const auto result = vault().unlock(out);
    EXPECT_TRUE(result.restored.empty());
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"sub/x.jpg", "z.jpg"}));
    EXPECT_TRUE(fs::is_empty(home.path("Elsewhere")));
}

TEST_F(PrivateVaultTest, AMissingKeyIsNamed) {
    writeFile(home.path("Folder/a.jpg"), "a");
    const VaultInfo info = vault().lock(home.path("Folder"), false);
    keys.remove(info.keyID);
    const std::string expected = "The keyring has no key " + info.keyID + " for this vault, so it cannot be opened.";
    EXPECT_EQ(failureOf<VaultError>([&] { vault().entries(); }), expected);
    EXPECT_EQ(failureOf<VaultError>([&] { vault().unlock(home.path("Out")); }), expected);
    EXPECT_EQ(failureOf<VaultError>([&] { PrivateVault(home.path("none"), keys).entries(); }), "No vault found here.");
    EXPECT_FALSE(PrivateVault(home.path("none"), keys).info());
}

TEST_F(PrivateVaultTest, ATamperedBlobStopsUnlockWithoutATemporary) {
    writeFile(home.path("Folder/a.jpg"), "aaaa");
    writeFile(home.path("Folder/b.jpg"), "bbbb");
    vault().lock(home.path("Folder"), false);
    const auto entries = vault().entries();
    const std::string blob = vaultPath() + "/blobs/" + entries[1].id + ".bin";
    std::string bytes = readFile(blob);
    bytes[bytes.size() - 20] ^= 1;
    writeFile(blob, bytes);

    const std::string out = home.path("Out");
    EXPECT_EQ(failureOf<VaultCryptoFailure>([&] { vault().unlock(out); }),
              "Vault data failed authentication (wrong key or file changed).");
    EXPECT_EQ(filesIn(out), (std::map<std::string, std::string>{{"a.jpg", "aaaa"}}));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(PrivateVaultTest, EntriesOfAVaultWithoutManifestAreEmpty) {
    writeFile(home.path("Folder/a.jpg"), "a");
    vault().lock(home.path("Folder"), false);
    fs::remove(vaultPath() + "/manifest.bin");
    EXPECT_TRUE(vault().entries().empty());
}

TEST_F(PrivateVaultTest, TheVaultNeverLocksItself) {
    writeFile(home.path("Vaults/photo.jpg"), "p");
    writeFile(home.path("Vaults/Other.OrvelVault/blob"), "another vault");
    vault().lock(home.path("Vaults"), true);
    // A second lock of the folder that holds the vault finds nothing new to take.
    writeFile(home.path("Vaults/second.jpg"), "s");
    vault().lock(home.path("Vaults"), true);
    const auto entries = vault().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].relativePath, "second.jpg");
    EXPECT_EQ(readFile(home.path("Vaults/Other.OrvelVault/blob")), "another vault");
    EXPECT_EQ(failureOf<VaultError>([&] { vault().lock(vaultPath() + "/blobs", true); }),
              "The folder has no files to lock.");
    EXPECT_EQ(vault().unlock(home.path("Out")).restored, (std::vector<std::string>{"photo.jpg", "second.jpg"}));
}

TEST_F(PrivateVaultTest, OriginalsUnlockCouldNotRestoreAreKept) {
    writeFile(home.path("One/Trip/x.jpg"), "first");
    writeFile(home.path("Two/Trip/x.jpg"), "second");
    writeFile(home.path("Three/back\\slash.jpg"), "backslash");
    vault().lock(home.path("One"), true);
    EXPECT_EQ(failureOf<VaultError>([&] { vault().lock(home.path("Two/"), true); }),
              "Could not verify the encrypted copy of x.jpg; the original was kept.");
    EXPECT_EQ(readFile(home.path("Two/Trip/x.jpg")), "second");
    EXPECT_EQ(failureOf<VaultError>([&] { vault().lock(home.path("Three/../Three"), true); }),
              "Could not verify the encrypted copy of back\\slash.jpg; the original was kept.");
    EXPECT_EQ(readFile(home.path("Three/back\\slash.jpg")), "backslash");
    EXPECT_EQ(vault().entries()[2].relativePath, "back\\slash.jpg");
}

TEST_F(PrivateVaultTest, RemovalNeedsAKeyThatOutlivesTheProcess) {
    writeFile(home.path("Folder/a.jpg"), "a");
    InMemoryKeyStore forgetful;
    EXPECT_EQ(failureOf<VaultError>([&] { PrivateVault(vaultPath(), forgetful).lock(home.path("Folder"), true); }),
              "This key store forgets its keys when Orvel quits, so originals cannot be removed.");
    EXPECT_FALSE(fs::exists(vaultPath()));
    EXPECT_EQ(PrivateVault(vaultPath(), forgetful).lock(home.path("Folder"), false).fileCount, 1);
}

TEST_F(PrivateVaultTest, NamesThatAreNotUtf8StayUnlocked) {
    writeFile(home.path("Folder/ok.jpg"), "ok");
    writeFile(home.path("Folder/bad\xff.jpg"), "bad");
    EXPECT_EQ(vault().lock(home.path("Folder"), true).fileCount, 1);
    EXPECT_EQ(readFile(home.path("Folder/bad\xff.jpg")), "bad");
    EXPECT_FALSE(fs::exists(home.path("Folder/ok.jpg")));
}

} // namespace
} // namespace orvel::library
