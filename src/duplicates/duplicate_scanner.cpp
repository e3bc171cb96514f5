#include "duplicates/duplicate_scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "duplicates/folder_walker.h"
#include "library/content_hasher.h"
#include "platform/outside_file.h"
#include "platform/parallel_for.h"

namespace orvel::duplicates {

namespace {

constexpr size_t kHeadBytes = 4096;

// Disjoint sets over fingerprint indices; a set's root is always its smallest index.
class UnionFind {
public:
    explicit UnionFind(size_t count) : parent_(count) {
        for (size_t i = 0; i < count; ++i) parent_[i] = i;
    }
    size_t find(size_t i) {
        size_t root = i;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[i] != root) i = std::exchange(parent_[i], root);
        return root;
    }
    void join(size_t a, size_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (a < b) std::swap(a, b);
        parent_[a] = b;
    }

private:
    std::vector<size_t> parent_;
};

class Scan {
public:
    Scan(const ScanOptions& options, platform::CancelFlag cancel, const ScanProgressHandler& progress,
         const ScanServices& services)
        : options_(options), cancel_(std::move(cancel)), progress_(progress), services_(services),
          width_(services.width ? services.width : std::max(1u, std::thread::hardware_concurrency())) {
        report_.hammingThreshold = options.hammingThreshold;
    }

    ScanReport run() {
        report(ScanPhase::listing, 0, 0, {});
        auto walked = FolderWalker::walk(
            options_.roots, options_.protectedPaths, options_.minFileSize, [this] { return cancel_.isCancelled(); },
            [this](int64_t count) { report(ScanPhase::listing, count, 0, {}); });
        report_.filesScanned = int64_t(walked.files.size());
        report_.skipped = std::move(walked.skipped);
        if (walked.cancelled) return cancelled();
        files_ = std::move(walked.files);

        if (!hashSameSizes()) return cancelled();
        buildExactGroups();
        if (!options_.findSimilar) return std::move(report_);
        if (!findSimilar()) return cancelled();
        report(ScanPhase::done, 1, 1, {});
        return std::move(report_);
    }

private:
    void report(ScanPhase phase, int64_t done, int64_t total, const std::string& current) const {
        if (progress_) progress_({phase, done, total, current});
    }

    ScanReport cancelled() {
        report_.cancelled = true;
        return std::move(report_);
    }

    // Runs fn(i) for i in [0, count) on the scan's threads; done counts finished items.
    template <class Fn>
    void onEveryCore(size_t count, ScanPhase phase, const std::function<const std::string&(size_t)>& pathOf, Fn&& fn) {
        std::atomic<int64_t> done{0};
        platform::parallelFor(count, width_, cancel_, [&](size_t i) {
            report(phase, done.load(), int64_t(count), pathOf(i));
            fn(i);
            ++done;
        });
    }

