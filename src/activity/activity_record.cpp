/*
 * Converts journal records to and from JSON and supplies the stored names and display labels of
 * their kinds and results. Writing goes through toJson and reading through recordFromJson, which
 * must agree on keys and nesting. Reading drops a record whose identity, time, kind or result
 * cannot be understood, but a malformed reversible link costs only the link. Timestamps stay as
 * text in the record and are parsed on request.
 */
#include "activity/activity_record.h"

#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/iso_time.h"
#include "platform/json_fields.h"
#include "platform/text.h"

namespace orvel::activity {

namespace {

// These names are the JSON form of a kind, separate from the display labels, so rewording a label
// leaves stored records readable. A new kind needs a row here, a larger array size and a case in
// label.
constexpr std::array<platform::EnumName<ActivityKind>, 10> kKindNames{{
    {ActivityKind::transfer, "transfer"},
    {ActivityKind::transferFailed, "transfer-failed"},
    {ActivityKind::revert, "revert"},
    {ActivityKind::cleanup, "cleanup"},
    {ActivityKind::appRemoval, "app-removal"},
    {ActivityKind::vaultChange, "vault-change"},
    {ActivityKind::scan, "scan"},
    {ActivityKind::verification, "verification"},
    {ActivityKind::spaceReclaimed, "space-reclaimed"},
    {ActivityKind::deviceBackup, "device-backup"},
}};

constexpr std::array<platform::EnumName<ActivityResult>, 4> kResultNames{{
    {ActivityResult::ok, "ok"},
    {ActivityResult::partial, "partial"},
    {ActivityResult::failed, "failed"},
    {ActivityResult::cancelled, "cancelled"},
}};

// Gives an empty result for an absent link and for a malformed one alike, so the caller cannot
// tell them apart. Both action and args.ids must be readable; a half-filled link is never
// returned.
std::optional<Reversible> reversibleFromJson(const nlohmann::json& object) {
    auto it = object.find("reversible");
    if (it == object.end() || !it->is_object()) return std::nullopt;
    auto args = it->find("args");
    if (args == it->end() || !args->is_object()) return std::nullopt;
    Reversible link;
    if (!platform::requireText(*it, "action", link.action) || !platform::requireTexts(*args, "ids", link.args.ids))
        return std::nullopt;
    return link;
}

} // namespace

// The argument's value is ignored; its type alone selects the overload. The span points at a table
// with static lifetime, so callers may keep it.
std::span<const platform::EnumName<ActivityKind>> enumNames(ActivityKind) {
    return kKindNames;
}

std::string_view label(ActivityKind kind) {
    switch (kind) {
    case ActivityKind::transfer: return "Copy";
    case ActivityKind::transferFailed: return "Copy failed";
    case ActivityKind::revert: return "Reverted copy";
    case ActivityKind::cleanup: return "Cleanup";
    case ActivityKind::appRemoval: return "App removed";
    case ActivityKind::vaultChange: return "Private vault";
    case ActivityKind::scan: return "Scan";
    case ActivityKind::verification: return "Verification";
    case ActivityKind::spaceReclaimed: return "Space reclaimed";
    case ActivityKind::deviceBackup: return "iPhone backup";
    }
    // Reached only by a value outside the enumerators, which gets an empty label.
    return {};
}

// Holds the same three kinds as the "copies" group in ActivityGroups::all, with nothing tying the
// two lists together, so change them as a pair.
bool isCopy(ActivityKind kind) {
    return kind == ActivityKind::transfer || kind == ActivityKind::transferFailed || kind == ActivityKind::revert;
}

std::span<const platform::EnumName<ActivityResult>> enumNames(ActivityResult) {
    return kResultNames;
}

std::string_view label(ActivityResult result) {
    switch (result) {
    case ActivityResult::ok: return "Completed";
    case ActivityResult::partial: return "Partial";
    case ActivityResult::failed: return "Failed";
    case ActivityResult::cancelled: return "Cancelled";
    }
    return {};
}

std::string ActivityDates::string(std::chrono::system_clock::time_point date) {
    return platform::isoMillis(date);
}

std::optional<std::chrono::system_clock::time_point> ActivityDates::date(std::string_view text) {
    // Each parse mode refuses the other's form, so both are tried: "2024-05-01T10:00:00.250Z"
    // passes here, "2024-05-01T10:00:00Z" on the second attempt. If both fail the result is empty,
    // and groupByDay files the record under "unknown".
    if (auto withFraction = platform::parseIso(text, platform::IsoFraction::required)) return withFraction;
    return platform::parseIso(text, platform::IsoFraction::rejected);
}

ActivityRecord::ActivityRecord(std::string id_, std::string at_, ActivityKind kind_, int64_t items_, int64_t bytes_,
                               std::optional<std::string> source_, std::optional<std::string> destination_,
                               ActivityResult result_, std::string detail_, std::optional<Reversible> reversible_)
    : id(std::move(id_)), at(std::move(at_)), kind(kind_), items(items_ < 0 ? 0 : items_),
      bytes(bytes_ < 0 ? 0 : bytes_), source(std::move(source_)), destination(std::move(destination_)), result(result_),
      detail(platform::Text::truncateGraphemes(detail_, detailLimit)), reversible(std::move(reversible_)) {}

nlohmann::json toJson(const ActivityRecord& record) {
    nlohmann::json object{
        {"id", record.id},
        {"at", record.at},
        {"kind", platform::rawValue(record.kind)},
        {"items", record.items},
        {"bytes", record.bytes},
        {"source", platform::textOrNull(record.source)},
        {"destination", platform::textOrNull(record.destination)},
        {"result", platform::rawValue(record.result)},
        {"detail", record.detail},
    };
    // The key is left out when there is no link, unlike source and destination, whose keys are
    // always written. The double braces around "ids" make args an object; with single braces the
    // library would build an array, which reversibleFromJson rejects.
    if (record.reversible)
        object["reversible"] = {{"action", record.reversible->action},
                                {"args", {{"ids", record.reversible->args.ids}}}};
    return object;
}

std::optional<ActivityRecord> recordFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    auto id = platform::optionalText(object, "id");
    auto at = platform::optionalText(object, "at");
    auto kindText = platform::optionalText(object, "kind");
    auto resultText = platform::optionalText(object, "result");
    if (!id || !at || !kindText || !resultText) return std::nullopt;
    auto kind = platform::fromRaw<ActivityKind>(*kindText);
    auto result = platform::fromRaw<ActivityResult>(*resultText);
    if (!kind || !result) return std::nullopt;

    // Fields are assigned one by one on a default record, so the clamping and detail cut of the
    // long constructor do not run here.
    ActivityRecord record;
    record.id = *id;
    record.at = *at;
    record.kind = *kind;
    record.result = *result;
    record.items = platform::forgivingCount(object, "items");
    record.bytes = platform::forgivingCount(object, "bytes");
    // A failure on source or destination discards the whole record, while an unreadable detail
    // just becomes empty text.
    if (!platform::requireOptionalText(object, "source", record.source)) return std::nullopt;
    if (!platform::requireOptionalText(object, "destination", record.destination)) return std::nullopt;
    record.detail = platform::optionalText(object, "detail").value_or("");
    record.reversible = reversibleFromJson(object);
    return record;
}

} // namespace orvel::activity
