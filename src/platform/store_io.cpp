/*
 * Replaces files atomically, reads them under a size cap and moves bad ones aside, with
 * WholeFileStore tying the three together. A write goes to a temporary, is synced and renamed into
 * place, so a failure before the rename leaves the old file whole. WholeFileStore remembers in
 * found_ what its latest read met, and write acts on that: it refuses after an unreadable file,
 * sets a damaged one aside and otherwise replaces what is there. Failures come out as exceptions
 * from the writers and as errno values from the aside functions.
 */
#include "platform/store_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/dir_reader.h"
#include "platform/durability.h"
#include "platform/fs_ops.h"
#include "platform/json_fields.h"
#include "platform/json_text.h"
#include "platform/paths.h"
#include "platform/uuid.h"

namespace fs = std::filesystem;

namespace orvel::platform {

namespace {

void createFolders(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw StoreWriteError(ec.value(), folder);
}

// Rounds toward the past, also before 1970: 1999 ms gives 1, and -1 ms gives -1.
int64_t unixSeconds(std::chrono::system_clock::time_point now) {
    return std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
}

int64_t unixMillis(std::chrono::system_clock::time_point now) {
    return std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

enum class Moved { yes, taken, failed };

// Turns the two ways renameNoReplace can fail into one result: false means the target name is
// taken, which a caller may answer with another name, while an exception is a failure for which no
// other name is tried.
Moved moveNoReplace(const std::string& from, const std::string& to, int& error) {
    try {
        if (renameNoReplace(from, to)) return Moved::yes;
        error = EEXIST;
        return Moved::taken;
    } catch (const SystemError& e) {
        error = e.code();
        return Moved::failed;
    }
}

// A writer killed between creating its temporary and renaming it leaves the
// temporary behind; ours that have not changed for a minute belong to no writer.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = "." + name + ".tmp-";
    const time_t cutoff = ::time(nullptr) - 60;
    DirReader reader(folder);
    std::vector<std::string> stale;
    while (auto entry = reader.next()) {
        if (!entry->name.starts_with(prefix)) continue;
        struct stat info {};
        // The entry itself is examined, not a link's target, so a link never passes as a regular
        // file. With the clock at 1000 the cutoff is 940: a temporary last changed at 939 goes,
        // one at 940 stays.
        if (::fstatat(reader.fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && info.st_mtim.tv_sec < cutoff)
            stale.push_back(entry->name);
    }
    // Deleting waits until the listing ends, since removing entries while a folder is being read
    // can disturb what is still returned.
    for (const auto& stalename : stale) ::unlinkat(reader.fd(), stalename.c_str(), 0);
}

} // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    writeFileAtomically(path, bytes, AtomicWriteOptions{});
}

void writeFileAtomically(const std::string& path, std::string_view bytes, const AtomicWriteOptions& options) {
    const std::string folder = parentPath(path);
    createFolders(folder);
    removeStaleTemporaries(folder, lastComponent(path));

    // Exclusive creation: never write through someone else's file or link.
    std::string temp;
    UniqueFd fd;
    const bool named = !options.temporaryPath.empty();
    // A generated name gets up to 100 tries, each with a new random part; a fixed temporaryPath
    // gets one, as repeating it would meet the same file.
    for (int attempt = 0; attempt < (named ? 1 : 100) && !fd.valid(); ++attempt) {
        temp = named ? options.temporaryPath : folder + "/." + lastComponent(path) + ".tmp-" + newUUID().substr(0, 8);
        try {
            fd.reset(createExclusive(temp, options.createMode));
        } catch (const SystemError& e) {
            throw StoreWriteError(e.code(), path);
        }
    }
    if (!fd.valid()) throw StoreWriteError(EEXIST, temp);

    try {
        // A replaced file keeps its permission bits, so a file the user locked down stays so.
        struct stat old {};
        if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd.get(), old.st_mode & 07777);
        if (const int error = writeAll(fd.get(), bytes)) throw StoreWriteError(error, path);
        // Synced before the rename: otherwise a crash could leave the target name pointing at data
        // that never reached the disk.
        if (int err = durability().syncFile(fd.get())) throw StoreWriteError(err, path);
        // release gives up ownership first, so UniqueFd does not close the same number a second
        // time; close itself can report a late write error.
        if (::close(fd.release()) != 0) throw StoreWriteError(errno, path);
        if (int err = durability().rename(AT_FDCWD, temp, AT_FDCWD, path, 0)) throw StoreWriteError(err, path);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename is durable only once the folder is synced. The new file is in
    // place already, so a failure here is not reported.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) durability().syncFolder(dir.get());
}

std::optional<StoreSignature> StoreSignature::of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return StoreSignature{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), info.st_size,
                          nanosecondsOf(info.st_mtim), nanosecondsOf(info.st_ctim)};
}

