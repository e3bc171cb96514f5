#pragma once
// One scanned photo or video, the unit the scan, the identical-file report,
// the planner, the runner and the sync history pass around, and the totals of
// a list of them by year and month.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/enum_text.h"

namespace orvel::library {

using TimePoint = std::chrono::system_clock::time_point;

enum class MediaKind { image, video };
std::span<const platform::EnumName<MediaKind>> enumNames(MediaKind);

struct MediaItem {
    std::string id; // makeID(sourcePath)
    std::string sourcePath;
    std::string relativePath; // below the scanned folder, no leading "/"
    MediaKind kind = MediaKind::image;
    int64_t sizeBytes = 0;
    TimePoint takenAt;
    int year = 0;
    int month = 0;
    std::string fileName; // the last component of sourcePath
    bool isPrivate = false;
    bool isScreenshot = false;
    std::optional<std::string> contentHash; // lower-case hex SHA-256
    bool alreadyBackedUp = false;

    // The first 16 hex digits of the SHA-1 of the path's bytes as given.
    static std::string makeID(std::string_view path);

    // Every field but id and fileName, which come from sourcePath.
    static MediaItem make(std::string sourcePath, std::string relativePath, MediaKind kind, int64_t sizeBytes,
                          TimePoint takenAt, int year, int month, bool isPrivate, bool isScreenshot,
                          std::optional<std::string> contentHash = std::nullopt, bool alreadyBackedUp = false);

    bool operator==(const MediaItem&) const = default;

    // Keys are the field names; "contentHash" only when present, "takenAt"
    // as nanoseconds since 1970. Reading needs every other key with its type.
    nlohmann::json toJson() const;
    static std::optional<MediaItem> fromJson(const nlohmann::json& json);
};

struct MonthCount {
    int64_t month = 0;
    int64_t count = 0;
    int64_t bytes = 0;
    bool operator==(const MonthCount&) const = default;
};

struct YearCount {
    int64_t year = 0;
    std::vector<MonthCount> months; // only months with items, ascending
    int64_t count() const;
    int64_t bytes() const;
    bool operator==(const YearCount&) const = default;
};

namespace MediaGrouping {
// Each item counts in its year and its month clamped to 1…12; years ascending.
std::vector<YearCount> byYearMonth(std::span<const MediaItem> items);
} // namespace MediaGrouping

} // namespace orvel::library

template <>
struct std::hash<orvel::library::MediaItem> {
    size_t operator()(const orvel::library::MediaItem& item) const noexcept;
};
