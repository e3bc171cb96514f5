#include "duplicates/duplicate_scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include <xxhash.h>

#include "duplicates/folder_walker.h"
#include "platform/file_hash.h"
#include "platform/fs_ops.h"
#include "platform/outside_file.h"
#include "platform/parallel_for.h"
#include "platform/task_pool.h"

namespace orvel::duplicates {

namespace {

constexpr size_t kHeadBytes = 4096;
// Files of one size compared side by side: each is opened once and read only
// until it differs from the others, with no digest to compute. More are keyed
// by their first bytes and, where the keys still meet, hashed.
constexpr size_t kSideBySide = 8;
// Read from each file per turn after the first kHeadBytes.
constexpr size_t kCompareChunk = 128 * 1024;
static_assert(kSideBySide * kCompareChunk <= platform::kFileHashChunkBytes, "a chunk per file in the read buffer");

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
          width_(services.width ? services.width : platform::WorkerPool::cores()),
          readers_(services.width ? services.width : FolderWalker::readerThreads()) {
        report_.hammingThreshold = options.hammingThreshold;
        report_.keepInside = options.keepInside;
    }

    ScanReport run() {
        report(ScanPhase::listing, 0, 0, {});
        auto walked = FolderWalker::walk(options_.roots, options_.protectedPaths, options_.minFileSize, cancel_,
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

    // What became of a file of a shared size.
    enum class Fate : uint8_t {
        open,       // not settled: the scan was cancelled before
        apart,      // a key no other file of its size shares
        unreadable, // a key or its content could not be read
        compared,   // read side by side with the few others of its keys
        hashed,     // its SHA-256 computed
    };

    // The files of shared sizes while hashSameSizes settles them, by their
    // position in its list.
    struct SizeRun {
        SizeRun(const std::vector<FileEntry>& all, std::vector<size_t> listed)
            : files(all), list(std::move(listed)), n(list.size()), fates(n, Fate::open) {}

        const std::string& pathAt(size_t i) const { return files[list[i]].path; }

        // Read side by side.
        void compare(std::vector<uint32_t> members) {
            for (uint32_t i : members) fates[i] = Fate::compared;
            work.push_back(std::move(members));
        }
        void settle(uint32_t i, Fate fate) {
            fates[i] = fate;
            ++settled;
        }

        const std::vector<FileEntry>& files;
        const std::vector<size_t> list; // file indices, in path order
        const size_t n;
        std::vector<Fate> fates;
        // Sets of files compared side by side, and files hashed one by one.
        std::vector<std::vector<uint32_t>> work;
        // A compared file's set: its first member's position.
        std::vector<std::optional<size_t>> sets;
        std::vector<std::optional<std::string>> digests;
        std::vector<char> finished;
        std::atomic<int64_t> settled{0};
    };
    using Sets = std::vector<std::vector<uint32_t>>;
    using KeyService = std::function<std::optional<uint64_t>(const std::string&, const platform::CancelFlag&)>;

    // Files whose size another file shares are read; a size with a few files
    // has them compared side by side. One with more has their first bytes
    // keyed, and files whose first bytes still meet too many others a fast
    // hash of their whole content: at each step a file no other shares a key
    // with is settled, a few of one key are compared side by side, and only
    // the files that still share size, first bytes and fast hash with many
    // others are hashed with SHA-256. `done` counts files settled. False when
    // cancelled.
    bool hashSameSizes() {
        std::vector<size_t> list = sameSizeFiles();
        keepOnly(list);
        SizeRun run(files_, std::move(list));
        Sets many;
        for (auto& members : bySize(run)) {
            if (members.size() <= kSideBySide)
                run.compare(std::move(members));
            else
                many.push_back(std::move(members));
        }
        auto left = splitByKey(run, many, services_.headKey);
        if (!left) return false;
        // A file no longer than its first bytes has been keyed whole already.
        Sets hashed, longer;
        for (auto& members : *left)
            (run.files[run.list[members.front()]].size <= int64_t(kHeadBytes) ? hashed : longer)
                .push_back(std::move(members));
        left = splitByKey(run, longer, services_.fastKey);
        if (!left) return false;
        hashed.insert(hashed.end(), std::make_move_iterator(left->begin()), std::make_move_iterator(left->end()));
        for (const auto& members : hashed)
            for (uint32_t i : members) {
                run.fates[i] = Fate::hashed;
                run.work.push_back({i});
            }
        doWork(run);
        return gatherExactBuckets(run);
    }

    // The files whose size another file shares, in path order.
    std::vector<size_t> sameSizeFiles() const {
        // Sizes shared by two or more files, found by sorting rather than in a
        // map: one node per file was most of this step's time.
        std::vector<std::pair<int64_t, uint32_t>> bySize(files_.size());
        for (size_t i = 0; i < files_.size(); ++i) bySize[i] = {files_[i].size, uint32_t(i)};
        std::sort(bySize.begin(), bySize.end());
        std::vector<size_t> list;
        for (size_t at = 0; at < bySize.size();) {
            size_t end = at + 1;
            while (end < bySize.size() && bySize[end].first == bySize[at].first) ++end;
            if (end - at >= 2)
                for (size_t k = at; k < end; ++k) list.push_back(bySize[k].second);
            at = end;
        }
        bySize = {};
        // The walk lists in path order unless a name sorts below "/" (as in
        // "Photos 2019" beside "Photos"); then the list is sorted.
        const auto byPath = [&](size_t a, size_t b) { return files_[a].path < files_[b].path; };
        std::sort(list.begin(), list.end());
        if (!std::is_sorted(list.begin(), list.end(), byPath)) std::sort(list.begin(), list.end(), byPath);
        return list;
    }

    // Lets go of the walk's entries no later step reads: those of a size no
    // other file has, unless they are pictures for the similar pass. `list`
    // is renumbered to match.
    void keepOnly(std::vector<size_t>& list) {
        std::vector<char> needed(files_.size(), 0);
        for (size_t i : list) needed[i] = 1;
        if (options_.findSimilar)
            for (size_t i = 0; i < files_.size(); ++i)
                if (ImageTools::isImagePath(files_[i].path)) needed[i] = 1;
        std::vector<size_t> renumbered(files_.size());
        size_t kept = 0;
        for (size_t i = 0; i < files_.size(); ++i) {
            if (!needed[i]) continue;
            renumbered[i] = kept;
            if (kept != i) files_[kept] = std::move(files_[i]);
            ++kept;
        }
        if (kept == files_.size()) return;
        files_.resize(kept);
        files_.shrink_to_fit();
        for (size_t& i : list) i = renumbered[i];
    }

    // The positions of each shared size, in list order.
    static Sets bySize(const SizeRun& run) {
        std::unordered_map<int64_t, uint32_t> bucketOfSize;
        bucketOfSize.reserve(run.n / 2);
        Sets buckets;
        for (size_t i = 0; i < run.n; ++i) {
            const auto [at, added] = bucketOfSize.try_emplace(run.files[run.list[i]].size, uint32_t(buckets.size()));
            if (added) buckets.emplace_back();
            buckets[at->second].push_back(uint32_t(i));
        }
        return buckets;
    }

    // Keys every member of the sets on the scan's threads and parts each set
    // by key: a file whose key cannot be read is unreadable, one whose key no
    // other member shares is apart, a few of one key are compared side by
    // side. The sets of more are returned, in order of first meeting so the
    // work is the same on every run; none when cancelled.
    std::optional<Sets> splitByKey(SizeRun& run, const Sets& sets, const KeyService& key) {
        std::vector<uint32_t> members;
        for (const auto& set : sets) members.insert(members.end(), set.begin(), set.end());
        std::vector<std::optional<uint64_t>> keys(members.size());
        platform::parallelFor(members.size(), readers_, cancel_, [&](size_t k) {
            if (cancel_.isCancelled()) return;
            report(ScanPhase::hashing, run.settled.load(), int64_t(run.n), run.pathAt(members[k]));
            keys[k] = key(run.pathAt(members[k]), cancel_);
        });
        if (cancel_.isCancelled()) return std::nullopt;
        Sets more;
        size_t at = 0;
        for (const auto& set : sets) {
            std::unordered_map<uint64_t, std::vector<uint32_t>> byKey;
            std::vector<uint64_t> order;
            for (uint32_t i : set) {
                const auto& k = keys[at++];
                if (!k) {
                    run.settle(i, Fate::unreadable);
                    continue;
                }
                auto& same = byKey[*k];
                if (same.empty()) order.push_back(*k);
                same.push_back(i);
            }
            for (uint64_t k : order) {
                auto& same = byKey[k];
                if (same.size() == 1)
                    run.settle(same.front(), Fate::apart);
                else if (same.size() <= kSideBySide)
                    run.compare(std::move(same));
                else
                    more.push_back(std::move(same));
            }
        }
        return more;
    }

    // Compares and hashes on the scan's threads.
    void doWork(SizeRun& run) {
        run.sets.resize(run.n);
        run.digests.resize(run.n);
        run.finished.assign(run.n, 0);
        platform::parallelFor(run.work.size(), readers_, cancel_, [&](size_t w) {
            if (cancel_.isCancelled()) return;
            const auto& members = run.work[w];
            report(ScanPhase::hashing, run.settled.load(), int64_t(run.n), run.pathAt(members.front()));
            if (run.fates[members.front()] == Fate::hashed) {
                run.digests[members.front()] = services_.sha256Hex(run.pathAt(members.front()), cancel_);
            } else {
                std::vector<std::string> paths;
                paths.reserve(members.size());
                for (uint32_t i : members) paths.push_back(run.pathAt(i));
                const auto found = services_.contentSets(paths, cancel_);
                for (size_t k = 0; k < members.size(); ++k)
                    if (k < found.size() && found[k] && *found[k] < members.size())
                        run.sets[members[k]] = members[*found[k]];
            }
            for (uint32_t i : members) run.finished[i] = 1;
            run.settled += int64_t(members.size());
        });
    }

    // Files of the same content become the exact buckets; those that could
    // not be read are skipped. False when cancelled.
    bool gatherExactBuckets(const SizeRun& run) {
        // In path order, as one thread would have met them.
        std::map<size_t, std::vector<size_t>> bySet;
        std::map<std::string, std::vector<size_t>> byDigest;
        for (size_t i = 0; i < run.n; ++i) {
            const Fate fate = run.fates[i];
            if (fate == Fate::apart) continue;
            if (fate == Fate::open || cancel_.isCancelled()) return false;
            if (fate != Fate::unreadable && !run.finished[i]) return false;
            const bool hashed = fate == Fate::hashed;
            if (fate == Fate::unreadable || (hashed ? !run.digests[i] : !run.sets[i])) {
                report_.skipped.push_back({run.pathAt(i), "unreadable"});
            } else if (hashed) {
                byDigest[*run.digests[i] + ":" + std::to_string(files_[run.list[i]].size)].push_back(run.list[i]);
            } else {
                bySet[*run.sets[i]].push_back(run.list[i]);
            }
        }
        if (cancel_.isCancelled()) return false;
        report(ScanPhase::hashing, int64_t(run.n), int64_t(run.n), {});
        for (auto& [key, members] : byDigest)
            if (members.size() >= 2) exactBuckets_.push_back(std::move(members));
        for (auto& [first, members] : bySet)
            if (members.size() >= 2) exactBuckets_.push_back(std::move(members));
        return true;
    }

    // Records for files, with image sizes and dates read for pictures, on the readers' threads.
    std::vector<DuplicateFile> records(const std::vector<size_t>& indices) {
        std::vector<DuplicateFile> out(indices.size());
        platform::parallelFor(indices.size(), readers_, platform::CancelFlag(), [&](size_t i) {
            const FileEntry& entry = files_[indices[i]];
            std::optional<ImageTools::ImageMetadata> meta;
            if (ImageTools::isImagePath(entry.path)) meta = services_.metadata(entry.path);
            out[i] = meta ? DuplicateFile(entry.path, entry.size, entry.modified, meta->width, meta->height,
                                          meta->captureDate, meta->hasCaptureDate)
                          : DuplicateFile(entry.path, entry.size, entry.modified, 0, 0, std::nullopt, false);
            out[i].identity = entry.identity;
        });
        return out;
    }

    void buildExactGroups() {
        std::vector<size_t> members;
        for (const auto& bucket : exactBuckets_) members.insert(members.end(), bucket.begin(), bucket.end());
        auto files = records(members);
        std::vector<size_t> starts;
        size_t at = 0;
        for (const auto& bucket : exactBuckets_) {
            starts.push_back(at);
            at += bucket.size();
        }
        // Ranking formats every member's texts: on the readers' threads, placed by index.
        std::vector<std::optional<DuplicateGroup>> built(exactBuckets_.size());
        platform::parallelFor(built.size(), readers_, platform::CancelFlag(), [&](size_t b) {
            // Moved, not copied: the records are most of the scan's memory by now.
            const auto first = std::make_move_iterator(files.begin() + long(starts[b]));
            built[b].emplace(DuplicateKind::exact,
                             std::vector<DuplicateFile>(first, first + long(exactBuckets_[b].size())), std::nullopt,
                             options_.keepInside);
        });
        // Space freed once per group, not once per comparison.
        std::vector<std::pair<int64_t, size_t>> order(built.size());
        for (size_t b = 0; b < built.size(); ++b) order[b] = {built[b]->reclaimableBytes(), b};
        std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : built[a.second]->id < built[b.second]->id;
        });
        report_.exactGroups.reserve(built.size());
        for (const auto& [freed, b] : order) report_.exactGroups.push_back(std::move(*built[b]));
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
            report_.similarGroups.emplace_back(DuplicateKind::similar, std::move(groupFiles), maxDistance,
                                               options_.keepInside);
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
    size_t width_;   // decoding and comparing pictures: every core
    size_t readers_; // reading files, and the identical pass's other work
    ScanReport report_;
    std::vector<FileEntry> files_;
    std::vector<std::vector<size_t>> exactBuckets_;
};

// A 64-bit key of the first kHeadBytes (all of a smaller file): cheap to read
// and to compare, and enough to tell most files of one size apart. None when
// it cannot be read.
std::optional<uint64_t> headKeyOf(const std::string& path, const platform::CancelFlag& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    const platform::OpenedOutsideFile file = platform::openOutsideFileAt(AT_FDCWD, path);
    if (!file.ok()) return std::nullopt;
    char* head = platform::threadReadBuffer().data();
    const int64_t got = platform::readAll(file.fd.get(), head, kHeadBytes);
    if (got < 0) return std::nullopt;
    return XXH3_64bits(head, size_t(got));
}

std::vector<std::optional<size_t>> contentSetsOf(const std::vector<std::string>& paths,
                                                 const platform::CancelFlag& cancel) {
    const size_t n = paths.size();
    std::vector<std::optional<size_t>> sets(n);
    if (n > kSideBySide || cancel.isCancelled()) return sets;
    std::vector<platform::UniqueFd> fds(n);
    std::vector<size_t> live; // still read, in order
    for (size_t i = 0; i < n; ++i) {
        platform::OpenedOutsideFile file = platform::openOutsideFileAt(AT_FDCWD, paths[i]);
        if (!file.ok()) continue;
        fds[i] = std::move(file.fd);
        sets[i] = i;
        live.push_back(i);
    }
    // A chunk per file.
    char* const buffer = platform::threadReadBuffer().data();
    std::vector<int64_t> got(n);
    std::vector<size_t> before(n);
    for (size_t chunk = kHeadBytes; live.size() >= 2; chunk = kCompareChunk) {
        for (size_t k = 0; k < live.size(); ++k) {
            got[k] = platform::readAll(fds[live[k]].get(), buffer + k * kCompareChunk, chunk);
            // All of one size: one set until the bytes part them.
            before[k] = chunk == kHeadBytes ? 0 : *sets[live[k]];
        }
        if (cancel.isCancelled()) return std::vector<std::optional<size_t>>(n);
        // A file joins the first earlier one of its set whose chunk is the same.
        std::vector<size_t> members(n, 0);
        for (size_t k = 0; k < live.size(); ++k) {
            const size_t i = live[k];
            if (got[k] < 0) {
                sets[i].reset();
                continue;
            }
            sets[i] = i;
            for (size_t e = 0; e < k; ++e) {
                if (got[e] == got[k] && before[e] == before[k] &&
                    std::memcmp(buffer + e * kCompareChunk, buffer + k * kCompareChunk, size_t(got[k])) ==
                        0) {
                    sets[i] = sets[live[e]];
                    break;
                }
            }
            ++members[*sets[i]];
        }
        // A set of one is settled, and so is a set whose files all ended.
        std::vector<size_t> next;
        for (size_t k = 0; k < live.size(); ++k) {
            const size_t i = live[k];
            if (sets[i] && members[*sets[i]] >= 2 && size_t(got[k]) == chunk)
                next.push_back(i);
            else
                fds[i].reset();
        }
        live = std::move(next);
    }
    return sets;
}

} // namespace

ScanServices ScanServices::standard() {
    ScanServices services;
    services.sha256Hex = [](const std::string& path, const platform::CancelFlag& cancel) {
        return platform::sha256IfWhole(AT_FDCWD, path, {.cancel = cancel});
    };
    services.headKey = [](const std::string& path, const platform::CancelFlag& cancel) {
        return headKeyOf(path, cancel);
    };
    services.fastKey = [](const std::string& path, const platform::CancelFlag& cancel) {
        return platform::fastHashIfWhole(AT_FDCWD, path, {.cancel = cancel});
    };
    services.contentSets = [](const std::vector<std::string>& paths, const platform::CancelFlag& cancel) {
        return contentSetsOf(paths, cancel);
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
