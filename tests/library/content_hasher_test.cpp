/*
 * Checks that hashing a file by path yields the SHA-256 of its whole content or no value at all.
 * Known digests and a separately fed platform::Sha256 supply the expected values. Injected read
 * functions stand in for I/O errors and interrupted calls, and they share one static call counter
 * that has to be reset before each use.
 */
#include "library/content_hasher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

using test::writeFile;

class ContentHasherTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return home_.path(name); }
    test::TempHome home_;
};

TEST_F(ContentHasherTest, HashesTheWholeContentAcrossChunks) {
    writeFile(path("abc.txt"), "abc");
    writeFile(path("empty.jpg"), "");
    // More than two chunks long, so the digest has to be carried across chunk borders.
    std::string big(ContentHasher::kChunkBytes * 2 + 12345, '\0');
    // The pattern repeats only every 251 bytes, so a chunk read twice or out of place changes the
    // digest unless the chunk size is a multiple of 251.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    writeFile(path("big.mov"), big);
    platform::Sha256 whole;
    whole.update(big.data(), big.size());

    EXPECT_EQ(ContentHasher::sha256Hex(path("abc.txt")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ContentHasher::sha256Hex(path("empty.jpg")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ContentHasher::sha256Hex(path("big.mov")), whole.finishHex());
}

// Only a whole read gives a digest: what cannot be read, or stops being
// readable half-way, has none, so two such files are never "identical".
TEST_F(ContentHasherTest, NothingForWhatCannotBeReadWhole) {
    std::filesystem::create_directories(path("folder.jpg"));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
    // hasher has to give up without blocking.
    ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
    writeFile(path("photo.jpg"), std::string(3 * ContentHasher::kChunkBytes, 'p'));
    for (const char* name : {"folder.jpg", "pipe.jpg", "missing.jpg"})
        EXPECT_EQ(ContentHasher::sha256Hex(path(name)), std::nullopt) << name;

    auto cancelled = platform::CancelFlag::make();
    cancelled.cancel();
    EXPECT_EQ(ContentHasher::sha256Hex(path("photo.jpg"), cancelled), std::nullopt);

    // Static storage lets the lambdas count without a capture, which keeps them convertible to a
    // plain function pointer.
    static int calls;
    // The file holds three chunks, so the second read fails after real data has already gone into
    // the digest; that partial digest must not come out.
    auto failSecond = [](int fd, void* buffer, size_t size) -> ssize_t {
        if (++calls == 2) {
            errno = EIO;
            return -1;
        }
        return ::read(fd, buffer, size);
    };
    // EINTR before any byte is read is no failure: the read is tried again and the digest equals
    // that of an undisturbed run.
    auto interruptFirst = [](int fd, void* buffer, size_t size) -> ssize_t {
        if (++calls == 1) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buffer, size);
    };
    calls = 0;
    EXPECT_EQ(
        ContentHasher::detail::sha256HexWith(AT_FDCWD, path("photo.jpg"), {}, platform::LinkPolicy::follow, failSecond),
        std::nullopt);
    calls = 0;
    EXPECT_EQ(ContentHasher::detail::sha256HexWith(AT_FDCWD, path("photo.jpg"), {}, platform::LinkPolicy::follow,
                                                   interruptFirst),
              ContentHasher::sha256Hex(path("photo.jpg")));

    // The folders are opened to other users so that the file's own 0600 mode is what refuses the
    // read. The check runs unprivileged because root would pass over that mode.
    ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home_.home().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path("photo.jpg").c_str(), 0600), 0);
    EXPECT_TRUE(test::runAsUnprivileged([&] { EXPECT_EQ(ContentHasher::sha256Hex(path("photo.jpg")), std::nullopt); }));
}

} // namespace
} // namespace orvel::library