ReadResult readWholeFile(const std::string& path, int64_t maxBytes) {
    return readOutsideFile(path, maxBytes, LinkPolicy::follow);
}

std::string writeJson(const nlohmann::json& value, JsonStyle style) {
    std::string out;
    JsonText::appendValue(out, value, style, 0);
    return out;
}

namespace {

std::optional<std::string> moveAsideOnce(const std::string& path, AsideNaming naming,
                                         std::chrono::system_clock::time_point now, int& failure) {
    const std::string folder = parentPath(path);
    const std::string name = lastComponent(path);
    switch (naming) {
    case AsideNaming::millis: {
        std::string target = path + ".corrupt-" + std::to_string(unixMillis(now));
        if (moveNoReplace(path, target, failure) == Moved::yes) return target;
        return std::nullopt;
    }
    case AsideNaming::secondsUuid6: {
        std::string target = path + ".corrupt-" + std::to_string(unixSeconds(now)) + "-" + newUUID().substr(0, 6);
        if (moveNoReplace(path, target, failure) == Moved::yes) return target;
        return std::nullopt;
    }
    case AsideNaming::secondsNumberedJson: {
        std::string stem = fs::path(name).stem().string();
        std::string base = folder + "/" + stem + ".corrupt-" + std::to_string(unixSeconds(now));
        // For rules.json at second 1700000000 the tries are rules.corrupt-1700000000.json, then
        // rules.corrupt-1700000000-1.json and so on; only a taken name moves on to the next
        // number, another failure ends the search.
        for (int counter = 0; counter < 10000; ++counter) {
            std::string target = base + (counter == 0 ? "" : "-" + std::to_string(counter)) + ".json";
            Moved moved = moveNoReplace(path, target, failure);
            if (moved == Moved::yes) return target;
            if (moved == Moved::failed) return std::nullopt;
        }
        return std::nullopt;
    }
    case AsideNaming::bak: {
        std::string target = path + ".bak";
        // Plain rename replaces an earlier .bak, so only the latest bad file is kept under this
        // naming.
        if (::rename(path.c_str(), target.c_str()) == 0) return target;
        failure = errno;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> moveAside(const std::string& path, AsideNaming naming,
                                     std::chrono::system_clock::time_point now, int* error) {
    int failure = 0;
    auto moved = moveAsideOnce(path, naming, now, failure);
    if (!moved && error) *error = failure != 0 ? failure : EEXIST;
    return moved;
}

WholeFileStore::WholeFileStore(std::string path, AsideNaming naming, int64_t maxBytes)
    : path_(std::move(path)), naming_(naming), maxBytes_(maxBytes) {}

std::optional<nlohmann::json> WholeFileStore::read() {
    const ReadResult read = readWholeFile(path_, maxBytes_);
    if (read.missing()) {
        found_ = Found::missing;
        return std::nullopt;
    }
    if (read.unreadable()) {
        found_ = Found::unreadable;
        readError_ = read.error;
        return std::nullopt;
    }
    auto parsed = parseStoreJson(read.bytes);
    found_ = parsed ? Found::readable : Found::damaged;
    return parsed;
}

void WholeFileStore::write(const nlohmann::json& value, JsonStyle style) {
    // Encoding comes first, so a value JSON cannot hold throws before a damaged file is moved.
    const std::string bytes = writeJson(value, style);
    // A store not yet read is looked at now, so that a bad file is noticed before it is replaced.
    if (found_ == Found::notRead) read();
    if (found_ == Found::unreadable) throw StoreReadError(readError_ ? readError_ : EIO, path_);
    // ENOENT is accepted: if an earlier save moved the file aside and then failed to write, found_
    // is still damaged but nothing is left to move.
    if (found_ == Found::damaged) {
        int error = 0;
        if (!moveAside(path_, naming_, std::chrono::system_clock::now(), &error) && error != ENOENT)
            throw StoreReadError(error, path_);
    }
    writeFileAtomically(path_, bytes);
    found_ = Found::readable;
}

} // namespace orvel::platform
