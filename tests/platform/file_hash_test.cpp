/*
 * Checks that a file's hash covers its whole content or is not given at all. Expected values come
 * from outside the code under test: fixed SHA-256 digests, a one-shot OpenSSL call, and xxHash
 * over the same bytes in memory. Failures are tried in both forms, the one that returns nothing
 * and the one that throws, using unsuitable files, a cancel flag and read functions that fail on a
 * chosen call. The last tests cover pacing: how long a limiter asks to wait, and that a cancel
 * cuts such a wait short.
 */
#include "platform/file_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xxhash.h>

#include "platform/digest.h"
#include "platform/posix_error.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::platform {
namespace {

using namespace std::chrono_literals;
using test::writeFile;

// The pattern repeats every 251 bytes, which does not divide a 1 MiB chunk: byte 0 is 0, but byte
// 1048576 is 39. Chunks that were swapped, repeated or dropped therefore change the hash.
std::string bytesOf(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 % 251);
    return text;
}

// Calls OpenSSL directly so that the expected value does not pass through the streaming code. The
// length it reports, 32 for SHA-256, decides how much of the larger buffer is turned into 64 hex
// digits.
std::string oneShotSha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return lowerHex(digest, length);
}

class FileHashTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return home_.path(name); }
    test::TempHome home_;
};

TEST_F(FileHashTest, HashesTheWholeContentAcrossChunks) {
    writeFile(path("abc.txt"), "abc");
    writeFile(path("empty.jpg"), "");
    // Two full chunks and a tail of 12345 bytes, so the last read is a short one.
    const std::string big = bytesOf(kFileHashChunkBytes * 2 + 12345);
    writeFile(path("big.mov"), big);
    Sha256 whole;
    whole.update(big.data(), big.size());

    EXPECT_EQ(sha256IfWhole(AT_FDCWD, path("abc.txt")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256IfWhole(AT_FDCWD, path("empty.jpg")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256IfWhole(AT_FDCWD, path("big.mov")), whole.finishHex());

    // An open file is hashed from its first byte wherever its offset stood.
    const UniqueFd open(::open(path("big.mov").c_str(), O_RDONLY | O_CLOEXEC));
    // Moves the offset away from the start; a hash that simply read on from there would miss the
    // first 100 bytes.
    ASSERT_EQ(::lseek(open.get(), 100, SEEK_SET), 100);
    EXPECT_EQ(sha256OfOpenFileIfWhole(open.get()), oneShotSha256(big));
}

TEST_F(FileHashTest, StreamsOneMebibyteChunksAndMatchesTheOneShotDigest) {
    writeFile(path("empty"), "");
    const std::string contents = bytesOf(2 * 1048576 + 524288);
    writeFile(path("big.bin"), contents);

    std::vector<int64_t> chunks;
    FileHashOptions options;
    // The callback gets the size of the latest read, not a running total: 2.5 MiB arrive as
    // 1048576, 1048576 and 524288. An empty file brings no call at all, not a call with 0.
    options.onBytes = [&](int64_t n) { chunks.push_back(n); };
    EXPECT_EQ(sha256OfFile(AT_FDCWD, path("empty"), options),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(chunks.empty());
    EXPECT_EQ(sha256OfFile(AT_FDCWD, path("big.bin"), options), oneShotSha256(contents));
    EXPECT_EQ(chunks, (std::vector<int64_t>{1048576, 1048576, 524288}));
}

// Only a whole read gives a digest: what cannot be read, or stops being
// readable half-way, has none, so two such files are never "identical"; the
// throwing form says why.
TEST_F(FileHashTest, NothingForWhatCannotBeReadWhole) {
    std::filesystem::create_directories(path("folder.jpg"));
    // The pipe has no writer, so a plain blocking open for reading would hang. That the test goes
    // on shows it is turned away without waiting.
    ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
    writeFile(path("photo.jpg"), std::string(3 * kFileHashChunkBytes, 'p'));
    ASSERT_EQ(::symlink(path("photo.jpg").c_str(), path("link.jpg").c_str()), 0);
    for (const char* name : {"folder.jpg", "pipe.jpg", "missing.jpg"}) {
        EXPECT_EQ(sha256IfWhole(AT_FDCWD, path(name)), std::nullopt) << name;
        try {
            sha256OfFile(AT_FDCWD, path(name));
            ADD_FAILURE() << name;
        } catch (const SystemError& error) {
            EXPECT_NE(error.code(), 0) << name;
        }
    }
    // Refusing links must be asked for. By default the link is followed and gives the digest of
    // the file behind it.
    EXPECT_EQ(sha256IfWhole(AT_FDCWD, path("link.jpg"), {.links = LinkPolicy::refuse}), std::nullopt);
    EXPECT_EQ(sha256IfWhole(AT_FDCWD, path("link.jpg")), sha256IfWhole(AT_FDCWD, path("photo.jpg")));

    auto cancelled = CancelFlag::make();
    cancelled.cancel();
    EXPECT_EQ(sha256IfWhole(AT_FDCWD, path("photo.jpg"), {.cancel = cancelled}), std::nullopt);
    EXPECT_THROW(sha256OfFile(AT_FDCWD, path("photo.jpg"), {.cancel = cancelled}), Cancelled)
        << "checked before the first read";

    // Static, so the lambdas below can count without capturing it. The count carries over from one
    // run to the next and is set to 0 before each.
    static int calls;
    // The file has three chunks, so the failure comes when one has already been hashed; that
    // partial state must not turn into a digest.
    auto failSecond = [](int fd, void* buffer, size_t size) -> ssize_t {
        if (++calls == 2) {
            errno = EIO;
            return -1;
        }
        return ::read(fd, buffer, size);
    };
    // EINTR is not a failure: the read has to be tried again, and the digest must equal that of an
    // undisturbed run.
    auto interruptFirst = [](int fd, void* buffer, size_t size) -> ssize_t {
        if (++calls == 1) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buffer, size);
    };
    calls = 0;
    EXPECT_THROW(detail::sha256OfFileWith(AT_FDCWD, path("photo.jpg"), {}, failSecond), SystemError);
    calls = 0;
    EXPECT_EQ(detail::sha256OfFileWith(AT_FDCWD, path("photo.jpg"), {}, interruptFirst),
              sha256IfWhole(AT_FDCWD, path("photo.jpg")));

    // Opens the folders on the way, so that the file's own mode 0600 is what refuses the other
    // user. With closed folders the same empty result would say nothing about the file.
    ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home_.home().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("photo.jpg").c_str(), 0600), 0);
    EXPECT_TRUE(test::runAsUnprivileged([&] { EXPECT_EQ(sha256IfWhole(AT_FDCWD, path("photo.jpg")), std::nullopt); }));
}

