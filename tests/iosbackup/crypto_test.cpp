/*
 * Follows the key chain of an encrypted backup from the password down to a file key, with known
 * answers and broken inputs. PBKDF2 turns a password into a passcode key, that key unwraps the
 * class keys of a parsed keybag, and a class key unwraps the key stored in front of the manifest.
 * Keybags are assembled record by record, so a single tag can be changed, dropped or cut short.
 * Parsing accepts wrapped keys without trying them; a wrong password shows up only in unlock.
 */
#include "iosbackup/crypto.h"

#include <gtest/gtest.h>

#include "iosbackup/errors.h"
#include "iosbackup_fixture/backup_fixture.h"

namespace orvel::iosbackup {
namespace {

using test::ios::appendRecord;
using test::ios::be32;

// Takes two digits per byte. An odd last digit is dropped without notice, because i + 1 must stay
// below the length.
Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}
SecretBytes secret(const Bytes& bytes) {
    return SecretBytes(bytes.data(), bytes.size());
}
Bytes plain(const SecretBytes& bytes) {
    return Bytes(bytes.data(), bytes.data() + bytes.size());
}

// Gives the error text, or "ok" when nothing was thrown, so one comparison covers both outcomes.
// Exceptions of other types pass through and fail the test.
std::string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const IOSBackupError& error) {
        return error.description();
    }
    return "ok";
}

TEST(BackupCrypto, MatchesPublishedVectors) {
    // RFC 3394 §4.1 and §4.6.
    auto k128 = BackupCrypto::aesKeyUnwrap(secret(hex("00CF3BA3E3CC6CC2887CA4115725F521")),
                                           hex("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"));
    // Must be an ASSERT, since the next line dereferences the result. Wrapping adds 8 bytes of
    // integrity data: 24 bytes in give a 16-byte key, and 40 below give 32.
    ASSERT_TRUE(k128);
    EXPECT_EQ(plain(*k128), hex("00112233445566778899AABBCCDDEEFF"));
    auto k256 = BackupCrypto::aesKeyUnwrap(
        secret(hex("00067880F5E256C7C47EEF1BB4E86325E82DCEBCDFAD870F21490F3DAED05397")),
        hex("28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"));
    ASSERT_TRUE(k256);
    EXPECT_EQ(plain(*k256), hex("00112233445566778899AABBCCDDEEFF00CF3BA3E3CC6CC2887CA4115725F521"));
    // RFC 6070 (HMAC-SHA1) and PBKDF2-HMAC-SHA256 as `openssl kdf` gives it.
    const std::string password = "password";
    const Bytes salt = {'s', 'a', 'l', 't'};
    // The length 8 is passed separately, so the terminating zero of the string never enters the
    // derivation.
    auto* p = reinterpret_cast<const uint8_t*>(password.data());
    EXPECT_EQ(plain(BackupCrypto::pbkdf2(p, 8, salt, 4096, BackupCrypto::prfHmacSha1, 20)),
              hex("4b007901b765489abead49d926f721d065a429c1"));
    EXPECT_EQ(plain(BackupCrypto::pbkdf2(p, 8, salt, 2, BackupCrypto::prfHmacSha256, 32)),
              hex("AE4D0C95AF6B46D32D0ADFF928F06DD02A303F8EF3C251DFD6E2D85A95474C43"));
}

TEST(BackupCrypto, RefusesUnusableInputs) {
    const Bytes key32(32, 1);
    // Unusable input to an unwrap gives an empty result, not an exception. RFC 3394 works in
    // 8-byte units, which 23 and 30 are not; 1032 is 129 whole units and is refused as well.
    for (size_t size : {23u, 30u, 1032u}) EXPECT_FALSE(BackupCrypto::aesKeyUnwrap(secret(key32), Bytes(size, 0)));
    // 20 bytes is no AES key size, although the wrapped data has a proper length.
    EXPECT_FALSE(BackupCrypto::aesKeyUnwrap(secret(Bytes(20, 1)), Bytes(40, 0)));
    EXPECT_FALSE(BackupCrypto::aesKeyUnwrap(secret(key32), Bytes(40, 0))); // integrity check fails
    const uint8_t iv[16] = {};
    Bytes block(16, 0);
    // The data is one whole block here, so it is the 16-byte key that is refused, under the same
    // message as the 15-byte data below.
    EXPECT_EQ(failure([&] { BackupCrypto::cbcDecrypt(secret(Bytes(16, 0)), iv, 16, block.data(), 16); }),
              "Encrypted data is not a whole number of blocks.");
    EXPECT_EQ(failure([&] { BackupCrypto::cbcDecrypt(secret(key32), iv, 16, block.data(), 15); }),
              "Encrypted data is not a whole number of blocks.");
    // Zero bytes decrypt to an empty result even from a null pointer, so an empty file needs no
    // special case at the caller.
    EXPECT_TRUE(BackupCrypto::cbcDecrypt(secret(key32), iv, 16, nullptr, 0).empty());
}

