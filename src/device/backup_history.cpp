/*
 * Stores finished backup runs as JSON records and reads them back. Records lie in the file oldest
 * first: add() loads all of them, appends one and writes the whole array again, and list()
 * reverses the order for its callers. load() takes no lock itself, so list() and add() hold lock_
 * around it. It also reports whether the file could be read, which decides if add() may write.
 */
#include "device/backup_history.h"

#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/json_fields.h"

namespace orvel::device {

namespace {

// Missing or null is none; a value of another type fails the record.
template <class T>
bool strictOptional(const nlohmann::json& object, const char* key, std::optional<T>& out) {
    // When the key has no value, out is left as it was, which is empty for a fresh record.
    const nlohmann::json* value = platform::presentField(object, key);
    if (!value) return true;
    if constexpr (std::is_same_v<T, bool>) {
        if (!value->is_boolean()) return false;
        out = value->get<bool>();
    } else {
        auto whole = platform::wholeNumber<T>(*value);
        if (!whole) return false;
        out = *whole;
    }
    return true;
}

} // namespace

nlohmann::json toJson(const BackupRecord& r) {
    nlohmann::json o = {
        {"id", r.id},           {"udid", r.udid},           {"deviceName", r.deviceName},
        {"model", r.model},     {"startedAt", r.startedAt}, {"finishedAt", r.finishedAt},
        {"bytes", r.bytes},     {"full", r.full},           {"result", std::string(rawValue(r.result))},
        {"message", r.message}, {"path", r.path},
    };
    // An optional without a value gets no key at all, and recordFromJson() reads the missing key
    // back as none.
    if (r.iosVersion) o["iosVersion"] = *r.iosVersion;
    if (r.files) o["files"] = *r.files;
    if (r.encrypted) o["encrypted"] = *r.encrypted;
    if (r.reason) o["reason"] = *r.reason;
    if (r.verified) o["verified"] = *r.verified;
    if (r.failureCode) o["failureCode"] = *r.failureCode;
    return o;
}

std::optional<BackupRecord> recordFromJson(const nlohmann::json& o) {
    using namespace platform;
    if (!o.is_object()) return std::nullopt;
    BackupRecord r;
    std::string result;
    // The checks stop at the first failure. r may be half filled by then, but it is dropped whole
    // and never returned.
    if (!requireText(o, "id", r.id) || !requireText(o, "udid", r.udid) || !requireText(o, "deviceName", r.deviceName) ||
        !requireText(o, "model", r.model) || !requireText(o, "startedAt", r.startedAt) ||
        !requireText(o, "finishedAt", r.finishedAt) || !requireText(o, "message", r.message) ||
        !requireText(o, "path", r.path) || !requireText(o, "result", result) ||
        !requireWhole<int64_t>(o, "bytes", r.bytes) || !requireBool(o, "full", r.full) ||
        !requireOptionalText(o, "iosVersion", r.iosVersion) || !requireOptionalText(o, "reason", r.reason) ||
        !strictOptional(o, "files", r.files) || !strictOptional(o, "encrypted", r.encrypted) ||
        !strictOptional(o, "verified", r.verified) || !strictOptional(o, "failureCode", r.failureCode)) {
        return std::nullopt;
    }
    // The result is read as text first, since a word that names no BackupResult must fail the
    // record too.
    auto parsed = fromRaw<BackupResult>(result);
    if (!parsed) return std::nullopt;
    r.result = *parsed;
    return r;
}

BackupHistoryStore::Environment BackupHistoryStore::processEnvironment() {
    return platform::AppPaths::processEnvironment();
}

std::string BackupHistoryStore::defaultFileURL(const Environment& environment) {
    return platform::AppPaths::storePath(environment, environmentKey, "orvel-device-backups.json",
                                         platform::TildeExpansion::expand);
}

// file_ is built from fileURL_, so fileURL_ must stay declared before it in the class. A path
// given by the caller wins over the environment.
BackupHistoryStore::BackupHistoryStore(std::optional<std::string> fileURL, const Environment& environment)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultFileURL(environment)),
      file_(fileURL_, {.arrayKey = "records",
                       .version = 1,
                       .versionRequired = false, // readers ignore it
                       .style = {.pretty = false, .escapeSlashes = true}}) {}

BackupHistoryStore::Loaded BackupHistoryStore::load() {
    Loaded loaded;
    try {
        // An element that is no valid record is skipped, and the others still load.
        for (const auto& element : file_.read())
            if (auto record = recordFromJson(element)) loaded.records.push_back(std::move(*record));
    } catch (const platform::StoreReadError&) {
        // Tells add() apart an unreadable file from an empty one; both give no records.
        loaded.readable = false;
    }
    return loaded;
}

std::vector<BackupRecord> BackupHistoryStore::list(const std::optional<std::string>& udid) {
    std::lock_guard guard(lock_);
    // Only the records are used here, so an unreadable history lists as empty.
    std::vector<BackupRecord> records = load().records;
    if (udid) std::erase_if(records, [&](const BackupRecord& r) { return r.udid != *udid; });
    std::reverse(records.begin(), records.end());
    return records;
}

// The list is newest first, so the first complete record is the latest one. This method must not
// take lock_ itself: list() does, and a std::mutex cannot be locked twice by one thread.
std::optional<BackupRecord> BackupHistoryStore::lastComplete(const std::string& udid) {
    for (auto& record : list(udid))
        if (record.result == BackupResult::complete) return record;
    return std::nullopt;
}

bool BackupHistoryStore::add(const BackupRecord& record) {
    // Held from the read to the write, otherwise two adds at once could both load the same records
    // and the later write would lose the other's.
    std::lock_guard guard(lock_);
    Loaded loaded = load();
    // Writing now would replace the unread records with this single one.
    if (!loaded.readable) return false;
    loaded.records.push_back(record);
    std::vector<nlohmann::json> out;
    out.reserve(loaded.records.size());
    for (const auto& r : loaded.records) out.push_back(toJson(r));
    try {
        file_.write(out, cap);
    } catch (const orvel::Error&) {
        return false;
    }
    return true;
}

} // namespace orvel::device
