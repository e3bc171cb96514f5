/*
 * Opens a vault in a chain where each step depends on the one before: find() locates the folder,
 * readMeta() reads the plain record, deriveKey() turns password and salt into a key, verify()
 * checks that key, and only then is the manifest decrypted and decoded. load() runs everything
 * from readMeta() on for both entries(), which just lists, and unlock(), which goes on to decrypt
 * each blob with the same key. Damaged records and wrong passwords surface as LegacyVaultFailure,
 * while a tag that does not authenticate surfaces as CipherError.
 */
#include "library/legacy_vault.h"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "library/aes_gcm.h"
#include "library/scrypt.h"
#include "platform/byte_codec.h"
#include "platform/json_fields.h"
#include "platform/json_text.h"
#include "platform/outside_file.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/store_envelope.h"
#include "platform/text.h"

namespace orvel::library {

namespace {

using platform::SecretBytes;
using Failure = LegacyVaultFailure;

// Byte limits for reading the two files: 1,048,576 for "vault.json" and 268,435,456 for
// "manifest.enc".
constexpr int64_t kMetaLimit = 1 << 20;
constexpr int64_t kManifestLimit = 256LL << 20;
constexpr size_t kMinNonce = 12;
// Blobs are decrypted through buffers of this size, so memory use does not grow with the size of a
// file.
constexpr size_t kPiece = 1 << 20;

std::string failureText(Failure::Kind kind, const std::string& detail) {
    switch (kind) {
    case Failure::Kind::malformed: return "The vault is damaged or unreadable (" + detail + ").";
    case Failure::Kind::unsafePath: return "Refused unsafe path in vault: " + detail;
    case Failure::Kind::noVault: return "No Electron-format vault found in this folder.";
    case Failure::Kind::wrongPassword: return "Incorrect password.";
    }
    return {};
}

Failure malformed(const std::string& detail) {
    return Failure(Failure::Kind::malformed, detail);
}

using Json = nlohmann::json;

// An integer as the earlier product wrote it: 7 yes, 7.0 no.
std::optional<int64_t> integerField(const Json& json, const char* key) {
    const Json* value = platform::presentField(json, key);
    return value ? platform::integerNumber<int64_t>(*value) : std::nullopt;
}

// The earlier product's files, not a store of Orvel's: read with the JSON
// library's own parser, as they were written, after the UTF-8 check.
Json parse(std::string_view text) {
    // Bad UTF-8 and bad JSON both end as a discarded value, since the last argument of the parser
    // turns its exceptions off. A discarded value is not an object, so the callers' is_object()
    // test covers both.
    if (!platform::Text::isValidUtf8(text)) return Json(Json::value_t::discarded);
    return Json::parse(text, nullptr, false);
}

// The key travels with the entries so that unlock() can open the blobs without running scrypt
// again.
struct Loaded {
    SecretBytes key;
    std::vector<LegacyElectronVault::Entry> entries;
};

// The nonce and tag of a sealed box: malformed("iv/tag") for bad hex or a
// nonce the cipher refuses; a tag of another length is the cipher's refusal.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> nonceAndTag(std::string_view ivHex, std::string_view tagHex) {
    auto iv = platform::decodeHex(ivHex);
    auto tag = platform::decodeHex(tagHex);
    // 24 hex digits decode to 12 bytes and pass; 22 digits give 11 and are refused.
    if (!iv || !tag || iv->size() < kMinNonce) throw malformed("iv/tag");
    // load() and unlock() view the tag as a span of exactly kTagBytes without checking again, so
    // this test is what keeps those views in bounds.
    if (tag->size() != AesGcm::kTagBytes) throw CipherError();
    return {std::move(*iv), std::move(*tag)};
}

// A nonce the cipher refuses (longer than it takes) is the field's fault too.
void startOrMalformed(AesGcm& gcm, std::span<const uint8_t> nonce) {
    try {
        gcm.start(nonce);
    } catch (const NonceRefused&) {
        throw malformed("iv/tag");
    }
}

Loaded load(const std::string& vault, const SecretBytes& password) {
    const LegacyElectronVault::Meta meta = LegacyElectronVault::readMeta(vault);
    SecretBytes key = LegacyElectronVault::deriveKey(password, meta);
    // Checked before the manifest is touched, so a wrong password is reported as such and not as a
    // failed decryption.
    if (!LegacyElectronVault::verify(key, meta)) throw Failure(Failure::Kind::wrongPassword);

    const auto read = platform::readOutsideFile(platform::joinPath(vault, "manifest.enc"), kManifestLimit);
    if (!read.ok()) throw malformed("manifest.enc");
    const auto sealed = LegacyElectronVault::detail::decodeWrapper(read.bytes);

    AesGcm gcm(AesGcm::Direction::open, key);
    startOrMalformed(gcm, sealed.iv);
    // GCM adds no padding, so the plain text is exactly as long as the sealed data.
    std::string plain(sealed.data.size(), '\0');
    gcm.update(sealed.data, reinterpret_cast<uint8_t*>(plain.data()));
    // The decrypted text is not parsed until the tag has authenticated it.
    if (!gcm.finishOpen(std::span<const uint8_t, AesGcm::kTagBytes>(sealed.tag.data(), AesGcm::kTagBytes)))
        throw CipherError();
    auto entries = LegacyElectronVault::detail::decodeManifest(plain);
    if (!entries) throw malformed("manifest");
    return Loaded{std::move(key), std::move(*entries)};
}

} // namespace