TEST(BackupCrypto, PaddingAndSizeRules) {
    // Lays the tail over the end of a block of 0xAA bytes and returns the padding length found,
    // where 0 means no valid padding.
    auto pad = [](std::vector<uint8_t> tail, size_t size = 16) {
        Bytes block(size, 0xAA);
        std::copy(tail.begin(), tail.end(), block.end() - long(tail.size()));
        return BackupCrypto::pkcs7PadLength(block.data(), block.size());
    };
    EXPECT_EQ(pad({4, 4, 4, 4}), 4);
    // The last byte claims four padding bytes, but the fourth from the end is 3; all of them must
    // agree.
    EXPECT_EQ(pad({3, 4, 4, 4}), 0);
    EXPECT_EQ(pad({0}), 0);
    EXPECT_EQ(pad({17}), 0);
    EXPECT_EQ(pad(Bytes(16, 16)), 16);
    // A final 1 is proper PKCS#7 padding, yet 32 bytes are refused: the check takes exactly one
    // block.
    EXPECT_EQ(pad({1}, 32), 0);
    struct Size {
        int64_t plain, disk;
        bool matches;
    };
    // The size on disk must be the plain size rounded up to 16: 20 gives 32, 33 gives 48. A plain
    // size that is already a multiple of 16 may also carry one full padding block, so 16 fits both
    // 16 and 32, and 0 fits both 0 and 16.
    for (Size s : {Size{0, 16, true},
                   {0, 0, true},
                   {0, 32, false},
                   {20, 32, true},
                   {20, 48, false},
                   {16, 16, true},
                   {16, 32, true},
                   {33, 48, true},
                   {33, 64, false},
                   {20, 31, false}})
        EXPECT_EQ(BackupCrypto::encryptedSizeMatches(s.plain, s.disk), s.matches) << s.plain << " in " << s.disk;
}

TEST(ManifestKey, SplitsAndUnwrapsWithTheClassKey) {
    // One byte short of the minimum: 4 bytes of class number plus the smallest wrapped key of 24
    // make 28.
    EXPECT_EQ(failure([] { splitManifestKey(Bytes(27, 0)); }), "ManifestKey is too short.");
    // The class number comes first, as four bytes with the lowest first, so these read as 3.
    Bytes stored = {3, 0, 0, 0};
    const Bytes classKey(32, 7), fileKey(32, 9);
    Bytes wrapped = test::ios::aesWrap(classKey, fileKey);
    stored.insert(stored.end(), wrapped.begin(), wrapped.end());
    auto split = splitManifestKey(stored);
    EXPECT_EQ(split.protectionClass, 3);
    ClassKeys keys;
    keys.emplace(3, secret(classKey));
    EXPECT_EQ(plain(unwrapWithClass(keys, 3, split.wrapped)), fileKey);
    EXPECT_EQ(failure([&] { unwrapWithClass(keys, 7, split.wrapped); }), "No key for protection class 7.");
    // A single flipped bit has to surface as an error through the integrity check, not as a wrong
    // file key.
    split.wrapped[5] ^= 1;
    EXPECT_EQ(failure([&] { unwrapWithClass(keys, 3, split.wrapped); }),
              "A file key could not be unwrapped; the backup may be damaged.");
}

// A keybag with the given header records, then one class record per entry.
struct KeybagSpec {
    // These defaults parse without error. The first UUID belongs to the keybag itself; a later one
    // opens a class record, so header records have to stay ahead of the classes.
    std::vector<std::pair<std::string, Bytes>> header = {
        {"VERS", be32(4)}, {"TYPE", be32(1)}, {"UUID", Bytes(16, 1)}, {"SALT", Bytes(20, 2)}, {"ITER", be32(10)}};
    std::vector<std::vector<std::pair<std::string, Bytes>>> classes = {
        {{"UUID", Bytes(16, 3)}, {"CLAS", be32(1)}, {"WRAP", be32(2)}, {"KTYP", be32(0)}, {"WPKY", Bytes(40, 4)}}};
    Bytes build() const {
        Bytes out;
        for (const auto& [tag, value] : header) appendRecord(out, tag, value);
        for (const auto& record : classes)
            for (const auto& [tag, value] : record) appendRecord(out, tag, value);
        return out;
    }
    // Removes every header record with this tag, then appends the new value at the end of the
    // header. Passing {} means nullopt and only removes, whereas an empty Bytes would write a
    // record of length zero. Returning the spec lets edits be chained.
    KeybagSpec& set(const std::string& tag, std::optional<Bytes> value) {
        std::erase_if(header, [&](const auto& r) { return r.first == tag; });
        if (value) header.emplace_back(tag, *value);
        return *this;
    }
};

