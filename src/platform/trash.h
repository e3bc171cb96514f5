#pragma once
// The user's Trash, as the freedesktop.org Trash specification lays it out:
// $XDG_DATA_HOME/Trash for the home volume, $topdir/.Trash/$uid (only when
// .Trash is a real sticky folder) or $topdir/.Trash-$uid on other volumes.
// Each trashed item has files/NAME and info/NAME.trashinfo, so file managers
// and trash-cli see what Orvel trashed and the other way round.
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace orvel::platform {

struct TrashedItem {
    std::string trashedPath; // the item's new place inside the Trash's files folder
    std::string infoPath;    // its .trashinfo
    bool operator==(const TrashedItem&) const = default;
};

// One item of a folder to move: its name there, and its path (for the
// .trashinfo and errors).
struct TrashMove {
    std::string itemName;
    std::string path;
};

// Where one item went, or what stopped it (the SystemError moveToTrashAt throws).
struct TrashMoveResult {
    std::optional<TrashedItem> moved;
    std::exception_ptr error;
};

struct TrashEntry {
    std::string trashedPath;
    std::string infoPath;
    std::string originalPath;
    // None when the .trashinfo holds no readable date.
    std::optional<std::chrono::system_clock::time_point> deletedAt;
    int64_t sizeBytes = 0; // apparent bytes of the item (all files of a folder), links not followed
    bool operator==(const TrashEntry&) const = default;
};

struct EmptyResult {
    int removed = 0;                 // items removed from files folders
    int failed = 0;                  // items that could not be removed (left in place with their .trashinfo)
    int64_t bytesRemoved = 0;        // allocated bytes of the removed items
    std::vector<std::string> errors; // one sentence per failed item
    bool operator==(const EmptyResult&) const = default;
};

class Trash {
public:
    // The home Trash follows $XDG_DATA_HOME as it is when the object is made.
    // Listing, measuring and emptying cover the home Trash and the Trash of
    // every mounted volume.
    Trash();
    // Covers the home Trash and the Trashes of the given volume top folders
    // only; tests pass none so that they never reach a real volume's Trash.
    explicit Trash(std::vector<std::string> volumeTopdirs);

    // Moves the item (a link is moved, not followed) into the Trash of its
    // volume. The .trashinfo is created exclusively first and removed again if
    // the move fails; names are made unique ("name 2.ext") without
    // overwriting. Throws SystemError (ENOENT for a missing item, EXDEV or the
    // refusal when the volume's Trash cannot be used).
    TrashedItem moveToTrash(const std::string& path);
    // The same for `itemName` in the folder open as parentFd (AT_FDCWD: it is a
    // path): the item moved is the one in that folder, whatever its path
    // names by now. `path` is the item's path, for the .trashinfo and errors.
    TrashedItem moveToTrashAt(int parentFd, const std::string& itemName, const std::string& path);
    // moveToTrashAt for many items of one folder, one result each, in order.
    // Each .trashinfo is still on disk before its item moves, but those of a
    // group are written first and synced side by side instead of one by one.
    std::vector<TrashMoveResult> moveAllToTrashAt(int parentFd, const std::vector<TrashMove>& items);

    // Moves a trashed item back to `originalPath` without overwriting: throws
    // SystemError with EEXIST when something is there. Removes the item's
    // .trashinfo. Returns the restored path.
    std::string putBack(const std::string& trashedPath, const std::string& originalPath);

    // Removes the .trashinfo of a top-level item of a Trash's files folder
    // (one that was put back or deleted); nothing for any other path.
    static void removeInfoFor(const std::string& trashedPath);

    // Every item with a .trashinfo in every Trash Orvel can find (home and
    // mounted volumes), sorted by trashed path. Info files whose item is gone
    // are left out.
    std::vector<TrashEntry> list() const;

    // Allocated bytes of everything in the files folders.
    int64_t measure() const;

    // Removes everything from the files folders, then the .trashinfo files
    // whose item is gone.
    EmptyResult empty();

    // Whether the path lies inside (not at) the files folder of a Trash.
    bool isInsideTrashFiles(const std::string& path) const;

    // Whether the path is a Trash folder (the folder holding files/ and
    // info/, or either of them) or lies inside one, compared byte for byte
    // through resolved folders. The home Trash counts even before it exists.
    bool isAtOrInsideTrash(const std::string& path) const;

    // The files folder an item at `path` would be moved into (nothing is created).
    std::string filesFolderFor(const std::string& path) const;

    // The files folder of the home Trash ($XDG_DATA_HOME/Trash/files), whether
    // it exists or not.
    std::string homeFilesFolder() const;

    // The Trash folders (each holding files/ and info/) that exist now.
    std::vector<std::string> trashFolders() const;

private:
    std::string dataHome_;
    std::optional<std::vector<std::string>> volumeTopdirs_;
};

namespace detail {
// The .trashinfo text form of a path: RFC 2396 escaping, "/" kept.
std::string encodeTrashPath(const std::string& path);
std::string decodeTrashPath(const std::string& text);
} // namespace detail

} // namespace orvel::platform
