#include "library/vault_crypto.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "library/aes_gcm.h"
#include "platform/fs_ops.h"
#include "platform/page_buffer.h"
#include "platform/posix_error.h"

namespace orvel::library {

namespace {

constexpr size_t kNonceBytes = 12;
// Small enough to stay in the processor's cache from one step to the next.

std::string failureText(VaultCryptoFailure::Kind kind, uint8_t version) {
    switch (kind) {
    case VaultCryptoFailure::Kind::unsupportedVersion:
        return "Vault file version " + std::to_string(version) + " is not supported by this build.";
    case VaultCryptoFailure::Kind::notAVaultFile: return "Not an Orvel vault file.";
    case VaultCryptoFailure::Kind::authenticationFailed:
        return "Vault data failed authentication (wrong key or file changed).";
    case VaultCryptoFailure::Kind::truncated: return "Vault file is truncated.";
    }
    return {};
}

void putBigEndian32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// The next `size` bytes of a vault file; `shortKind` when the file ends first.
void readSealed(int fd, uint8_t* out, size_t size,
                VaultCryptoFailure::Kind shortKind = VaultCryptoFailure::Kind::truncated) {
    const int64_t got = platform::readAll(fd, out, size);
    if (got < 0) throw platform::SystemError(errno, "");
    if (size_t(got) < size) throw VaultCryptoFailure(shortKind);
}

// Whether the file ends here.
bool atEnd(int fd) {
    uint8_t more;
    const int64_t extra = platform::readAll(fd, &more, 1);
    if (extra < 0) throw platform::SystemError(errno, "");
    return extra == 0;
}

// Tries to open one sealed box under the given final flag; `plain` gets the bytes.
bool openFrame(AesGcm& gcm, std::span<const uint8_t> frame, std::string_view id, uint64_t index, bool final,
               std::vector<uint8_t>& plain) {
    const size_t textBytes = frame.size() - kNonceBytes - AesGcm::kTagBytes;
    gcm.start(frame.first(kNonceBytes));
    gcm.addAuthenticatedData(VaultCrypto::aad(id, index, final));
    plain.resize(textBytes);
    gcm.update(frame.subspan(kNonceBytes, textBytes), plain.data());
    return gcm.finishOpen(
        std::span<const uint8_t, AesGcm::kTagBytes>(frame.data() + kNonceBytes + textBytes, AesGcm::kTagBytes));
}

} // namespace

VaultCryptoFailure::VaultCryptoFailure(Kind kind, uint8_t version)
    : Error(failureText(kind, version)), kind_(kind), version_(version) {}

namespace VaultCrypto {

std::vector<uint8_t> aad(std::string_view id, uint64_t index, bool final) {
    std::vector<uint8_t> out(id.begin(), id.end());
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(index >> shift));
    out.push_back(final ? 1 : 0);
    return out;
}

void encrypt(std::string_view id, const platform::SecretBytes& key, const NextPiece& next, const Sink& write) {
    AesGcm gcm(AesGcm::Direction::seal, key);
    uint8_t header[kHeaderBytes];
    std::memcpy(header, magic.data(), 4);
    header[4] = kVersion;
    putBigEndian32(header + 5, kChunkSize);
    write(header);

    std::vector<uint8_t> current, lookAhead, frame;
    if (!next(current)) current.clear();
    bool more = next(lookAhead);
    for (uint64_t index = 0;; ++index) {
        if (current.size() > kChunkSize) throw std::invalid_argument("vault piece larger than a chunk");
        const bool final = !more;
        const uint32_t sealed = uint32_t(kNonceBytes + current.size() + AesGcm::kTagBytes);
        frame.resize(4 + sealed);
        putBigEndian32(frame.data(), sealed);
        uint8_t* nonce = frame.data() + 4;
        randomBytes(nonce, kNonceBytes);
        gcm.start(std::span<const uint8_t>(nonce, kNonceBytes));
        gcm.addAuthenticatedData(aad(id, index, final));
        gcm.update(current, nonce + kNonceBytes);
        gcm.finishSeal(nonce + kNonceBytes + current.size());
        write(frame);
        if (final) return;
        std::swap(current, lookAhead);
        more = next(lookAhead);
    }
}

bool encryptSized(std::string_view id, const platform::SecretBytes& key, int fd, int64_t size, const Sink& write) {
    // Reading, sealing and writing a slice at a time keeps the bytes in the
    // cache between the three; whole 4 MiB chunks would pass through memory
    // three times. The output goes out in whole slices at multiples of the
    // slice size, whatever the frames, so the page cache holds it in large
    // folios, which cost the kernel less to fill and write back than the
    // small ones writes across their boundaries leave. Each read goes straight
    // to its place in the slice and is sealed there.
    AesGcm gcm(AesGcm::Direction::seal, key);
    // Room past the slice for a tag or a frame's prefix that crosses its end.
    const platform::PageBuffer block(VaultCrypto::kSliceBytes + platform::kPageBytes);
    // Where a read lands when its own place in the block would make the
    // kernel's copy a slow one.
    const platform::PageBuffer aside(VaultCrypto::kSliceBytes + platform::kPageBytes);
    size_t used = 0;
    const auto flushFull = [&] {
        if (used < VaultCrypto::kSliceBytes) return;
        write(std::span<const uint8_t>(block.data(), VaultCrypto::kSliceBytes));
        std::memmove(block.data(), block.data() + VaultCrypto::kSliceBytes, used - VaultCrypto::kSliceBytes);
        used -= VaultCrypto::kSliceBytes;
    };
    const auto put = [&](const uint8_t* bytes, size_t count) {
        std::memcpy(block.data() + used, bytes, count);
        used += count;
        flushFull();
    };
    uint8_t header[kHeaderBytes];
    std::memcpy(header, magic.data(), 4);
    header[4] = kVersion;
    putBigEndian32(header + 5, kChunkSize);
    put(header, kHeaderBytes);

    const uint64_t chunks = size <= 0 ? 1 : (uint64_t(size) + kChunkSize - 1) / kChunkSize;
    uint64_t left = size < 0 ? 0 : uint64_t(size);
    uint64_t readAt = 0;
    for (uint64_t index = 0; index < chunks; ++index) {
        const bool final = index + 1 == chunks;
        const size_t chunk = size_t(std::min<uint64_t>(left, kChunkSize));
        left -= chunk;
        uint8_t prefix[4 + kNonceBytes];
        putBigEndian32(prefix, uint32_t(kNonceBytes + chunk + AesGcm::kTagBytes));
        randomBytes(prefix + 4, kNonceBytes);
        gcm.start(std::span<const uint8_t>(prefix + 4, kNonceBytes));
        gcm.addAuthenticatedData(aad(id, index, final));
        put(prefix, sizeof prefix);
        for (size_t done = 0; done < chunk;) {
            const size_t take = std::min(chunk - done, VaultCrypto::kSliceBytes - used);
            uint8_t* slice = block.data() + used;
            const bool direct = !platform::slowCopy(used, readAt);
            uint8_t* into = direct ? slice : aside.data() + readAt % platform::kPageBytes;
            const int64_t got = platform::readAll(fd, into, take);
            if (got < 0) throw platform::SystemError(errno, "");
            if (size_t(got) != take) return false;
            if (!direct) std::memcpy(slice, into, take);
            gcm.update(std::span<const uint8_t>(slice, take), slice);
            done += take;
            readAt += take;
            used += take;
            flushFull();
        }
        uint8_t tag[AesGcm::kTagBytes];
        gcm.finishSeal(tag);
        put(tag, sizeof tag);
    }
    if (used > 0) write(std::span<const uint8_t>(block.data(), used));
    return atEnd(fd);
}

namespace {

void decryptSlices(std::string_view id, const platform::SecretBytes& key, int fd, UnverifiedSink& sink) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw platform::SystemError(errno, "");
    uint8_t header[kHeaderBytes];
    readSealed(fd, header, kHeaderBytes, VaultCryptoFailure::Kind::notAVaultFile);
    if (std::memcmp(header, magic.data(), 4) != 0) throw VaultCryptoFailure(VaultCryptoFailure::Kind::notAVaultFile);
    if (header[4] != kVersion) throw VaultCryptoFailure(VaultCryptoFailure::Kind::unsupportedVersion, header[4]);

