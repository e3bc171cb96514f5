/*
 * Turns an ExplorerResult into JSON and back and stores it at one path. save encodes the result
 * and hands it to a StoreEnvelope; load reads the envelope and passes its content to decode, which
 * accepts a result whole or not at all. Both directions get their envelope from file(), so key,
 * version and style agree. The object holds no state but the path, and the errors it catches come
 * back as false or an empty optional.
 */
#include "reclaim/explorer/explorer_cache.h"

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/iso_time.h"
#include "platform/json_fields.h"
#include "platform/store_envelope.h"

namespace orvel::reclaim {

namespace {

using nlohmann::json;

constexpr const char* kFileName = "orvel-reclaim-explorer.json";

// The key names here and in decode must stay in step, since decode rejects a result that lacks a
// required one. Optional fields are left out when absent, not written as null.
json encode(const ExplorerResult& result) {
    json buckets = json::array();
    for (const auto& b : result.buckets) {
        // The group goes out by its name from enumNames, not by its number, so reordering the enum
        // does not change what stored files mean.
        json bucket{{"bytes", b.bytes},   {"complete", b.complete},
                    {"denied", b.denied}, {"group", std::string(platform::rawValue(b.group))},
                    {"id", b.id},         {"name", b.name}};
        if (b.path) bucket["path"] = *b.path;
        buckets.push_back(std::move(bucket));
    }
    // The fraction of a second is dropped from scannedAt, so a reloaded result can compare unequal
    // to the one that was saved.
    json out{{"buckets", std::move(buckets)}, {"denied", result.denied},
             {"notes", result.notes},         {"scannedAt", platform::isoSeconds(result.scannedAt)},
             {"seconds", result.seconds},     {"stoppedEarly", result.stoppedEarly}};
    if (result.capacity)
        out["capacity"] = json{{"available", result.capacity->available},
                               {"availableForImportantUsage", result.capacity->availableForImportantUsage},
                               {"total", result.capacity->total}};
    if (result.snapshotCount) out["snapshotCount"] = *result.snapshotCount;
    return out;
}

// Missing and null are absent; anything else must be an object.
const json* optionalObject(const json& object, const char* key, bool& ok) {
    const json* value = platform::presentField(object, key);
    if (value && !value->is_object()) ok = false;
    return value && value->is_object() ? value : nullptr;
}

// Builds the result field by field and gives up at the first one that is missing or of the wrong
// type, so a caller never gets half a result. Bucket order is taken as stored; nothing is sorted
// again here.
std::optional<ExplorerResult> decode(const json& object) {
    if (!object.is_object()) return std::nullopt;
    ExplorerResult result;
    std::string scannedAt;
    if (!platform::requireText(object, "scannedAt", scannedAt)) return std::nullopt;
    // Fractions are refused because encode writes whole seconds.
    auto when = platform::parseIso(scannedAt, platform::IsoFraction::rejected);
    if (!when) return std::nullopt;
    result.scannedAt = *when;

    // optionalObject returns null both for an absent capacity and for one of the wrong type; ok
    // tells the two apart. An absent capacity is accepted, a capacity of 5 rejects the result.
    bool ok = true;
    if (const json* capacity = optionalObject(object, "capacity", ok)) {
        ExplorerCapacity c;
        if (!platform::requireWhole(*capacity, "total", c.total) ||
            !platform::requireWhole(*capacity, "available", c.available) ||
            !platform::requireWhole(*capacity, "availableForImportantUsage", c.availableForImportantUsage))
            return std::nullopt;
        result.capacity = c;
    }
    if (!ok) return std::nullopt;

    auto buckets = object.find("buckets");
    if (buckets == object.end() || !buckets->is_array()) return std::nullopt;
    for (const auto& item : *buckets) {
        if (!item.is_object()) return std::nullopt;
        ExplorerBucket b;
        std::string group;
        if (!platform::requireWhole(item, "bytes", b.bytes) || !platform::requireBool(item, "complete", b.complete) ||
            !platform::requireBool(item, "denied", b.denied) || !platform::requireText(item, "group", group) ||
            !platform::requireText(item, "id", b.id) || !platform::requireText(item, "name", b.name) ||
            !platform::requireOptionalText(item, "path", b.path))
            return std::nullopt;
        // An unknown group name rejects the whole result, not just this bucket: dropping the
        // bucket would silently lower the measured total.
        auto parsed = platform::fromRaw<ExplorerGroup>(group);
        if (!parsed) return std::nullopt;
        b.group = *parsed;
        result.buckets.push_back(std::move(b));
    }
    if (const json* count = platform::presentField(object, "snapshotCount")) {
        auto value = platform::wholeNumber<int>(*count);
        if (!value) return std::nullopt;
        result.snapshotCount = *value;
    }
    if (!platform::requireNumber(object, "seconds", result.seconds) ||
        !platform::requireTexts(object, "denied", result.denied) ||
        !platform::requireTexts(object, "notes", result.notes) ||
        !platform::requireBool(object, "stoppedEarly", result.stoppedEarly))
        return std::nullopt;
    return result;
}

} // namespace

std::string ExplorerCache::fileURL(const platform::AppPaths::Environment& environment) {
    return platform::AppPaths::storePath(environment, "ORVEL_RECLAIM_EXPLORER", kFileName,
                                         platform::TildeExpansion::none);
}

ExplorerCache ExplorerCache::standard(const platform::AppPaths::Environment& environment) {
    return ExplorerCache(fileURL(environment));
}

// Changing the key or style here changes reading and writing together. Raise currentVersion when
// the stored shape changes in a way decode would misread.
platform::StoreEnvelope ExplorerCache::file() const {
    return platform::StoreEnvelope(path_, {.key = "result",
                                           .version = currentVersion,
                                           .style = {.pretty = false, .escapeSlashes = true},
                                           .asideNaming = platform::AsideNaming::secondsUuid6});
}

std::optional<ExplorerResult> ExplorerCache::load() const {
    // A set-aside that fails is let be: the next save replaces what could not be read.
    try {
        const platform::StoreEnvelope store = file();
        auto stored = store.read();
        if (!stored) return std::nullopt;
        // Only content that came through the envelope but failed decode reaches setAside; a good
        // result returns before it.
        if (auto result = decode(*stored)) return result;
        store.setAside();
    } catch (const platform::StoreReadError&) {}
    return std::nullopt;
}

bool ExplorerCache::save(const ExplorerResult& result) const {
    try {
        // Encoding stays inside the try because nlohmann/json throws its own exception type, for
        // instance when it serializes text that is not valid UTF-8. That type needs its own
        // handler beside Error.
        file().write(encode(result));
        return true;
    } catch (const Error&) {
        return false;
    } catch (const json::exception&) {
        return false;
    }
}

} // namespace orvel::reclaim
