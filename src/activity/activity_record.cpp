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

struct KindInfo {
    ActivityKind kind;
    std::string_view raw;
    std::string_view label;
};

constexpr std::array<KindInfo, 10> kKinds{{
    {ActivityKind::transfer, "transfer", "Copy"},
    {ActivityKind::transferFailed, "transfer-failed", "Copy failed"},
    {ActivityKind::revert, "revert", "Reverted copy"},
    {ActivityKind::cleanup, "cleanup", "Cleanup"},
    {ActivityKind::appRemoval, "app-removal", "App removed"},
    {ActivityKind::vaultChange, "vault-change", "Private Photos"},
    {ActivityKind::scan, "scan", "Scan"},
    {ActivityKind::verification, "verification", "Verification"},
    {ActivityKind::spaceReclaimed, "space-reclaimed", "Space reclaimed"},
    {ActivityKind::deviceBackup, "device-backup", "iPhone backup"},
}};

struct ResultInfo {
    ActivityResult result;
    std::string_view raw;
    std::string_view label;
};

constexpr std::array<ResultInfo, 4> kResults{{
    {ActivityResult::ok, "ok", "Completed"},
    {ActivityResult::partial, "partial", "Partial"},
    {ActivityResult::failed, "failed", "Failed"},
    {ActivityResult::cancelled, "cancelled", "Cancelled"},
}};

const KindInfo& info(ActivityKind kind) { return kKinds[static_cast<size_t>(kind)]; }
const ResultInfo& info(ActivityResult result) { return kResults[static_cast<size_t>(result)]; }

std::optional<Reversible> reversibleFromJson(const nlohmann::json& object) {
    auto it = object.find("reversible");
    if (it == object.end() || !it->is_object()) return std::nullopt;
    auto action = it->find("action");
    auto args = it->find("args");
    if (action == it->end() || !action->is_string() || args == it->end() || !args->is_object())
        return std::nullopt;
    auto ids = args->find("ids");
    if (ids == args->end() || !ids->is_array()) return std::nullopt;
    Reversible link;
    link.action = action->get<std::string>();
    for (const auto& id : *ids) {
        if (!id.is_string()) return std::nullopt;
        link.args.ids.push_back(id.get<std::string>());
    }
    return link;
}

} // namespace

std::string_view rawValue(ActivityKind kind) { return info(kind).raw; }
std::string_view label(ActivityKind kind) { return info(kind).label; }

bool isCopy(ActivityKind kind) {
    return kind == ActivityKind::transfer || kind == ActivityKind::transferFailed || kind == ActivityKind::revert;
}

template <>
std::optional<ActivityKind> fromRaw<ActivityKind>(std::string_view raw) {
    for (const auto& entry : kKinds)
        if (entry.raw == raw) return entry.kind;
    return std::nullopt;
}

const std::vector<ActivityKind>& allActivityKinds() {
    static const std::vector<ActivityKind> all = [] {
        std::vector<ActivityKind> kinds;
        for (const auto& entry : kKinds) kinds.push_back(entry.kind);
        return kinds;
    }();
    return all;
}

std::string_view rawValue(ActivityResult result) { return info(result).raw; }
std::string_view label(ActivityResult result) { return info(result).label; }

template <>
std::optional<ActivityResult> fromRaw<ActivityResult>(std::string_view raw) {
    for (const auto& entry : kResults)
        if (entry.raw == raw) return entry.result;
    return std::nullopt;
}

const std::vector<ActivityResult>& allActivityResults() {
    static const std::vector<ActivityResult> all{ActivityResult::ok, ActivityResult::partial, ActivityResult::failed,
                                                 ActivityResult::cancelled};
    return all;
}

std::string ActivityDates::string(std::chrono::system_clock::time_point date) {
    return platform::isoMillis(date);
}

std::optional<std::chrono::system_clock::time_point> ActivityDates::date(std::string_view text) {
    if (auto withFraction = platform::parseIso(text, platform::IsoFraction::required)) return withFraction;
    return platform::parseIso(text, platform::IsoFraction::rejected);
}

ActivityRecord::ActivityRecord(std::string id_, std::string at_, ActivityKind kind_, int64_t items_, int64_t bytes_,
                               std::optional<std::string> source_, std::optional<std::string> destination_,
                               ActivityResult result_, std::string detail_, std::optional<Reversible> reversible_)
    : id(std::move(id_)),
      at(std::move(at_)),
      kind(kind_),
      items(items_ < 0 ? 0 : items_),
      bytes(bytes_ < 0 ? 0 : bytes_),
      source(std::move(source_)),
      destination(std::move(destination_)),
      result(result_),
      detail(platform::Text::truncateGraphemes(detail_, detailLimit)),
      reversible(std::move(reversible_)) {}

nlohmann::json toJson(const ActivityRecord& record) {
    nlohmann::json object{
        {"id", record.id},
        {"at", record.at},
        {"kind", rawValue(record.kind)},
        {"items", record.items},
        {"bytes", record.bytes},
        {"source", record.source ? nlohmann::json(*record.source) : nlohmann::json(nullptr)},
        {"destination", record.destination ? nlohmann::json(*record.destination) : nlohmann::json(nullptr)},
        {"result", rawValue(record.result)},
        {"detail", record.detail},
    };
    if (record.reversible)
        object["reversible"] = {{"action", record.reversible->action},
                                {"args", {{"ids", record.reversible->args.ids}}}};
    return object;
}

std::optional<ActivityRecord> recordFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto id = text("id");
    auto at = text("at");
    auto kindText = text("kind");
    auto resultText = text("result");
    if (!id || !at || !kindText || !resultText) return std::nullopt;
    auto kind = fromRaw<ActivityKind>(*kindText);
    auto result = fromRaw<ActivityResult>(*resultText);
    if (!kind || !result) return std::nullopt;

    ActivityRecord record;
    record.id = *id;
    record.at = *at;
    record.kind = *kind;
    record.result = *result;
    record.items = platform::forgivingCount(object, "items");
    record.bytes = platform::forgivingCount(object, "bytes");
    if (!platform::requireOptionalText(object, "source", record.source)) return std::nullopt;
    if (!platform::requireOptionalText(object, "destination", record.destination)) return std::nullopt;
    record.detail = text("detail").value_or("");
    record.reversible = reversibleFromJson(object);
    return record;
}

} // namespace orvel::activity
