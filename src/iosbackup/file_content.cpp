/*
 * Opens stored backup files and serves plain bytes from any offset, decrypting only the blocks a
 * request touches. The opening functions fill in the descriptor and stored size, and withKey adds
 * the key and works out the plain size, which bounds later reads. Without a key, reads go straight
 * to the descriptor. With one, the range is widened to whole 16-byte blocks plus the cipher block
 * before them, which CBC needs as the initial value.
 */
#include "iosbackup/file_content.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "iosbackup/errors.h"
#include "iosbackup/outside_io.h"

namespace orvel::iosbackup {

namespace {

// Each step opens relative to the descriptor from the step before, so the folders must stay open
// until the file is.
detail::OpenedFile openContent(const ContentLocation& location) {
    const std::string path = location.path();
    platform::UniqueFd folder = detail::openFolderAt(AT_FDCWD, location.backupFolder, location.backupFolder);
    platform::UniqueFd sub = detail::openFolderAt(folder.get(), location.fileID.substr(0, 2), path);
    return detail::openOutsideAt(sub.get(), location.fileID, path);
}

int64_t roundUp16(int64_t value) {
    // 17 becomes 32 and 16 stays 16. Near the top of the range, adding 15 would overflow, so the
    // largest multiple of 16 is returned.
    return value > INT64_MAX - 15 ? INT64_MAX / 16 * 16 : (value + 15) / 16 * 16;
}

} // namespace

bool FileContent::exists(const ContentLocation& location) {
    struct stat info;
    // Also false when lstat fails for another reason, such as a folder that may not be searched.
    return ::lstat(location.path().c_str(), &info) == 0;
}

FileContent FileContent::openPlain(const ContentLocation& location) {
    auto opened = openContent(location);
    FileContent content;
    content.path_ = location.path();
    content.fd_ = std::move(opened.fd);
    // Plain content has no padding, so both sizes are the same.
    content.size_ = content.cipherSize_ = opened.size;
    return content;
}

FileContent FileContent::openTopFile(const std::string& path) {
    auto opened = detail::openOutside(detail::topFileTarget(path), false);
    FileContent content;
    content.path_ = path;
    content.fd_ = std::move(opened.fd);
    content.size_ = content.cipherSize_ = opened.size;
    return content;
}

FileContent FileContent::openEncrypted(const ContentLocation& location, SecretBytes key,
                                       std::optional<int64_t> recordedSize) {
    auto opened = openContent(location);
    FileContent content; // owns the descriptor: any failure below closes it
    content.path_ = location.path();
    content.fd_ = std::move(opened.fd);
    content.cipherSize_ = opened.size;
    return withKey(std::move(content), std::move(key), recordedSize);
}

FileContent FileContent::decrypting(FileContent stored, SecretBytes key) {
    return withKey(std::move(stored), std::move(key), std::nullopt);
}

FileContent FileContent::withKey(FileContent content, SecretBytes key, std::optional<int64_t> recordedSize) {
    content.key_ = std::move(key);
    const int64_t disk = content.cipherSize_;
    if (disk % 16 != 0) throw IOSBackupError::formatError("Encrypted file is not a whole number of AES blocks.");
    // A recorded size that fits the stored one is taken without decrypting anything, so bad
    // padding is not noticed here; paddingIntact tests for that.
    if (recordedSize && BackupCrypto::encryptedSizeMatches(*recordedSize, disk)) {
        content.size_ = *recordedSize;
    } else if (disk == 0) {
        content.size_ = 0;
    } else {
        // The last block needs only the cipher block before it. With 48 stored bytes, bytes 16 to
        // 47 are read, the first half is the initial value, and a padding of 5 gives a size of 43.
        // A single-block file uses the zero value.
        const int64_t want = std::min<int64_t>(32, disk);
        Bytes tail = content.readRaw(disk - want, want);
        if (int64_t(tail.size()) < want) throw IOSBackupError::formatError("Encrypted file could not be read.");
        const uint8_t zero[16] = {};
        const uint8_t* iv = want == 32 ? tail.data() : zero;
        Bytes block = BackupCrypto::cbcDecrypt(*content.key_, iv, 16, tail.data() + want - 16, 16);
        const int pad = BackupCrypto::pkcs7PadLength(block.data(), block.size());
        // Without valid padding the size is the recorded one, capped at what is stored: 48 stored
        // bytes with 100 recorded give 48.
        content.size_ = pad > 0 ? disk - pad : std::min(disk, recordedSize.value_or(disk));
    }
    return content;
}

Bytes FileContent::readRaw(int64_t offset, int64_t length) {
    if (!fd_.valid() || length <= 0) return {};
    Bytes out(static_cast<size_t>(length));
    // Shrinks to what was really read, so callers must compare the size to notice a file that
    // ended early.
    out.resize(detail::readAt(fd_.get(), out.data(), out.size(), offset, path_));
    return out;
}

Bytes FileContent::read(int64_t offset, int64_t length) {
    if (offset < 0 || length <= 0 || offset >= size_) return {};
    // Compares against the remaining bytes because offset + length could overflow.
    const int64_t end = length > size_ - offset ? size_ : offset + length;
    if (!key_) return readRaw(offset, end - offset);
    // For offset 40 and length 10 in 112 stored bytes, the end 50 rounds up to 64, the block
    // starts at 32 and reading starts at 16. Of the 48 bytes read, 16 are the initial value and 32
    // are decrypted; the answer starts at index 24.
    const int64_t alignedEnd = std::min(roundUp16(end), cipherSize_);
    const int64_t blockStart = offset / 16 * 16;
    const int64_t readStart = blockStart == 0 ? 0 : blockStart - 16;
    Bytes raw = readRaw(readStart, alignedEnd - readStart);
    if (int64_t(raw.size()) < alignedEnd - readStart)
        throw IOSBackupError::formatError("Encrypted file is shorter than expected.");
    // The cipher block before the range is the initial value; the first block's is zero.
    uint8_t iv[16] = {};
    const size_t skip = blockStart == 0 ? 0 : 16;
    if (skip) std::copy_n(raw.data(), 16, iv);
    BackupCrypto::cbcDecryptInPlace(*key_, iv, raw.data() + skip, raw.size() - skip);
    const size_t from = skip + size_t(offset - blockStart);
    return Bytes(raw.begin() + long(from), raw.begin() + long(from + size_t(end - offset)));
}

int64_t FileContent::readInto(int64_t offset, uint8_t* out, int64_t length) {
    if (offset < 0 || length <= 0 || offset >= size_) return 0;
    const int64_t end = length > size_ - offset ? size_ : offset + length;
    if (!key_) return fd_.valid() ? int64_t(detail::readAt(fd_.get(), out, size_t(end - offset), offset, path_)) : 0;
    // Whole blocks from a block boundary decrypt in place; anything else goes through read().
    const int64_t whole = offset % 16 == 0 ? (end - offset) / 16 * 16 : 0;
    // For offset 16 and length 40, 32 bytes are decrypted straight into the caller's buffer, with
    // the block at 0 as initial value, and 8 remain for the step below.
    if (whole > 0) {
        uint8_t iv[16] = {};
        if ((offset > 0 && detail::readAt(fd_.get(), iv, 16, offset - 16, path_) < 16) ||
            int64_t(detail::readAt(fd_.get(), out, size_t(whole), offset, path_)) < whole)
            throw IOSBackupError::formatError("Encrypted file is shorter than expected.");
        BackupCrypto::cbcDecryptInPlace(*key_, iv, out, size_t(whole));
    }
    int64_t done = whole;
    // A partial block must be decrypted whole, which the caller's buffer may have no room for, so
    // read() uses its own.
    if (done < end - offset) {
        const Bytes rest = read(offset + done, end - offset - done);
        std::copy(rest.begin(), rest.end(), out + done);
        done += int64_t(rest.size());
    }
    return done;
}

bool FileContent::paddingIntact() {
    if (!key_ || cipherSize_ <= 0) return true;
    const int64_t want = std::min<int64_t>(32, cipherSize_);
    Bytes tail = readRaw(cipherSize_ - want, want);
    // A short read counts as damage here, while withKey throws for it.
    if (int64_t(tail.size()) < want) return false;
    const uint8_t zero[16] = {};
    Bytes block = BackupCrypto::cbcDecrypt(*key_, want == 32 ? tail.data() : zero, 16, tail.data() + want - 16, 16);
    return BackupCrypto::pkcs7PadLength(block.data(), block.size()) > 0;
}

void FileContent::close() {
    // With the descriptor and key gone, later reads return nothing, although size() keeps its
    // value.
    fd_.reset();
    if (key_) {
        key_->wipe();
        key_.reset();
    }
}

} // namespace orvel::iosbackup
