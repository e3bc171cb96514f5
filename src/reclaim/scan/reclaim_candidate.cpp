#include "reclaim/scan/reclaim_candidate.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/iso_time.h"
#include "reclaim/scan/record_json.h"

namespace orvel::reclaim {

using namespace recordjson;

std::span<const platform::EnumName<ReclaimRisk>> enumNames(ReclaimRisk) {
    static constexpr platform::EnumName<ReclaimRisk> names[] = {
        {ReclaimRisk::safe, "safe"}, {ReclaimRisk::review, "review"}, {ReclaimRisk::careful, "careful"}};
    return names;
}

std::span<const platform::EnumName<ReclaimCategory>> enumNames(ReclaimCategory) {
    static constexpr platform::EnumName<ReclaimCategory> names[] = {{ReclaimCategory::developer, "developer"},
                                                                    {ReclaimCategory::caches, "caches"},
                                                                    {ReclaimCategory::logs, "logs"},
                                                                    {ReclaimCategory::downloads, "downloads"},
                                                                    {ReclaimCategory::iosBackups, "iosBackups"},
                                                                    {ReclaimCategory::iosUpdates, "iosUpdates"},
                                                                    {ReclaimCategory::mail, "mail"},
                                                                    {ReclaimCategory::trash, "trash"},
                                                                    {ReclaimCategory::snapshots, "snapshots"},
                                                                    {ReclaimCategory::largeFiles, "largeFiles"},
                                                                    {ReclaimCategory::apps, "apps"},
                                                                    {ReclaimCategory::media, "media"},
                                                                    {ReclaimCategory::other, "other"}};
    return names;
}

std::span<const platform::EnumName<ReclaimAction>> enumNames(ReclaimAction) {
    static constexpr platform::EnumName<ReclaimAction> names[] = {
        {ReclaimAction::moveToTrash, "moveToTrash"},
        {ReclaimAction::deleteCacheContents, "deleteCacheContents"},
        {ReclaimAction::emptyTrash, "emptyTrash"},
        {ReclaimAction::systemCommand, "systemCommand"},
        {ReclaimAction::reportOnly, "reportOnly"}};
    return names;
}

bool isRemovable(ReclaimAction action) {
    return action == ReclaimAction::moveToTrash || action == ReclaimAction::deleteCacheContents ||
           action == ReclaimAction::emptyTrash;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t ReclaimReport::reclaimableBytes(ReclaimRisk risk) const {
    int64_t sum = 0;
    for (const auto& candidate : candidates)
        if (candidate.risk == risk && candidate.isRemovableByOrvel()) sum = saturatingAdd(sum, candidate.bytes);
    return sum;
}

int64_t ReclaimReport::bytes(ReclaimRisk risk) const {
    int64_t sum = 0;
    for (const auto& candidate : candidates)
        if (candidate.risk == risk) sum = saturatingAdd(sum, candidate.bytes);
    return sum;
}

int64_t ReclaimReport::totalBytes() const {
    int64_t sum = 0;
    for (const auto& candidate : candidates) sum = saturatingAdd(sum, candidate.bytes);
    return sum;
}

Json toJson(const ReclaimCandidate& c) {
    Json record = {
        {"id", c.id},
        {"title", c.title},
        {"summary", c.summary},
        {"consequence", c.consequence},
        {"paths", c.paths},
        {"bytes", c.bytes},
        {"risk", platform::rawValue(c.risk)},
        {"category", platform::rawValue(c.category)},
        {"action", platform::rawValue(c.action)},
        {"regenerates", c.regenerates},
        {"evidence", c.evidence},
    };
    if (c.itemCount) record["itemCount"] = *c.itemCount;
    if (c.regenerationNote) record["regenerationNote"] = *c.regenerationNote;
    if (c.lastUsed) record["lastUsed"] = platform::isoSeconds(*c.lastUsed);
    if (c.commandPreview) record["commandPreview"] = *c.commandPreview;
    if (c.requiresAppQuit) record["requiresAppQuit"] = *c.requiresAppQuit;
    return record;
}

Json toJson(const ReclaimReport& report) {
    Json candidates = Json::array();
    for (const auto& candidate : report.candidates) candidates.push_back(toJson(candidate));
    return {
        {"scannedAt", platform::isoSeconds(report.scannedAt)},
        {"candidates", std::move(candidates)},
        {"denied", report.denied},
        {"notes", report.notes},
        {"detectorsRun", report.detectorsRun},
        {"seconds", report.seconds},
    };
}

ReclaimCandidate candidateFromJson(const Json& record) {
    if (!record.is_object()) throw RecordDecodeError("A candidate record is not an object.");
    ReclaimCandidate c;
    c.id = text(record, "id");
    c.title = text(record, "title");
    c.summary = text(record, "summary");
    c.consequence = text(record, "consequence");
    c.paths = texts(record, "paths");
    c.bytes = whole(member(record, "bytes"), "bytes");
    if (auto it = record.find("itemCount"); it != record.end() && !it->is_null()) c.itemCount = whole(*it, "itemCount");
    c.risk = enumMember<ReclaimRisk>(record, "risk");
    c.category = enumMember<ReclaimCategory>(record, "category");
    c.action = enumMember<ReclaimAction>(record, "action");
    const Json& regenerates = member(record, "regenerates");
    if (!regenerates.is_boolean()) fail("regenerates");
    c.regenerates = regenerates.get<bool>();
    c.regenerationNote = optionalText(record, "regenerationNote");
    c.evidence = texts(record, "evidence");
    if (auto it = record.find("lastUsed"); it != record.end() && !it->is_null()) c.lastUsed = date(*it, "lastUsed");
    c.commandPreview = optionalText(record, "commandPreview");
    c.requiresAppQuit = optionalText(record, "requiresAppQuit");
    return c;
}

ReclaimReport reportFromJson(const Json& record) {
    if (!record.is_object()) throw RecordDecodeError("A report record is not an object.");
    ReclaimReport report;
    report.scannedAt = date(member(record, "scannedAt"), "scannedAt");
    const Json& candidates = member(record, "candidates");
    if (!candidates.is_array()) fail("candidates");
    for (const auto& item : candidates) report.candidates.push_back(candidateFromJson(item));
    report.denied = texts(record, "denied");
    report.notes = texts(record, "notes");
    report.detectorsRun = texts(record, "detectorsRun");
    const Json& seconds = member(record, "seconds");
    if (!seconds.is_number()) fail("seconds");
    report.seconds = seconds.get<double>();
    return report;
}

} // namespace orvel::reclaim
