/*
 * Writes complete iOS-style backup folders for the tests: content files named by hash,
 * Manifest.db, and the Manifest, Info and optional Status property lists. buildBackup runs in a
 * fixed order, since each step needs the one before: it derives the keys, stores and if needed
 * encrypts each file while collecting its database row, writes the database, and last writes the
 * plists that carry the keybag. The smaller functions produce single formats such as keybag
 * records, wrapped keys and archived file records, and options let a test leave parts out or make
 * them odd. Errors that are detected end in a std::runtime_error.
 */
#include "iosbackup_fixture/backup_fixture.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

namespace orvel::test::ios {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("fixture: " + what);
}

// Two digits per byte, so the 20 bytes of SHA-1 give 40 lower-case characters. The third place in
// hex is for the terminator that snprintf writes.
std::string sha1Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
    char hex[3];
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

// Lowest byte first: 4 becomes 04 00 00 00. This is the class prefix in front of a wrapped key;
// the keybag uses be32 instead, and mixing the two would name another class. Bits above the low 32
// are dropped.
Bytes le32(int64_t value) {
    auto v = static_cast<uint32_t>(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The first argument is taken by value, so the caller's bytes stay as they are.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Plist = std::unique_ptr<void, void (*)(plist_t)>;
// plist_free releases a node with everything below it, so only the root of a tree may be owned
// this way. A child that was added to a parent must not get an owner of its own.
Plist own(plist_t p) {
    return Plist(p, plist_free);
}

// The returned node has no owner yet; the caller has to add it to a tree.
plist_t dataNode(const Bytes& bytes) {
    return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Leaves root with the caller. The buffer belongs to libplist, so it is copied into a string and
// then released with the function that matches the format.
std::string serialize(plist_t root, bool binary) {
    char* out = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &out, &length);
    else
        plist_to_xml(root, &out, &length);
    std::string bytes(out, length);
    if (binary)
        plist_to_bin_free(out);
    else
        plist_to_xml_free(out);
    return bytes;
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before it is freed, because fail still needs the text and does not
        // return.
        std::string text = error ? error : "?";
        sqlite3_free(error);
        fail(text);
    }
}

// Picks the SQLite call from the type the variant holds, so a test can put text, a number, a blob
// or null in whichever column it likes. Columns count from 1. Text is bound with its length, which
// keeps embedded NUL bytes, and SQLITE_TRANSIENT has SQLite copy the bytes.
void bind(sqlite3_stmt* stmt, int column, const SqlValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                sqlite3_bind_null(stmt, column);
            else if constexpr (std::is_same_v<T, int64_t>)
                sqlite3_bind_int64(stmt, column, v);
            else if constexpr (std::is_same_v<T, double>)
                sqlite3_bind_double(stmt, column, v);
            else if constexpr (std::is_same_v<T, std::string>)
                sqlite3_bind_text(stmt, column, v.data(), int(v.size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_blob(stmt, column, v.data(), int(v.size()), SQLITE_TRANSIENT);
        },
        value);
}

// One prepared statement serves all rows. Binding each of the five columns again per row matters
// because sqlite3_reset keeps the old bindings.
void insertRows(sqlite3* db, const std::vector<RawRow>& rows) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO Files (fileID, domain, relativePath, flags, file) VALUES (?,?,?,?,?)", -1,
                           &stmt, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
    exec(db, "BEGIN"); // one commit: a row per transaction syncs the disk once per row
    for (const RawRow& row : rows) {
        bind(stmt, 1, row.fileID);
        bind(stmt, 2, row.domain);
        bind(stmt, 3, row.relativePath);
        bind(stmt, 4, row.flags);
        bind(stmt, 5, row.file);
        if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec(db, "COMMIT");
}

// A path that cannot be opened gives an empty string, not an error.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// The ID is the SHA-1 of domain, "-" and path, and its first two digits name the subfolder.
// buildBackup uses the same rule for the files it writes, so tests can find them here.
std::string contentPath(const std::string& folder, const std::string& domain, const std::string& relativePath) {
    const std::string id = sha1Hex(domain + "-" + relativePath);
    return folder + "/" + id.substr(0, 2) + "/" + id;
}

// Creates the folders above the file and replaces what was there before, so tests can also use it
// to overwrite part of a finished backup.
void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) fail("cannot write " + path);
}