    // Files whose size another file shares: their first bytes are read, and
    // only those whose size and first bytes another file shares too are
    // hashed whole. `done` counts files settled: unique by their first bytes,
    // unreadable, or hashed. False when cancelled.
    bool hashSameSizes() {
        std::unordered_map<int64_t, size_t> sizes;
        for (const auto& f : files_) ++sizes[f.size];
        std::vector<size_t> list;
        for (size_t i = 0; i < files_.size(); ++i)
            if (sizes[files_[i].size] >= 2) list.push_back(i);
        std::sort(list.begin(), list.end(), [&](size_t a, size_t b) { return files_[a].path < files_[b].path; });
        const size_t n = list.size();
        const auto pathAt = [&](size_t i) -> const std::string& { return files_[list[i]].path; };

        // Positions in the list by size; the last head read of a size decides.
        std::unordered_map<int64_t, uint32_t> bucketOfSize;
        std::vector<std::vector<uint32_t>> buckets;
        std::vector<uint32_t> bucketOf(n);
        for (size_t i = 0; i < n; ++i) {
            const auto [at, added] = bucketOfSize.try_emplace(files_[list[i]].size, uint32_t(buckets.size()));
            if (added) buckets.emplace_back();
            buckets[at->second].push_back(uint32_t(i));
            bucketOf[i] = at->second;
        }
        bucketOfSize = {};
        std::vector<std::atomic<uint32_t>> pending(buckets.size());
        for (size_t b = 0; b < buckets.size(); ++b) pending[b] = uint32_t(buckets[b].size());

        std::vector<std::optional<uint64_t>> heads(n);
        std::vector<char> headRead(n, 0), whole(n, 0);
        std::atomic<int64_t> settled{0};
        platform::parallelFor(n, width_, cancel_, [&](size_t i) {
            if (cancel_.isCancelled()) return;
            report(ScanPhase::hashing, settled.load(), int64_t(n), pathAt(i));
            heads[i] = services_.headKey(pathAt(i), cancel_);
            headRead[i] = 1;
            const auto& members = buckets[bucketOf[i]];
            if (pending[bucketOf[i]].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            std::unordered_map<uint64_t, int> seen;
            for (uint32_t k : members)
                if (heads[k]) ++seen[*heads[k]];
            int64_t unique = 0;
            for (uint32_t k : members) {
                if (heads[k] && seen[*heads[k]] >= 2)
                    whole[k] = 1;
                else
                    ++unique;
            }
            settled += unique;
        });
        std::vector<size_t> toHash;
        for (size_t i = 0; i < n; ++i) {
            if (!headRead[i]) return false;
            if (whole[i]) toHash.push_back(i);
        }

        std::vector<std::optional<std::string>> digests(n);
        std::vector<char> finished(n, 0);
        platform::parallelFor(toHash.size(), width_, cancel_, [&](size_t k) {
            if (cancel_.isCancelled()) return;
            const size_t i = toHash[k];
            report(ScanPhase::hashing, settled.load(), int64_t(n), pathAt(i));
            digests[i] = services_.sha256Hex(pathAt(i), cancel_);
            finished[i] = 1;
            ++settled;
        });
        // In path order, as one thread would have met them.
        std::map<std::string, std::vector<size_t>> groups;
        for (size_t i = 0; i < n; ++i) {
            if (!heads[i] || (whole[i] && !digests[i])) {
                if (cancel_.isCancelled() || (whole[i] && !finished[i])) return false;
                report_.skipped.push_back({pathAt(i), "unreadable"});
                continue;
            }
            if (whole[i]) groups[*digests[i] + ":" + std::to_string(files_[list[i]].size)].push_back(list[i]);
        }
        if (cancel_.isCancelled()) return false;
        report(ScanPhase::hashing, int64_t(n), int64_t(n), {});
        for (auto& [key, members] : groups)
            if (members.size() >= 2) exactBuckets_.push_back(std::move(members));
        return true;
    }

    // Records for files, with image sizes and dates read for pictures, on every core.
    std::vector<DuplicateFile> records(const std::vector<size_t>& indices) {
        std::vector<DuplicateFile> out(indices.size());
        platform::parallelFor(indices.size(), width_, platform::CancelFlag(), [&](size_t i) {
            const FileEntry& entry = files_[indices[i]];
            std::optional<ImageTools::ImageMetadata> meta;
            if (ImageTools::isImagePath(entry.path)) meta = services_.metadata(entry.path);
            out[i] = meta ? DuplicateFile(entry.path, entry.size, entry.modified, meta->width, meta->height,
                                          meta->captureDate, meta->hasCaptureDate)
                          : DuplicateFile(entry.path, entry.size, entry.modified, 0, 0, std::nullopt, false);
        });
        return out;
    }

    void buildExactGroups() {
        std::vector<size_t> members;
        for (const auto& bucket : exactBuckets_) members.insert(members.end(), bucket.begin(), bucket.end());
        const auto files = records(members);
        size_t at = 0;
        for (const auto& bucket : exactBuckets_) {
            std::vector<DuplicateFile> groupFiles(files.begin() + long(at), files.begin() + long(at + bucket.size()));
            at += bucket.size();
            report_.exactGroups.emplace_back(DuplicateKind::exact, std::move(groupFiles), std::nullopt);
        }
        std::stable_sort(report_.exactGroups.begin(), report_.exactGroups.end(),
                         [](const DuplicateGroup& a, const DuplicateGroup& b) {
                             const int64_t ra = a.reclaimableBytes(), rb = b.reclaimableBytes();
                             return ra != rb ? ra > rb : a.id < b.id;
                         });
    }

    // False when cancelled.
    bool findSimilar() {
        std::set<std::string> members, keepers;
        for (const auto& g : report_.exactGroups) {
            for (const auto& f : g.files) members.insert(f.path);
            keepers.insert(g.suggestedKeeper());
        }
        std::vector<size_t> candidates;
        for (size_t i = 0; i < files_.size(); ++i) {
            const auto& path = files_[i].path;
            if (ImageTools::isImagePath(path) && (!members.contains(path) || keepers.contains(path)))
                candidates.push_back(i);
        }
        std::sort(candidates.begin(), candidates.end(),
                  [&](size_t a, size_t b) { return files_[a].path < files_[b].path; });

        const size_t m = candidates.size();
        std::vector<std::optional<ImageTools::Fingerprint>> prints(m);
        std::vector<char> finished(m, 0);
        onEveryCore(
            m, ScanPhase::fingerprinting, [&](size_t i) -> const std::string& { return files_[candidates[i]].path; },
            [&](size_t i) {
                if (cancel_.isCancelled()) return;
                prints[i] = services_.fingerprint(files_[candidates[i]].path);
                finished[i] = 1;
            });
        std::vector<size_t> entries; // file indices of the fingerprint list
        std::vector<ImageTools::Fingerprint> hashes;
        for (size_t i = 0; i < m; ++i) {
            if (!finished[i]) return false;
            if (!prints[i]) {
                report_.skipped.push_back({files_[candidates[i]].path, "image could not be decoded"});
            } else if (!prints[i]->isFlat) {
                entries.push_back(candidates[i]);
                hashes.push_back(*prints[i]);
            }
        }
        if (cancel_.isCancelled()) return false;
        report(ScanPhase::fingerprinting, int64_t(m), int64_t(m), {});
        if (!compare(entries, hashes)) return false;
        return true;
    }

    // Joins every pair within the threshold; each thread keeps sets of its
    // own rows, merged at the end (the sets do not depend on the join order).
    bool compare(const std::vector<size_t>& entries, const std::vector<ImageTools::Fingerprint>& hashes) {
        const size_t k = hashes.size();
        const int threshold = int(options_.hammingThreshold);
        const size_t threads = std::max<size_t>(1, std::min(width_, k / 64 + 1));
        std::vector<UnionFind> partial(threads, UnionFind(k));
        std::atomic<size_t> nextRow{0};
        std::atomic<bool> stopped{false};
        platform::parallelFor(threads, threads, platform::CancelFlag(), [&](size_t t) {
            for (;;) {
                const size_t i = nextRow.fetch_add(1);
                if (i >= k) return;
                if (cancel_.isCancelled()) {
                    stopped = true;
                    return;
                }
                if (i % 64 == 0) report(ScanPhase::comparing, int64_t(i), int64_t(k), {});
                for (size_t j = i + 1; j < k; ++j)
                    if (ImageTools::distance(hashes[i], hashes[j]) <= threshold) partial[t].join(i, j);
            }
        });
        if (stopped || cancel_.isCancelled()) return false;
        UnionFind sets(k);
        for (auto& uf : partial)
            for (size_t i = 0; i < k; ++i) sets.join(i, uf.find(i));

        std::map<size_t, std::vector<size_t>> clusters;
        for (size_t i = 0; i < k; ++i) clusters[sets.find(i)].push_back(i);
        std::vector<std::vector<size_t>> groups;
        for (auto& [root, members] : clusters)
            if (members.size() >= 2) groups.push_back(std::move(members));
        std::vector<size_t> fileIndices;
        for (const auto& g : groups)
            for (size_t member : g) fileIndices.push_back(entries[member]);
        const auto files = records(fileIndices);
        size_t at = 0;
        for (const auto& g : groups) {
            int64_t maxDistance = 0;
            for (size_t a = 0; a < g.size(); ++a)
                for (size_t b = a + 1; b < g.size(); ++b)
                    maxDistance = std::max<int64_t>(maxDistance, ImageTools::distance(hashes[g[a]], hashes[g[b]]));
            std::vector<DuplicateFile> groupFiles(files.begin() + long(at), files.begin() + long(at + g.size()));
            at += g.size();
            report_.similarGroups.emplace_back(DuplicateKind::similar, std::move(groupFiles), maxDistance);
        }
        std::stable_sort(report_.similarGroups.begin(), report_.similarGroups.end(),
                         [](const DuplicateGroup& a, const DuplicateGroup& b) {
                             return a.files.size() != b.files.size() ? a.files.size() > b.files.size() : a.id < b.id;
                         });
        return true;
    }

    const ScanOptions& options_;
    platform::CancelFlag cancel_;
    const ScanProgressHandler& progress_;
    const ScanServices& services_;
    size_t width_;
    ScanReport report_;
    std::vector<FileEntry> files_;
    std::vector<std::vector<size_t>> exactBuckets_;
};

// A 64-bit key of the first kHeadBytes: cheap to read and to compare, and
// enough to tell most files of one size apart. None when it cannot be read.
std::optional<uint64_t> headKeyOf(const std::string& path, const platform::CancelFlag& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    const platform::OpenedOutsideFile file = platform::openOutsideFileAt(AT_FDCWD, path);
    if (!file.ok()) return std::nullopt;
    char head[kHeadBytes];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(file.fd.get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += size_t(n);
    }
    return std::hash<std::string_view>{}(std::string_view(head, got));
}

} // namespace

ScanServices ScanServices::standard() {
    ScanServices services;
    services.sha256Hex = [](const std::string& path, const platform::CancelFlag& cancel) {
        return library::ContentHasher::sha256Hex(path, cancel);
    };
    services.headKey = [](const std::string& path, const platform::CancelFlag& cancel) {
        return headKeyOf(path, cancel);
    };
    services.metadata = [](const std::string& path) { return ImageTools::metadata(path); };
    services.fingerprint = [](const std::string& path) { return ImageTools::dHash(path); };
    return services;
}

namespace DuplicateScanner {

ScanReport scanSync(const ScanOptions& options, platform::CancelFlag cancel, const ScanProgressHandler& progress,
                    const ScanServices& services) {
    return Scan(options, std::move(cancel), progress, services).run();
}

} // namespace DuplicateScanner

} // namespace orvel::duplicates
