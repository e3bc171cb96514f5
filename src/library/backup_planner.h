#pragma once
// Which folder of the library a photo goes to: one folder per year, one per
// month inside it, private items under "Private Photos". A month folder the
// user already made under another name (January, 1, 01 Jan) is used instead
// of creating the program's own "01-January" beside it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/media_item.h"
#include "platform/cancel_flag.h"

namespace orvel::library {

struct ResolvedFolder {
    std::string path;        // the month folder; it need not exist yet
    std::string relativeDir; // below the library, "/"-separated: "2021/03-March"
    bool reused = false;     // an existing folder was chosen
    std::string folderLabel; // the month folder's own name
    bool operator==(const ResolvedFolder&) const = default;
};

struct MergeFolder {
    int year = 0;
    int month = 0;
    std::string folderLabel;
    std::string relativeDir;
    bool exists = false;
    int64_t fileCount = 0;
    const std::string& id() const { return relativeDir; }
    bool operator==(const MergeFolder&) const = default;
};

struct MergePreview {
    std::string outputPath;
    int64_t totalFiles = 0; // every item given
    // The folders that would receive a copy, each with the files it would
    // receive, by year, month, relativeDir.
    std::vector<MergeFolder> folders;
    // What a run would copy: items whose identical copy is already in place,
    // or that an earlier item of the same content takes, are left out.
    int64_t filesToCopy = 0;
    int64_t existingFolderCount() const;
    int64_t newFolderCount() const;
    bool operator==(const MergePreview&) const = default;
};

// The name one item takes in its month folder.
struct PlacedName {
    std::string name;
    bool alreadyThere = false; // an identical copy holds the name: nothing is written
    int64_t modified = 0;      // that copy's modification time, nanoseconds since 1970
};

namespace BackupPlanner {

// "01-January" … "12-December", indexed by month − 1.
const std::array<std::string_view, 12>& monthNames();
// "january" … "december".
const std::array<std::string_view, 12>& monthWords();
inline constexpr std::string_view privateFolderName = "Private Photos";

// The month folder for a year, a month (clamped to 1…12) and the private
// mark. With createYearRoot the year folder is made (and the library and
// "Private Photos" on the way), never following a link below the library;
// that is the only thing that throws (SystemError). A year folder that cannot
// be listed counts as empty. Only real folders are reused, never a link.
ResolvedFolder resolve(const std::string& output, int year, int month, bool isPrivate, bool createYearRoot);

// Whether a folder of this name stands for the month (1…12).
bool monthMatches(int month, std::string_view entry);

// Where an item goes in its month folder, open as folderFd (-1: a folder not
// made yet): its own name, else "stem_1.ext" up to "stem_9999.ext". With
// skipDuplicates, a name holding a regular file of the item's size and
// content is the item's place already. Reads a file only when the sizes
// match. Throws Error when every numbered name is taken.
PlacedName placeName(int folderFd, const MediaItem& item, bool skipDuplicates);

// The folders the items would go to and what a run over them in this order
// would copy there, with identical copies skipped as the run skips them.
// Creates nothing; a folder that cannot be resolved is left out. Once cancel
// is set no further item is placed (the partial preview is for discarding).
MergePreview preview(const std::string& output, std::span<const MediaItem> items,
                     const platform::CancelFlag& cancel = {});

} // namespace BackupPlanner

} // namespace orvel::library
