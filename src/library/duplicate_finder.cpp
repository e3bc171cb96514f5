/*
 * Finds items with identical content in narrowing steps: sizes pick the candidates, digests of
 * those are computed, and items sharing a digest form a group. The working lists hold pointers
 * into the caller's items, which must stay unchanged meanwhile; the report gets its own copies.
 */
#include "library/duplicate_finder.h"

#include <fcntl.h>

#include <algorithm>
#include <unordered_map>

#include "platform/file_hash.h"

namespace orvel::library {

// One copy counts as the one to keep, so three items of 100 bytes waste 200.
int64_t DuplicateGroup::wastedBytes() const {
    return items.empty() ? 0 : sizeBytes * static_cast<int64_t>(items.size() - 1);
}

int64_t DuplicateReport::wastedBytes() const {
    int64_t total = 0;
    for (const auto& group : groups) total += group.wastedBytes();
    return total;
}

namespace DuplicateFinder {

namespace {

bool bySourcePath(const MediaItem* a, const MediaItem* b) {
    return a->sourcePath < b->sourcePath;
}

} // namespace

DuplicateReport findSync(const std::vector<MediaItem>& items, bool hashAll, const platform::CancelFlag& cancel,
                         const Progress& progress) {
    std::unordered_map<int64_t, std::vector<const MediaItem*>> bySize;
    for (const auto& item : items)
        if (item.sizeBytes > 0) bySize[item.sizeBytes].push_back(&item);

    std::vector<const MediaItem*> candidates;
    for (const auto& item : items) {
        if (item.sizeBytes <= 0) continue;
        // A size that occurs once cannot have a duplicate, so that file is not read unless hashAll
        // asks for it. Sizes 5, 5 and 7 give two candidates.
        if (hashAll || bySize[item.sizeBytes].size() >= 2) candidates.push_back(&item);
    }
    std::stable_sort(candidates.begin(), candidates.end(), bySourcePath);

    DuplicateReport report;
    const int total = static_cast<int>(candidates.size());
    report.hashedFiles = total;
    for (int i = 0; i < total; ++i) {
        if (cancel.isCancelled()) {
            report.cancelled = true;
            report.hashedFiles = i;
            break;
        }
        const MediaItem& item = *candidates[static_cast<size_t>(i)];
        // A file without a digest gets no entry in the report, which keeps it out of the groups
        // below.
        if (auto hash = platform::sha256IfWhole(AT_FDCWD, item.sourcePath, {.cancel = cancel}))
            report.hashes[item.id] = std::move(*hash);
        const int done = i + 1;
        // Reports every tenth file and the last one: 23 candidates give calls at 10, 20 and 23.
        if (progress && (done % 10 == 0 || done == total)) progress(done, total);
    }

    std::map<std::string, std::vector<const MediaItem*>> byHash;
    for (const auto& item : items) {
        if (item.sizeBytes <= 0) continue;
        if (auto found = report.hashes.find(item.id); found != report.hashes.end())
            byHash[found->second].push_back(&item);
    }
    for (auto& [hash, members] : byHash) {
        if (members.size() < 2) continue;
        // Any member can supply the size, since equal digests mean equal content.
        DuplicateGroup group{hash, members.front()->sizeBytes, {}};
        std::stable_sort(members.begin(), members.end(), bySourcePath);
        group.items.reserve(members.size());
        for (const MediaItem* member : members) group.items.push_back(*member);
        report.groups.push_back(std::move(group));
    }
    // The groups wasting most come first; the digest, unique to each group, settles ties so that
    // the order is repeatable.
    std::sort(report.groups.begin(), report.groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        const int64_t wastedA = a.wastedBytes(), wastedB = b.wastedBytes();
        return wastedA != wastedB ? wastedA > wastedB : a.hash < b.hash;
    });
    return report;
}

platform::BlockingTask<DuplicateReport> find(std::vector<MediaItem> items, bool hashAll, Progress progress) {
    // The list and callback are moved into the task so that they live as long as the work on the
    // other thread.
    return platform::runBlocking([items = std::move(items), hashAll, progress = std::move(progress)](
                                     platform::CancelFlag flag) { return findSync(items, hashAll, flag, progress); });
}

} // namespace DuplicateFinder

} // namespace orvel::library
