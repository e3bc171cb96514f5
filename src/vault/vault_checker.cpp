#include "vault/vault_checker.h"

#include <algorithm>
#include <cmath>

#include "platform/paths.h"
#include "vault/file_hasher.h"
#include "vault/ordered_work.h"
#include "vault/seeded_generator.h"

namespace orvel::vault {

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
    return {};
}

int VaultCheckReport::count(VaultIssueKind kind) const {
    return static_cast<int>(
        std::count_if(issues.begin(), issues.end(), [&](const VaultIssue& i) { return i.kind == kind; }));
}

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
    if (n == 0 || !(fraction > 0)) return {};
    if (fraction >= 1) return {paths.begin(), paths.end()};
    auto k = static_cast<size_t>(std::ceil(fraction * static_cast<double>(n)));
    k = std::clamp<size_t>(k, 1, n);
    SeededGenerator generator(seed);
    for (size_t p = 0; p + 1 < n; ++p) {
        const uint64_t r = generator.below(n - p);
        if (r != 0) std::swap(paths[p], paths[p + r]);
    }
    return {paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(k)};
}

} // namespace

std::set<std::string> VaultChecker::sample(double fraction, uint64_t seed) const {
    return sampleOf(sortedKeys(manifest), fraction, seed);
}

VaultCheckReport VaultChecker::check(double sampleFraction, std::chrono::steady_clock::duration progressInterval,
                                     const ProgressSink& progress, const platform::CancelFlag& cancel) const {
    const VaultWalker::PreparedRoot prepared = VaultWalker::prepareRoot(manifest.root, protectedPaths);
    const std::string& root = prepared.root;
    const uint64_t usedSeed = seed ? *seed : secureRandomSeed();
    const std::vector<std::string> keys = sortedKeys(manifest);
    const std::set<std::string> chosen = sampleOf(keys, sampleFraction, usedSeed);
    ProgressThrottle throttle(progressInterval, progress);

    FileHasher::Options hashOptions;
    if (bytesPerSecond) hashOptions.limiter = ByteRateLimiter(*bytesPerSecond);
    hashOptions.cancel = cancel;

    VaultCheckReport report;
    report.root = root;
    report.sampleFraction = sampleFraction;
    report.entriesInManifest = static_cast<int>(manifest.entries.size());
    report.manifestTruncated = manifest.truncated;
    report.sampleSeed = usedSeed;

    // One examination per entry in order; the sampled unchanged ones are then
    // hashed (several at once without a speed limit) and judged in order.
    const auto total = static_cast<int64_t>(keys.size());
    std::vector<size_t> toHash;
    std::vector<std::optional<VaultIssue>> found(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        cancel.throwIfCancelled();
        if (toHash.empty()) throttle.offer({VaultProgress::Phase::hashing, static_cast<int64_t>(i), total, 0, keys[i]});
        const ManifestEntry& entry = manifest.entries.at(keys[i]);
        const std::string path = platform::joinPath(root, keys[i]);
        FileStat stat;
        try {
            stat = FileStat::of(path);
        } catch (const FileStat::Failure& failure) {
            found[i] = issue(failure.which() == FileStat::Failure::Kind::missing ? VaultIssueKind::missing
                                                                                 : VaultIssueKind::unreadable,
                             root, keys[i]);
            continue;
        }
        if (stat.kind != FileStat::Kind::regular)
            found[i] = issue(VaultIssueKind::edited, root, keys[i], "It is no longer a regular file.");
        else if (stat.size != entry.size || stat.mtimeMs != entry.mtimeMs)
            found[i] = issue(VaultIssueKind::edited, root, keys[i]);
        else if (!chosen.contains(keys[i]))
            ++report.notSampled;
        else
            toHash.push_back(i);
    }

    std::vector<std::optional<std::string>> digests(toHash.size());
    std::vector<char> failed(toHash.size(), 0), stopped(toHash.size(), 0);
    report.hashed = static_cast<int>(toHash.size());
    runInOrder(
        toHash.size(), hashingWidth(bytesPerSecond), cancel,
        [&](size_t j) {
            const std::string& key = keys[toHash[j]];
            const ManifestEntry& entry = manifest.entries.at(key);
            const std::string path = platform::joinPath(root, key);
            try {
                if (beforeHash) beforeHash(key);
                std::string digest = FileHasher::sha256(path, hashOptions);
                const FileStat after = FileStat::of(path);
                if (after.kind != FileStat::Kind::regular || after.size != entry.size || after.mtimeMs != entry.mtimeMs)
                    found[toHash[j]] = issue(VaultIssueKind::edited, root, key, "It changed while being checked.");
                else if (digest != entry.sha256)
                    found[toHash[j]] = issue(VaultIssueKind::suspicious, root, key);
                else
                    digests[j] = std::move(digest);
            } catch (const platform::Cancelled&) {
                stopped[j] = 1;
            } catch (const std::exception&) {
                found[toHash[j]] = issue(VaultIssueKind::unreadable, root, key);
            }
        },
        [&](size_t j) {
            if (digests[j]) ++report.ok;
            if (j + 1 < toHash.size())
                throttle.offer({VaultProgress::Phase::hashing, static_cast<int64_t>(toHash[j + 1]), total, 0,
                                keys[toHash[j + 1]]});
        });
    if (cancel.isCancelled() || std::find(stopped.begin(), stopped.end(), 1) != stopped.end())
        throw platform::Cancelled();

    for (auto& one : found)
        if (one) report.issues.push_back(std::move(*one));

    VaultWalker::WalkOptions walkOptions;
    walkOptions.cancel = cancel;
    walkOptions.hidden = hidden;
    VaultWalker::walk(
        root, protectedPaths,
        [&](const WalkedFile& file) {
            if (!manifest.entries.contains(file.relativePath))
                report.issues.push_back(issue(VaultIssueKind::added, root, file.relativePath));
        },
        walkOptions);

    throttle.offer({VaultProgress::Phase::done, total, total, 0, {}}, true);
    std::stable_sort(report.issues.begin(), report.issues.end(), [](const VaultIssue& a, const VaultIssue& b) {
        const std::string_view ka = platform::rawValue(a.kind), kb = platform::rawValue(b.kind);
        if (ka != kb) return ka < kb;
        return plainTextLess(a.relativePath, b.relativePath);
    });
    report.checkedAt = now ? now() : std::chrono::system_clock::now();
    return report;
}

} // namespace orvel::vault