// The fast hash is XXH3 of the whole content, however it is chunked, and
// fails as the SHA-256 does.
TEST_F(FileHashTest, FastHashCoversTheWholeContentAndFailsAsTheDigestDoes) {
    std::string big = bytesOf(kFileHashChunkBytes * 2 + 777);
    writeFile(path("big.mov"), big);
    // Flips one bit of the last byte. From here on the string matches tail.mov, while big.mov
    // keeps the old content, so the two files differ only at the end of the 777-byte tail.
    big.back() ^= 1;
    writeFile(path("tail.mov"), big);
    writeFile(path("empty"), "");
    std::filesystem::create_directories(path("folder"));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);

    EXPECT_EQ(fastHashIfWhole(AT_FDCWD, path("tail.mov")), XXH3_64bits(big.data(), big.size()));
    EXPECT_NE(fastHashIfWhole(AT_FDCWD, path("big.mov")), fastHashIfWhole(AT_FDCWD, path("tail.mov")));
    EXPECT_EQ(fastHashIfWhole(AT_FDCWD, path("empty")), XXH3_64bits(nullptr, 0));
    for (const char* name : {"folder", "pipe", "missing"})
        EXPECT_EQ(fastHashIfWhole(AT_FDCWD, path(name)), std::nullopt) << name;
    auto cancelled = CancelFlag::make();
    cancelled.cancel();
    EXPECT_EQ(fastHashIfWhole(AT_FDCWD, path("big.mov"), {.cancel = cancelled}), std::nullopt);

    // Reads land in a page-aligned buffer of the thread's own.
    const auto buffer = threadReadBuffer();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 4096, 0u);
    EXPECT_EQ(buffer.size(), kFileHashChunkBytes);
    char* other = nullptr;
    // Joined before the comparison, so the pointer has been written by then. Just the address is
    // compared; the buffer behind it belonged to a thread that has ended.
    std::thread([&] { other = threadReadBuffer().data(); }).join();
    EXPECT_NE(other, buffer.data());
}

TEST_F(FileHashTest, PacesToTheRateAndACancelEndsThePauseAtOnce) {
    const std::string file = path("f");
    writeFile(file, bytesOf(3 * 1048576));

    // One byte a second would pause for weeks; the cancel from another thread ends it.
    FileHashOptions options;
    options.limiter = ByteRateLimiter(1);
    options.cancel = CancelFlag::make();
    const auto started = std::chrono::steady_clock::now();
    // Declared after the options it refers to, so it is joined on leaving the test before they are
    // destroyed.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(50ms);
        options.cancel.cancel();
    });
    EXPECT_THROW(sha256OfFile(AT_FDCWD, file, options), Cancelled);
    // At one byte a second, 3 MiB would take 3145728 seconds. The bound of 20 seconds is far below
    // that, yet leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

    // A fast enough limit finishes with the same digest.
    FileHashOptions fast;
    fast.limiter = ByteRateLimiter(1LL << 40);
    EXPECT_EQ(sha256OfFile(AT_FDCWD, file, fast), sha256OfFile(AT_FDCWD, file));
}

TEST(ByteRateLimiter, RaisesTheRateToOneAndNeverAsksForANegativeWait) {
    EXPECT_EQ(ByteRateLimiter(0).bytesPerSecond, 1);
    EXPECT_EQ(ByteRateLimiter(-5).bytesPerSecond, 1);
    // At one byte a second, 100 bytes are due after 100 seconds. With 200 already gone the
    // difference is -100, which is raised to 0.
    EXPECT_EQ(ByteRateLimiter(1).delay(100, 200), 0);
    // 10 MiB at 1 MiB a second are due after 10 seconds; 4 have passed, so 6 remain.
    EXPECT_DOUBLE_EQ(ByteRateLimiter(1048576).delay(10 * 1048576, 4), 6);
}

} // namespace
} // namespace orvel::platform
