#include "iosbackup/file_content.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "iosbackup/errors.h"
#include "iosbackup_fixture/backup_fixture.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;

struct Fixture {
    test::TempHome home;
    ContentLocation location{home.path("backup"), "ab" + std::string(38, 'c')};
    Bytes key = ios::randomBytes(32);

    void store(const std::string& bytes) { ios::writeFileBytes(location.path(), bytes); }
    void storeEncrypted(const std::string& plain) {
        Bytes cipher = ios::cbcEncryptPadded(key, plain);
        store(std::string(cipher.begin(), cipher.end()));
    }
    FileContent encrypted(std::optional<int64_t> recorded) {
        return FileContent::openEncrypted(location, SecretBytes(key.data(), key.size()), recorded);
    }
};

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string plainText(size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += char('A' + i % 26);
    return out;
}

TEST(FileContent, ReadsRangesOfEncryptedContent) {
    Fixture f;
    const std::string plain = plainText(100);
    f.storeEncrypted(plain);
    FileContent content = f.encrypted(100);
    EXPECT_EQ(content.size(), 100);
    EXPECT_EQ(content.cipherSize(), 112);
    EXPECT_EQ(text(content.read(20, 10)), plain.substr(20, 10));
    EXPECT_EQ(text(content.read(0, 16)), plain.substr(0, 16));
    EXPECT_EQ(text(content.read(95, 1000)), plain.substr(95));
    EXPECT_EQ(text(content.read(0, INT64_MAX)), plain);
    EXPECT_TRUE(content.read(100, 5).empty());
    EXPECT_TRUE(content.read(-1, 5).empty());
    EXPECT_TRUE(content.read(10, 0).empty());
    EXPECT_TRUE(content.paddingIntact());
    // Reading into a buffer: from a block boundary (first block, later block, with a partial
    // tail), from inside a block, past the end, and nothing at all.
    const std::pair<int64_t, int64_t> ranges[] = {{0, 32}, {16, 16}, {32, 50}, {48, 1000},
                                                  {5, 40}, {99, 9},  {100, 5}, {0, 0}};
    for (auto [offset, length] : ranges) {
        Bytes buffer(size_t(std::min<int64_t>(length, 200)) + 1, 0xee);
        const int64_t got = content.readInto(offset, buffer.data(), length);
        EXPECT_EQ(text(Bytes(buffer.begin(), buffer.begin() + got)), text(content.read(offset, length)))
            << offset << "+" << length;
        EXPECT_EQ(buffer[size_t(got)], 0xee) << "nothing written past the range";
    }
    content.close();
    content.close();
}

TEST(FileContent, FindsTheSizeFromTheRecordOrThePadding) {
    Fixture f;
    // A fixed key: under a random one the garbage below decrypts to valid
    // padding about once in 256 runs.
    f.key = Bytes(32, 0x5a);
    f.storeEncrypted(plainText(20)); // 32 bytes on disk
    EXPECT_EQ(f.encrypted(20).size(), 20);
    EXPECT_EQ(f.encrypted(std::nullopt).size(), 20); // from the padding
    EXPECT_EQ(f.encrypted(5).size(), 20);            // 5 cannot be 32 bytes encrypted

    // Garbage of 48 bytes: the recorded 20 does not fit, the padding is invalid.
    f.store(plainText(48));
    EXPECT_EQ(f.encrypted(20).size(), 20);
    EXPECT_EQ(f.encrypted(std::nullopt).size(), 48);
    EXPECT_FALSE(f.encrypted(std::nullopt).paddingIntact());

    f.storeEncrypted(""); // one block of sixteen 16s
    EXPECT_EQ(f.encrypted(std::nullopt).size(), 0);
}

TEST(FileContent, RefusesBrokenAndLinkedContent) {
    Fixture f;
    f.store(std::string(17, 'x'));
    auto openFds = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const auto before = openFds();
    try {
        f.encrypted(std::nullopt);
        ADD_FAILURE();
    } catch (const IOSBackupError& error) {
        EXPECT_EQ(error.description(), "Encrypted file is not a whole number of AES blocks.");
    }
    EXPECT_EQ(openFds(), before);

    // Content that is a link, or sits in a linked folder, is not backup content.
    const std::string secret = f.home.path("secret");
    test::writeFile(secret, "private key");
    std::filesystem::remove(f.location.path());
    ASSERT_EQ(::symlink(secret.c_str(), f.location.path().c_str()), 0);
    EXPECT_THROW(FileContent::openPlain(f.location), IOSBackupError);
    std::filesystem::remove_all(f.location.backupFolder + "/ab");
    const std::string elsewhere = f.home.path("elsewhere");
    test::writeFile(elsewhere + "/" + f.location.fileID, "private key");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (f.location.backupFolder + "/ab").c_str()), 0);
    try {
        FileContent::openPlain(f.location);
        ADD_FAILURE();
    } catch (const IOSBackupError& error) {
        EXPECT_EQ(error, IOSBackupError::fileMissing(f.location.path()));
    }
}

} // namespace
} // namespace orvel::iosbackup
