/*
 * Checks a vault against its manifest in three passes: the status of each entry is read in key
 * order, the sampled entries whose size and time still match are hashed, and a walk then picks up
 * files without an entry. VaultChecker::check prepares the root and the seed and hands them to a
 * CheckRun used once. Its found_ holds at most one issue per key, filled by examine or, for
 * sampled entries, by hashSampled. The passes must keep this order, since hashing works from the
 * places that examine puts in toHash_.
 */
#include "vault/vault_checker.h"

#include <fcntl.h>

#include <algorithm>
#include <cmath>

#include "platform/paths.h"
#include "vault/ordered_work.h"
#include "vault/seeded_generator.h"
#include "vault/steady_hash.h"

namespace orvel::vault {

// The unnamed parameter only selects the overload. The table is static because the returned span
// points into it after the call. Note that the text for added is "new", not the enumerator's name.
std::span<const platform::EnumName<VaultIssueKind>> enumNames(VaultIssueKind) {
    using K = VaultIssueKind;
    static constexpr platform::EnumName<K> names[] = {{K::edited, "edited"},
                                                      {K::suspicious, "suspicious"},
                                                      {K::missing, "missing"},
                                                      {K::added, "new"},
                                                      {K::unreadable, "unreadable"}};
    return names;
}

std::string IssueText::explain(VaultIssueKind kind) {
    switch (kind) {
    case VaultIssueKind::edited:
        return "Changed since the baseline (size or modified date differs). This usually just means you or an app "
               "edited it. It is not a sign of damage.";
    case VaultIssueKind::suspicious:
        return "Size and modified date are exactly as recorded, but the contents differ. Disks can silently flip "
               "bits (\"bit rot\"), but some apps also rewrite files without touching the date. Check the file "
               "opens, and restore it from a backup if it does not.";
    case VaultIssueKind::missing:
        return "Recorded in the baseline but not found now. It may have been moved, renamed or deleted, or the "
               "drive may be only partly connected.";
    case VaultIssueKind::added:
        return "Not in the baseline. Added since it was created. Nothing is wrong; create a new baseline to include "
               "it.";
    case VaultIssueKind::unreadable:
        return "Orvel could not read this file (permissions, or the drive stopped answering). It was not judged "
               "either way.";
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new kind has no text.
    return {};
}

int VaultCheckReport::count(VaultIssueKind kind) const {
    return static_cast<int>(
        std::count_if(issues.begin(), issues.end(), [&](const VaultIssue& i) { return i.kind == kind; }));
}

// Counts the issues afresh for each kind, so it belongs after the issue list is complete.
LastCheckSummary VaultCheckReport::summary() const {
    LastCheckSummary s;
    s.at = checkedAt;
    s.sampleFraction = sampleFraction;
    s.hashed = hashed;
    s.ok = ok;
    s.edited = count(VaultIssueKind::edited);
    s.suspicious = count(VaultIssueKind::suspicious);
    s.missing = count(VaultIssueKind::missing);
    s.added = count(VaultIssueKind::added);
    s.unreadable = count(VaultIssueKind::unreadable);
    return s;
}

namespace {

// Sorting gives the shuffle a fixed starting order. The same set of keys and the same seed then
// give the same sample, whatever order the entries are stored in.
std::vector<std::string> sortedKeys(const VaultManifestFile& manifest) {
    std::vector<std::string> keys;
    keys.reserve(manifest.entries.size());
    for (const auto& [key, entry] : manifest.entries) keys.push_back(key);
    sortPlainText(keys);
    return keys;
}

VaultIssue issue(VaultIssueKind kind, const std::string& root, const std::string& relative,
                 const char* note = nullptr) {
    std::string explanation = IssueText::explain(kind);
    if (note) explanation += std::string(" ") + note;
    return {kind, relative, platform::joinPath(root, relative), std::move(explanation)};
}

// Shuffles the sorted keys with the seed and takes the first share of them.
std::set<std::string> sampleOf(std::vector<std::string> paths, double fraction, uint64_t seed) {
    const size_t n = paths.size();
    // Written as a negation so that NaN also ends here, along with zero and negative shares:
    // nothing is sampled.
    if (n == 0 || !(fraction > 0)) return {};
    if (fraction >= 1) return {paths.begin(), paths.end()};
    // Rounds up, so a small share still picks something: 0.25 of 10 keys gives 3, and 0.001 of 100
    // keys gives 1. The clamp keeps rounding from going past n.
    auto k = static_cast<size_t>(std::ceil(fraction * static_cast<double>(n)));
    k = std::clamp<size_t>(k, 1, n);
    SeededGenerator generator(seed);
    // A Fisher-Yates shuffle from the front: place p takes a random key from those at p and after,
    // so the bound n - p is at least 2 here. It runs over the whole list whatever k is, so with
    // one seed a smaller share's sample is contained in a larger one's.
    for (size_t p = 0; p + 1 < n; ++p) {
        const uint64_t r = generator.below(n - p);
        if (r != 0) std::swap(paths[p], paths[p + r]);
    }
    return {paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(k)};
}

// Issues by kind, then by path.
void sortIssues(std::vector<VaultIssue>& issues) {
    // Kinds are compared by their rawValue text, not by their order in the enumeration, so
    // renaming a kind's text can reorder the report.
    std::stable_sort(issues.begin(), issues.end(), [](const VaultIssue& a, const VaultIssue& b) {
        const std::string_view ka = platform::rawValue(a.kind), kb = platform::rawValue(b.kind);
        if (ka != kb) return ka < kb;
        return plainTextLess(a.relativePath, b.relativePath);
    });
}

// One check: the manifest's keys in order, the sample, and what each entry
// turned out to be, by its place among the keys.
class CheckRun {
public:
    // Members are initialised in the order they are declared, and several build on earlier ones:
    // keys_ reads manifest_, while chosen_ and found_ read keys_. Reordering the declarations
    // would make them read members not yet set up.
    CheckRun(const VaultChecker& checker, const std::string& root, double sampleFraction, uint64_t seed,
             std::chrono::steady_clock::duration progressInterval, const ProgressSink& progress,
             const platform::CancelFlag& cancel)
        : checker_(checker), manifest_(checker.manifest), root_(root), keys_(sortedKeys(manifest_)),
          chosen_(sampleOf(keys_, sampleFraction, seed)), throttle_(progressInterval, progress), cancel_(cancel),
          hashOptions_(hashOptions(cancel, checker.bytesPerSecond)), found_(keys_.size()) {
        report_.root = root;
        report_.sampleFraction = sampleFraction;
        report_.entriesInManifest = static_cast<int>(manifest_.entries.size());
        report_.manifestTruncated = manifest_.truncated;
        report_.sampleSeed = seed;
    }

    // One examination per entry in order; the sampled unchanged ones are then
    // hashed (several at once without a speed limit) and judged in order.
    VaultCheckReport run() {
        examine();
        hashSampled();
        // Each issue is moved out in key order, which leaves found_ spent, so a run cannot be
        // repeated on the same object.
        for (auto& one : found_)
            if (one) report_.issues.push_back(std::move(*one));
        findAdded();
        const auto total = static_cast<int64_t>(keys_.size());
        throttle_.offer({VaultProgress::Phase::done, total, total, 0, {}}, true);
        sortIssues(report_.issues);
        report_.checkedAt = checker_.now ? checker_.now() : std::chrono::system_clock::now();
        return report_;
    }

private:
    // Entries missing, unreadable or edited are issues; those unchanged are
    // hashed when sampled.
    void examine() {
        const auto total = static_cast<int64_t>(keys_.size());
        for (size_t i = 0; i < keys_.size(); ++i) {
            cancel_.throwIfCancelled();
            // Progress is offered here only until the first entry to hash turns up; hashSampled
            // then carries on from that place. With entries 3 and 7 of 10 to hash, this loop
            // offers 0 to 3 and hashing offers 7 next, so the position does not run to the end and
            // jump back.
            if (toHash_.empty())
                throttle_.offer({VaultProgress::Phase::hashing, static_cast<int64_t>(i), total, 0, keys_[i]});
            // The keys were taken from these same entries, so the lookup finds each one as long as
            // the manifest stays unchanged during the run.
            const ManifestEntry& entry = manifest_.entries.at(keys_[i]);
            const std::string path = platform::joinPath(root_, keys_[i]);
            FileStat stat;
            try {
                stat = FileStat::of(path);
            } catch (const FileStat::Failure& failure) {
                found_[i] = issue(failure.kind() == FileStat::Failure::Kind::missing ? VaultIssueKind::missing
                                                                                     : VaultIssueKind::unreadable,
                                  root_, keys_[i]);
                continue;
            }
            // The kind is tested before size and time, so a folder or link now standing at the
            // path gets its own note. Whatever differs is an issue without being hashed, whether
            // sampled or not, and thus counts in neither hashed nor notSampled.
            if (stat.kind != FileStat::Kind::regular)
                found_[i] = issue(VaultIssueKind::edited, root_, keys_[i], "It is no longer a regular file.");
            else if (stat.size != entry.size || stat.mtimeMs != entry.mtimeMs)
                found_[i] = issue(VaultIssueKind::edited, root_, keys_[i]);
            else if (!chosen_.contains(keys_[i]))
                ++report_.notSampled;
            else
                toHash_.push_back(i);
        }
    }

    void hashSampled() {
        const auto total = static_cast<int64_t>(keys_.size());
        // One slot per job, sized beforehand so that parallel jobs write to separate elements. A
        // vector<bool> would pack several flags into one byte and make those writes collide.
        std::vector<char> stopped(toHash_.size(), 0);
        // Counts the entries picked for hashing, including those that then turn out unreadable or
        // edited. For 10 entries with 1 missing and 5 not sampled, hashed is 4; if one of the 4
        // differs, ok becomes 3.
        report_.hashed = static_cast<int>(toHash_.size());
        runInOrder(
            toHash_.size(), hashingWidth(checker_.bytesPerSecond), cancel_,
            [&](size_t j) {
                try {
                    hashEntry(toHash_[j]);
                } catch (const platform::Cancelled&) {
                    stopped[j] = 1;
                }
            },
            [&](size_t j) {
                // Names the entry that comes next, by its place among all the keys rather than by
                // the number of hashes done, to match the positions offered by examine.
                if (j + 1 < toHash_.size())
                    throttle_.offer({VaultProgress::Phase::hashing, static_cast<int64_t>(toHash_[j + 1]), total, 0,
                                     keys_[toHash_[j + 1]]});
            });
        // A job only marks its slot when it is stopped, and the exception is raised here once the
        // work has returned. Without this, a stopped entry would have no issue and be counted as
        // ok.
        if (cancel_.isCancelled() || std::find(stopped.begin(), stopped.end(), 1) != stopped.end())
            throw platform::Cancelled();
        report_.ok = static_cast<int>(
            std::count_if(toHash_.begin(), toHash_.end(), [this](size_t i) { return !found_[i].has_value(); }));
    }

    // Notes the i-th entry's issue unless its contents are as recorded
    // (changed meanwhile, contents differ, unreadable). Throws
    // platform::Cancelled.
    void hashEntry(size_t i) {
        const std::string& key = keys_[i];
        const ManifestEntry& entry = manifest_.entries.at(key);
        const std::string path = platform::joinPath(root_, key);
        try {
            if (checker_.beforeHash) checker_.beforeHash(key);
            const std::string digest = platform::sha256OfFile(AT_FDCWD, path, hashOptions_);
            const FileStat after = FileStat::of(path);
            // The status is read again after the hash and compared with the manifest before the
            // digest is. A file edited during the hash is therefore reported as edited; testing
            // the digest first would call it suspicious.
            if (after.kind != FileStat::Kind::regular || after.size != entry.size || after.mtimeMs != entry.mtimeMs)
                found_[i] = issue(VaultIssueKind::edited, root_, key, "It changed while being checked.");
            else if (digest != entry.sha256)
                found_[i] = issue(VaultIssueKind::suspicious, root_, key);
        } catch (const platform::Cancelled&) {
            throw;
        } catch (const std::exception&) {
            found_[i] = issue(VaultIssueKind::unreadable, root_, key);
        }
    }

    // Files the manifest does not know.
    void findAdded() {
        VaultWalker::WalkOptions walkOptions;
        walkOptions.cancel = cancel_;
        walkOptions.hidden = checker_.hidden;
        VaultWalker::walk(
            root_, checker_.protectedPaths,
            [&](const WalkedFile& file) {
                // The match is on the exact relative path, so a renamed file appears as missing
                // under its old name and as added under the new one. Files left out of a truncated
                // manifest appear here too.
                if (!manifest_.entries.contains(file.relativePath))
                    report_.issues.push_back(issue(VaultIssueKind::added, root_, file.relativePath));
            },
            walkOptions);
    }

    const VaultChecker& checker_;
    const VaultManifestFile& manifest_;
    // Refers to the caller's string, as checker_, manifest_ and cancel_ refer to the caller's
    // objects; they must outlive the run.
    const std::string& root_;
    const std::vector<std::string> keys_;
    const std::set<std::string> chosen_;
    ProgressThrottle throttle_;
    const platform::CancelFlag& cancel_;
    platform::FileHashOptions hashOptions_;
    VaultCheckReport report_;
    std::vector<size_t> toHash_; // places of the sampled unchanged entries
    // Parallel jobs each write their own element, so the size is fixed in the constructor and must
    // not change while hashing.
    std::vector<std::optional<VaultIssue>> found_;
};

} // namespace

std::set<std::string> VaultChecker::sample(double fraction, uint64_t seed) const {
    return sampleOf(sortedKeys(manifest), fraction, seed);
}

VaultCheckReport VaultChecker::check(double sampleFraction, std::chrono::steady_clock::duration progressInterval,
                                     const ProgressSink& progress, const platform::CancelFlag& cancel) const {
    const VaultWalker::PreparedRoot prepared = VaultWalker::prepareRoot(manifest.root, protectedPaths);
    // A fresh seed is drawn when none is set. Either way it goes into the report, from which the
    // same sample can be drawn again for the same keys.
    const uint64_t usedSeed = seed ? *seed : secureRandomSeed();
    return CheckRun(*this, prepared.root, sampleFraction, usedSeed, progressInterval, progress, cancel).run();
}

} // namespace orvel::vault