// Highest byte first: 4 becomes 00 00 00 04.
Bytes be32(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// A record is the tag, a four-byte big-endian length and the value, with no separator. "VERS" with
// a four-byte value thus takes 12 bytes. The length of the tag is not stored, so each tag must
// have the same four characters that the callers here use.
void appendRecord(Bytes& keybag, const std::string& tag, const Bytes& value) {
    keybag.insert(keybag.end(), tag.begin(), tag.end());
    Bytes length = be32(uint32_t(value.size()));
    keybag.insert(keybag.end(), length.begin(), length.end());
    keybag.insert(keybag.end(), value.begin(), value.end());
}

// Keys and salts differ on each build, so tests cannot compare the encrypted bytes of two backups.
Bytes randomBytes(size_t count) {
    Bytes out(count);
    if (RAND_bytes(out.data(), int(count)) != 1) fail("RAND_bytes");
    return out;
}

Bytes pbkdf2(const std::string& password, const Bytes& salt, int64_t iterations, bool sha256, size_t length) {
    Bytes out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), int(iterations),
                          sha256 ? EVP_sha256() : EVP_sha1(), int(length), out.data()) != 1)
        fail("pbkdf2");
    return out;
}

// AES key wrap puts 8 bytes of integrity check in front, so a 32-byte key becomes 40 bytes and
// unwrapping with the wrong key can be detected. The key to wrap must be a multiple of 8 bytes
// long. A kek of 16 or 24 bytes picks AES-128 or AES-192; other lengths go to AES-256, which reads
// 32 bytes.
Bytes aesWrap(const Bytes& kek, const Bytes& key) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // OpenSSL refuses the wrap ciphers in EncryptInit unless this flag was set on the context
    // first.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    const EVP_CIPHER* cipher = kek.size() == 16   ? EVP_aes_128_wrap()
                               : kek.size() == 24 ? EVP_aes_192_wrap()
                                                  : EVP_aes_256_wrap();
    Bytes out(key.size() + 8);
    int length = 0;
    if (EVP_EncryptInit_ex(ctx, cipher, nullptr, kek.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &length, key.data(), int(key.size())) != 1)
        fail("wrap");
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(length));
    return out;
}

// Padding is always added, 1 to 16 bytes: 100 bytes become 112, 16 become 32 and an empty text
// becomes one block of 16. That is why the buffer has 16 bytes to spare. The key must have 32
// bytes.
Bytes cbcEncryptPadded(const Bytes& key, const std::string& plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The IV is zero for content files and for the manifest alike, so it is not stored anywhere in
    // the backup.
    const uint8_t iv[16] = {};
    Bytes out(plain.size() + 16);
    int length = 0, tail = 0;
    if (EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &length, reinterpret_cast<const uint8_t*>(plain.data()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + length, &tail) != 1)
        fail("encrypt");
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(length + tail));
    return out;
}

// Builds the keyed archive that sits in the file column. Objects refer to each other by their
// index in $objects: 0 is "$null", 1 the file record, then the key data if there is a key, and
// last the class. Fields that are not set are left out.
Bytes archiveRecord(const RecordFields& fields) {
    plist_t file = plist_new_dict();
    if (fields.size) plist_dict_set_item(file, "Size", plist_new_uint(uint64_t(*fields.size)));
    // Set after the integer, so if both are given the real number replaces it under the same key.
    // LastModified works the same way.
    if (fields.sizeReal) plist_dict_set_item(file, "Size", plist_new_real(*fields.sizeReal));
    plist_dict_set_item(file, "Mode", plist_new_uint(uint64_t(fields.mode)));
    if (fields.modified) plist_dict_set_item(file, "LastModified", plist_new_uint(uint64_t(*fields.modified)));
    if (fields.modifiedReal) plist_dict_set_item(file, "LastModified", plist_new_real(*fields.modifiedReal));
    if (fields.protectionClass)
        plist_dict_set_item(file, "ProtectionClass", plist_new_uint(uint64_t(*fields.protectionClass)));
    if (fields.target) plist_dict_set_item(file, "Target", plist_new_string(fields.target->c_str()));
    // Must match the position where klass is appended below: index 3 when the key data takes 2,
    // otherwise 2.
    plist_dict_set_item(file, "$class", plist_new_uid(fields.encryptionKey ? 3 : 2));

    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_array_append_item(objects, file);
    if (fields.encryptionKey) {
        // file already belongs to the array, but the pointer still refers to the same node, so the
        // entry shows up in the archive.
        plist_dict_set_item(file, "EncryptionKey", plist_new_uid(2));
        plist_t data = plist_new_dict();
        plist_dict_set_item(data, "NS.data", dataNode(*fields.encryptionKey));
        plist_array_append_item(objects, data);
    }
    plist_t klass = plist_new_dict();
    plist_dict_set_item(klass, "$classname", plist_new_string("MBFile"));
    plist_array_append_item(objects, klass);

    auto root = own(plist_new_dict());
    plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
    plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(root.get(), "$objects", objects);
    // Without $top nothing points a reader to object 1 as the root.
    if (fields.withTop) {
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(1));
        plist_dict_set_item(root.get(), "$top", top);
    }
    std::string bytes = serialize(root.get(), true);
    return Bytes(bytes.begin(), bytes.end());
}

