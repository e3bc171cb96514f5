#pragma once
// Builds small device backup folders for tests: Manifest.db through SQLite,
// the top plists through libplist, and encrypted backups with the real key
// hierarchy (password → keybag class keys → manifest and file keys) through
// OpenSSL, with low iteration counts. Nothing is stored in the repository.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvel::test::ios {

using Bytes = std::vector<uint8_t>;

// One SQL value of a raw Files row: NULL, integer, real, text or blob.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, Bytes>;
struct RawRow {
    SqlValue fileID, domain, relativePath, flags, file;
};

struct FixtureFile {
    std::string domain = "HomeDomain";
    std::string relativePath;
    int64_t flags = 1;
    std::string content;
    std::optional<int64_t> modified;     // seconds since 1970
    std::optional<int64_t> recordedSize; // defaults to content.size()
    int64_t protectionClass = 3;
    bool writeContent = true;     // put content at xx/<id>
    bool wrappedKey = true;       // encrypted backups: give the record a key
    std::optional<Bytes> fileKey; // encrypted backups: this key instead of a random one
};

// Where a file's content lies in a backup folder.
std::string contentPath(const std::string& folder, const std::string& domain, const std::string& relativePath);

struct FixtureOptions {
    bool encrypted = false;
    std::string password = "correct horse";
    int64_t iterations = 3;          // ITER (PBKDF2-SHA1)
    std::optional<int64_t> dpic = 5; // DPIC with DPSL (PBKDF2-SHA256); none leaves both out
    bool binaryPlists = false;
    bool isEncryptedAsInteger = false; // "IsEncrypted" stored as the number 1
    bool withStatus = true;
    std::string snapshotState = "finished";
    bool walOnlyRows = false; // files after the first go to a -wal log only
    std::string deviceName = "Test iPhone";
    std::optional<double> date2001; // Status.plist "Date", seconds since 2001
    std::vector<RawRow> extraRows;  // appended to Files as given
};

// Writes the backup into `folder` (created). Returns nothing; throws std::runtime_error.
void buildBackup(const std::string& folder, const std::vector<FixtureFile>& files, const FixtureOptions& options = {});

// A keyed-archive file record as the manifest stores it.
struct RecordFields {
    std::optional<int64_t> size;
    std::optional<double> sizeReal;
    int64_t mode = 0100644;
    std::optional<int64_t> modified;    // stored as an integer
    std::optional<double> modifiedReal; // stored as a real
    std::optional<int64_t> protectionClass;
    std::optional<Bytes> encryptionKey; // the whole blob, class prefix included
    std::optional<std::string> target;
    bool withTop = true; // "$top" with "root"
};
Bytes archiveRecord(const RecordFields& fields);

// Plists written by libplist from a tiny description.
std::string binaryPlistOf(const std::string& xml);
void writeFileBytes(const std::string& path, const std::string& bytes);

// Crypto used to build encrypted fixtures (and as independent known answers).
Bytes pbkdf2(const std::string& password, const Bytes& salt, int64_t iterations, bool sha256, size_t length);
Bytes aesWrap(const Bytes& kek, const Bytes& key);
Bytes cbcEncryptPadded(const Bytes& key, const std::string& plain);
Bytes randomBytes(size_t count);

// Keybag records.
void appendRecord(Bytes& keybag, const std::string& tag, const Bytes& value);
Bytes be32(uint32_t value);

} // namespace orvel::test::ios
