#include "core/review_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "core/partial_names.h"
#include "core/path_safety.h"
#include "core/project_detector.h"
#include "core/shelf_planner.h"
#include "platform/calendar.h"
#include "platform/dir_reader.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/parallel_for.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace orvel::core {

namespace {

using Clock = std::chrono::system_clock;

// Direct entry names of the open folder, "." and ".." left out; none when it cannot be listed.
std::optional<std::vector<std::string>> listNames(platform::DirReader& reader) {
    if (!reader.valid()) return std::nullopt;
    std::vector<std::string> names;
    while (auto entry = reader.next()) names.push_back(std::move(entry->name));
    return names;
}

// A time beyond what the clock holds is taken as the nearest it can hold,
// never wrapped into another century.
Clock::time_point modificationTime(const struct stat& st) {
    if (auto time = platform::timePointFrom(st.st_mtim)) return *time;
    return st.st_mtim.tv_sec < 0 ? *platform::timePointFromSeconds(-9'200'000'000)
                                 : *platform::timePointFromSeconds(9'200'000'000);
}

bool hasPackageSuffix(const std::string& lowerName) {
    return lowerName.ends_with(".app") || lowerName.ends_with(".photoslibrary") || lowerName.ends_with(".xcarchive");
}

std::string scanMessage(size_t count, bool truncated, int maxItems, int skippedProtected) {
    std::string message = truncated
                              ? fmt::format("Stopped after {} items. Narrow a source folder and scan again.", maxItems)
                              : platform::plural(int64_t(count), "item") + " ready to review.";
    if (skippedProtected >= 1)
        message += fmt::format(" {} protected or unreadable items were excluded.", skippedProtected);
    return message;
}

// One scan's running state.
class Scan {
public:
    Scan(const ReviewScanner& scanner, platform::CancelFlag cancel) : scanner_(scanner), cancel_(std::move(cancel)) {
        // Roots are resolved once per scan rather than once per entry.
        const auto& vault = scanner.settings.vaultPath;
        if (vault && !vault->empty()) vault_ = PathSafety::normalize(*vault);
        for (const auto& path : scanner.settings.protectedPaths) protected_.push_back(PathSafety::normalize(path));
        profileBase_ = "People/" + ShelfPlanner::safeProfile(scanner.settings.profileName) + "/";
    }

    ReviewScanReport run() {
        for (const auto& source : scanner_.settings.sources) {
            if (!source.enabled || source.path.empty()) continue;
            if (cancel_.isCancelled()) break;
            if (!scanSource(source.path)) break;
        }
        return std::move(report_);
    }

private:
    // False when the scan must end (stop request or item limit).
    bool scanSource(const std::string& folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
        const std::string resolved = PathSafety::normalize(folder);
        if (isProtected(resolved)) return true;
        // Past that check only a protected folder below this source can hold or be one of its entries.
        protectedHere_.clear();
        for (const auto& root : protected_)
            if (platform::isBelow(root, resolved)) protectedHere_.push_back(root);
        // Entries are looked at from the folder's descriptor: no path walk per entry.
        platform::DirReader reader(folder, platform::DirReader::Links::follow);
        // A folder on the source's own file system is listed without the read that gives nothing.
        wholeReadsOn_ =
            reader.valid() && platform::listsWholeWhenRoomLeft(reader.fd()) ? std::optional(st.st_dev) : std::nullopt;
        if (wholeReadsOn_) reader.endAtReadWithRoomLeft();
        if (!reader.valid()) return true;
        reader.lendBuffer(listing_);
        std::vector<std::string> names;
        std::vector<unsigned char> types;
        while (auto entry = reader.next()) {
            names.push_back(std::move(entry->name));
            types.push_back(scanner_.useListedTypes ? entry->type : static_cast<unsigned char>(DT_UNKNOWN));
        }
        report_.items.reserve(std::min(report_.items.size() + names.size(), static_cast<size_t>(scanner_.maxItems)));
        const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
        const std::string resolvedPrefix = resolved == "/" ? resolved : resolved + "/";
        // Plain byte order: upper-case names before lower-case ones.
        for (const uint32_t i : platform::Text::bytewiseOrder(names))
            if (!scanEntry(reader.fd(), prefix + names[i], resolvedPrefix + names[i], names[i], types[i])) return false;
        return true;
    }

    bool isProtected(const std::string& resolved) const {
        return std::any_of(protected_.begin(), protected_.end(),
                           [&](const std::string& root) { return platform::isInside(resolved, root); });
    }

    // For entries of the current source.
    bool isProtectedEntry(const std::string& resolved) const {
        return std::any_of(protectedHere_.begin(), protectedHere_.end(),
                           [&](std::string_view root) { return platform::isInside(resolved, root); });
    }

    bool containsProtected(const std::string& resolved) const {
        return std::any_of(protectedHere_.begin(), protectedHere_.end(),
                           [&](std::string_view root) { return platform::isInside(root, resolved); });
    }

    // A protected entry, and the vault or anything inside it, is never offered.
    bool outOfReach(const std::string& resolved) const {
        return isProtectedEntry(resolved) || (!vault_.empty() && platform::isInside(resolved, vault_));
    }

    static bool skippedFolder(const std::string& name) {
        const std::string lower = platform::Text::lowercased(name);
        return ReviewScanner::skipDirs().contains(lower) || hasPackageSuffix(lower);
    }

    static bool readsDate(CatalogKind kind) { return kind == CatalogKind::photo || kind == CatalogKind::screenshot; }

    bool atLimit() {
        if (static_cast<int64_t>(report_.items.size()) < scanner_.maxItems) return false;
        report_.truncated = true;
        return true;
    }

    // `resolved` is the entry's normalised path: the resolved source plus the
    // name, exact for everything but links, which are never offered.
    // `type` is the listing's d_type. A folder or a photo the listing names as
    // such is opened first and its status read from the descriptor, sparing a
    // second lookup of the name; one that turns out to be something else by
    // then takes the path every other entry takes.
    bool scanEntry(int folderFd, std::string path, const std::string& resolved, const std::string& name,
                   unsigned char type) {
        if (cancel_.isCancelled()) return false;
        if (name.starts_with('.') || isPartialName(name)) return true;
        // A name that is not UTF-8 could never be journalled.
        if (!platform::Text::isValidUtf8(name)) {
            ++report_.skippedProtected;
            return true;
        }
        if ((type == DT_DIR || type == DT_REG) && outOfReach(resolved)) return true;
        std::optional<CatalogKind> listedKind;
        if (type == DT_DIR) {
            if (skippedFolder(name)) return true;
            platform::DirReader reader(folderFd, name, platform::DirReader::Links::refuse);
            if (reader.valid()) {
                struct stat st {};
                if (::fstat(reader.fd(), &st) != 0) return true;
                return scanFolder(std::move(reader), std::move(path), resolved, name, st);
            }
            if (reader.error() != ENOTDIR && reader.error() != ELOOP) return true;
        } else if (type == DT_REG) {
            listedKind = Catalog::kind(name);
            if (readsDate(*listedKind)) {
                if (atLimit()) return false;
                const auto opened = platform::openOutsideFileAt(folderFd, name, platform::LinkPolicy::refuse);
                if (opened.ok())
                    return scanFile(std::move(path), name, *listedKind, opened.st,
                                    ReviewScanner::captureDateFrom(opened.fd.get(), opened.size));
                if (opened.error == ENOENT) return true;
            }
        }

        struct stat st {};
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return true;
        if (outOfReach(resolved)) return true;

        if (S_ISDIR(st.st_mode)) {
            if (skippedFolder(name)) return true;
            return scanFolder(platform::DirReader(folderFd, name, platform::DirReader::Links::refuse), std::move(path),
                              resolved, name, st);
        }
        const CatalogKind kind = listedKind ? *listedKind : Catalog::kind(name);
        std::optional<Clock::time_point> captured;
        if (readsDate(kind)) captured = ReviewScanner::captureDateAt(folderFd, name, st);
        return scanFile(std::move(path), name, kind, st, captured);
    }

    bool scanFolder(platform::DirReader reader, std::string path, const std::string& resolved, const std::string& name,
                    const struct stat& st) {
        if (wholeReadsOn_ == st.st_dev) reader.endAtReadWithRoomLeft();
        reader.lendBuffer(listing_);
        const auto children = listNames(reader);
        if (!children) return true;
        if (atLimit()) return false;
        // A folder holding the vault would be copied into itself, and trashing
        // its original would take the vault along.
        if (containsProtected(resolved) || (!vault_.empty() && platform::isInside(vault_, resolved))) {
            ++report_.skippedProtected;
            return true;
        }
        const FolderPlan plan = ProjectDetector::classify(*children);
        report_.items.push_back({
            .path = std::move(path),
            .name = name,
            .kind = plan.kind,
            .sizeBytes = 0,
            .modifiedAt = modificationTime(st),
            .isDirectory = true,
            .destinationRelative = profileBase_ + plan.shelf,
            .reason = plan.reason,
            .previewOnly = false,
        });
        return true;
    }

    // `captured` is a photo's capture date, when it has one.
    bool scanFile(std::string path, const std::string& name, CatalogKind kind, const struct stat& st,
                  std::optional<Clock::time_point> captured) {
        if (atLimit()) return false;
        const int64_t size = st.st_size;
        const Clock::time_point modified = modificationTime(st);
        const Clock::time_point planningDate = captured.value_or(modified);
        auto proposal = ShelfPlanner::planLoose(name, kind, size, planningDate, scanner_.settings, scanner_.timeZone);
        report_.items.push_back({
            .path = std::move(path),
            .name = name,
            .kind = kind,
            .sizeBytes = size,
            .modifiedAt = modified,
            .isDirectory = false,
            .destinationRelative = std::move(proposal.destination),
            .reason = std::move(proposal.reason),
            .previewOnly = false,
        });
        return true;
    }

    const ReviewScanner& scanner_;
    platform::CancelFlag cancel_;
    std::string vault_;
    std::vector<std::string> protected_;
    std::vector<std::string_view> protectedHere_; // those below the current source
    std::string profileBase_;
    std::optional<dev_t> wholeReadsOn_; // the current source's file system, where it lists whole
    // One listing buffer for every folder of the scan.
    std::unique_ptr<std::byte[]> listingBuffer_ = std::make_unique<std::byte[]>(platform::DirReader::bufferSize);
    std::span<std::byte> listing_{listingBuffer_.get(), platform::DirReader::bufferSize};
    ReviewScanReport report_;
};

} // namespace

const std::set<std::string>& ReviewScanner::skipDirs() {
    static const std::set<std::string> names{
        "node_modules",    ".git",        "library", ".trash", "$recycle.bin", "system volume information",
        ".spotlight-v100", "deriveddata", ".venv",   "venv"};
    return names;
}

ReviewScanReport ReviewScanner::scan(bool measureFolders, platform::CancelFlag cancel) const {
    ReviewScanReport report = Scan(*this, std::move(cancel)).run();

    if (measureFolders) {
        std::vector<size_t> folders;
        for (size_t i = 0; i < report.items.size(); ++i)
            if (report.items[i].isDirectory) folders.push_back(i);
        std::vector<int64_t> sizes(folders.size(), 0);
        // Measurements inside a scan run to the end even after a stop request.
        platform::parallelFor(folders.size(), 8, platform::CancelFlag(),
                              [&](size_t i) { sizes[i] = apparentSize(report.items[folders[i]].path); });
        for (size_t i = 0; i < folders.size(); ++i) report.items[folders[i]].sizeBytes = sizes[i];
    }

    report.message = scanMessage(report.items.size(), report.truncated, maxItems, report.skippedProtected);
    return report;
}

void ReviewScanner::measureFolders(const std::vector<ReviewItem>& items, const OnSize& onSize,
                                   platform::CancelFlag cancel) {
    std::vector<std::string> folders;
    for (const auto& item : items)
        if (item.isDirectory) folders.push_back(item.path);
    platform::parallelFor(folders.size(), 4, cancel, [&](size_t i) { onSize(folders[i], apparentSize(folders[i])); });
}

int64_t ReviewScanner::apparentSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    // Links are counted as links, never followed; only regular files add bytes.
    return platform::measureTree(path).fileBytes;
}

} // namespace orvel::core
