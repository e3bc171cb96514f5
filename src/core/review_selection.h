/*
 * Declares two value types for a review list: a view of query, filter and sort order, and a
 * selection built around one set of strings. Matching, comparing and duplicate search are static,
 * so they work only from the items, instant and lookup passed in and cannot reach the stored set.
 * The non-static members work on that set, and both types compare by value.
 */
#pragma once
// The rules of the review list: which items a view shows and in which order,
// which items look like duplicates, and the set of items the user included.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/review_item.h"
#include "platform/enum_text.h"

namespace orvel::core {

enum class ReviewFilter { all, large, recent, duplicates, folders, files };
enum class SortKey { name, size, date, type, destination };
enum class SortDirection { ascending, descending };

// The unnamed parameter picks the overload by its enum type. A span owns nothing, so the table
// behind it must outlive the caller's use.
std::span<const platform::EnumName<ReviewFilter>> enumNames(ReviewFilter);
std::span<const platform::EnumName<SortKey>> enumNames(SortKey);

struct ReviewView {
    std::string query;
    ReviewFilter filter = ReviewFilter::all;
    SortKey sortKey = SortKey::name;
    SortDirection sortDirection = SortDirection::ascending;
    // Compares all four fields, so a changed sort direction alone makes two views unequal.
    bool operator==(const ReviewView&) const = default;
};

struct ReviewSelection {
    // 500 × 1,048,576 bytes, so binary megabytes: a file of 500,000,000 bytes is below it.
    static constexpr int64_t largeFileBytes = 524'288'000;
    static constexpr int recentDays = 14;

    struct Stats {
        int count = 0;
        int files = 0;
        int folders = 0;
        // 64 bits wide because a few files overflow 32: five of largeFileBytes already make
        // 2,621,440,000.
        int64_t bytes = 0;
        bool operator==(const Stats&) const = default;
    };

    using DestinationOf = std::function<std::string(const ReviewItem&)>;

    // Being a set, it holds a string once, and two selections are equal whatever order their
    // strings went in.
    std::set<std::string> included;

    static std::vector<ReviewItem> visible(const std::vector<ReviewItem>& items, const ReviewView& view,
                                           std::chrono::system_clock::time_point now,
                                           const DestinationOf& destinationOf);
    // Ignores previewOnly; visible() drops those items itself.
    static bool matches(const ReviewItem& item, ReviewFilter filter, std::chrono::system_clock::time_point now,
                        const std::set<std::string>& duplicates);
    static bool matches(const ReviewItem& item, const std::string& query);
    static std::set<std::string> duplicatePaths(const std::vector<ReviewItem>& items);
    static std::string normalizeDuplicateName(const std::string& name);
    // Negative, zero or positive, the order of visible() for the key and direction.
    static int compare(const ReviewItem& a, const ReviewItem& b, SortKey key, SortDirection direction,
                       const DestinationOf& destinationOf);

    bool isSelected(const ReviewItem& item) const;
    void set(const ReviewItem& item, bool selected);
    void setAll(const std::vector<ReviewItem>& items, bool selected);
    void clear() { included.clear(); }
    Stats stats(const std::vector<ReviewItem>& items) const;
    std::vector<ReviewItem> copyList(const std::vector<ReviewItem>& items,
                                     const std::map<std::string, std::string>& destinations) const;

    bool operator==(const ReviewSelection&) const = default;
};

} // namespace orvel::core
