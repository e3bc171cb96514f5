/*
 * Checks the vault from its file formats up to whole locks and unlocks on disk. A lock encrypts a
 * folder's files into blobs, records them in an encrypted list and a plain description with the
 * count, and on request compares each copy with its original before removing it. An unlock reads
 * the list and restores what it can without replacing anything, giving a reason for each file
 * skipped. Many tests change the disk between two calls, or from inside one through beforeCheck or
 * the progress callback, and then check both the message and what is left on disk.
 */
#include "library/private_vault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "library/vault_crypto.h"
#include "library/vault_test_support.h"
#include "platform/durability.h"
#include "support/file_times.h"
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

// Holds one temporary home and one key store per test. vault() makes a new object at each call, so
// whatever one step passes to the next has to come from the disk or the key store, as it would
// after a restart.
class PrivateVaultTest : public ::testing::Test {
protected:
    // The Vaults folder does not exist at first, so the first lock has to make it. Tests that run
    // several cases remove it to start again with no vault.
    std::string vaultPath() const { return home.path("Vaults/" + std::string(PrivateVault::directoryName)); }
    PrivateVault vault() { return PrivateVault(vaultPath(), keys); }

    // Needs a vault on disk whose key is still in the store: both optionals are dereferenced
    // unchecked.
    platform::SecretBytes vaultKey() { return *keys.key(vault().info()->keyID); }

    // Seals bytes as the vault does, under `id`.
    std::string sealed(const std::string& id, const std::string& plain) {
        // encrypt pulls the plain bytes through the first callback until it returns false and
        // pushes the sealed bytes to the second. The flag makes the first call hand over
        // everything and the next one end the input; empty input ends at the first call.
        std::string out;
        bool given = false;
        VaultCrypto::encrypt(
            id, vaultKey(),
            [&](std::vector<uint8_t>& piece) {
                piece.assign(plain.begin(), plain.end());
                return !std::exchange(given, true) && !plain.empty();
            },
            [&](std::span<const uint8_t> bytes) {
                out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            });
        return out;
    }

    // Writes the file list as another writer (or an older state) might have left it.
    void writeList(const std::vector<VaultEntry>& entries) {
        // Replaces the list alone and leaves the count in vault.json. A list with fewer entries
        // than that count is refused, so callers pass at least as many entries as the vault
        // recorded.
        writeFile(vaultPath() + "/manifest.bin", sealed("manifest", detail::encodeManifest(entries)));
    }

    // Counts every entry of the folder, leftover temporaries included, not just finished blobs.
    size_t blobCount() const {
        return size_t(std::distance(fs::directory_iterator(vaultPath() + "/blobs"), fs::directory_iterator()));
    }

    TempHome home;
    // A lock that removes originals refuses a store that forgets its keys at exit, so the plain
    // InMemoryKeyStore would not do here.
    LastingMemoryStore keys;
};

// Files as this and earlier Orvels wrote them read back and are written again
// byte for byte: members in the format's order, compact, "/" as it is.
TEST(VaultFilesTest, DescriptionAndListAreWrittenBackByteForByte) {
    const std::string info = R"({"format":"orvel-vault","version":2,"keyID":"0F8FAD5B-D9CB-469F-A165-70867728950E",)"
                             R"("createdAt":"2025-03-01T12:34:56.789Z","fileCount":3})";
    EXPECT_EQ(detail::encodeVaultInfo(detail::decodeVaultInfo(info)), info);

    // The size 9007199254740993 is 2^53 + 1, which a double cannot hold, so it comes back
    // unchanged only if it is read as an integer. The second entry has no modified time and must
    // be written without that member, not with a zero. The name mixes escaped characters with raw
    // bytes that have to stay unescaped.
    const std::string lists[] = {
        R"({"version":2,"entries":[]})",
        "{\"version\":2,\"entries\":[{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"originalName\":"
        "\"a \\\"b\\\" \\\\ \\u0001\\t\xC3\xA9\x7F.jpg\",\"relativePath\":\"Photos/2021/a.jpg\",\"sizeBytes\":"
        "9007199254740993,\"modified\":1600000000123456789},{\"id\":\"1f8fad5b-d9cb-469f-a165-70867728950e\","
        "\"originalName\":\"b\",\"relativePath\":\"Photos/b\",\"sizeBytes\":0}]}",
    };
    for (const auto& list : lists) EXPECT_EQ(detail::encodeManifest(detail::decodeManifest(list)), list) << list;
    // A list written before it carried a version reads as this one's.
    EXPECT_TRUE(detail::decodeManifest(R"({"entries":[]})").empty());
    // The version has to be an integer: neither a string nor a fraction is converted to one.
    for (const char* bad : {R"({"version":"2","entries":[]})", R"({"version":2.5,"entries":[]})"})
        EXPECT_THROW(detail::decodeManifest(bad), Error) << bad;
}

// A place found free is written beside and renamed into without replacing:
// a file that appears there while the restored one is written stays as it is.
TEST(RestoreTargetTest, NeverReplacesWhatAppearedWhileTheFileWasWritten) {
    TempHome home;
    const std::string root = home.path("restore");
    fs::create_directories(root);
    const detail::RestoreTarget target(root);
    // Gives either a place to write to or something else when there is none, hence the check of
    // the variant before std::get.
    const auto vacant = target.vacant("a/b.txt");
    ASSERT_TRUE(std::holds_alternative<detail::RestoreTarget::Place>(vacant));
    // place hands the writer an open descriptor and moves the finished file into position
    // afterwards. Creating b.txt inside the writer puts it exactly between the check that the
    // place was free and the move. An empty result would mean success; here it holds the reason.
    const auto refused = target.place(std::get<detail::RestoreTarget::Place>(vacant), [&](int fd) {
        writeFile(root + "/a/b.txt", "theirs");
        ASSERT_EQ(::write(fd, "ours", 4), 4);
    });
    ASSERT_TRUE(refused);
    EXPECT_STREQ(*refused, SkipReason::taken);
    EXPECT_EQ(readFile(root + "/a/b.txt"), "theirs");
    EXPECT_EQ(filesIn(root), (std::map<std::string, std::string>{{"a/b.txt", "theirs"}})) << "the temporary is removed";
}

