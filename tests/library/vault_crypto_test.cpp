/*
 * Seals byte patterns into the vault file format and opens them again, then damages the sealed
 * bytes and checks which failure is reported. Sealing runs either from a callback that hands out
 * chunks or from a descriptor of stated size, and opening either emits whole frames or hands
 * slices to a sink. The helpers gather each outcome in memory, so both ways of sealing and both
 * ways of opening can be held against the same input. Offsets into a sealed file rest on a 9-byte
 * header followed by frames, each a 4-byte length and then that many bytes.
 */
#include "library/vault_crypto.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "library/aes_gcm.h"

namespace orvel::library {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = VaultCryptoFailure::Kind;

platform::SecretBytes randomKey() {
    // 32 bytes make a 256-bit key.
    platform::SecretBytes key(32);
    randomBytes(key.data(), key.size());
    return key;
}

// The shifted term changes every 4096 bytes, so neighbouring blocks of that size differ. The whole
// pattern repeats after 1 MiB (256 times 4096), which means that two full 4 MiB chunks hold equal
// bytes.
Bytes pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 131 + (i >> 12));
    return bytes;
}

// Encrypts `plain` handed out in chunk-size pieces, as a file reader would.
Bytes seal(const Bytes& plain, const platform::SecretBytes& key, std::string_view id = "file") {
    Bytes out;
    size_t offset = 0;
    VaultCrypto::encrypt(
        id, key,
        [&](Bytes& piece) {
            // The last piece is shorter, and once everything is handed out the size is 0, which
            // ends the input. Empty input ends at the first call and still yields one frame.
            const size_t take = std::min<size_t>(VaultCrypto::kChunkSize, plain.size() - offset);
            piece.assign(plain.begin() + ptrdiff_t(offset), plain.begin() + ptrdiff_t(offset + take));
            offset += take;
            return take > 0;
        },
        [&](std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    return out;
}

// A descriptor over the bytes, read as a file.
int memoryFile(const Bytes& bytes) {
    // An anonymous file in memory gives the readers a real descriptor without touching the disk.
    const int fd = ::memfd_create("vault", MFD_CLOEXEC);
    // Writing leaves the position at the end, so it is moved back to the start before the
    // descriptor is handed out.
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    // The caller owns the descriptor and has to close it.
    return fd;
}

// What one attempt at opening produced. An empty failure means success; version comes from the
// failure, so it stays 0 otherwise.
struct Opened {
    Bytes plain;
    int emits = 0;
    bool discarded = false;
    std::optional<Kind> failure;
    uint8_t version = 0;
};

// Sealed from a file of `size` bytes (by its status) holding `plain`; nothing
// when the file turned out not to hold that many.
std::optional<Bytes> sealSized(const Bytes& plain, size_t size, const platform::SecretBytes& key) {
    Bytes out;
    const int fd = memoryFile(plain);
    // The stated size is passed apart from the contents, so a test can make the two disagree.
    const bool sealed = VaultCrypto::encryptSized("file", key, fd, int64_t(size), [&](std::span<const uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    });
    ::close(fd);
    // Output may already have been written when the mismatch shows, so the partial bytes are
    // dropped here and not returned.
    if (!sealed) return std::nullopt;
    return out;
}

enum class Reader { whole, sliced };

// Runs one of the two readers and turns a VaultCryptoFailure into a value. Exceptions of other
// types are not caught and end the test as a failure.
Opened open(const Bytes& file, const platform::SecretBytes& key, std::string_view id = "file",
            Reader reader = Reader::whole) {
    Opened result;
    const int fd = memoryFile(file);
    try {
        const auto emit = [&](std::span<const uint8_t> piece) {
            ++result.emits;
            result.plain.insert(result.plain.end(), piece.begin(), piece.end());
        };
        // Keeps what it is given until it is told to drop it.
        struct Collector : VaultCrypto::UnverifiedSink {
            explicit Collector(Opened& result) : result(result) {}
            void take(std::span<const uint8_t> slice) override {
                ++result.emits;
                result.plain.insert(result.plain.end(), slice.begin(), slice.end());
            }
            void discard() noexcept override {
                // Clearing the bytes lets a test see that nothing is left after a failure. The
                // emits count is kept, so it still tells whether slices were handed out before.
                result.plain.clear();
                result.discarded = true;
            }
            Opened& result;
        } collector(result);
        if (reader == Reader::sliced)
            VaultCrypto::decryptSliced(id, key, fd, collector);
        else
            VaultCrypto::decrypt(id, key, fd, emit);
    } catch (const VaultCryptoFailure& failure) {
        result.failure = failure.kind();
        result.version = failure.version();
    }
    ::close(fd);
    return result;
}

// Reads a big-endian length: the bytes 00 40 00 1C give 4,194,332, a full chunk plus 28. The casts
// come before the shifts, because a byte widened to a signed int could overflow when moved up by
// 24 bits.
uint32_t frameLength(const Bytes& file, size_t offset) {
    return uint32_t(file[offset]) << 24 | uint32_t(file[offset + 1]) << 16 | uint32_t(file[offset + 2]) << 8 |
           file[offset + 3];
}

// The length does not count its own four bytes, hence the step of 4 plus the length. Use it on
// complete files only, since a cut length field would be read past the end.
std::vector<uint32_t> frameLengths(const Bytes& file) {
    std::vector<uint32_t> lengths;
    for (size_t offset = VaultCrypto::kHeaderBytes; offset < file.size(); offset += 4 + frameLength(file, offset))
        lengths.push_back(frameLength(file, offset));
    return lengths;
}

// Each frame is 28 bytes longer than its plaintext, the 12-byte nonce and 16-byte tag usual for
// GCM. Input of 2 chunks and 5 bytes gives two full frames and one of 33, while exactly one chunk
// gives a single frame with no empty one after it.
TEST(VaultCryptoTest, FramesFollowTheChunksAndRoundTrip) {
    constexpr uint32_t chunk = VaultCrypto::kChunkSize;
    const struct {
        size_t size;
        std::vector<uint32_t> frames;
    } cases[] = {
        {0, {28}},
        {1, {29}},
        {chunk, {chunk + 28}},
        {chunk + 1, {chunk + 28, 29}},
        {2 * chunk + 5, {chunk + 28, chunk + 28, 33}},
        // The sized form writes whole slices: a tag across a slice's end, and one just after it.
        {VaultCrypto::kSliceBytes - 33, {VaultCrypto::kSliceBytes - 5}},
        {VaultCrypto::kSliceBytes - 25, {VaultCrypto::kSliceBytes + 3}},
    };
    const auto key = randomKey();
    for (const auto& c : cases) {
        const Bytes plain = pattern(c.size);
        const Bytes file = seal(plain, key);
        // Four magic bytes, the version 2, then the chunk size in big-endian order: 0x00400000 is
        // 4,194,304.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 9), (Bytes{'O', 'R', 'V', '2', 2, 0x00, 0x40, 0x00, 0x00}));
        EXPECT_EQ(frameLengths(file), c.frames) << c.size;
        const Opened opened = open(file, key);
        EXPECT_FALSE(opened.failure) << c.size;
        EXPECT_EQ(opened.plain, plain) << c.size;
        // One call per frame, so empty input still leads to one call, with an empty piece.
        EXPECT_EQ(opened.emits, int(c.frames.size())) << c.size;
        // Sealed a slice at a time from a file of known size: the same frames,
        // and either reader gives the input back.
        const auto sized = sealSized(plain, c.size, key);
        ASSERT_TRUE(sized) << c.size;
        EXPECT_EQ(frameLengths(*sized), c.frames) << c.size;
        EXPECT_EQ(Bytes(sized->begin(), sized->begin() + 9), Bytes(file.begin(), file.begin() + 9));
        for (const Bytes& sealed : {file, *sized}) {
            EXPECT_EQ(open(sealed, key).plain, plain) << c.size;
            const Opened sliced = open(sealed, key, "file", Reader::sliced);
            EXPECT_FALSE(sliced.failure) << c.size;
            EXPECT_EQ(sliced.plain, plain) << c.size;
        }
        // A file that is not the size its status gave is no vault file.
        EXPECT_FALSE(sealSized(plain, c.size + 1, key)) << c.size << ": shorter than its size";
        // Zero is left out because the unsigned subtraction would wrap around to a huge size.
        if (c.size > 0) {
            EXPECT_FALSE(sealSized(plain, c.size - 1, key)) << c.size << ": longer than its size";
        }
    }
    // The smallest file: 9 header bytes, 4 for the length and 28 for an empty frame.
    EXPECT_EQ(seal({}, key).size(), 41u);
    // Fresh nonces: the same input never gives the same file.
    EXPECT_NE(seal(pattern(100), key), seal(pattern(100), key));
}

// Damages one sealed file in many ways and expects both readers to report the same kind of
// failure.
TEST(VaultCryptoTest, EveryTamperIsCaught) {
    const auto key = randomKey();
    const Bytes plain = pattern(2 * VaultCrypto::kChunkSize + 5);
    const Bytes file = seal(plain, key);
    // Offset of the second frame's length field: 9 + 4 + 4,194,332 = 4,194,345. The third frame
    // follows another 4,194,336 bytes later.
    const size_t second = 9 + 4 + frameLength(file, 9);
    const size_t third = second + 4 + frameLength(file, second);

    const auto flipped = [&](size_t at) {
        Bytes copy = file;
        copy[at] ^= 0x01;
        return copy;
    };
    const auto cut = [&](size_t size) { return Bytes(file.begin(), file.begin() + ptrdiff_t(size)); };
    // Overwrites the length of the first frame, which sits in bytes 9 to 12, most significant byte
    // first.
    const auto withLength = [&](uint32_t length) {
        Bytes copy = file;
        copy[9] = uint8_t(length >> 24), copy[10] = uint8_t(length >> 16), copy[11] = uint8_t(length >> 8),
        copy[12] = uint8_t(length);
        return copy;
    };
    Bytes swapped = file; // the two full frames have the same length
    // Both frames also hold the same plaintext, so the output alone would not show the swap. What
    // tells them apart is the frame index in the additional data, which the tag covers.
    std::copy(file.begin() + 9, file.begin() + ptrdiff_t(second), swapped.begin() + ptrdiff_t(second));
    std::copy(file.begin() + ptrdiff_t(second), file.begin() + ptrdiff_t(third), swapped.begin() + 9);
    Bytes appended = file;
    appended.push_back(0);
    Bytes version3 = file;
    version3[4] = 3;

    // The kinds depend on where the damage lies. A file ending exactly between two frames still
    // counts as truncated, because its last frame was not sealed as final. Lengths outside the
    // range from 28 to kMaxFrame are refused as no vault file. A changed chunk-size field does no
    // harm, as the readers go by the length of each frame.
    const struct {
        const char* name;
        Bytes file;
        std::optional<Kind> failure;
    } cases[] = {
        {"nonce byte", flipped(13), Kind::authenticationFailed},
        {"ciphertext byte", flipped(second + 100), Kind::authenticationFailed},
        {"tag byte", flipped(file.size() - 1), Kind::authenticationFailed},
        {"swapped frames", swapped, Kind::authenticationFailed},
        {"byte appended", appended, Kind::authenticationFailed},
        {"final frame dropped", cut(third), Kind::truncated},
        {"cut in a length field", cut(second + 2), Kind::truncated},
        {"cut in a frame", cut(third + 20), Kind::truncated},
        {"cut after the header", cut(9), Kind::truncated},
        {"header cut", cut(8), Kind::notAVaultFile},
        {"empty file", Bytes{}, Kind::notAVaultFile},
        {"other magic", flipped(0), Kind::notAVaultFile},
        {"frame length 27", withLength(27), Kind::notAVaultFile},
        {"frame length 4,194,369", withLength(VaultCrypto::kMaxFrame + 1), Kind::notAVaultFile},
        {"version 3", version3, Kind::unsupportedVersion},
        {"chunk-size field changed", flipped(6), std::nullopt},
    };
    for (const auto& c : cases) {
        const Opened opened = open(c.file, key);
        EXPECT_EQ(opened.failure, c.failure) << c.name;
        // The plaintext is compared on success only: when a later frame fails, the whole-frame
        // reader may already have emitted the earlier ones.
        if (!c.failure) {
            EXPECT_EQ(opened.plain, plain) << c.name;
        }
        // The sliced reader hands out plaintext before its tag is checked: on
        // any failure its sink is told to drop all of it.
        const Opened sliced = open(c.file, key, "file", Reader::sliced);
        EXPECT_EQ(sliced.failure, c.failure) << c.name << ", sliced";
        EXPECT_EQ(sliced.discarded, c.failure.has_value()) << c.name << ", sliced";
        EXPECT_EQ(sliced.plain, c.failure ? Bytes{} : plain) << c.name << ", sliced";
    }
    EXPECT_EQ(open(version3, key).version, 3);
    EXPECT_EQ(VaultCryptoFailure(Kind::unsupportedVersion, 3).what(),
              std::string("Vault file version 3 is not supported by this build."));
}

// The input fits in one frame, so zero emits shows that the whole-frame reader checks the tag
// before it hands out a byte. The id is covered by the tag as well, so the right key with another
// id fails in the same way.
TEST(VaultCryptoTest, AnotherKeyOrIdFailsBeforeAnythingIsEmitted) {
    const auto key = randomKey();
    const Bytes file = seal(pattern(5000), key, "a");
    for (const auto& opened : {open(file, randomKey(), "a"), open(file, key, "b"), open(file, key, "")}) {
        EXPECT_EQ(opened.failure, Kind::authenticationFailed);
        EXPECT_EQ(opened.emits, 0);
    }
    // Only the failure is checked here, since this reader may hand out slices before the tag is
    // verified.
    EXPECT_EQ(open(file, key, "b", Reader::sliced).failure, Kind::authenticationFailed);
    EXPECT_EQ(std::string(VaultCryptoFailure(Kind::authenticationFailed).what()),
              "Vault data failed authentication (wrong key or file changed).");
}

TEST(VaultCryptoTest, ManifestAdditionalDataIsIdIndexAndFinalFlag) {
    // 17 bytes: the 8 letters of the id, the frame index in 8 bytes and the final flag in 1.
    EXPECT_EQ(VaultCrypto::aad("manifest", 0, true),
              (Bytes{'m', 'a', 'n', 'i', 'f', 'e', 's', 't', 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The index is written with its highest byte first. With an empty id only the 9 bytes of index
    // and flag remain.
    EXPECT_EQ(VaultCrypto::aad("", 0x0102030405060708, false), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0}));
}

TEST(VaultCryptoTest, ErrorsOfTheCallbacksPassThrough) {
    const auto key = randomKey();
    // Unrelated to VaultCryptoFailure, so the test can tell whether a caller's own error arrives
    // unchanged or was turned into a vault failure.
    struct Mine : std::runtime_error {
        Mine() : std::runtime_error("mine") {}
    };
    EXPECT_THROW(VaultCrypto::encrypt(
                     "x", key, [](Bytes&) -> bool { throw Mine(); }, [](auto) {}),
                 Mine);
    const int fd = memoryFile(seal(pattern(10), key, "x"));
    // The file must be a valid one: the callback is reached only after its frame has passed the
    // tag check.
    EXPECT_THROW(VaultCrypto::decrypt("x", key, fd, [](auto) { throw Mine(); }), Mine);
    ::close(fd);
}

} // namespace
} // namespace orvel::library