    AesGcm gcm(AesGcm::Direction::open, key);
    const platform::PageBuffer buffer(platform::kPageBytes + VaultCrypto::kSliceBytes);
    uint8_t prefix[4 + kNonceBytes];
    int64_t at = int64_t(kHeaderBytes);
    uint64_t plainAt = 0; // where the sink puts the plaintext, as a file of its own
    for (uint64_t index = 0;; ++index) {
        readSealed(fd, prefix, 4);
        const uint32_t sealed =
            uint32_t(prefix[0]) << 24 | uint32_t(prefix[1]) << 16 | uint32_t(prefix[2]) << 8 | prefix[3];
        if (sealed < kMinFrame || sealed > kMaxFrame) throw VaultCryptoFailure(VaultCryptoFailure::Kind::notAVaultFile);
        const int64_t frameAt = at + 4;
        at = frameAt + int64_t(sealed);
        if (at > status.st_size) throw VaultCryptoFailure(VaultCryptoFailure::Kind::truncated);
        const bool final = at == status.st_size;
        readSealed(fd, prefix + 4, kNonceBytes);
        gcm.start(std::span<const uint8_t>(prefix + 4, kNonceBytes));
        gcm.addAuthenticatedData(aad(id, index, final));
        uint64_t readAt = uint64_t(frameAt) + kNonceBytes;
        for (size_t left = sealed - kNonceBytes - AesGcm::kTagBytes; left > 0;) {
            const size_t take = std::min(VaultCrypto::kSliceBytes, left);
            uint8_t* slice = buffer.data() + platform::pagePlace(readAt, plainAt);
            readSealed(fd, slice, take);
            gcm.update(std::span<const uint8_t>(slice, take), slice);
            sink.take(std::span<const uint8_t>(slice, take));
            left -= take;
            readAt += take;
            plainAt += take;
        }
        uint8_t tag[AesGcm::kTagBytes];
        readSealed(fd, tag, AesGcm::kTagBytes);
        if (!gcm.finishOpen(tag)) {
            // The frame that ends the file may be one of the middle, its last
            // ones cut off: then it opens as not the last, as the whole reader finds.
            if (final) {
                std::vector<uint8_t> frame(sealed), plain;
                if (::pread(fd, frame.data(), sealed, frameAt) == ssize_t(sealed) &&
                    openFrame(gcm, frame, id, index, false, plain))
                    throw VaultCryptoFailure(VaultCryptoFailure::Kind::truncated);
            }
            throw VaultCryptoFailure(VaultCryptoFailure::Kind::authenticationFailed);
        }
        if (final) break;
    }
    // The file grew since its status was read: nothing may follow the last frame.
    if (!atEnd(fd)) throw VaultCryptoFailure(VaultCryptoFailure::Kind::authenticationFailed);
}

} // namespace