TEST(SafeDestinationTest, MapsOnlyPathsThatStayInside) {
    // The rule works on the components of the text, not on the file system. Empty components are
    // dropped, while "." and ".." are refused wherever they stand, even in a/../x, which would end
    // up inside. Three dots and ~ are ordinary names. The string with a NUL needs its explicit
    // length of 3, since a C string would stop after the a, and so would a system call given that
    // path.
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
    // An input that yields nothing must give nullopt and not the root itself, as the rows for the
    // empty path and for slashes alone show.
    for (const auto& c : cases) EXPECT_EQ(safeDestination("/r", c.relative), c.expected) << c.relative;
}

TEST_F(PrivateVaultTest, LockRefusesWhatIsNotAFolderOfFiles) {
    writeFile(home.path("file.txt"), "x");
    // A tree of folders with only a link in it has no files: the link is neither counted nor
    // followed.
    fs::create_directories(home.path("bare/sub/deeper"));
    fs::create_symlink(home.path("file.txt"), home.path("bare/sub/link"));
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(home.path("file.txt"), false); }),
              "That is not a folder.");
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(home.path("missing"), false); }),
              "That is not a folder.");
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(home.path("bare"), false); }),
              "The folder has no files to lock.");
    // All three refusals come before the vault folder is made.
    EXPECT_FALSE(fs::exists(vaultPath()));
}

TEST_F(PrivateVaultTest, LockRemovesOriginalsAndUnlockRestoresThemByteForByte) {
    const std::string folder = home.path("Private");
    // Seventeen bytes more than one chunk, so the file is sealed as a full chunk and a short one.
    // The changing bytes would show a shift or a cut that a file of zeros would hide.
    std::string large(VaultCrypto::kChunkSize + 17, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7);
    // Unlike a media scan, a lock takes everything that is a regular file: hidden files, empty
    // ones, and the contents of hidden folders and packages.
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
        vault().lock(folder, true, {}, [&](int64_t done, int64_t total) { progress.emplace_back(done, total); }).info;
    // The six files of the tree. The empty folder and the link are not counted, and the removal
    // leaves them where they are.
    EXPECT_EQ(info.fileCount, 6);
    // The last report has both numbers equal, which is how a caller sees that the lock got to the
    // end.
    EXPECT_EQ(progress.back(), std::make_pair(int64_t(6), int64_t(6)));
    EXPECT_TRUE(filesIn(folder).empty()) << "every original removed";
    EXPECT_TRUE(fs::is_symlink(folder + "/link")) << "links are not files";
    EXPECT_TRUE(fs::is_directory(folder + "/empty-folder"));

    const std::string out = home.path("Restored");
    const VaultUnlockResult result = vault().unlock(out);
    EXPECT_EQ(result.restored.size(), 6u);
    EXPECT_TRUE(result.skipped.empty());
    // Recorded paths begin with the name of the locked folder, so restoring several folders into
    // one place keeps them apart.
    EXPECT_EQ(filesIn(out + "/Private"), tree) << "under the locked folder's name";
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
    // The first lock makes the key and the description. Key ids are written in capitals, blob ids
    // in small letters.
    const VaultInfo first = vault().lock(home.path("First"), false).info;
    EXPECT_EQ(first.fileCount, 3);
    EXPECT_TRUE(
        std::regex_match(first.keyID, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_TRUE(std::regex_match(first.createdAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(first.format, "orvel-vault");
    EXPECT_EQ(first.version, 2);

    const VaultInfo second = vault().lock(home.path("Second"), false).info;
    // A later lock keeps the key and the creation time and changes only the count, here 3 + 2 = 5.
    // A new key would leave the earlier blobs unreadable.
    EXPECT_EQ(second.keyID, first.keyID);
    EXPECT_EQ(second.createdAt, first.createdAt);
    EXPECT_EQ(second.fileCount, 5);
    EXPECT_EQ(vault().info(), second);
    const auto entries = vault().entries();
    ASSERT_EQ(entries.size(), 5u);
    // Entries stay in the order they were locked: 0 to 2 are from the first folder, 3 and 4 from
    // the second.
    EXPECT_EQ(entries[0].relativePath, "First/1.jpg");
    EXPECT_EQ(entries[4].relativePath, "Second/5.jpg");
    EXPECT_TRUE(std::regex_match(entries[0].id, std::regex("[0-9a-f-]{36}")));
    // The content of 3.jpg is its own name, which is 5 bytes long.
    EXPECT_EQ(entries[2].sizeBytes, 5);
    EXPECT_EQ(filesIn(home.path("First")).size(), 3u) << "kept without removePlaintext";
}

TEST_F(PrivateVaultTest, AnOriginalChangedBeforeItsCheckIsKept) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(home.path("Folder/") + name, name);
    PrivateVault changing = vault();
    // The hook runs just before an original is compared with its decrypted copy, so the change
    // falls in the time between encrypting and removing.
    changing.beforeCheck = [&](const std::string& original) {
        if (original.ends_with("b.jpg")) writeFile(original, "changed");
    };
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { changing.lock(home.path("Folder"), true); }),
              "Could not verify the encrypted copy of b.jpg; the original was kept.");
    // The files are handled in turn: a.jpg passed its check and is gone, b.jpg differs and stops
    // the lock, and c.jpg is not reached. The count is still 3, because the list was written in
    // full before the first removal.
    EXPECT_EQ(filesIn(home.path("Folder")),
              (std::map<std::string, std::string>{{"b.jpg", "changed"}, {"c.jpg", "c.jpg"}}));
    EXPECT_EQ(vault().info()->fileCount, 3);
}

TEST_F(PrivateVaultTest, CancellingBeforeTheFirstFileLeavesAnEmptyVault) {
    writeFile(home.path("Folder/a.jpg"), "a");
    platform::CancelFlag cancel = platform::CancelFlag::make();
    // A flag set beforehand is not a failure: the lock returns normally with a count of 0. Since
    // nothing was encrypted, nothing may be removed, although removal was asked for.
    cancel.cancel();
    EXPECT_EQ(vault().lock(home.path("Folder"), true, cancel).info.fileCount, 0);
    EXPECT_TRUE(vault().entries().empty());
    EXPECT_EQ(readFile(home.path("Folder/a.jpg")), "a");
}

TEST_F(PrivateVaultTest, UnlockNeverOverwrites) {
    writeFile(home.path("One/Trip/x.jpg"), "first");
    writeFile(home.path("One/y.jpg"), "y");
    vault().lock(home.path("One"), false);

    const std::string out = home.path("Out");
    // Placed at exactly the path the second entry would restore to.
    writeFile(out + "/One/y.jpg", "already here");
    std::vector<int64_t> done;
    const auto result = vault().unlock(out, [&](int64_t i, int64_t total) {
        done.push_back(i);
        EXPECT_EQ(total, 2);
    });
    EXPECT_EQ(result.restored, std::vector<std::string>{"One/Trip/x.jpg"});
    // The skipped paths and their reasons are two lists in the same order, so the reason for a
    // path is found at its index.
    EXPECT_EQ(result.skipped, std::vector<std::string>{"One/y.jpg"});
    EXPECT_EQ(result.reasons, std::vector<std::string>{"Something is already there."});
    // The total counts both entries, but only the restored one is reported, so a caller cannot
    // wait for the number to reach the total.
    EXPECT_EQ(done, std::vector<int64_t>{1});
    EXPECT_EQ(readFile(out + "/One/y.jpg"), "already here");
    EXPECT_EQ(readFile(out + "/One/Trip/x.jpg"), "first");
}

TEST_F(PrivateVaultTest, UnlockNeverWritesThroughALink) {
    writeFile(home.path("Folder/sub/x.jpg"), "x");
    writeFile(home.path("Folder/z.jpg"), "z");
    vault().lock(home.path("Folder"), false);
    const std::string out = home.path("Out");
    fs::create_directories(home.path("Elsewhere"));
    fs::create_directories(out + "/Folder");
    // The first link stands where a folder is needed. Following it would put x.jpg into Elsewhere,
    // outside the destination.
    fs::create_symlink(home.path("Elsewhere"), out + "/Folder/sub");
    // The second link points at nothing. A check that follows links would find the place free, and
    // creating the file through it would make Elsewhere/dangling.
    fs::create_symlink(home.path("Elsewhere/dangling"), out + "/Folder/z.jpg");
    const auto result = vault().unlock(out);
    EXPECT_TRUE(result.restored.empty());
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"Folder/sub/x.jpg", "Folder/z.jpg"}));
    EXPECT_TRUE(fs::is_empty(home.path("Elsewhere")));
}

