/*
 * Builds media items, converts them to and from JSON, counts them by year and month, and hashes
 * them. make() derives the id and file name from the source path, whereas fromJson() takes both as
 * stored, so a change to makeID() would not reach items already saved. toJson() and fromJson()
 * have to agree on every field name and on takenAt being nanoseconds since the epoch.
 */
#include "library/media_item.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/digest.h"
#include "platform/json_fields.h"
#include "platform/paths.h"

namespace orvel::library {

namespace {

constexpr std::array<platform::EnumName<MediaKind>, 2> kKindNames{{
    {MediaKind::image, "image"},
    {MediaKind::video, "video"},
}};

// Keeps an item with a month out of range in the counts: 0 becomes 1 and 13 becomes 12.
int64_t clampedMonth(int64_t month) {
    return std::clamp<int64_t>(month, 1, 12);
}

} // namespace

std::span<const platform::EnumName<MediaKind>> enumNames(MediaKind) {
    return kKindNames;
}

std::string MediaItem::makeID(std::string_view path) {
    // Keeps 16 of the 40 hex digits, which is 64 bits. The id depends on the path alone, so
    // editing a file keeps its id and moving it gives a new one.
    return platform::sha1Hex(path).substr(0, 16);
}

MediaItem MediaItem::make(std::string sourcePath, std::string relativePath, MediaKind kind, int64_t sizeBytes,
                          TimePoint takenAt, int year, int month, bool isPrivate, bool isScreenshot,
                          std::optional<std::string> contentHash, bool alreadyBackedUp) {
    MediaItem item;
    // The id and file name must be taken before sourcePath is moved from below.
    item.id = makeID(sourcePath);
    item.fileName = platform::lastComponent(sourcePath);
    item.sourcePath = std::move(sourcePath);
    item.relativePath = std::move(relativePath);
    item.kind = kind;
    item.sizeBytes = sizeBytes;
    item.takenAt = takenAt;
    item.year = year;
    item.month = month;
    item.isPrivate = isPrivate;
    item.isScreenshot = isScreenshot;
    item.contentHash = std::move(contentHash);
    item.alreadyBackedUp = alreadyBackedUp;
    return item;
}

nlohmann::json MediaItem::toJson() const {
    nlohmann::json json = {
        {"id", id},
        {"sourcePath", sourcePath},
        {"relativePath", relativePath},
        {"kind", platform::rawValue(kind)},
        {"sizeBytes", sizeBytes},
        {"takenAt", std::chrono::duration_cast<std::chrono::nanoseconds>(takenAt.time_since_epoch()).count()},
        {"year", year},
        {"month", month},
        {"fileName", fileName},
        {"isPrivate", isPrivate},
        {"isScreenshot", isScreenshot},
        {"alreadyBackedUp", alreadyBackedUp},
    };
    // An absent hash leaves the key out instead of storing null.
    if (contentHash) json["contentHash"] = *contentHash;
    return json;
}

// One field that is missing or refused gives no item at all, never one partly filled in.
std::optional<MediaItem> MediaItem::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    MediaItem item;
    std::string kind;
    int64_t takenAt = 0;
    if (!platform::requireText(json, "id", item.id) || !platform::requireText(json, "sourcePath", item.sourcePath) ||
        !platform::requireText(json, "relativePath", item.relativePath) || !platform::requireText(json, "kind", kind) ||
        !platform::requireWhole(json, "sizeBytes", item.sizeBytes) ||
        !platform::requireWhole(json, "takenAt", takenAt) || !platform::requireWhole(json, "year", item.year) ||
        !platform::requireWhole(json, "month", item.month) || !platform::requireText(json, "fileName", item.fileName) ||
        !platform::requireBool(json, "isPrivate", item.isPrivate) ||
        !platform::requireBool(json, "isScreenshot", item.isScreenshot) ||
        !platform::requireOptionalText(json, "contentHash", item.contentHash) ||
        !platform::requireBool(json, "alreadyBackedUp", item.alreadyBackedUp))
        return std::nullopt;
    const auto parsedKind = platform::fromRaw<MediaKind>(kind);
    if (!parsedKind) return std::nullopt;
    item.kind = *parsedKind;
    // Where the clock is coarser than nanoseconds the rest is cut off: 1,999 ns becomes 1 µs on a
    // microsecond clock.
    item.takenAt = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(takenAt)));
    return item;
}

// Summed from the months on each call, so it cannot fall out of step with them; no months gives 0.
int64_t YearCount::count() const {
    int64_t total = 0;
    for (const auto& month : months) total += month.count;
    return total;
}

int64_t YearCount::bytes() const {
    int64_t total = 0;
    for (const auto& month : months) total += month.bytes;
    return total;
}

std::vector<YearCount> MediaGrouping::byYearMonth(std::span<const MediaItem> items) {
    // Ordered maps make years and months come out ascending, and a new entry starts at zero. Items
    // dated 2021/3, 2021/3 and 2020/0 give 2020 with month 1 counted once, then 2021 with month 3
    // counted twice. Months without items are left out.
    std::map<int64_t, std::map<int64_t, MonthCount>> years;
    for (const auto& item : items) {
        const int64_t month = clampedMonth(item.month);
        MonthCount& counted = years[item.year][month];
        counted.month = month;
        counted.count += 1;
        counted.bytes += item.sizeBytes;
    }
    std::vector<YearCount> result;
    result.reserve(years.size());
    for (auto& [year, months] : years) {
        YearCount entry{year, {}};
        entry.months.reserve(months.size());
        for (auto& [month, counted] : months) entry.months.push_back(counted);
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace orvel::library

// Items that compare equal must hash equal, so a field may be mixed in here only if equality
// compares it too.
size_t std::hash<orvel::library::MediaItem>::operator()(const orvel::library::MediaItem& item) const noexcept {
    size_t seed = 0;
    // Each step depends on the seed so far, so the same values in another order generally give
    // another hash.
    auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::hash<std::string> text;
    mix(text(item.id));
    mix(text(item.sourcePath));
    mix(text(item.relativePath));
    mix(static_cast<size_t>(item.kind));
    mix(std::hash<int64_t>{}(item.sizeBytes));
    mix(std::hash<int64_t>{}(item.takenAt.time_since_epoch().count()));
    mix(std::hash<int>{}(item.year));
    mix(std::hash<int>{}(item.month));
    mix(text(item.fileName));
    mix(item.isPrivate);
    mix(item.isScreenshot);
    // A missing hash mixes in a fixed number, so the step is taken either way.
    mix(item.contentHash ? text(*item.contentHash) : 0x5bd1e995);
    mix(item.alreadyBackedUp);
    return seed;
}
