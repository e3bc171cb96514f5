// Month sections of the library: filing by the year and month fields, order
// by capture date inside a month, one list per filter, titles in the locale.
#include <gtest/gtest.h>

#include "app/pages/library/library_fixture.h"
#include "app/pages/library/library_sections.h"

namespace orvel::test {
namespace {

using app::LibraryFilter;
using app::LibrarySection;
using library::MediaKind;

// Reduces each section to its id and file names, so one comparison checks which sections exist,
// their order, the items in them and the order of those items. Titles are left out and are checked
// on their own.
std::vector<std::pair<int, std::vector<std::string>>> shape(const std::vector<LibrarySection>& sections) {
    std::vector<std::pair<int, std::vector<std::string>>> out;
    for (const auto& section : sections) {
        std::vector<std::string> names;
        for (const auto& item : section.items) names.push_back(item.fileName);
        out.emplace_back(section.id, names);
    }
    return out;
}

using Shape = std::vector<std::pair<int, std::vector<std::string>>>;

TEST(LibrarySections, FilesByFieldsOrdersByDateAndSplitsByKind) {
    auto disagreeing = mediaItem("/l/late.jpg", 2024, 3, MediaKind::image, 1, 20);
    // The fields say March 2024 and the date says January 2030. The item must land in 202403, yet
    // come first there because its date is the latest.
    disagreeing.takenAt = mediaItem("/x", 2030, 1).takenAt; // filed by its fields, sorted by its date
    const std::vector<library::MediaItem> items = {
        mediaItem("/l/mar2.jpg", 2024, 3, MediaKind::image, 1, 2),
        mediaItem("/l/mar30.mov", 2024, 3, MediaKind::video, 1, 30),
        mediaItem("/l/feb.jpg", 2024, 2),
        mediaItem("/l/mar2023.jpg", 2023, 3),
        mediaItem("/l/zero.jpg", 2022, 0),
        mediaItem("/l/thirteen.jpg", 2022, 13),
        mediaItem("/l/same-b.jpg", 2021, 6, MediaKind::image, 1, 5),
        mediaItem("/l/same-a.jpg", 2021, 6, MediaKind::image, 1, 5),
        disagreeing,
    };
    const auto built = LibrarySection::build(items, "en_US");
    // An id is year times 100 plus month, so March 2024 gives 202403, and a higher id comes first.
    // Months outside 1 to 12 go to the nearest valid one: 0 gives 202201 and 13 gives 202212. The
    // two June items differ only in path and keep their input order, so a tie is not settled by
    // name.
    EXPECT_EQ(shape(built.at(LibraryFilter::all)), (Shape{{202403, {"late.jpg", "mar30.mov", "mar2.jpg"}},
                                                          {202402, {"feb.jpg"}},
                                                          {202303, {"mar2023.jpg"}},
                                                          {202212, {"thirteen.jpg"}},
                                                          {202201, {"zero.jpg"}},
                                                          {202106, {"same-b.jpg", "same-a.jpg"}}}));
    EXPECT_EQ(shape(built.at(LibraryFilter::videos)), (Shape{{202403, {"mar30.mov"}}}));
    // late.jpg and mar2.jpg remain; mar30.mov is a video and drops out of the same month.
    EXPECT_EQ(built.at(LibraryFilter::photos).front().items.size(), 2u);
    EXPECT_EQ(built.at(LibraryFilter::all).front().title, "March 2024");
    EXPECT_EQ(built.at(LibraryFilter::all).back().title, "June 2021");
    // Nine items go in and one is a video, which leaves eight.
    EXPECT_EQ(app::itemCount(built.at(LibraryFilter::photos)), 8);
}

TEST(LibrarySections, EmptyInputAndPhotosOnlyKeepEveryFilter) {
    const auto empty = LibrarySection::build({}, "en_US");
    // Even with no items the map has an entry for each filter, so a lookup with at() does not
    // throw.
    ASSERT_EQ(empty.size(), 3u);
    for (const auto& [filter, sections] : empty) EXPECT_TRUE(sections.empty());

    const auto photos = LibrarySection::build({mediaItem("/a.jpg", 2024, 1), mediaItem("/b.jpg", 2023, 1)}, "en_US");
    EXPECT_EQ(photos.at(LibraryFilter::all), photos.at(LibraryFilter::photos));
    EXPECT_TRUE(photos.at(LibraryFilter::videos).empty());
}

TEST(LibrarySections, TitlesFollowTheLocale) {
    const auto built = LibrarySection::build({mediaItem("/a.jpg", 2024, 3)}, "de_DE");
    EXPECT_EQ(built.at(LibraryFilter::all).front().title, "M\u00E4rz 2024");
}

// Matching is case sensitive, and an unknown or empty value gives nullopt instead of falling back
// to some filter.
TEST(LibrarySections, FilterRawValuesAreExact) {
    EXPECT_EQ(app::libraryFilterFromRaw("videos"), LibraryFilter::videos);
    EXPECT_EQ(app::libraryFilterFromRaw("Photos"), std::nullopt);
    EXPECT_EQ(app::libraryFilterFromRaw(""), std::nullopt);
}

} // namespace
} // namespace orvel::test
