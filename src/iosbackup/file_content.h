#pragma once
// Random-access reading of one backed-up file, plain or encrypted (AES-256-CBC,
// each block decryptable alone with the cipher block before it).
#include <cstdint>
#include <optional>
#include <string>

#include "iosbackup/crypto.h"
#include "platform/fs_ops.h"

namespace orvel::iosbackup {

// Where a file's content lies: backup folder / first two characters of the id / id.
struct ContentLocation {
    std::string backupFolder;
    std::string fileID; // 40 lower-case hex digits (checked by the session)
    std::string path() const { return backupFolder + "/" + fileID.substr(0, 2) + "/" + fileID; }
};

class FileContent {
public:
    // The folder and the file are each opened without following a link.
    static FileContent openPlain(const ContentLocation& location);
    static FileContent openEncrypted(const ContentLocation& location, SecretBytes key,
                                     std::optional<int64_t> recordedSize);
    // An empty file that has no content in the backup folder.
    static FileContent empty() { return FileContent(); }
    // A file at the top of a backup folder (Manifest.db), as stored; a link
    // is followed only inside the folder (detail::topFileTarget).
    static FileContent openTopFile(const std::string& path);
    // Stored content read through `key`, the plain size taken from the
    // padding of its last block (the whole stored size when that is not valid).
    static FileContent decrypting(FileContent stored, SecretBytes key);

    FileContent(FileContent&&) noexcept = default;
    FileContent& operator=(FileContent&&) noexcept = default;
    FileContent(const FileContent&) = delete;
    FileContent& operator=(const FileContent&) = delete;
    ~FileContent() { close(); }

    int64_t size() const { return size_; }
    int64_t cipherSize() const { return cipherSize_; }
    bool encrypted() const { return key_.has_value(); }

    // The plain bytes of [offset, offset + length), clamped to size().
    Bytes read(int64_t offset, int64_t length);
    // The same bytes stored at `out` (room for `length`) without a copy of
    // their own; returns how many were stored.
    int64_t readInto(int64_t offset, uint8_t* out, int64_t length);
    // The open file of plain content, for copies that need no decryption;
    // -1 when the content is encrypted or empty.
    int plainDescriptor() const { return key_ ? -1 : fd_.get(); }
    // Whether the last block decrypts to valid padding; true for plain or empty content.
    bool paddingIntact();
    // Closes the file and wipes the key. Harmless twice.
    void close();

    // Whether `location`'s file exists (a link or anything else counts too).
    static bool exists(const ContentLocation& location);

private:
    FileContent() = default;
    static FileContent withKey(FileContent content, SecretBytes key, std::optional<int64_t> recordedSize);
    Bytes readRaw(int64_t offset, int64_t length);

    int64_t size_ = 0;
    platform::UniqueFd fd_;
    std::optional<SecretBytes> key_;
    int64_t cipherSize_ = 0;
    std::string path_;
};

} // namespace orvel::iosbackup
