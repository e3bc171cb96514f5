/*
 * Turns a password and a keybag into keys and decrypts with them. Keybag::parse sorts tagged
 * records into a header and class entries; unlock derives a key from the password with the
 * header's salts and counts, then opens the class keys with it. unwrapWithClass picks one of those
 * to open a further wrapped key, and the CBC functions decrypt data with a 32-byte key. Bad input
 * mostly throws a format error, but aesKeyUnwrap returns nothing, so its callers decide between a
 * wrong password and damage.
 */
#include "iosbackup/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <map>
#include <memory>
#include <string>

#include "iosbackup/errors.h"

namespace orvel::iosbackup {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
CipherCtx newCtx() {
    return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

[[noreturn]] void formatError(const char* sentence) {
    throw IOSBackupError::formatError(sentence);
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

using Record = std::map<std::string, Bytes>;

// A keybag integer is exactly four big-endian bytes; anything else is missing.
std::optional<int64_t> integer(const Record& record, const char* tag) {
    auto found = record.find(tag);
    if (found == record.end() || found->second.size() != 4) return std::nullopt;
    // be32 is unsigned, so the result runs from 0 to 4294967295 and is never negative.
    return int64_t(be32(found->second.data()));
}

// The pointer leads into the record and lasts only as long as that entry does. Unlike integer, it
// accepts content of any length, even none.
const Bytes* value(const Record& record, const char* tag) {
    auto found = record.find(tag);
    return found == record.end() ? nullptr : &found->second;
}

bool validTag(const uint8_t* tag) {
    for (int i = 0; i < 4; ++i) {
        uint8_t c = tag[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// EVP lengths are int; big inputs go through in pieces (CBC state carries over).
constexpr size_t kCipherPiece = size_t(1) << 26;

// Expects sizes already checked by checkCbcInput. in and out may be the same buffer.
void cbcRun(const SecretBytes& key, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t size) {
    auto ctx = newCtx();
    // Padding is off because OpenSSL would otherwise hold back the last block, and the check that
    // each piece yields its full length would fail.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        formatError("Decryption failed.");
    size_t done = 0;
    while (done < size) {
        // 100 MiB goes through as 67108864 and then 37748736 bytes. The piece size is a multiple
        // of 16, so no block is split between calls.
        size_t piece = std::min(kCipherPiece, size - done);
        int written = 0;
        if (EVP_DecryptUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(piece)) != 1 ||
            size_t(written) != piece)
            formatError("Decryption failed.");
        done += piece;
    }
}

// OpenSSL takes the key and IV as bare pointers and reads 32 and 16 bytes from them, so their
// lengths must be checked beforehand. A size of 0 passes.
void checkCbcInput(const SecretBytes& key, size_t ivSize, size_t size) {
    if (size % 16 != 0 || ivSize != 16 || key.size() != 32)
        formatError("Encrypted data is not a whole number of blocks.");
}

} // namespace

// Each record is a four-character tag, a big-endian length and that many bytes. The first UUID
// belongs to the header and each later one starts a class: UUID, SALT, ITER, UUID, CLAS, WPKY
// gives a header of three records and one class of three.
Keybag Keybag::parse(const Bytes& bytes) {
    if (bytes.size() > maxBytes) formatError("Backup keybag is too large.");
    Record header;
    std::vector<Record> closed;
    std::optional<Record> open;
    bool sawUuid = false;
    size_t at = 0;
    // at never passes the end, because a record is consumed only after its length was found to
    // fit; the subtraction therefore cannot wrap.
    while (bytes.size() - at >= 8) {
        const uint8_t* tag = bytes.data() + at;
        const uint32_t length = be32(tag + 4);
        if (length > bytes.size() - at - 8) break; // a truncated last record ends the walk
        // Checked after the length, so trailing bytes whose length does not fit end the walk
        // quietly instead of throwing.
        if (!validTag(tag)) formatError("Backup keybag has an invalid record.");
        std::string name(reinterpret_cast<const char*>(tag), 4);
        Bytes content(tag + 8, tag + 8 + length);
        at += 8 + size_t(length);
        if (name == "UUID") {
            if (!sawUuid) {
                sawUuid = true;
                header[name] = std::move(content);
            } else {
                if (open) closed.push_back(std::move(*open));
                open = Record{};
            }
        } else if (open) {
            (*open)[name] = std::move(content);
        } else {
            // A repeated tag replaces the earlier value, here and in a class record.
            header[name] = std::move(content);
        }
    }
    // No further UUID follows the last class, so it is closed here.
    if (open) closed.push_back(std::move(*open));

    Keybag keybag;
    for (const Record& record : closed) {
        auto clas = integer(record, "CLAS");
        if (!clas) continue;
        KeybagClass entry;
        entry.protectionClass = *clas;
        // A missing WRAP reads as 0, which makes unwrapClassKeys pass over the entry.
        entry.wrap = integer(record, "WRAP").value_or(0);
        entry.keyType = integer(record, "KTYP").value_or(0);
        if (const Bytes* wpky = value(record, "WPKY")) entry.wrappedKey = *wpky;
        keybag.classes.push_back(std::move(entry));
    }

    const Bytes* salt = value(header, "SALT");
    auto iterations = integer(header, "ITER");
    if (!salt || !iterations || *iterations <= 0) formatError("Backup keybag has no password salt.");
    // The count sets how long key derivation runs, so a damaged value is stopped before any work
    // begins.
    if (*iterations > 1'000'000) formatError("Backup keybag iteration count is out of range.");
    keybag.derivation.salt = *salt;
    keybag.derivation.iterations = *iterations;
    // DPSL and DPIC come as a pair, and either one alone is an error; together they switch
    // deriveBackupKey to two stages.
    if (const Bytes* dpsl = value(header, "DPSL")) {
        auto dpic = integer(header, "DPIC");
        if (!dpic) formatError("Backup keybag has an incomplete key-derivation header.");
        if (*dpic < 1 || *dpic > 20'000'000) formatError("Backup keybag iteration count is out of range.");
        keybag.derivation.dpsl = *dpsl;
        keybag.derivation.dpic = *dpic;
    } else if (value(header, "DPIC")) {
        formatError("Backup keybag has an incomplete key-derivation header.");
    }
    auto type = integer(header, "TYPE");
    // The mask leaves out the two highest and two lowest bits, so 0x40000001 passes as well as 1,
    // while 4 is refused. The stored type keeps its high bits.
    if (!type || (*type & 0x3FFFFFFC) != 0) formatError("Backup keybag has an unknown type.");
    keybag.type = *type;
    keybag.version = integer(header, "VERS");
    return keybag;
}

ClassKeys Keybag::unwrapClassKeys(const SecretBytes& passcodeKey) const {
    ClassKeys keys;
    bool any = false;
    for (const KeybagClass& entry : classes) {
        // Only bit 2 of wrap matters here: 3 is taken, 1 is skipped.
        if (!(entry.wrap & 2) || entry.keyType != 0 || !entry.wrappedKey) continue;
        any = true;
        auto key = BackupCrypto::aesKeyUnwrap(passcodeKey, *entry.wrappedKey);
        // The integrity check of the key unwrap is the only test of the password, so the first
        // failure ends the whole unlock.
        if (!key) throw IOSBackupError::wrongPassword();
        keys.insert_or_assign(entry.protectionClass, std::move(*key));
    }
    if (!any) formatError("Backup keybag has no password-protected class keys.");
    return keys;
}

ClassKeys Keybag::unlock(const SecretBytes& password) const {
    SecretBytes key = BackupCrypto::deriveBackupKey(password, derivation);
    return unwrapClassKeys(key);
}

SecretBytes BackupCrypto::pbkdf2(const uint8_t* password, size_t passwordSize, const Bytes& salt, int64_t iterations,
                                 uint32_t prf, size_t length) {
    const EVP_MD* md = prf == prfHmacSha1 ? EVP_sha1() : prf == prfHmacSha256 ? EVP_sha256() : nullptr;
    // An empty password or salt may have a null data pointer, so this byte is pointed to instead,
    // with the length still 0.
    static const uint8_t kEmpty = 0;
    SecretBytes out(length);
    // OpenSSL takes these lengths and the count as int; the limits keep the casts from cutting
    // them. An unknown prf leaves md null and fails here too.
    if (!md || iterations < 1 || iterations > INT_MAX || passwordSize > INT_MAX || salt.size() > INT_MAX ||
        length > INT_MAX ||
        PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(passwordSize ? password : &kEmpty),
                          static_cast<int>(passwordSize), salt.empty() ? &kEmpty : salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), md, static_cast<int>(length),
                          out.data()) != 1)
        formatError("Key derivation failed.");
    return out;
}

SecretBytes BackupCrypto::deriveBackupKey(const SecretBytes& password, const KeybagDerivation& params) {
    // The order is fixed: the SHA-256 stage runs on the password, and its 32-byte result is the
    // password of the SHA-1 stage.
    if (params.dpsl && params.dpic) {
        SecretBytes intermediate =
            pbkdf2(password.data(), password.size(), *params.dpsl, *params.dpic, prfHmacSha256, 32);
        return pbkdf2(intermediate.data(), intermediate.size(), params.salt, params.iterations, prfHmacSha1, 32);
    }
    return pbkdf2(password.data(), password.size(), params.salt, params.iterations, prfHmacSha1, 32);
}

std::optional<SecretBytes> BackupCrypto::aesKeyUnwrap(const SecretBytes& kek, const uint8_t* wrapped, size_t size) {
    // Wrapping adds eight bytes, so 24 holds the smallest key, 16 bytes, and 40 holds a 32-byte
    // one.
    if (size < 24 || size % 8 != 0 || size > 1024) return std::nullopt;
    const EVP_CIPHER* cipher = kek.size() == 16   ? EVP_aes_128_wrap()
                               : kek.size() == 24 ? EVP_aes_192_wrap()
                               : kek.size() == 32 ? EVP_aes_256_wrap()
                                                  : nullptr;
    if (!cipher) return std::nullopt;
    auto ctx = newCtx();
    if (!ctx) return std::nullopt;
    // OpenSSL refuses wrap ciphers through the EVP interface unless this flag is set before the
    // init call.
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    SecretBytes buffer(size);
    int written = 0;
    // A null initial value selects the RFC 3394 default.
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, kek.data(), nullptr) != 1 ||
        EVP_DecryptUpdate(ctx.get(), buffer.data(), &written, wrapped, static_cast<int>(size)) != 1 ||
        size_t(written) != size - 8)
        return std::nullopt;
    return SecretBytes(buffer.data(), size - 8);
}