TEST_F(PrivateVaultTest, AMissingKeyIsNamed) {
    writeFile(home.path("Folder/a.jpg"), "a");
    const VaultInfo info = vault().lock(home.path("Folder"), false).info;
    // The description is plain and still readable, which is how the message can name the key that
    // is missing.
    keys.remove(info.keyID);
    const std::string expected = "The keyring has no key " + info.keyID + " for this vault, so it cannot be opened.";
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().entries(); }), expected);
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().unlock(home.path("Out")); }), expected);
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { PrivateVault(home.path("none"), keys).entries(); }),
              "No vault found here.");
    // Asking for the description of a vault that does not exist gives an empty optional, while
    // reading its entries throws.
    EXPECT_FALSE(PrivateVault(home.path("none"), keys).info());
}

TEST_F(PrivateVaultTest, ATamperedBlobStopsUnlockWithoutATemporary) {
    writeFile(home.path("Folder/a.jpg"), "aaaa");
    writeFile(home.path("Folder/b.jpg"), "bbbb");
    vault().lock(home.path("Folder"), false);
    const auto entries = vault().entries();
    const std::string blob = vaultPath() + "/blobs/" + entries[1].id + ".bin";
    std::string bytes = readFile(blob);
    // Changes a single bit of the sealed bytes and leaves the length alone, so only authentication
    // can notice.
    bytes[bytes.size() - 20] ^= 1;
    writeFile(blob, bytes);

    const std::string out = home.path("Out");
    EXPECT_EQ(failureOf<VaultCryptoFailure>([&] { vault().unlock(out); }),
              "Vault data failed authentication (wrong key or file changed).");
    // The entry before the changed one was restored and stays. The failure ends the unlock but
    // does not undo it.
    EXPECT_EQ(filesIn(out), (std::map<std::string, std::string>{{"Folder/a.jpg", "aaaa"}}));
    // Counts the folder's entries directly, so a temporary left behind would show up under any
    // name.
    EXPECT_EQ(std::distance(fs::directory_iterator(out + "/Folder"), fs::directory_iterator()), 1);
}