// Lets tests write a list as XML and still feed the binary form to the code under test.
std::string binaryPlistOf(const std::string& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &root);
    // libplist leaves root null when it cannot parse the text, so the check has to come before own
    // and serialize.
    if (!root) fail("bad fixture xml");
    auto owner = own(root);
    return serialize(root, true);
}

void buildBackup(const std::string& folder, const std::vector<FixtureFile>& files, const FixtureOptions& options) {
    std::filesystem::create_directories(folder);

    // Keys: password → passcode key → class keys → manifest and file keys.
    std::map<int64_t, Bytes> classKeys;
    Bytes keybag, manifestKeyBlob, manifestKey;
    if (options.encrypted) {
        Bytes salt = randomBytes(20), dpsl = randomBytes(20);
        // With dpic the password goes through two rounds: PBKDF2 with SHA-256 over dpsl, then its
        // 32 raw bytes serve as the password of the SHA-1 round below. Without dpic the SHA-1
        // round takes the password itself.
        Bytes secret = options.dpic ? pbkdf2(options.password, dpsl, *options.dpic, true, 32)
                                    : Bytes(options.password.begin(), options.password.end());
        // Built from iterators, since the derived bytes may contain zeros that would cut a C
        // string short.
        std::string secretText(secret.begin(), secret.end());
        Bytes passcodeKey = pbkdf2(secretText, salt, options.iterations, false, 32);
        // Order matters: the records up to the loop describe the keybag as a whole, and within the
        // loop each further UUID opens the group of one class.
        appendRecord(keybag, "VERS", be32(4));
        appendRecord(keybag, "TYPE", be32(1));
        appendRecord(keybag, "UUID", randomBytes(16));
        appendRecord(keybag, "SALT", salt);
        appendRecord(keybag, "ITER", be32(uint32_t(options.iterations)));
        // Written only when the extra round was done, so a reader can tell from the keybag how to
        // derive the key.
        if (options.dpic) {
            appendRecord(keybag, "DPSL", dpsl);
            appendRecord(keybag, "DPIC", be32(uint32_t(*options.dpic)));
        }
        for (int64_t clas : {1, 2, 3, 4}) {
            classKeys[clas] = randomBytes(32);
            appendRecord(keybag, "UUID", randomBytes(16));
            appendRecord(keybag, "CLAS", be32(uint32_t(clas)));
            appendRecord(keybag, "WRAP", be32(3));
            appendRecord(keybag, "KTYP", be32(0));
            appendRecord(keybag, "WPKY", aesWrap(passcodeKey, classKeys[clas]));
        }
        manifestKey = randomBytes(32);
        // The class number in front must name the key used for wrapping, here 4 in both places.
        // The blob has 4 + 40 = 44 bytes.
        manifestKeyBlob = concat(le32(4), aesWrap(classKeys[4], manifestKey));
    }

    std::vector<RawRow> rows, walRows;
    for (size_t i = 0; i < files.size(); ++i) {
        const FixtureFile& f = files[i];
        const std::string id = sha1Hex(f.domain + "-" + f.relativePath);
        RecordFields record;
        // recordedSize lets a test claim a size other than that of the content. Directories and
        // links are recorded as 0.
        record.size = f.flags == 1 ? f.recordedSize.value_or(int64_t(f.content.size())) : 0;
        // The octal values carry the file type as well as the permissions: directory, symbolic
        // link or regular file.
        record.mode = f.flags == 2 ? 040755 : f.flags == 4 ? 0120755 : 0100644;
        record.modified = f.modified;
        record.protectionClass = f.protectionClass;
        std::string stored = f.content;
        // Without wrappedKey the content of an encrypted backup is stored as it is and the record
        // has no key.
        if (options.encrypted && f.flags == 1 && f.wrappedKey) {
            Bytes fileKey = f.fileKey.value_or(randomBytes(32));
            // at throws for a protection class outside 1 to 4, for which the keybag has no key.
            record.encryptionKey = concat(le32(f.protectionClass), aesWrap(classKeys.at(f.protectionClass), fileKey));
            Bytes cipher = cbcEncryptPadded(fileKey, f.content);
            stored.assign(cipher.begin(), cipher.end());
        }
        // The row below is added even when no content is written, which is how tests get a missing
        // file.
        if (f.flags == 1 && f.writeContent) writeFileBytes(folder + "/" + id.substr(0, 2) + "/" + id, stored);
        RawRow row{id, f.domain, f.relativePath, f.flags, archiveRecord(record)};
        (options.walOnlyRows && i > 0 ? walRows : rows).push_back(std::move(row));
    }
    // Extra rows go in unchanged and get no content file, so they can hold values that the loop
    // above would not produce.
    rows.insert(rows.end(), options.extraRows.begin(), options.extraRows.end());

    // SQLite needs a plain file to work on, so an encrypted backup is built under a temporary name
    // and becomes Manifest.db after encryption.
    const std::string dbPath = options.encrypted ? folder + "/.plain-manifest.db" : folder + "/Manifest.db";
    // A database left by an earlier build would make CREATE TABLE fail.
    std::remove(dbPath.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) fail("open db");
    // Untyped columns keep each value's storage class, so hostile rows stay hostile.
    exec(db, "CREATE TABLE Files (fileID, domain, relativePath, flags, file);"
             "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
    // These rows are inserted before the switch to WAL and so end up in the main file. With
    // walOnlyRows that is the first file and the extra rows.
    insertRows(db, rows);
    if (options.walOnlyRows) {
        // Turning automatic checkpoints off keeps the second batch in the log alone; a reader that
        // ignores the log misses those rows.
        exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        insertRows(db, walRows);
        // Keep the log: copy it while the connection (which would checkpoint on close) is open.
        std::filesystem::copy_file(dbPath + "-wal", folder + "/.keep-wal",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(dbPath, folder + "/.keep-db", std::filesystem::copy_options::overwrite_existing);
    }
    // As the last connection closes, SQLite moves the log into the main file and deletes it. The
    // copies then replace the result, which brings back the state with an unmerged log.
    sqlite3_close(db);
    if (options.walOnlyRows) {
        std::filesystem::rename(folder + "/.keep-db", dbPath);
        std::filesystem::rename(folder + "/.keep-wal", dbPath + "-wal");
        // The shared-memory file is just an index of the log, which SQLite builds again when
        // needed. Removing it is no error if it is already gone.
        std::filesystem::remove(dbPath + "-shm");
    }
    if (options.encrypted) {
        // The whole database is encrypted as one stream with the manifest key, so its stored size
        // is that of the plain file plus 1 to 16 bytes of padding.
        Bytes cipher = cbcEncryptPadded(manifestKey, readAll(dbPath));
        writeFileBytes(folder + "/Manifest.db", std::string(cipher.begin(), cipher.end()));
        std::filesystem::remove(dbPath);
    }

    auto manifest = own(plist_new_dict());
    // Writes the integer 1 in place of a boolean, whatever options.encrypted says, to show how a
    // reader treats the wrong type.
    plist_dict_set_item(manifest.get(), "IsEncrypted",
                        options.isEncryptedAsInteger ? plist_new_uint(1) : plist_new_bool(options.encrypted));
    plist_dict_set_item(manifest.get(), "WasPasscodeSet", plist_new_bool(1));
    plist_dict_set_item(manifest.get(), "Version", plist_new_string("10.0"));
    plist_t lockdown = plist_new_dict();
    plist_dict_set_item(lockdown, "DeviceName", plist_new_string("Lockdown Name"));
    plist_dict_set_item(lockdown, "ProductType", plist_new_string("iPhone14,2"));
    plist_dict_set_item(lockdown, "ProductVersion", plist_new_string("17.1"));
    plist_dict_set_item(lockdown, "BuildVersion", plist_new_string("21B74"));
    plist_dict_set_item(manifest.get(), "Lockdown", lockdown);
    // A plain backup has neither entry.
    if (options.encrypted) {
        plist_dict_set_item(manifest.get(), "BackupKeyBag", dataNode(keybag));
        plist_dict_set_item(manifest.get(), "ManifestKey", dataNode(manifestKeyBlob));
    }
    writeFileBytes(folder + "/Manifest.plist", serialize(manifest.get(), options.binaryPlists));

    auto info = own(plist_new_dict());
    // The key has a space here, unlike "DeviceName" under Lockdown, and the two hold separate
    // names, which can show which plist a reader took the name from.
    plist_dict_set_item(info.get(), "Device Name", plist_new_string(options.deviceName.c_str()));
    plist_dict_set_item(info.get(), "Product Name", plist_new_string("iPhone 13 Pro"));
    writeFileBytes(folder + "/Info.plist", serialize(info.get(), options.binaryPlists));

    // Leaving the file out gives a backup without a status.
    if (options.withStatus) {
        auto status = own(plist_new_dict());
        plist_dict_set_item(status.get(), "SnapshotState", plist_new_string(options.snapshotState.c_str()));
        plist_dict_set_item(status.get(), "IsFullBackup", plist_new_bool(0));
        // plist_new_date counts seconds from the start of 2001, not from 1970, and the value is
        // cut to 32 bits.
        if (options.date2001) plist_dict_set_item(status.get(), "Date", plist_new_date(int32_t(*options.date2001), 0));
        writeFileBytes(folder + "/Status.plist", serialize(status.get(), options.binaryPlists));
    }
}

} // namespace orvel::test::ios