std::optional<SecretBytes> BackupCrypto::aesKeyUnwrap(const SecretBytes& kek, const Bytes& wrapped) {
    return aesKeyUnwrap(kek, wrapped.data(), wrapped.size());
}

Bytes BackupCrypto::cbcDecrypt(const SecretBytes& key, const uint8_t* iv, size_t ivSize, const uint8_t* cipher,
                               size_t size) {
    checkCbcInput(key, ivSize, size);
    Bytes plain(size);
    if (size > 0) cbcRun(key, iv, cipher, plain.data(), size);
    return plain;
}

void BackupCrypto::cbcDecryptInPlace(const SecretBytes& key, const uint8_t iv[16], uint8_t* data, size_t size) {
    checkCbcInput(key, 16, size);
    if (size > 0) cbcRun(key, iv, data, data, size);
}

// Expects the last decrypted block. One ending in 04 04 04 04 gives 4, a block of sixteen 0x10
// bytes gives 16, and 0 means there is no valid padding.
int BackupCrypto::pkcs7PadLength(const uint8_t* block, size_t size) {
    if (size != 16) return 0;
    const uint8_t n = block[15];
    if (n == 0 || n > 16) return 0;
    for (int i = 16 - n; i < 16; ++i)
        if (block[i] != n) return 0;
    return n;
}

