#include "library/vault_crypto.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "library/aes_gcm.h"
#include "platform/posix_error.h"

namespace orvel::library {

namespace {

constexpr size_t kNonceBytes = 12;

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

// Reads until `size` bytes came or the input ended; answers how many came.
size_t readFully(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw platform::SystemError(errno, "");
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return done;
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

void decrypt(std::string_view id, const platform::SecretBytes& key, int fd, const Sink& emit) {
    uint8_t header[kHeaderBytes];
    if (readFully(fd, header, kHeaderBytes) < kHeaderBytes || std::memcmp(header, magic.data(), 4) != 0)
        throw VaultCryptoFailure(VaultCryptoFailure::Kind::notAVaultFile);
    if (header[4] != kVersion) throw VaultCryptoFailure(VaultCryptoFailure::Kind::unsupportedVersion, header[4]);

    AesGcm gcm(AesGcm::Direction::open, key);
    std::vector<uint8_t> frame, plain;
    for (uint64_t index = 0;; ++index) {
        uint8_t length[4];
        if (readFully(fd, length, 4) < 4) throw VaultCryptoFailure(VaultCryptoFailure::Kind::truncated);
        const uint32_t sealed =
            uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3];
        if (sealed < kMinFrame || sealed > kMaxFrame) throw VaultCryptoFailure(VaultCryptoFailure::Kind::notAVaultFile);
        frame.resize(sealed);
        if (readFully(fd, frame.data(), sealed) < sealed) throw VaultCryptoFailure(VaultCryptoFailure::Kind::truncated);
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
    uint8_t extra;
    if (readFully(fd, &extra, 1) != 0) throw VaultCryptoFailure(VaultCryptoFailure::Kind::authenticationFailed);
}

} // namespace VaultCrypto

} // namespace orvel::library