TEST(Keybag, ParseRefusesBrokenHeaders) {
    const std::string noSalt = "Backup keybag has no password salt.";
    const std::string range = "Backup keybag iteration count is out of range.";
    const std::string incomplete = "Backup keybag has an incomplete key-derivation header.";
    const std::string type = "Backup keybag has an unknown type.";
    struct Case {
        const char* name;
        KeybagSpec spec;
        std::string expected;
    };
    // Both limits are inclusive: 1,000,000 for ITER and 20,000,000 for DPIC. An ITER that is zero,
    // missing or not four bytes long is reported as a missing salt, while a DPIC of 0 is out of
    // range. DPSL and DPIC must come together. 1,073,741,825 is 2^30 + 1, so bit 30 is ignored and
    // type 1 remains.
    const std::vector<Case> cases = {
        {"plain", KeybagSpec{}, "ok"},
        {"ITER 0", KeybagSpec{}.set("ITER", be32(0)), noSalt},
        {"ITER of 3 bytes", KeybagSpec{}.set("ITER", Bytes{0, 0, 10}), noSalt},
        {"no ITER", KeybagSpec{}.set("ITER", {}), noSalt},
        {"no SALT", KeybagSpec{}.set("SALT", {}), noSalt},
        {"ITER 1,000,000", KeybagSpec{}.set("ITER", be32(1'000'000)), "ok"},
        {"ITER 1,000,001", KeybagSpec{}.set("ITER", be32(1'000'001)), range},
        {"DPIC 20,000,000", KeybagSpec{}.set("DPSL", Bytes(20, 5)).set("DPIC", be32(20'000'000)), "ok"},
        {"DPIC 0", KeybagSpec{}.set("DPSL", Bytes(20, 5)).set("DPIC", be32(0)), range},
        {"DPIC 20,000,001", KeybagSpec{}.set("DPSL", Bytes(20, 5)).set("DPIC", be32(20'000'001)), range},
        {"DPIC without DPSL", KeybagSpec{}.set("DPIC", be32(10)), incomplete},
        {"DPSL without DPIC", KeybagSpec{}.set("DPSL", Bytes(20, 5)), incomplete},
        {"TYPE 1 with bit 30", KeybagSpec{}.set("TYPE", be32(1'073'741'825)), "ok"},
        {"TYPE 4", KeybagSpec{}.set("TYPE", be32(4)), type},
        {"no TYPE", KeybagSpec{}.set("TYPE", {}), type},
        {"lower-case tag", KeybagSpec{}.set("salt", Bytes(4, 0)), "Backup keybag has an invalid record."},
        {"hyphen in tag", KeybagSpec{}.set("IT-R", Bytes(4, 0)), "Backup keybag has an invalid record."},
    };
    for (const Case& c : cases) EXPECT_EQ(failure([&] { Keybag::parse(c.spec.build()); }), c.expected) << c.name;
}

TEST(Keybag, ParseKeepsGoodClassesAndToleratesATruncatedTail) {
    KeybagSpec spec;
    spec.classes.push_back({{"UUID", Bytes(16, 6)}, {"WRAP", be32(2)}});                    // no CLAS
    spec.classes.push_back({{"UUID", Bytes(16, 6)}, {"CLAS", Bytes{0, 2}}});                // CLAS of 2 bytes
    spec.classes.push_back({{"UUID", Bytes(16, 6)}});                                       // UUID only
    spec.classes.push_back({{"UUID", Bytes(16, 6)}, {"CLAS", be32(3)}, {"CLAS", be32(4)}}); // later value wins
    Bytes bytes = spec.build();
    // The length bytes 0, 0, 1, 0 announce far more than the two bytes that follow. The record is
    // dropped and class 4 is left without a wrapped key.
    bytes.insert(bytes.end(), {'W', 'P', 'K', 'Y', 0, 0, 1, 0, 1, 2}); // runs past the end
    Keybag keybag = Keybag::parse(bytes);
    // Of five class records two survive, the default one and the last; a record without a
    // four-byte CLAS is discarded and does not fail the parse.
    ASSERT_EQ(keybag.classes.size(), 2u);
    EXPECT_EQ(keybag.classes[0].protectionClass, 1);
    EXPECT_EQ(keybag.classes[1].protectionClass, 4);
    EXPECT_EQ(keybag.classes[1].wrap, 0);
    EXPECT_FALSE(keybag.classes[1].wrappedKey);
    EXPECT_EQ(keybag.version, 4);

    // A last record cut short by one to eight bytes is dropped, not read past the end.
    const Bytes whole = KeybagSpec{}.build();
    ASSERT_TRUE(Keybag::parse(whole).classes.at(0).wrappedKey);
    for (size_t cut = 1; cut <= 8; ++cut) {
        const Keybag shorter = Keybag::parse(Bytes(whole.begin(), whole.end() - long(cut)));
        ASSERT_EQ(shorter.classes.size(), 1u) << cut;
        EXPECT_FALSE(shorter.classes[0].wrappedKey) << cut;
    }

    Bytes exact = KeybagSpec{}.build();
    // A record costs 8 bytes for tag and length besides its value, hence the - 8 to land exactly
    // on the limit. It also shows that an unknown tag is accepted.
    appendRecord(exact, "PADD", Bytes(Keybag::maxBytes - exact.size() - 8, 0));
    EXPECT_EQ(exact.size(), Keybag::maxBytes);
    EXPECT_NO_THROW(Keybag::parse(exact));
    exact.push_back(0);
    EXPECT_EQ(failure([&] { Keybag::parse(exact); }), "Backup keybag is too large.");
}

TEST(Keybag, UnlockTellsAWrongPasswordFromAKeybagWithoutPasswordKeys) {
    const Bytes salt(20, 2);
    const std::string password = "pw";
    // Salt and iteration count must equal SALT and ITER in KeybagSpec's defaults, or even the
    // right password would not unwrap the keys below.
    const Bytes passcode = test::ios::pbkdf2(password, salt, 10, false, 32);
    KeybagSpec spec;
    // WRAP is read as bits: 3 and 2 both contain the password bit 2, while 1 does not. Class 5 is
    // therefore skipped, although its WPKY could not be unwrapped, and two keys come out. A
    // missing KTYP does not stand in the way.
    spec.classes = {
        {{"UUID", Bytes(16, 3)},
         {"CLAS", be32(1)},
         {"WRAP", be32(3)},
         {"WPKY", test::ios::aesWrap(passcode, Bytes(32, 1))}},
        {{"UUID", Bytes(16, 3)},
         {"CLAS", be32(2)},
         {"WRAP", be32(2)},
         {"WPKY", test::ios::aesWrap(passcode, Bytes(32, 2))}},
        {{"UUID", Bytes(16, 3)}, {"CLAS", be32(5)}, {"WRAP", be32(1)}, {"WPKY", Bytes(40, 0)}}, // not password-wrapped
    };
    Keybag keybag = Keybag::parse(spec.build());
    ClassKeys keys = keybag.unlock(SecretBytes::fromText(password));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(plain(keys.at(2)), Bytes(32, 2));
    EXPECT_THROW(
        {
            try {
                keybag.unlock(SecretBytes::fromText("wrong"));
            } catch (const IOSBackupError& e) {
                EXPECT_EQ(e, IOSBackupError::wrongPassword());
                // Without rethrowing, EXPECT_THROW would see no exception and fail.
                throw;
            }
        },
        IOSBackupError);

    // Neither class can be tried with a password: the first lacks the password bit, the second has
    // KTYP 1. That must not be reported as a wrong password.
    KeybagSpec none;
    none.classes = {
        {{"UUID", Bytes(16, 3)}, {"CLAS", be32(1)}, {"WRAP", be32(1)}, {"WPKY", Bytes(40, 0)}},
        {{"UUID", Bytes(16, 3)}, {"CLAS", be32(2)}, {"WRAP", be32(2)}, {"KTYP", be32(1)}, {"WPKY", Bytes(40, 0)}}};
    EXPECT_EQ(failure([&] { Keybag::parse(none.build()).unlock(SecretBytes::fromText(password)); }),
              "Backup keybag has no password-protected class keys.");
}

} // namespace
} // namespace orvel::iosbackup