TEST_F(PrivateVaultTest, TheVaultNeverLocksItself) {
    // The vault lies inside the folder that is locked. If the walk entered it, the lock would
    // encrypt its own blobs and then remove them as originals. The other vault is spelled with
    // different capitals and has to be passed over as well.
    writeFile(home.path("Vaults/photo.jpg"), "p");
    writeFile(home.path("Vaults/Other.OrvelVault/blob"), "another vault");
    vault().lock(home.path("Vaults"), true);
    // A second lock of the folder that holds the vault finds nothing new to take.
    writeFile(home.path("Vaults/second.jpg"), "s");
    vault().lock(home.path("Vaults"), true);
    const auto entries = vault().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].relativePath, "Vaults/second.jpg");
    EXPECT_EQ(readFile(home.path("Vaults/Other.OrvelVault/blob")), "another vault");
    // Even a folder inside the vault, named directly, offers nothing to lock.
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(vaultPath() + "/blobs", true); }),
              "The folder has no files to lock.");
    EXPECT_EQ(vault().unlock(home.path("Out")).restored,
              (std::vector<std::string>{"Vaults/photo.jpg", "Vaults/second.jpg"}));
}

// A name unlock would refuse (a backslash) is never locked, so never removed:
// the rest of the folder is locked and removed, and the lock says why it left it.
TEST_F(PrivateVaultTest, AFileUnlockCouldNotRestoreIsLeftOutWithItsReason) {
    writeFile(home.path("Three/a.jpg"), "a");
    // The doubled backslash in the source is a single one in the name. One file has it in its own
    // name and one in a folder's name, and both count.
    writeFile(home.path("Three/b\\c.jpg"), "backslash");
    writeFile(home.path("Three/d\\e/f.jpg"), "in a folder with a backslash");
    writeFile(home.path("Three/z.jpg"), "z");
    // The detour through .. is tidied up before use: the files left out are reported under the
    // plain path, and the recorded paths start with Three.
    const VaultLockResult result = vault().lock(home.path("Three/../Three"), true);
    // Leaving files out does not fail the lock, so a caller who wants to know has to look at
    // leftOut.
    EXPECT_EQ(result.info.fileCount, 2);
    EXPECT_EQ(result.leftOut, (std::vector<std::string>{home.path("Three/b\\c.jpg"), home.path("Three/d\\e/f.jpg")}));
    EXPECT_EQ(result.reasons,
              (std::vector<std::string>(2, "its name holds a backslash, which the vault cannot restore")));
    EXPECT_EQ(filesIn(home.path("Three")),
              (std::map<std::string, std::string>{{"b\\c.jpg", "backslash"},
                                                  {"d\\e/f.jpg", "in a folder with a backslash"}}));
    // What was recorded can all be restored, so nothing is skipped here.
    const auto unlocked = vault().unlock(home.path("Out"));
    EXPECT_TRUE(unlocked.skipped.empty());
    EXPECT_EQ(filesIn(home.path("Out")),
              (std::map<std::string, std::string>{{"Three/a.jpg", "a"}, {"Three/z.jpg", "z"}}));
}

// A lock or an unlock started while another lock holds the vault refuses with
// a sentence; the running lock's list keeps every file, and nothing is lost.
TEST_F(PrivateVaultTest, ASecondLockOrUnlockWhileOneRunsIsRefused) {
    const struct {
        const char* name;
        std::function<void()> second;
    } cases[] = {
        {"a lock of another folder with removal", [&] { vault().lock(home.path("Two"), true); }},
        {"an unlock", [&] { vault().unlock(home.path("Out")); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(home.path("Vaults"));
        fs::remove_all(home.path("Out"));
        writeFile(home.path("Earlier/e.jpg"), "earlier");
        vault().lock(home.path("Earlier"), true);
        for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) {
            writeFile(home.path("One/") + name, std::string("one ") + name);
            writeFile(home.path("Two/") + name, std::string("two ") + name);
        }
        // Stays as it is if the callback never gets to the second file, so the comparison below
        // also proves that the second call really ran.
        std::string refused = "<not started>";
        // The second call starts inside the first, in the same thread, through another
        // PrivateVault object. The refusal must therefore work between two objects of one process
        // and must not wait, since waiting would hang here.
        vault().lock(home.path("One"), true, {}, [&](int64_t done, int64_t) {
            if (done == 2) refused = failureOf<PrivateVaultError>(c.second);
        });
        EXPECT_EQ(refused, "Another lock or unlock of this vault is running, so this one did not start; try again "
                           "once it has finished.")
            << c.name;
        // The refused call asked for removal, so its folder must still be complete.
        EXPECT_EQ(filesIn(home.path("Two")).size(), 3u) << c.name;
        EXPECT_TRUE(filesIn(home.path("One")).empty()) << c.name;
        // One earlier file and the three of One. The running lock was not disturbed, and nothing
        // of Two got into the list.
        EXPECT_EQ(vault().unlock(home.path("Out")).restored.size(), 4u) << c.name;
        EXPECT_EQ(filesIn(home.path("Out")).size(), 4u) << c.name;
    }
}

// A file and a folder of the same recorded path could not both come back, so
// the later one gets a free name, in either order, and both originals return.
TEST_F(PrivateVaultTest, AFileAndAFolderOfTheSamePathBothComeBack) {
    // In the first row a/b is a file from s1, while s2 needs a/b to be a folder for a/b/c. The
    // second lock therefore records its file under "a 2", with the number on the top folder. The
    // third row has the clash one level further down and is solved in the same place.
    const struct {
        const char* first;
        const char* second;
        std::map<std::string, std::string> restored;
    } cases[] = {
        {"b", "b/c", {{"a/b", "s1/a/b"}, {"a 2/b/c", "s2/a/b/c"}}},
        {"b/c", "b", {{"a/b/c", "s1/a/b/c"}, {"a 2/b", "s2/a/b"}}},
        {"b/c/d", "b/c", {{"a/b/c/d", "s1/a/b/c/d"}, {"a 2/b/c", "s2/a/b/c"}}},
    };
    for (const auto& c : cases) {
        for (const char* folder : {"Vaults", "Out", "s1", "s2"}) fs::remove_all(home.path(folder));
        // Each file holds its own original path as content, so the restored map shows which
        // original came back where.
        writeFile(home.path("s1/a/") + c.first, std::string("s1/a/") + c.first);
        writeFile(home.path("s2/a/") + c.second, std::string("s2/a/") + c.second);
        vault().lock(home.path("s1/a"), true);
        vault().lock(home.path("s2/a"), true);
        // Both locks remove their originals, so a clash not solved at locking time would lose one
        // of the two.
        EXPECT_TRUE(filesIn(home.path("s1")).empty() && filesIn(home.path("s2")).empty()) << c.second;
        const auto result = vault().unlock(home.path("Out"));
        EXPECT_TRUE(result.skipped.empty()) << c.second;
        EXPECT_EQ(filesIn(home.path("Out")), c.restored) << c.second;
    }
}

// A lock run again reuses the copies the vault holds, but each is decrypted
// and compared again before its original goes: a held blob changed meanwhile
// (by a sync client, say) keeps its original.
TEST_F(PrivateVaultTest, AHeldCopyChangedBeforeItsCheckKeepsItsOriginal) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(home.path("Folder/") + name, name);
    // Leaves copies and originals side by side, so the lock below finds every file already held
    // and has only the removal left to do.
    vault().lock(home.path("Folder"), false);
    // Entry 1 is b.jpg.
    const std::string blob = vaultPath() + "/blobs/" + vault().entries()[1].id + ".bin";
    PrivateVault retry = vault();
    retry.beforeCheck = [&](const std::string& original) {
        // The blob of b.jpg is changed while a.jpg is about to be checked, after the lock has
        // already accepted the held copies. Only a second decryption right before the removal can
        // notice it.
        if (!original.ends_with("a.jpg")) return;
        std::string bytes = readFile(blob);
        bytes[bytes.size() - 20] ^= 1;
        writeFile(blob, bytes);
    };
    EXPECT_EQ(failureOf<PrivateVaultError>([&] { retry.lock(home.path("Folder"), true); }),
              "Could not verify the encrypted copy of b.jpg; the original was kept.");
    EXPECT_EQ(filesIn(home.path("Folder")),
              (std::map<std::string, std::string>{{"b.jpg", "b.jpg"}, {"c.jpg", "c.jpg"}}));
}

