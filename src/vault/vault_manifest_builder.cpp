/*
 * Builds a manifest from scratch by walking and hashing a folder, or extends an existing one with
 * files recorded in the transfer journal. Both first collect a list, then hash it through
 * runInOrder into slots sized beforehand, and store only files whose hash came back ok. Entries
 * are marked with the source they came from, scan or journal. Cancellation leaves either function
 * as an exception, so no partial manifest is returned.
 */
#include "vault/vault_manifest_builder.h"

#include <algorithm>
#include <set>

#include "platform/paths.h"
#include "vault/ordered_work.h"
#include "vault/steady_hash.h"

namespace orvel::vault::VaultManifestBuilder {

namespace {

TimePoint clockNow(const std::function<TimePoint()>& now) {
    return now ? now() : std::chrono::system_clock::now();
}

} // namespace

BaselineResult baseline(const std::string& root, const std::vector<std::string>& protectedPaths,
                        const BaselineOptions& options) {
    ProgressThrottle throttle(options.progressInterval, options.progress);
    const VaultWalker::PreparedRoot prepared = VaultWalker::prepareRoot(root, protectedPaths);

    BaselineResult result;
    std::vector<WalkedFile> listed;
    bool truncated = false;
    VaultWalker::WalkOptions walkOptions;
    walkOptions.cancel = options.cancel;
    walkOptions.hidden = options.hidden;
    result.stats = VaultWalker::walk(
        prepared.root, protectedPaths,
        [&](const WalkedFile& file) {
            // The walk goes on past the cap, but further files are dropped. With a cap of 2, a
            // third file sets truncated, while exactly two files do not. A negative cap counts as
            // 0.
            if (listed.size() >= static_cast<size_t>(std::max(options.cap, 0))) {
                truncated = true;
                return;
            }
            listed.push_back(file);
            throttle.offer(
                {VaultProgress::Phase::listing, static_cast<int64_t>(listed.size()), 0, 0, file.relativePath});
        },
        walkOptions);

    const platform::FileHashOptions hashing = hashOptions(options.cancel, options.bytesPerSecond);

    const auto total = static_cast<int64_t>(listed.size());
    std::vector<SteadyHash> hashes(listed.size());
    // Uses char rather than bool because jobs may run in parallel, and the packed bits of a
    // vector<bool> cannot be written independently.
    std::vector<char> cancelled(listed.size(), 0);
    int64_t bytes = 0;
    if (total > 0) throttle.offer({VaultProgress::Phase::hashing, 0, total, 0, listed.front().relativePath});
    runInOrder(
        listed.size(), hashingWidth(options.bytesPerSecond), options.cancel,
        [&](size_t i) {
            try {
                std::function<void()> hook;
                if (options.beforeHash) hook = [&] { options.beforeHash(listed[i].relativePath); };
                hashes[i] = hashSteady(listed[i].path, hashing, hook);
            } catch (const platform::Cancelled&) {
                cancelled[i] = 1;
            }
        },
        [&](size_t i) {
            // Leaves a stopped file out of unreadable; the check after the loop turns it into an
            // exception.
            if (cancelled[i]) return;
            const SteadyHash& hash = hashes[i];
            switch (hash.result) {
            case SteadyHash::Result::ok:
                result.manifest.entries[listed[i].relativePath] =
                    ManifestEntry{hash.before.size, hash.before.mtimeMs, hash.digest, ManifestEntry::Source::scan};
                bytes += hash.before.size;
                break;
            // The file was replaced by something else after the walk listed it, so it is neither
            // recorded nor reported as unreadable.
            case SteadyHash::Result::notRegular: break;
            case SteadyHash::Result::failed:
            case SteadyHash::Result::changed: result.unreadable.push_back(listed[i].relativePath); break;
            }
            if (i + 1 < listed.size())
                throttle.offer({VaultProgress::Phase::hashing, static_cast<int64_t>(i + 1), total, bytes,
                                listed[i + 1].relativePath});
        });
    // The slots are searched as well as the flag, so a job that stopped is enough to discard the
    // result.
    if (options.cancel.isCancelled() || std::find(cancelled.begin(), cancelled.end(), 1) != cancelled.end())
        throw platform::Cancelled();

    throttle.offer({VaultProgress::Phase::done, total, total, bytes, {}}, true);
    const TimePoint now = clockNow(options.now);
    result.manifest.version = VaultManifestFile::currentVersion;
    result.manifest.root = prepared.root;
    result.manifest.createdAt = now;
    result.manifest.updatedAt = now;
    result.manifest.truncated = truncated;
    sortPlainText(result.unreadable);
    return result;
}

SeedResult seed(const VaultManifestFile& manifest, const std::vector<core::TransferJournalEntry>& journal,
                const std::vector<std::string>& protectedPaths, int cap, const platform::CancelFlag& cancel,
                std::function<TimePoint()> now) {
    // Works on a copy, so the caller's manifest stays as it was. Both m and root refer into that
    // copy.
    SeedResult result{manifest, 0, {}};
    VaultManifestFile& m = result.manifest;
    const std::string& root = m.root;
    std::vector<std::string> resolvedProtected;
    for (const auto& path : protectedPaths) resolvedProtected.push_back(VaultWalker::resolve(path));
    const auto limit = static_cast<size_t>(std::max(cap, 0));

    // Candidates in journal order, one per relative path, not yet in the manifest.
    std::vector<std::pair<std::string, std::string>> candidates; // relative, full path
    std::set<std::string> seen;
    // Turns a full path into a manifest key: with root "/data/vault", "/data/vault/a/b.txt" is cut
    // to "/a/b.txt" and then to "a/b.txt". The set drops a file that several journal items lead
    // to, and a key already in the manifest keeps its present entry.
    const auto offer = [&](const std::string& full) {
        if (m.entries.size() >= limit) return;
        std::string relative = full.substr(std::min(full.size(), root.size()));
        const size_t start = relative.find_first_not_of('/');
        relative = start == std::string::npos ? std::string() : relative.substr(start);
        relative = platform::withoutTrailingSlash(relative);
        if (relative.empty() || m.entries.contains(relative) || !seen.insert(relative).second) return;
        candidates.emplace_back(std::move(relative), full);
    };

    for (const auto& entry : journal) {
        for (const auto& item : entry.pendingItems()) {
            cancel.throwIfCancelled();
            const std::string d = VaultWalker::resolve(item.destination);
            if (!platform::isBelow(d, root)) continue;
            if (std::any_of(resolvedProtected.begin(), resolvedProtected.end(),
                            [&](const std::string& p) { return platform::isInside(d, p); }))
                continue;
            const auto fingerprint = core::Fingerprint::of(item.destination);
            // A destination that no longer matches the fingerprint in the journal is passed over,
            // as its present contents are not what was transferred.
            if (!fingerprint || *fingerprint != item.fingerprint) continue;
            if (item.isDirectory) {
                std::vector<std::string> files;
                try {
                    VaultWalker::WalkOptions walkOptions;
                    walkOptions.cancel = cancel;
                    VaultWalker::walk(
                        d, protectedPaths, [&](const WalkedFile& file) { files.push_back(file.path); }, walkOptions);
                } catch (const platform::Cancelled&) {
                    // Must come before the general handler, which keeps what a failed walk had
                    // collected and goes on; a stop has to end the whole call.
                    throw;
                } catch (const std::exception&) {
                    // A folder that cannot be walked gives what was collected.
                }
                for (const auto& file : files) offer(file);
            } else {
                const std::string name = platform::lastComponent(d);
                // A single file does not pass through the walk, so dot files and system names are
                // filtered out here.
                if (name.starts_with('.') || VaultWalker::systemNames().contains(name)) continue;
                offer(d);
            }
        }
    }

    std::vector<SteadyHash> hashes(candidates.size());
    const platform::FileHashOptions hashing = hashOptions(cancel);
    runInOrder(
        candidates.size(), hashingWidth(std::nullopt), cancel,
        [&](size_t i) {
            try {
                hashes[i] = hashSteady(candidates[i].second, hashing);
            } catch (const platform::Cancelled&) {}
        },
        [](size_t) {});
    cancel.throwIfCancelled();
    for (size_t i = 0; i < candidates.size(); ++i) {
        // The entry count does not grow while candidates are collected, so they may outnumber the
        // room left and the cap is applied again here. With room for 2 and 5 candidates, the first
        // two that hashed ok are added, and failed ones use up no room.
        if (hashes[i].result != SteadyHash::Result::ok || m.entries.size() >= limit) continue;
        ManifestEntry entry{hashes[i].before.size, hashes[i].before.mtimeMs, hashes[i].digest,
                            ManifestEntry::Source::journal};
        // The key is new, since offer let through neither existing nor repeated ones, so added and
        // addedEntries match what went into the manifest.
        m.entries.emplace(candidates[i].first, entry);
        result.addedEntries.emplace_back(candidates[i].first, entry);
        ++result.added;
    }
    m.updatedAt = clockNow(now);
    return result;
}

} // namespace orvel::vault::VaultManifestBuilder