bool BackupCrypto::encryptedSizeMatches(int64_t plainSize, int64_t diskSize) {
    // An empty file may be stored as nothing or as a single block of padding.
    if (plainSize == 0) return diskSize == 0 || diskSize == 16;
    if (plainSize < 0 || diskSize % 16 != 0 || diskSize < plainSize) return false;
    // A plain size of 100 allows only 112 on disk; 96 allows 96 or 112, without or with a padding
    // block.
    return diskSize <= plainSize / 16 * 16 + 16;
}

SplitManifestKey splitManifestKey(const Bytes& manifestKey) {
    // Four bytes of class plus 24, the shortest wrapped key aesKeyUnwrap accepts.
    if (manifestKey.size() < 28) formatError("ManifestKey is too short.");
    // Little-endian, unlike the keybag's integers: 03 00 00 00 is class 3. The value is signed, so
    // FF FF FF FF is -1.
    uint32_t raw = uint32_t(manifestKey[0]) | (uint32_t(manifestKey[1]) << 8) | (uint32_t(manifestKey[2]) << 16) |
                   (uint32_t(manifestKey[3]) << 24);
    return {int64_t(static_cast<int32_t>(raw)), Bytes(manifestKey.begin() + 4, manifestKey.end())};
}

SecretBytes unwrapWithClass(const ClassKeys& keys, int64_t protectionClass, const Bytes& wrapped) {
    auto found = keys.find(protectionClass);
    if (found == keys.end())
        throw IOSBackupError::formatError("No key for protection class " + std::to_string(protectionClass) + ".");
    auto key = BackupCrypto::aesKeyUnwrap(found->second, wrapped);
    if (!key) formatError("A file key could not be unwrapped; the backup may be damaged.");
    return std::move(*key);
}

} // namespace orvel::iosbackup