// An older list put back with its count hides nothing without a word: unlock
// tells of the blobs no entry names and leaves them in the vault.
TEST_F(PrivateVaultTest, UnlockTellsOfBlobsNoEntryNames) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeFile(home.path("First/") + name, name);
    for (const char* name : {"d.jpg", "e.jpg"}) writeFile(home.path("Second/") + name, name);
    vault().lock(home.path("First"), false);
    // The list and the description are saved together. Put back together they agree on 3 files, so
    // comparing the count with the list finds nothing, and only the blobs themselves show that
    // something is missing.
    const std::string olderList = readFile(vaultPath() + "/manifest.bin");
    const std::string olderInfo = readFile(vaultPath() + "/vault.json");
    vault().lock(home.path("Second"), true);
    writeFile(vaultPath() + "/manifest.bin", olderList);
    writeFile(vaultPath() + "/vault.json", olderInfo);
    // Shares its name with a listed blob but ends in .tmp. The 2 below shows that it is not taken
    // for a blob.
    writeFile(vaultPath() + "/blobs/" + vault().entries()[0].id + ".tmp", "a lock's leftover, no blob");

    const auto result = vault().unlock(home.path("Out"));
    EXPECT_EQ(result.restored.size(), 3u);
    EXPECT_EQ(result.unlisted, 2);
    EXPECT_EQ(result.unlistedNotice(), "2 encrypted files in the vault are not in its list.");
    // Five blobs and the temporary.
    EXPECT_EQ(blobCount(), 6u) << "nothing removed";
    const auto whole = vault().unlock(home.path("Out2"));
    EXPECT_EQ(whole.unlisted, 2);
    // Set by hand to check the singular wording; with none unlisted there is no notice at all.
    VaultUnlockResult one;
    one.unlisted = 1;
    EXPECT_EQ(one.unlistedNotice(), "1 encrypted file in the vault is not in its list.");
    EXPECT_EQ(VaultUnlockResult{}.unlistedNotice(), std::nullopt);
}

TEST_F(PrivateVaultTest, RemovalNeedsAKeyThatOutlivesTheProcess) {
    writeFile(home.path("Folder/a.jpg"), "a");
    // Removing originals while the key lives only in memory would make them unrecoverable at exit.
    // The refusal comes before the vault is created, and the same store is accepted when the
    // originals stay.
    InMemoryKeyStore forgetful;
    EXPECT_EQ(
        failureOf<PrivateVaultError>([&] { PrivateVault(vaultPath(), forgetful).lock(home.path("Folder"), true); }),
        "This key store forgets its keys when Orvel quits, so originals cannot be removed.");
    EXPECT_FALSE(fs::exists(vaultPath()));
    EXPECT_EQ(PrivateVault(vaultPath(), forgetful).lock(home.path("Folder"), false).info.fileCount, 1);
}

TEST_F(PrivateVaultTest, NamesThatAreNotUtf8StayUnlocked) {
    writeFile(home.path("Folder/ok.jpg"), "ok");
    // The list is JSON, whose strings are UTF-8, so this name could not be recorded as it is. The
    // file is passed over and the lock goes on with the rest.
    writeFile(home.path("Folder/bad\xff.jpg"), "bad");
    EXPECT_EQ(vault().lock(home.path("Folder"), true).info.fileCount, 1);
    EXPECT_EQ(readFile(home.path("Folder/bad\xff.jpg")), "bad");
    EXPECT_FALSE(fs::exists(home.path("Folder/ok.jpg")));
}

