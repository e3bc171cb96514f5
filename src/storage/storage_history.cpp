#include "storage/storage_history.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/json_fields.h"
#include "platform/posix_error.h"
#include "platform/saturating.h"
#include "platform/store_io.h"

namespace orvel::storage {

namespace {

// The whole array or nothing: one bad element makes the file undecodable.
std::optional<std::vector<StorageHistoryEntry>> decode(const std::vector<nlohmann::json>& document) {
    std::vector<StorageHistoryEntry> entries;
    entries.reserve(document.size());
    for (const auto& element : document) {
        if (!element.is_object()) return std::nullopt;
        auto date = element.find("date");
        auto free = element.find("freeBytes");
        auto used = element.find("usedBytes");
        if (date == element.end() || free == element.end() || used == element.end() || !date->is_string())
            return std::nullopt;
        auto freeBytes = platform::wholeNumber<int64_t>(*free);
        auto usedBytes = platform::wholeNumber<int64_t>(*used);
        if (!freeBytes || !usedBytes) return std::nullopt;
        entries.push_back(StorageHistoryEntry{date->get<std::string>(), *freeBytes, *usedBytes});
    }
    return entries;
}

} // namespace

std::optional<std::array<int64_t, 3>> dayNumbers(const std::string& key) {
    std::vector<int64_t> numbers;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('-', start);
        if (end == std::string::npos) end = key.size();
        std::string piece = key.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        size_t digits = piece[0] == '+' ? 1 : 0;
        if (digits == piece.size() || !std::all_of(piece.begin() + static_cast<long>(digits), piece.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        try {
            numbers.push_back(std::stoll(piece));
        } catch (const std::exception&) {
            // Too large for a number: dropped like any other piece that is not one.
        }
    }
    if (numbers.size() != 3) return std::nullopt;
    return std::array<int64_t, 3>{numbers[0], numbers[1], numbers[2]};
}

StorageHistory::StorageHistory(std::string path, std::string timeZone)
    : path_(std::move(path)),
      // A bare array, as the format has always been; far above 365 small
      // entries, anything bigger is not ours to decode.
      file_(path_, {.arrayKey = "", .maxBytes = 16LL * 1024 * 1024, .asideNaming = platform::AsideNaming::bak}),
      timeZone_(std::move(timeZone)) {}

std::string StorageHistory::defaultPath() {
    return platform::AppPaths::storePath(environmentKey, "storage-history.json", platform::TildeExpansion::expand);
}

std::string StorageHistory::key(TimePoint moment) const {
    const auto day = platform::localDate(moment, timeZone_);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.year, day.month, day.day);
    return buffer;
}

std::optional<TimePoint> StorageHistory::date(const std::string& dayKey) const {
    auto numbers = dayNumbers(dayKey);
    if (!numbers) return std::nullopt;
    for (int64_t n : *numbers)
        if (n > 99999) return std::nullopt;
    try {
        return platform::startOfLocalDay(static_cast<int>((*numbers)[0]), static_cast<int>((*numbers)[1]),
                                         static_cast<int>((*numbers)[2]), timeZone_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<StorageHistoryEntry> StorageHistory::load(LoadMode mode) {
    try {
        auto decoded = decode(file_.read());
        if (decoded) return std::move(*decoded);
        file_.setAside();
    } catch (const platform::StoreReadError& error) {
        // A file that is there but cannot be read (or set aside) is never replaced by a new one.
        if (mode == LoadMode::forRecording)
            throw StorageHistoryUnreadable(
                "The storage history could not be read: " + platform::errnoText(error.code()) + ": " + path_);
    }
    return {};
}

std::vector<StorageHistoryEntry> StorageHistory::entries() {
    std::lock_guard lock(mutex_);
    return load(LoadMode::forReading);
}

void StorageHistory::record(const DiskSample& sample, TimePoint now) {
    std::lock_guard lock(mutex_);
    auto list = load(LoadMode::forRecording);
    StorageHistoryEntry entry{key(now), sample.freeBytes, sample.usedBytes()};
    if (entry.usedBytes < 1) entry.usedBytes = 0;
    auto same = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.date == entry.date; });
    if (same != list.end())
        *same = entry;
    else
        list.push_back(entry);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    if (list.size() > static_cast<size_t>(maxDays)) list.erase(list.begin(), list.end() - maxDays);

    std::vector<nlohmann::json> document;
    document.reserve(list.size());
    for (const auto& e : list)
        document.push_back({{"date", e.date}, {"freeBytes", e.freeBytes}, {"usedBytes", e.usedBytes}});
    file_.write(document);
}

std::optional<StorageChange> StorageHistory::change(int days, TimePoint) {
    std::vector<StorageHistoryEntry> list;
    {
        std::lock_guard lock(mutex_);
        list = load(LoadMode::forReading);
    }
    if (days < 1 || list.size() < 2) return std::nullopt;
    const StorageHistoryEntry& newest = list.back();
    auto newestDay = date(newest.date);
    if (!newestDay) return std::nullopt;

    std::string cutoffKey;
    try {
        const auto day = platform::localDate(*newestDay, timeZone_);
        // Noon keeps the arithmetic clear of changes to summer time.
        cutoffKey = key(platform::fromLocal(day.year, day.month, day.day - days, 12, 0, 0, timeZone_));
    } catch (const std::exception&) {
        cutoffKey = key(*newestDay);
    }
    const StorageHistoryEntry* baseline = &list.front();
    for (size_t i = list.size() - 1; i-- > 0;) {
        if (list[i].date <= cutoffKey) {
            baseline = &list[i];
            break;
        }
    }
    auto baselineDay = date(baseline->date);
    if (!baselineDay) return std::nullopt;
    int64_t span = 0;
    try {
        span = platform::calendarDaysBetween(*baselineDay, *newestDay, timeZone_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (span <= 0 || span > INT32_MAX) return std::nullopt;
    return StorageChange{platform::saturatingSubtract(newest.usedBytes, baseline->usedBytes),
                         platform::saturatingSubtract(newest.freeBytes, baseline->freeBytes), static_cast<int>(span),
                         days};
}

std::optional<int64_t> StorageHistory::bytesChanged(int days, TimePoint now) {
    auto result = change(days, now);
    if (!result) return std::nullopt;
    return result->usedDelta;
}

std::string StorageHistory::trendSentence(int days, TimePoint now) {
    auto result = change(days, now);
    if (!result) return "Not enough history yet to show a storage trend.";
    const std::string span =
        result->days == 1 ? "in the last day" : "in the last " + std::to_string(result->days) + " days";
    const int64_t delta = result->usedDelta;
    const bool large = delta > 99'999'999 || delta < -99'999'999;
    if (large) {
        std::string size = platform::byteCountFile(delta);
        if (size.starts_with('-')) size.erase(0, 1); // the verb tells the direction
        return "Used space " + std::string(delta < 0 ? "shrank" : "grew") + " " + size + " " + span + ".";
    }
    return "Used space stayed about the same " + span + ".";
}

} // namespace orvel::storage