LegacyVaultFailure::LegacyVaultFailure(Kind kind, const std::string& detail)
    : Error(failureText(kind, detail)), kind_(kind), detail_(detail) {}

namespace LegacyElectronVault {

namespace detail {

std::optional<Meta> decodeMeta(std::string_view text) {
    const Json json = parse(text);
    if (!json.is_object()) return std::nullopt;
    Meta meta;
    // Any version the earlier product wrote is kept as it was: nothing here is a store of Orvel's.
    const auto version = integerField(json, "version");
    const auto createdAt = platform::optionalText(json, "createdAt");
    const auto salt = platform::optionalText(json, "salt");
    const auto verifier = platform::optionalText(json, "verifier");
    const auto verifierSalt = platform::optionalText(json, "verifierSalt");
    const auto fileCount = integerField(json, "fileCount");
    // Only presence and type are settled here. A salt that is not hex passes this point and fails
    // later, in deriveKey(), as malformed("salt").
    if (!version || !createdAt || !salt || !verifier || !verifierSalt || !fileCount) return std::nullopt;
    if (!platform::requireOptionalText(json, "relativeVaultPath", meta.relativeVaultPath)) return std::nullopt;
    meta.version = *version;
    meta.createdAt = *createdAt;
    meta.salt = *salt;
    meta.verifier = *verifier;
    meta.verifierSalt = *verifierSalt;
    meta.fileCount = *fileCount;
    return meta;
}

std::string encodeMeta(const Meta& meta) {
    namespace JsonText = platform::JsonText;
    std::string out;
    const auto text = [&out](std::string_view key, const std::string& value) {
        return JsonText::textMember(out, key, value, false);
    };
    std::vector<JsonText::Member> members{platform::versionMember(out, meta.version),
                                          text("createdAt", meta.createdAt),
                                          text("salt", meta.salt),
                                          text("verifier", meta.verifier),
                                          text("verifierSalt", meta.verifierSalt),
                                          JsonText::integerMember(out, "fileCount", meta.fileCount)};
    // An unset path leaves the member out altogether; it is not written as null or as empty text.
    if (meta.relativeVaultPath) members.push_back(text("relativeVaultPath", *meta.relativeVaultPath));
    // The order the earlier product writes, compact.
    JsonText::appendObject(out, std::move(members), {}, 0, JsonText::MemberOrder::asGiven);
    return out;
}

// The data is base64 while the nonce and tag are hex. A tag of the wrong length leaves here as the
// CipherError thrown by nonceAndTag(), not as a malformed wrapper.
SealedManifest decodeWrapper(std::string_view text) {
    const Json json = parse(text);
    if (!json.is_object()) throw malformed("manifest.enc");
    const auto iv = platform::optionalText(json, "iv");
    const auto tag = platform::optionalText(json, "authTag");
    const auto data = platform::optionalText(json, "data");
    if (!iv || !tag || !data) throw malformed("manifest.enc");
    auto bytes = platform::decodeBase64(*data);
    if (!bytes) throw malformed("manifest.enc");
    auto [nonce, tagBytes] = nonceAndTag(*iv, *tag);
    return SealedManifest{std::move(nonce), std::move(tagBytes), std::move(*bytes)};
}

// One bad entry refuses the whole manifest, so a caller never gets a partial list. An empty
// "entries" array is valid and gives an empty vector, which differs from nullopt.
std::optional<std::vector<Entry>> decodeManifest(std::string_view text) {
    const Json json = parse(text);
    if (!json.is_object()) return std::nullopt;
    const auto list = json.find("entries");
    if (list == json.end() || !list->is_array()) return std::nullopt;
    std::vector<Entry> entries;
    for (const auto& item : *list) {
        if (!item.is_object()) return std::nullopt;
        const auto id = platform::optionalText(item, "id");
        const auto originalName = platform::optionalText(item, "originalName");
        const auto relativePath = platform::optionalText(item, "relativePath");
        const auto sizeBytes = integerField(item, "sizeBytes");
        const auto iv = platform::optionalText(item, "iv");
        const auto authTag = platform::optionalText(item, "authTag");
        if (!id || !originalName || !relativePath || !sizeBytes || !iv || !authTag) return std::nullopt;
        entries.push_back(Entry{*id, *originalName, *relativePath, *sizeBytes, *iv, *authTag});
    }
    return entries;
}

// The id becomes part of a blob's file name, so path characters must not pass: "a1" is accepted,
// "../x" fails at its first dot, and "3f-2a" fails at the dash, which is punctuation.
bool isSafeId(std::string_view id) {
    int32_t offset = 0;
    const int32_t length = int32_t(id.size());
    while (offset < length) {
        UChar32 c;
        // The macro moves offset past the character it reads and sets c below zero for ill-formed
        // UTF-8.
        U8_NEXT(id.data(), offset, length, c);
        if (c < 0) return false;
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

} // namespace detail

std::optional<std::string> find(const std::string& folder) {
    for (const char* name : directoryNames) {
        const std::string vault = platform::joinPath(folder, name);
        // The test does not follow a link, so even a dangling "vault.json" selects this folder;
        // readMeta() then finds out whether it can be read.
        if (platform::lexists(platform::joinPath(vault, "vault.json"))) return vault;
    }
    return std::nullopt;
}

Meta readMeta(const std::string& vault) {
    const auto read = platform::readOutsideFile(platform::joinPath(vault, "vault.json"), kMetaLimit);
    // A file that could not be read counts as no vault, whatever the reason; one that was read but
    // does not decode counts as damaged.
    if (!read.ok()) throw Failure(Failure::Kind::noVault);
    auto meta = detail::decodeMeta(read.bytes);
    if (!meta) throw malformed("vault.json");
    return std::move(*meta);
}

SecretBytes deriveKey(const SecretBytes& password, const Meta& meta) {
    const auto salt = platform::decodeHex(meta.salt);
    if (!salt) throw malformed("salt");
    // These costs are fixed rather than read from the vault, and changing one yields a different
    // key that verify() would reject. They need 128 * 16384 * 8 bytes, about 16 MiB, of working
    // memory.
    return Scrypt::derive(std::span<const uint8_t>(password.data(), password.size()), *salt, 16384, 8, 1, 32);
}

// The stored verifier is the SHA-256 of the key followed by the verifier salt, so the order of the
// two updates matters. Bad hex or a verifier that is not 32 bytes gives false, which load()
// reports as a wrong password.
bool verify(const SecretBytes& key, const Meta& meta) {
    const auto verifierSalt = platform::decodeHex(meta.verifierSalt);
    const auto verifier = platform::decodeHex(meta.verifier);
    if (!verifierSalt || !verifier || verifier->size() != 32) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    uint8_t digest[32];
    unsigned int length = 0;
    const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, key.data(), key.size()) == 1 &&
                    EVP_DigestUpdate(ctx, verifierSalt->data(), verifierSalt->size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &length) == 1 && length == 32;
    EVP_MD_CTX_free(ctx);
    // The comparison takes the same time wherever the bytes differ, and is skipped when hashing
    // failed and the digest may be unset.
    const bool match = ok && CRYPTO_memcmp(digest, verifier->data(), 32) == 0;
    // The digest comes from the key, so it is wiped from the stack before returning.
    OPENSSL_cleanse(digest, sizeof digest);
    return match;
}

// Listing still costs a full key derivation, because names and sizes are inside the sealed
// manifest. No blob is opened.
std::vector<std::pair<std::string, int64_t>> entries(const std::string& vault, const SecretBytes& password) {
    const Loaded loaded = load(vault, password);
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& entry : loaded.entries) out.emplace_back(entry.relativePath, entry.sizeBytes);
    return out;
}

VaultUnlockResult unlock(const std::string& vault, const SecretBytes& password, const std::string& destination) {
    const Loaded loaded = load(vault, password);
    // Comes after load(), so a wrong password or damaged manifest leaves no new folder behind.
    std::filesystem::create_directories(destination);
    const library::detail::RestoreTarget target(destination);
    VaultUnlockResult result;
    // One pair of buffers serves every entry; each blob overwrites what the last one left.
    std::vector<uint8_t> in(kPiece), out(kPiece);
    for (const Entry& entry : loaded.entries) {
        const auto place = target.admit(result, entry.relativePath, detail::isSafeId(entry.id));
        // An entry given no place is passed over before its id is used in a path, and the loop
        // goes on with the next.
        if (!place) continue;
        auto blob = platform::openOutsideFileAt(AT_FDCWD, platform::joinPath(vault, "blobs/" + entry.id + ".bin"));
        // Unlike a skipped entry, a blob that cannot be opened ends the whole run, and the caller
        // gets no result for the entries before it.
        if (!blob.ok()) throw malformed("missing blob for " + entry.relativePath);
        const auto [nonce, tag] = nonceAndTag(entry.iv, entry.authTag);
        // Each blob has its own nonce and tag, so each needs a fresh cipher; only the key is
        // shared.
        AesGcm gcm(AesGcm::Direction::open, loaded.key);
        startOrMalformed(gcm, nonce);
        const std::string blobPath = platform::joinPath(vault, "blobs/" + entry.id + ".bin");
        // Decrypted in pieces into the temporary, which becomes the file only
        // once the tag has authenticated the whole blob.
        // Bindings named through init-captures: clang cannot capture them directly.
        target.put(result, entry.relativePath, *place, [&, &tag = tag](int fd) {
            ::fcntl(blob.fd.get(), F_SETFL, ::fcntl(blob.fd.get(), F_GETFL) & ~O_NONBLOCK);
            // Reads until the end of the blob, without relying on the entry's sizeBytes. With full
            // reads, a 2.5 MiB blob takes pieces of 1, 1 and 0.5 MiB, then a read of 0 ends the
            // loop.
            for (;;) {
                const int64_t n = platform::readAll(blob.fd.get(), in.data(), in.size());
                if (n < 0) throw platform::SystemError(errno, blobPath);
                if (n == 0) break;
                gcm.update(std::span<const uint8_t>(in.data(), size_t(n)), out.data());
                // Here the error is the returned number, with 0 for success, whereas the read
                // above leaves its error in errno.
                if (const int error = platform::writeAll(fd, std::span<const uint8_t>(out.data(), size_t(n))))
                    throw platform::SystemError(error, destination);
            }
            // Reached for an empty blob too, so its tag is checked although nothing was decrypted.
            if (!gcm.finishOpen(std::span<const uint8_t, AesGcm::kTagBytes>(tag.data(), AesGcm::kTagBytes)))
                throw CipherError();
        });
    }
    return result;
}

} // namespace LegacyElectronVault

} // namespace orvel::library