// A list put back from an older state, or lost, would hide files without a
// word: unlock restores what the list names and then says how many it lacks;
// lock and entries refuse before anything is written.
TEST_F(PrivateVaultTest, AFileListShorterThanTheCountIsCaught) {
    // Each row changes a vault of 6 + 1 files, given the list and the description as they were
    // after the first 6. The older list has 6 entries against a count of 7, so 1 is lacking; with
    // no list all 7 are. The older description says 6 against 7 entries, which is accepted,
    // because the list is written before the count.
    const struct {
        const char* name;
        std::function<void(const std::string& olderList, const std::string& olderInfo)> change;
        size_t restored;
        std::string failure;
    } cases[] = {
        {"an older list put back",
         [&](const std::string& list, const std::string&) { writeFile(vaultPath() + "/manifest.bin", list); }, 6,
         "The vault's file list lacks 1 file of the 7 the vault records."},
        {"the list removed", [&](const std::string&, const std::string&) { fs::remove(vaultPath() + "/manifest.bin"); },
         0, "The vault's file list lacks 7 files of the 7 the vault records."},
        {"a count older than the list, as a cut between the two writes leaves it",
         [&](const std::string&, const std::string& info) { writeFile(vaultPath() + "/vault.json", info); }, 7,
         "<no failure>"},
        {"both as written", [](const std::string&, const std::string&) {}, 7, "<no failure>"},
    };
    for (const auto& c : cases) {
        fs::remove_all(home.path("Vaults"));
        fs::remove_all(home.path("Out"));
        for (int i = 0; i < 6; ++i) writeFile(home.path("Six/") + std::to_string(i) + ".jpg", "six");
        writeFile(home.path("One/seventh.jpg"), "seventh");
        vault().lock(home.path("Six"), false);
        const std::string olderList = readFile(vaultPath() + "/manifest.bin");
        const std::string olderInfo = readFile(vaultPath() + "/vault.json");
        // This original is removed, so with the older list in place its only copy is a blob that
        // no entry names.
        vault().lock(home.path("One"), true);
        c.change(olderList, olderInfo);

        // The failure comes at the end of the unlock: the files that are listed have been restored
        // by then, as the next check shows.
        EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().unlock(home.path("Out")); }), c.failure) << c.name;
        EXPECT_EQ(filesIn(home.path("Out")).size(), c.restored) << c.name;
        if (c.failure == "<no failure>") continue;
        EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().entries(); }), c.failure) << c.name;
        // Taken after the change and compared after the refused lock. A lock that went ahead would
        // write a new list over the damaged one and make the shortfall permanent.
        const auto before = filesIn(vaultPath());
        writeFile(home.path("Later/x.jpg"), "x");
        EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(home.path("Later"), true); }), c.failure) << c.name;
        EXPECT_EQ(filesIn(vaultPath()), before) << c.name << ": nothing written";
        EXPECT_TRUE(fs::exists(home.path("Later/x.jpg"))) << c.name;
    }
}

TEST_F(PrivateVaultTest, CountAndListOfAnEmptyVaultAgree) {
    writeFile(home.path("Folder/a.jpg"), "a");
    platform::CancelFlag cancel = platform::CancelFlag::make();
    cancel.cancel();
    vault().lock(home.path("Folder"), false, cancel);
    // With a count of 0 a missing list lacks nothing, so it is read as an empty one.
    fs::remove(vaultPath() + "/manifest.bin");
    EXPECT_TRUE(vault().entries().empty());
}

// What a lock finds already held (same recorded path, size, time and content)
// stands for itself: a lock run again after one that stopped early adds no
// second copy and removes the originals. Files of different folders, or of
// folders with the same name, never share a recorded path.
TEST_F(PrivateVaultTest, ALockOfFilesTheVaultHoldsFinishesTheirRemoval) {
    const std::string folder = home.path("Folder");
    const std::map<std::string, std::string> files = {{"a.jpg", "a"}, {"b.jpg", "bb"}, {"sub/c.jpg", "ccc"}};
    const auto writeFolder = [&] {
        for (const auto& [path, content] : files) writeFile(folder + "/" + path, content);
    };
    // Each row brings the vault to some state, after which the same lock with removal has to
    // finish. The expected map holds one entry per distinct file, so its size also gives the
    // number of entries and blobs.
    const struct {
        const char* name;
        std::function<void()> before; // the vault's state before the lock with removal
        std::map<std::string, std::string> restored;
    } cases[] = {
        {"all held by a lock without removal",
         [&] { vault().lock(folder, false); },
         {{"Folder/a.jpg", "a"}, {"Folder/b.jpg", "bb"}, {"Folder/sub/c.jpg", "ccc"}}},
        {"one file added since",
         [&] {
             // Leaves c.jpg out of the first lock, so the second one reuses two copies and
             // encrypts one file.
             fs::remove(folder + "/sub/c.jpg");
             vault().lock(folder, false);
             writeFile(folder + "/sub/c.jpg", "ccc");
         },
         {{"Folder/a.jpg", "a"}, {"Folder/b.jpg", "bb"}, {"Folder/sub/c.jpg", "ccc"}}},
        {"one file changed since, keeping its size and time",
         [&] {
             vault().lock(folder, false);
             // The time is read before the write and put back after it. Path, size and time then
             // match the held copy, and only comparing the content shows that BB is not bb. Taking
             // it for held would remove the sole copy of BB.
             const auto time = fs::last_write_time(folder + "/b.jpg");
             writeFile(folder + "/b.jpg", "BB");
             fs::last_write_time(folder + "/b.jpg", time);
         },
         {{"Folder/a.jpg", "a"}, {"Folder/b.jpg", "bb"}, {"Folder 2/b.jpg", "BB"}, {"Folder/sub/c.jpg", "ccc"}}},
        {"the same names from a folder of another name",
         [&] {
             writeFile(home.path("Card/a.jpg"), "card a");
             vault().lock(home.path("Card"), true);
             writeFolder();
         },
         {{"Card/a.jpg", "card a"}, {"Folder/a.jpg", "a"}, {"Folder/b.jpg", "bb"}, {"Folder/sub/c.jpg", "ccc"}}},
        {"the same names from another folder of the same name",
         [&] {
             // This file is recorded as Folder/a.jpg too, because only the last folder's name
             // counts. The next a.jpg therefore goes to "Folder 2", while b.jpg and c.jpg, whose
             // paths are free, stay under Folder.
             writeFile(home.path("Card/Folder/a.jpg"), "card a");
             vault().lock(home.path("Card/Folder"), true);
         },
         {{"Folder/a.jpg", "card a"}, {"Folder 2/a.jpg", "a"}, {"Folder/b.jpg", "bb"}, {"Folder/sub/c.jpg", "ccc"}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(home.path("Vaults"));
        fs::remove_all(home.path("Card"));
        fs::remove_all(home.path("Out"));
        // Runs before the row's own step, so that step may lock the folder, change it or add to
        // it.
        writeFolder();
        c.before();
        // failureOf catches the error and returns its text, so a failing row is reported by name
        // and the other rows still run.
        EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(folder, true); }), "<no failure>") << c.name;
        EXPECT_TRUE(filesIn(folder).empty()) << c.name;
        // Run again, it finds nothing left to do.
        EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(folder, true); }),
                  "The folder has no files to lock.");
        EXPECT_EQ(vault().entries().size(), c.restored.size()) << c.name;
        // Entries alone would not show a copy that was encrypted and then dropped from the list;
        // it would remain as an extra blob.
        EXPECT_EQ(blobCount(), c.restored.size()) << c.name << ": one blob per file";
        vault().unlock(home.path("Out"));
        EXPECT_EQ(filesIn(home.path("Out")), c.restored) << c.name;
    }
}

