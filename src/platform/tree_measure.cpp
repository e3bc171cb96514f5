/*
 * Adds up the disk use of a file or folder tree by kind: files, folders, links and the rest. Both
 * entry points stat the top item, count it, and, if it is a folder, hand a visitor to the tree
 * walker. For each entry the visitor decides in a fixed order whether to stop, leave out, exclude
 * or count it. What is counted goes through one Counter, which remembers the hard links it has
 * seen for the whole run.
 */
#include "platform/tree_measure.h"

#include <fcntl.h>

#include <set>

#include "platform/calendar.h"
#include "platform/saturating.h"
#include "platform/tree_walk.h"

namespace orvel::platform {

namespace {

class Counter {
public:
    Counter(TreeMeasure& measure, HardLinks hardLinks) : measure_(measure), hardLinks_(hardLinks) {}

    // Counts an entry (never one left out) by its kind.
    void count(const struct stat& info) {
        // With HardLinks::once, three names of one 4096-byte file add 4096 bytes and one file,
        // since the later names return here. Folders are exempt because their link count can
        // exceed 1 without a second name.
        if (!S_ISDIR(info.st_mode) && hardLinks_ == HardLinks::once && info.st_nlink > 1 &&
            !seen_.emplace(info.st_dev, info.st_ino).second)
            return;
        // st_blocks is in units of 512 bytes whatever the file system's block size, so 8 blocks
        // are 4096 bytes.
        const int64_t allocated = static_cast<int64_t>(info.st_blocks) * 512;
        const int64_t size = info.st_size;
        if (S_ISREG(info.st_mode)) {
            add(measure_.fileBytes, allocated);
            add(measure_.fileSize, size);
            ++measure_.files;
            later(measure_.newest, info.st_mtim);
            later(measure_.newestAccess, info.st_atim);
        } else if (S_ISDIR(info.st_mode)) {
            add(measure_.folderBytes, allocated);
        } else if (S_ISLNK(info.st_mode)) {
            add(measure_.linkBytes, allocated);
            add(measure_.linkSize, size);
        } else {
            add(measure_.otherBytes, allocated);
            add(measure_.otherSize, size);
        }
    }

private:
    static void add(int64_t& total, int64_t more) { total = saturatingAdd(total, more); }
    // A date the clock cannot hold is no date.
    static void later(std::optional<TimePoint>& newest, const struct timespec& time) {
        const auto moment = timePointFrom(time);
        if (moment && (!newest || *moment > *newest)) newest = moment;
    }

    TreeMeasure& measure_;
    HardLinks hardLinks_;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

} // namespace

namespace {

// `walk` walks the top folder's contents once its figures are known.
template <class Walk>
TreeMeasure measureWith(int dirFd, const std::string& name, const MeasureRules& rules, const Walk& walk) {
    TreeMeasure measure;
    // Any failure of the stat returns here, before `exists` is set, not just a missing item.
    if (::fstatat(dirFd, name.c_str(), &measure.top, rules.followTop ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return measure;
    measure.exists = true;
    Counter counter(measure, rules.hardLinks);
    counter.count(measure.top);
    if (!S_ISDIR(measure.top.st_mode)) return measure;

    const dev_t volume = measure.top.st_dev;
    // At least 1, so the modulo below never divides by zero; 0 or less polls at every entry.
    const int64_t pollEvery = std::max<int64_t>(rules.pollEvery, 1);
    const WalkOutcome outcome = walk(TreeVisitor{
        .entry =
            [&](const WalkEntry& walked) {
                const std::string& entry = walked.path;
                const struct stat& info = walked.info;
                ++measure.entries;
                // With pollEvery 100, `stop` is asked at entries 100, 200 and so on. The entry it
                // stops at is in `entries` but not in the byte sums.
                if (rules.stop && measure.entries % pollEvery == 0 && rules.stop(measure.entries))
                    return WalkStep::stop;
                // Links are counted before the rules are asked, so `leaveOut` and `exclude` never
                // see one.
                if (S_ISLNK(info.st_mode)) {
                    counter.count(info);
                    return WalkStep::proceed;
                }
                if (rules.leaveOut && rules.leaveOut(entry, info)) return WalkStep::skipChildren;
                // Comes after `leaveOut`, so a mount point left out by rule is not listed in
                // `otherVolumes`.
                if (S_ISDIR(info.st_mode) && rules.oneVolume && info.st_dev != volume) {
                    measure.otherVolumes.push_back(entry);
                    return WalkStep::skipChildren;
                }
                // An excluded file never reaches the counter, so another name of it that is not
                // excluded still counts in full.
                if (S_ISREG(info.st_mode) && rules.exclude) {
                    const int64_t allocated = static_cast<int64_t>(info.st_blocks) * 512;
                    if (rules.exclude(entry, allocated)) {
                        measure.excludedBytes = saturatingAdd(measure.excludedBytes, allocated);
                        ++measure.excludedFiles;
                        return WalkStep::proceed;
                    }
                }
                counter.count(info);
                return WalkStep::proceed;
            },
        .failed = [&](const std::string& entry, int error) { measure.unreadable.emplace_back(entry, error); }});
    measure.stopped = outcome.stopped;
    measure.rootError = outcome.rootError;
    return measure;
}

} // namespace

TreeMeasure measureFiles(const std::string& path, const MeasureRules& rules) {
    return measureWith(AT_FDCWD, path, rules, [&](const TreeVisitor& visitor) { return walkTree(path, visitor); });
}

TreeMeasure measureFilesAt(int dirFd, const std::string& name, const std::string& path, const MeasureRules& rules) {
    return measureWith(dirFd, name, rules,
                       [&](const TreeVisitor& visitor) { return walkTreeAt(dirFd, name, path, visitor); });
}

} // namespace orvel::platform
