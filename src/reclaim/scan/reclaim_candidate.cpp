/*
 * Gives the candidate and report values their stored form and their sums. Enum values are written
 * as fixed texts from the tables here and are looked up by the same texts on reading, so writer
 * and reader must agree on every key and text. Writing leaves out absent optionals, while reading
 * throws on the first field that does not fit. The sums run over a report's candidates and stop at
 * the integer limit instead of wrapping.
 */
#include "reclaim/scan/reclaim_candidate.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/iso_time.h"
#include "platform/saturating.h"
#include "reclaim/scan/record_json.h"

namespace orvel::reclaim {

namespace {

using Json = nlohmann::json;
const RecordReader& kFields = kRecordFields;

} // namespace

// The unnamed argument only selects the overload. The table is static, so the returned span stays
// valid after the call.
std::span<const platform::EnumName<ReclaimRisk>> enumNames(ReclaimRisk) {
    static constexpr platform::EnumName<ReclaimRisk> names[] = {
        {ReclaimRisk::safe, "safe"}, {ReclaimRisk::review, "review"}, {ReclaimRisk::careful, "careful"}};
    return names;
}

// These texts end up in stored records: renaming one makes records that hold the old text fail to
// decode, whereas reordering the enumerators does no harm to them.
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

// An action added to the enum counts as not removable until it is listed here, which also keeps it
// out of reclaimableBytes and lowers its score in the scan engine.
bool isRemovable(ReclaimAction action) {
    return action == ReclaimAction::moveToTrash || action == ReclaimAction::deleteCacheContents ||
           action == ReclaimAction::emptyTrash;
}

// With a safe moveToTrash candidate of 100 bytes and a safe reportOnly one of 50, this gives 100
// for safe, while bytes gives 150.
int64_t ReclaimReport::reclaimableBytes(ReclaimRisk risk) const {
    int64_t sum = 0;
    for (const auto& candidate : candidates)
        if (candidate.risk == risk && candidate.isRemovableByOrvel())
            sum = platform::saturatingAdd(sum, candidate.bytes);
    return sum;
}

int64_t ReclaimReport::bytes(ReclaimRisk risk) const {
    int64_t sum = 0;
    for (const auto& candidate : candidates)
        if (candidate.risk == risk) sum = platform::saturatingAdd(sum, candidate.bytes);
    return sum;
}

// Counts candidates that merely inform as well, so the total can exceed the reclaimable bytes of
// the three risks together.
int64_t ReclaimReport::totalBytes() const {
    int64_t sum = 0;
    for (const auto& candidate : candidates) sum = platform::saturatingAdd(sum, candidate.bytes);
    return sum;
}

// The keys in this list are the ones candidateFromJson demands, so a key added to or removed from
// one side has to change on the other too.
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
    // An absent optional writes no key at all rather than null, and comes back as absent.
    if (c.itemCount) record["itemCount"] = *c.itemCount;
    if (c.regenerationNote) record["regenerationNote"] = *c.regenerationNote;
    // Fractions of a second are lost here, so a candidate with a finer lastUsed does not compare
    // equal to itself after a round trip.
    if (c.lastUsed) record["lastUsed"] = platform::isoSeconds(*c.lastUsed);
    if (c.commandPreview) record["commandPreview"] = *c.commandPreview;
    if (c.requiresAppQuit) record["requiresAppQuit"] = *c.requiresAppQuit;
    return record;
}

Json toJson(const ReclaimReport& report) {
    // Starts as an explicit array because a default Json value is null: a report without
    // candidates must still write an empty list for the reader to accept.
    Json candidates = Json::array();
    for (const auto& candidate : report.candidates) candidates.push_back(toJson(candidate));
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array.
    return {
        {"scannedAt", platform::isoSeconds(report.scannedAt)},
        {"candidates", std::move(candidates)},
        {"denied", report.denied},
        {"notes", report.notes},
        {"detectorsRun", report.detectorsRun},
        {"seconds", report.seconds},
    };
}

// Fields are read in order into a local value, so the first bad one decides the error and the
// caller never sees a half-filled candidate. Keys that are not asked for here are ignored.
ReclaimCandidate candidateFromJson(const Json& record) {
    if (!record.is_object()) throw RecordDecodeError("A candidate record is not an object.");
    ReclaimCandidate c;
    c.id = kFields.text(record, "id");
    c.title = kFields.text(record, "title");
    c.summary = kFields.text(record, "summary");
    c.consequence = kFields.text(record, "consequence");
    c.paths = kFields.texts(record, "paths");
    c.bytes = kFields.integer<int64_t>(record, "bytes");
    // The optional readers serve exactly the fields toJson may leave out; moving a field between
    // the two kinds changes which stored records are accepted.
    c.itemCount = kFields.optionalInteger<int64_t>(record, "itemCount");
    c.risk = kFields.oneOf<ReclaimRisk>(record, "risk");
    c.category = kFields.oneOf<ReclaimCategory>(record, "category");
    c.action = kFields.oneOf<ReclaimAction>(record, "action");
    c.regenerates = kFields.boolean(record, "regenerates");
    c.regenerationNote = kFields.optionalText(record, "regenerationNote");
    c.evidence = kFields.texts(record, "evidence");
    c.lastUsed = kFields.optionalDate(record, "lastUsed", kRecordDates);
    c.commandPreview = kFields.optionalText(record, "commandPreview");
    c.requiresAppQuit = kFields.optionalText(record, "requiresAppQuit");
    return c;
}

ReclaimReport reportFromJson(const Json& record) {
    if (!record.is_object()) throw RecordDecodeError("A report record is not an object.");
    ReclaimReport report;
    report.scannedAt = kFields.date(record, "scannedAt", kRecordDates);
    // Keeps the stored order. An exception from one candidate passes straight through and abandons
    // the report, including the candidates already read.
    for (const auto& item : kFields.asList(kFields.member(record, "candidates"), "candidates"))
        report.candidates.push_back(candidateFromJson(item));
    report.denied = kFields.texts(record, "denied");
    report.notes = kFields.texts(record, "notes");
    report.detectorsRun = kFields.texts(record, "detectorsRun");
    report.seconds = kFields.number(record, "seconds");
    return report;
}

} // namespace orvel::reclaim