// A name longer than the destination's file system takes is left out with its
// reason, in a folder that exists or one still to be made; the rest comes back.
TEST_F(PrivateVaultTest, ANameTooLongForTheDestinationIsSkippedWithItsReason) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) writeFile(home.path("Folder/") + name, name);
    vault().lock(home.path("Folder"), false);
    std::string cjk; // 100 characters of three bytes each: 300 bytes
    for (int i = 0; i < 100; ++i) cjk += "å";
    // The rows match the vault's four entries by position, so there must be exactly as many rows
    // as files locked.
    const struct {
        std::string path;
        std::optional<std::string> reason;
    } cases[] = {
        {"Folder/new/" + cjk + ".jpg", "A name in its path is too long for this file system."},
        {"Folder/" + cjk + "/b.jpg", "A name in its path is too long for this file system."},
        {"Folder/" + cjk + ".jpg", "A name in its path is too long for this file system."},
        {"Folder/d.jpg", std::nullopt},
    };
    auto entries = vault().entries();
    // Only the path is replaced. The id still names the real blob, so whether an entry comes back
    // depends on its path alone.
    for (size_t i = 0; i < entries.size(); ++i) entries[i].relativePath = cases[i].path;
    writeList(entries);

    const auto result = vault().unlock(home.path("Out"));
    std::vector<std::string> skipped, reasons;
    // A row with a reason is expected among the skipped, in list order; the one without is
    // expected to be restored although it comes last.
    for (const auto& c : cases)
        if (c.reason) {
            skipped.push_back(c.path);
            reasons.push_back(*c.reason);
        }
    EXPECT_EQ(result.skipped, skipped);
    EXPECT_EQ(result.reasons, reasons);
    EXPECT_EQ(result.restored, std::vector<std::string>{"Folder/d.jpg"});
    EXPECT_EQ(filesIn(home.path("Out")), (std::map<std::string, std::string>{{"Folder/d.jpg", "d.jpg"}}));
}

// Blobs are named by lower-case UUIDs; a list naming anything else never makes
// the vault read a file outside its blobs, and the other entries come back.
TEST_F(PrivateVaultTest, IdsNotOfTheVaultsFormAreNeverRead) {
    for (const char* name : {"a.jpg", "b.jpg"}) writeFile(home.path("Folder/") + name, name);
    vault().lock(home.path("Folder"), false);
    auto entries = vault().entries();
    // A path that climbs out of the blobs folder, an empty id, a plain word, and a UUID that is
    // wrong only in its capitals.
    const std::vector<std::string> ids = {"../../trav/x", "", "blob", "A0B1C2D3-0000-4000-8000-000000000000"};
    for (const auto& id : ids) {
        // A properly sealed file is put wherever the id points, so reading it would succeed. The
        // refusal can then come only from the form of the id, not from a missing file or a failed
        // decryption.
        if (!id.empty()) writeFile(vaultPath() + "/blobs/" + id + ".bin", sealed(id, "outside"));
        // The growing size gives each entry a path of its own, from Folder/2.jpg to Folder/5.jpg,
        // so none is skipped for a place already taken. The list becomes longer than the recorded
        // count, which is allowed.
        entries.push_back(VaultEntry{id, "x.jpg", "Folder/" + std::to_string(entries.size()) + ".jpg", 7, {}});
    }
    // The id starts in blobs and climbs two folders, past the vault folder into Vaults. This makes
    // sure that the file outside is really there to be read.
    ASSERT_TRUE(fs::exists(home.path("Vaults/trav/x.bin")));
    writeList(entries);

    const auto result = vault().unlock(home.path("Out"));
    EXPECT_EQ(result.restored, (std::vector<std::string>{"Folder/a.jpg", "Folder/b.jpg"}));
    EXPECT_EQ(result.skipped.size(), ids.size());
    for (const auto& reason : result.reasons) EXPECT_EQ(reason, "Its blob identifier is not one this vault writes.");
    EXPECT_EQ(filesIn(home.path("Out")),
              (std::map<std::string, std::string>{{"Folder/a.jpg", "a.jpg"}, {"Folder/b.jpg", "b.jpg"}}));
}

