#pragma once
// The chunked file format of the private vault ("ORV2"): a 9-byte header, then
// one AES-256-GCM frame per chunk of at most 4 MiB. Each chunk is bound to the
// file's identifier, its index and whether it is the last, so a wrong key, a
// changed, swapped or dropped chunk and bytes after the end are all detected.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/secret_bytes.h"

namespace orvel::library {

class VaultCryptoFailure : public Error {
public:
    enum class Kind { unsupportedVersion, notAVaultFile, authenticationFailed, truncated };
    explicit VaultCryptoFailure(Kind kind, uint8_t version = 0);
    Kind kind() const { return kind_; }
    uint8_t version() const { return version_; }

private:
    Kind kind_;
    uint8_t version_;
};

namespace VaultCrypto {

inline constexpr std::array<uint8_t, 4> magic = {'O', 'R', 'V', '2'};
inline constexpr uint8_t kVersion = 2;
inline constexpr uint32_t kChunkSize = 4 * 1024 * 1024;
inline constexpr size_t kHeaderBytes = 9;
inline constexpr uint32_t kMinFrame = 28;
inline constexpr uint32_t kMaxFrame = kChunkSize + 64;
// The most a sliced form reads, seals or opens at a time, and so the largest
// slice an UnverifiedSink is given.
inline constexpr size_t kSliceBytes = 128 * 1024;

// Fills `piece` (cleared first) with the next piece of at most kChunkSize
// bytes and answers true, or answers false once the input has ended.
using NextPiece = std::function<bool(std::vector<uint8_t>& piece)>;
using Sink = std::function<void(std::span<const uint8_t>)>;

// `write` gets the header, then one frame per call. Errors of the callbacks
// pass through unchanged.
void encrypt(std::string_view id, const platform::SecretBytes& key, const NextPiece& next, const Sink& write);
// The same file from a regular file open as `fd` (read from its current
// offset) that holds `size` bytes: the size tells each chunk's length and
// which is the last, so the file is read, sealed in place and handed to
// `write` in slices small enough to stay in the processor's cache, each but
// the last kSliceBytes long, whatever the frames. Answers
// false when the file did not hold exactly `size` bytes after all (it changed
// meanwhile): what `write` got is then no vault file, and the caller starts
// over with `encrypt`. A read error is a SystemError.
bool encryptSized(std::string_view id, const platform::SecretBytes& key, int fd, int64_t size, const Sink& write);
// Reads the encrypted file from the descriptor's current position (a short
// read is read on, EINTR retried; a read error is a SystemError). `emit` gets
// each chunk's plaintext, an empty one included; only a call that returns
// means the whole file was read and authenticated.
void decrypt(std::string_view id, const platform::SecretBytes& key, int fd, const Sink& emit);
// Where decryptSliced puts plaintext before its chunk's tag is checked: a
// comparison, or a temporary file renamed only once the whole file is
// authentic. Nothing else may take unverified bytes.
class UnverifiedSink {
public:
    virtual ~UnverifiedSink() = default;
    // The next slice of plaintext, not yet authenticated.
    virtual void take(std::span<const uint8_t> slice) = 0;
    // The file failed (a tag, a cut, a read error, a throw of take()) after
    // slices were taken: everything taken must be dropped. Called before the
    // failure passes on.
    virtual void discard() noexcept = 0;
};

// Reads the same files a slice at a time, each frame's last flag taken from
// where it ends (the last frame ends the file), so nothing larger than a slice
// is held. Only a call that returns means the whole file was read and
// authentic; on any failure `sink` is told to discard first. Fails as
// decrypt does, a file cut after a whole frame included.
void decryptSliced(std::string_view id, const platform::SecretBytes& key, int fd, UnverifiedSink& sink);

// Identifier bytes, index as 8 bytes big-endian, then 1 for the last chunk or 0.
std::vector<uint8_t> aad(std::string_view id, uint64_t index, bool final);

} // namespace VaultCrypto

} // namespace orvel::library