void decryptSliced(std::string_view id, const platform::SecretBytes& key, int fd, UnverifiedSink& sink) {
    try {
        decryptSlices(id, key, fd, sink);
    } catch (...) {
        sink.discard();
        throw;
    }
}

void decrypt(std::string_view id, const platform::SecretBytes& key, int fd, const Sink& emit) {
    uint8_t header[kHeaderBytes];
    readSealed(fd, header, kHeaderBytes, VaultCryptoFailure::Kind::notAVaultFile);
    if (std::memcmp(header, magic.data(), 4) != 0) throw VaultCryptoFailure(VaultCryptoFailure::Kind::notAVaultFile);
    if (header[4] != kVersion) throw VaultCryptoFailure(VaultCryptoFailure::Kind::unsupportedVersion, header[4]);

    AesGcm gcm(AesGcm::Direction::open, key);
    std::vector<uint8_t> frame, plain;
    for (uint64_t index = 0;; ++index) {
        uint8_t length[4];
        readSealed(fd, length, 4);
        const uint32_t sealed =
            uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3];
        if (sealed < kMinFrame || sealed > kMaxFrame) throw VaultCryptoFailure(VaultCryptoFailure::Kind::notAVaultFile);
        frame.resize(sealed);
        readSealed(fd, frame.data(), sealed);
        bool final = false;
        if (!openFrame(gcm, frame, id, index, false, plain)) {
            final = true;
            if (!openFrame(gcm, frame, id, index, true, plain)) {
                plain.clear();
                throw VaultCryptoFailure(VaultCryptoFailure::Kind::authenticationFailed);
            }
        }
        emit(plain);
        if (final) break;
    }
    if (!atEnd(fd)) throw VaultCryptoFailure(VaultCryptoFailure::Kind::authenticationFailed);
}

} // namespace VaultCrypto

} // namespace orvel::library