// Records the folders synced, in order, by their paths.
class FolderSyncRecorder : public platform::Durability {
public:
    int syncFolder(int folderFd) override {
        // On Linux this link names the path behind an open descriptor, which is all the callback
        // is given.
        synced.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(folderFd)).string());
        // The real sync still runs, so the lock sees its true result.
        return Durability::syncFolder(folderFd);
    }
    std::vector<std::string> synced;
};

TEST_F(PrivateVaultTest, FoldersTheLockMadeAreSyncedFromTheDeepestUpBeforeAnOriginalGoes) {
    writeFile(home.path("Folder/a.jpg"), "a");
    // Only Deep exists beforehand. The lock has to make er, est, the vault folder and blobs.
    fs::create_directories(home.path("Deep"));
    const std::string vaultFolder = home.path("Deep/er/est/") + PrivateVault::directoryName;
    FolderSyncRecorder recorder;
    // Declared after the recorder, so it ends first and the recorder outlives its use.
    platform::ScopedDurability scope(recorder);
    PrivateVault locking(vaultFolder, keys);
    std::vector<std::string> syncedBeforeRemoval;
    // Copies the syncs made so far at the moment before the single original is removed; later ones
    // do not count.
    locking.beforeCheck = [&](const std::string&) { syncedBeforeRemoval = recorder.synced; };
    locking.lock(home.path("Folder"), true);

    size_t at = 0;
    // The name of a new folder is stored in its parent, so the parent has to be synced for the
    // folder to survive a power cut. That is why Deep is expected too, although it was there
    // already.
    for (const std::string& folder :
         {vaultFolder + "/blobs", vaultFolder, home.path("Deep/er/est"), home.path("Deep/er"), home.path("Deep")}) {
        // Each search starts where the last one ended, so the folders have to appear in this
        // order, though other syncs may come between them.
        const auto found = std::find(syncedBeforeRemoval.begin() + ptrdiff_t(at), syncedBeforeRemoval.end(), folder);
        ASSERT_NE(found, syncedBeforeRemoval.end()) << folder << " not synced, in this order, before the removal";
        at = size_t(found - syncedBeforeRemoval.begin());
    }
}

// A vault of another format, or written by a later Orvel, is refused with a
// sentence before anything is written; so are its files when they are not
// regular files.
TEST_F(PrivateVaultTest, AVaultOrListThisOrvelCannotReadIsLeftAsItIs) {
    const std::string info = vaultPath() + "/vault.json", list = vaultPath() + "/manifest.bin";
    // Each row changes a good vault and names the one sentence that both lock and unlock must then
    // give.
    const struct {
        const char* name;
        std::function<void()> change;
        std::string expected;
    } cases[] = {
        {"another format",
         [&] {
             // vault.json is plain text and can be edited directly.
             auto json = nlohmann::json::parse(readFile(info));
             json["format"] = "other-vault";
             writeFile(info, json.dump());
         },
         "This vault is of another format (other-vault), which Orvel cannot open; it was left as it is."},
        {"a later vault",
         [&] {
             auto json = nlohmann::json::parse(readFile(info));
             json["version"] = 3;
             writeFile(info, json.dump());
         },
         "This vault was written by a later Orvel (format version 3), which this Orvel cannot read; it was left as "
         "it is."},
        {"a later list",
         [&] {
             // The list is encrypted, so it is read through the vault, edited as JSON and sealed
             // again with the same key and id. It decrypts without trouble, and only its version
             // is refused.
             auto json = nlohmann::json::parse(detail::encodeManifest(vault().entries()));
             json["version"] = 3;
             // The sentence expected names the version, so the version has to be judged before the
             // unknown member can matter.
             json["entries"][0]["later"] = "a field this Orvel does not know";
             writeFile(list, sealed("manifest", json.dump()));
         },
         "This vault's file list was written by a later Orvel (format version 3), which this Orvel cannot read; it "
         "was left as it is."},
        {"a description that is a FIFO",
         [&] {
             fs::remove(info);
             // Opening a FIFO for reading normally waits for a writer, so the vault has to notice
             // the file type without blocking, or this test would hang.
             ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
         },
         "The vault's vault.json is not a regular file, so the vault cannot be opened."},
        {"a list that is a FIFO",
         [&] {
             fs::remove(list);
             ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
         },
         "The vault's manifest.bin is not a regular file, so the vault cannot be opened."},
    };
    for (const auto& c : cases) {
        fs::remove_all(home.path("Vaults"));
        fs::remove_all(home.path("Out"));
        writeFile(home.path("Folder/a.jpg"), "a");
        vault().lock(home.path("Folder"), false);
        c.change();
        // Taken after the change, so it holds the altered files; a refusal must not repair or
        // replace them.
        const auto before = filesIn(vaultPath());
        writeFile(home.path("Later/b.jpg"), "b");
        // Removal is asked for, so the check that b.jpg still exists shows that the refusal came
        // before any original was touched.
        EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().lock(home.path("Later"), true); }), c.expected) << c.name;
        EXPECT_EQ(filesIn(vaultPath()), before) << c.name << ": nothing written";
        EXPECT_TRUE(fs::exists(home.path("Later/b.jpg"))) << c.name;
        EXPECT_EQ(failureOf<PrivateVaultError>([&] { vault().unlock(home.path("Out")); }), c.expected) << c.name;
        EXPECT_TRUE(filesIn(home.path("Out")).empty()) << c.name;
    }
}

} // namespace
} // namespace orvel::library
