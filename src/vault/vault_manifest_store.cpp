/*
 * Converts the baseline manifest to versioned JSON and back, and runs each change as load, edit
 * and save under a mutex shared by path. The Locked helpers expect the caller to hold that mutex;
 * it is not recursive, so a method that holds it must not call another public method that takes
 * it. Hashing in accept runs with the mutex free, so it loads a second time and compares the
 * baseline before applying its results. Decoding is all or nothing: one bad entry rejects the
 * whole file, which the load then moves aside.
 */
#include "vault/vault_manifest_store.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/iso_time.h"
#include "platform/json_fields.h"
#include "platform/paths.h"
#include "platform/store_envelope.h"
#include "platform/store_io.h"
#include "vault/ordered_work.h"
#include "vault/steady_hash.h"

namespace orvel::vault {

std::span<const platform::EnumName<ManifestEntry::Source>> enumNames(ManifestEntry::Source) {
    using S = ManifestEntry::Source;
    // Static, so the returned span outlives the call. These texts are stored in the file: after a
    // rename, entries written with the old text no longer decode.
    static constexpr platform::EnumName<S> names[] = {{S::scan, "scan"}, {S::journal, "journal"}};
    return names;
}

namespace {

using nlohmann::json;

json summaryJson(const LastCheckSummary& s) {
    // The keys must match those decodeSummary asks for, since a single one it cannot read rejects
    // the summary.
    return json{{"at", platform::isoSeconds(s.at)},
                {"edited", s.edited},
                {"hashed", s.hashed},
                {"missing", s.missing},
                {"new", s.added},
                {"ok", s.ok},
                {"sampleFraction", s.sampleFraction},
                {"suspicious", s.suspicious},
                {"unreadable", s.unreadable}};
}

// The first field that fails ends the chain, and the partly filled summary is dropped with it.
std::optional<LastCheckSummary> decodeSummary(const json& object) {
    if (!object.is_object()) return std::nullopt;
    LastCheckSummary s;
    if (!platform::requireDate(object, "at", s.at) ||
        !platform::requireNumber(object, "sampleFraction", s.sampleFraction) ||
        !platform::requireWhole(object, "hashed", s.hashed) || !platform::requireWhole(object, "ok", s.ok) ||
        !platform::requireWhole(object, "edited", s.edited) ||
        !platform::requireWhole(object, "suspicious", s.suspicious) ||
        !platform::requireWhole(object, "missing", s.missing) || !platform::requireWhole(object, "new", s.added) ||
        !platform::requireWhole(object, "unreadable", s.unreadable))
        return std::nullopt;
    return s;
}

std::optional<ManifestEntry> decodeEntry(const json& object) {
    if (!object.is_object()) return std::nullopt;
    ManifestEntry entry;
    std::string source;
    if (!platform::requireWhole(object, "size", entry.size) ||
        !platform::requireWhole(object, "mtimeMs", entry.mtimeMs) ||
        !platform::requireText(object, "sha256", entry.sha256) || !platform::requireText(object, "source", source))
        return std::nullopt;
    // A source text outside the enumNames table refuses the entry, and through decodeManifest the
    // whole manifest.
    const auto parsed = platform::fromRaw<ManifestEntry::Source>(source);
    if (!parsed) return std::nullopt;
    entry.source = *parsed;
    return entry;
}

// The file keeps whole seconds; a manifest still in memory may hold the fraction.
bool sameSecond(TimePoint a, TimePoint b) {
    // A creation time of 12:00:05.700 in memory equals the 12:00:05 read back from the file, while
    // 12:00:05.900 and 12:00:06.000 count as different.
    return std::chrono::floor<std::chrono::seconds>(a) == std::chrono::floor<std::chrono::seconds>(b);
}

// One lock per manifest file in the process.
std::shared_ptr<std::mutex> lockFor(const std::string& path) {
    // Guards only the map. The mutex handed out is not locked here, and its map entry is never
    // removed, so equal path texts get the same mutex for as long as the process runs.
    static std::mutex registryLock;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    std::lock_guard guard(registryLock);
    auto& lock = locks[path];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
}

} // namespace

std::string encodeManifest(const VaultManifestFile& m) {
    // Starts as an object, so a manifest without entries is written as {} and not as null, which
    // decodeManifest would refuse.
    json entries = json::object();
    for (const auto& [key, entry] : m.entries)
        entries[key] = json{{"mtimeMs", entry.mtimeMs},
                            {"sha256", entry.sha256},
                            {"size", entry.size},
                            {"source", std::string(platform::rawValue(entry.source))}};
    json members{{"createdAt", platform::isoSeconds(m.createdAt)},
                 {"entries", std::move(entries)},
                 {"root", m.root},
                 {"truncated", m.truncated},
                 {"updatedAt", platform::isoSeconds(m.updatedAt)}};
    // Before the first check the key is left out altogether; decodeManifest accepts that as no
    // summary.
    if (m.lastCheck) members["lastCheck"] = summaryJson(*m.lastCheck);
    return platform::encodeVersioned({m.version, std::move(members)}, platform::JsonStyle{});
}

std::optional<VaultManifestFile> decodeManifest(std::string_view bytes) {
    const auto decoded = platform::decodeVersioned(bytes);
    if (!decoded) return std::nullopt;
    const json& object = decoded->members;
    VaultManifestFile m;
    // Kept without judging it; loadLocked is where a version above currentVersion is turned down.
    m.version = decoded->version;
    if (!platform::requireText(object, "root", m.root) || !platform::requireDate(object, "createdAt", m.createdAt) ||
        !platform::requireDate(object, "updatedAt", m.updatedAt) ||
        !platform::requireBool(object, "truncated", m.truncated))
        return std::nullopt;
    const auto entries = object.find("entries");
    if (entries == object.end() || !entries->is_object()) return std::nullopt;
    for (const auto& [key, value] : entries->items()) {
        auto entry = decodeEntry(value);
        if (!entry) return std::nullopt;
        // The JSON object yields its keys in ascending order, the order of the map, so the hint at
        // the end spares a search for each entry.
        m.entries.emplace_hint(m.entries.end(), key, std::move(*entry));
    }
    // A manifest may lack the summary, but one that is present and does not decode rejects the
    // file.
    if (const json* summary = platform::presentField(object, "lastCheck")) {
        m.lastCheck = decodeSummary(*summary);
        if (!m.lastCheck) return std::nullopt;
    }
    return m;
}

// Members are initialized in the order they are declared, so path_ must stay declared before
// lock_, which is looked up by it. An empty clock falls back to the system clock.
VaultManifestStore::VaultManifestStore(std::optional<std::string> filePath,
                                       const platform::AppPaths::Environment& environment, Clock now)
    : path_(filePath ? *filePath : defaultFilePath(environment)),
      now_(now ? std::move(now) : Clock(&std::chrono::system_clock::now)), lock_(lockFor(path_)) {}

std::string VaultManifestStore::defaultFilePath(const platform::AppPaths::Environment& environment) {
    return platform::AppPaths::storePath(environment, environmentKey, "orvel-vault-manifest.json",
                                         platform::TildeExpansion::expand);
}

// The caller holds *lock_. A missing file and a failed read look the same to it: both give none
// and leave the path alone.
std::optional<VaultManifestFile> VaultManifestStore::loadLocked() {
    const platform::ReadResult read = platform::readWholeFile(path_, readLimit);
    if (!read.ok()) return std::nullopt;
    auto manifest = decodeManifest(read.bytes);
    if (!manifest || manifest->version > VaultManifestFile::currentVersion) {
        // With currentVersion 1, a well-formed file of version 2 also ends up here. Moving it away
        // keeps its contents from being overwritten by the next save.
        platform::moveAside(path_, platform::AsideNaming::millis, now_());
        return std::nullopt;
    }
    return manifest;
}

bool VaultManifestStore::saveLocked(const VaultManifestFile& manifest) {
    try {
        // The manifest is encoded in full before the write begins, so a key that cannot be encoded
        // throws while the old file is still untouched.
        platform::writeFileAtomically(path_, encodeManifest(manifest));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<VaultManifestFile> VaultManifestStore::load() {
    std::lock_guard guard(*lock_);
    return loadLocked();
}

bool VaultManifestStore::save(const VaultManifestFile& manifest) {
    std::lock_guard guard(*lock_);
    return saveLocked(manifest);
}

// Leaves updatedAt as it is, unlike forget and addMissing, because the entries do not change.
bool VaultManifestStore::recordCheck(const LastCheckSummary& summary) {
    std::lock_guard guard(*lock_);
    auto manifest = loadLocked();
    if (!manifest) return false;
    manifest->lastCheck = summary;
    return saveLocked(*manifest);
}

bool VaultManifestStore::forget(const std::vector<std::string>& relativePaths) {
    std::lock_guard guard(*lock_);
    auto manifest = loadLocked();
    if (!manifest) return false;
    // A path without an entry is passed over, yet updatedAt still moves and the file is still
    // rewritten.
    for (const auto& path : relativePaths) manifest->entries.erase(path);
    manifest->updatedAt = now_();
    return saveLocked(*manifest);
}

VaultManifestStore::AddResult
VaultManifestStore::addMissing(const std::string& root, TimePoint createdAt,
                               const std::vector<std::pair<std::string, ManifestEntry>>& entries, int cap) {
    std::lock_guard guard(*lock_);
    AddResult result;
    auto manifest = loadLocked();
    // On a mismatch the result goes back as it was built: not saved, nothing added, no manifest.
    if (!manifest || manifest->root != root || !sameSecond(manifest->createdAt, createdAt)) return result;
    for (const auto& [key, entry] : entries) {
        // With a cap of 3 and entries a and b in the file, adding b, c and d skips b, takes c and
        // stops before d, so added is 1. A negative cap counts as 0.
        if (manifest->entries.size() >= static_cast<size_t>(std::max(cap, 0))) break;
        // emplace never overwrites, so a file that already has an entry keeps its recorded hash.
        if (manifest->entries.emplace(key, entry).second) ++result.added;
    }
    manifest->updatedAt = now_();
    result.saved = saveLocked(*manifest);
    result.manifest = std::move(manifest);
    return result;
}

std::vector<std::string> VaultManifestStore::accept(const std::vector<std::string>& relativePaths,
                                                    const platform::CancelFlag& cancel) {
    // The lock is held only to read the manifest, so other operations need not wait while large
    // files are hashed.
    std::optional<VaultManifestFile> start;
    {
        std::lock_guard guard(*lock_);
        start = loadLocked();
    }
    if (!start) return relativePaths;

    // One slot for each path. Each job writes only its own, so the slots need no lock, and a slot
    // left empty marks a file not accepted.
    std::vector<std::optional<ManifestEntry>> taken(relativePaths.size());
    const platform::FileHashOptions options = hashOptions(cancel);
    // The caller's cancel flag goes to the hashing alone, while the run itself gets a blank one. A
    // cancelled file just leaves its slot empty, and the files hashed before it are still saved
    // below.
    runInOrder(
        relativePaths.size(), hashingWidth(std::nullopt), platform::CancelFlag(),
        [&](size_t i) {
            try {
                const SteadyHash hash = hashSteady(platform::joinPath(start->root, relativePaths[i]), options);
                if (hash.result == SteadyHash::Result::ok)
                    taken[i] =
                        ManifestEntry{hash.before.size, hash.before.mtimeMs, hash.digest, ManifestEntry::Source::scan};
            } catch (const platform::Cancelled&) {}
        },
        [](size_t) {});

    std::lock_guard guard(*lock_);
    auto fresh = loadLocked();
    // Entries hashed against one baseline never enter another.
    if (!fresh || fresh->root != start->root || !sameSecond(fresh->createdAt, start->createdAt)) return relativePaths;
    // Replaces the old entry, or adds one for a path that had none. A path given twice is simply
    // written twice.
    for (size_t i = 0; i < relativePaths.size(); ++i)
        if (taken[i]) fresh->entries[relativePaths[i]] = *taken[i];
    fresh->updatedAt = now_();
    // If the write fails, no new entry reached the file, so all the paths are returned.
    if (!saveLocked(*fresh)) return relativePaths;
    std::vector<std::string> notAccepted;
    for (size_t i = 0; i < relativePaths.size(); ++i)
        if (!taken[i]) notAccepted.push_back(relativePaths[i]);
    return notAccepted;
}

} // namespace orvel::vault
