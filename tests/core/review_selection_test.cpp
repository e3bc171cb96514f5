/*
 * Pins down how the review list is filtered, searched, sorted, grouped into likely duplicates and
 * turned into a copy list. Small builders make items in memory, so nothing here reads the disk.
 * The listing functions are static and take the items, the view and the current time as arguments.
 * The tests of the selection itself use an object whose state is a set of included paths, and its
 * answers come from combining that set with the item list passed to each call.
 */
#include "core/review_selection.h"

#include <gtest/gtest.h>

namespace orvel::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A fixed instant keeps the age limits exact to the second, which the real clock would not allow.
const Clock::time_point kNow = Clock::time_point(1'700'000'000s);

// The name is cut out before path is moved from, so these two steps must stay in this order. A
// path without a slash also works: rfind gives npos, adding 1 wraps to 0, and the whole string
// becomes the name.
ReviewItem file(std::string path, int64_t size = 1, Clock::time_point modified = kNow) {
    ReviewItem item;
    item.name = path.substr(path.rfind('/') + 1);
    item.path = std::move(path);
    item.sizeBytes = size;
    item.modifiedAt = modified;
    item.kind = CatalogKind::document;
    item.destinationRelative = "People/Anna/Documents";
    return item;
}

ReviewItem folder(std::string path, int64_t size = 0) {
    ReviewItem item = file(std::move(path), size);
    item.isDirectory = true;
    item.kind = CatalogKind::project;
    return item;
}

// Order and repeated names are kept, so a comparison checks the sequence and not just the
// membership.
std::vector<std::string> names(const std::vector<ReviewItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return out;
}

TEST(ReviewSelection, EmptyListsGiveEmptyResults) {
    ReviewSelection selection;
    EXPECT_TRUE(ReviewSelection::visible({}, {}, kNow, nullptr).empty());
    EXPECT_TRUE(ReviewSelection::duplicatePaths({}).empty());
    EXPECT_EQ(selection.stats({}), ReviewSelection::Stats{});
    EXPECT_TRUE(selection.copyList({}, {}).empty());
}

TEST(ReviewSelection, Filters) {
    // The limit is 500 * 1024 * 1024 = 524,288,000 bytes and is inclusive; one byte less fails.
    const ReviewItem large = file("/in/big.bin", 524'288'000);
    const ReviewItem almost = file("/in/almost.bin", 524'287'999);
    // Exactly 14 days old still counts as recent, and one second more does not.
    const ReviewItem fortnight = file("/in/old.txt", 1, kNow - 14 * 24h);
    const ReviewItem tooOld = file("/in/older.txt", 1, kNow - 14 * 24h - 1s);
    // A time slightly in the future is accepted as recent, but two days ahead is not. The cut-off
    // between 23 and 48 hours is not fixed by these cases.
    const ReviewItem soon = file("/in/soon.txt", 1, kNow + 23h);
    const ReviewItem later = file("/in/later.txt", 1, kNow + 48h);
    const ReviewItem dir = folder("/in/Album");
    // Duplicate membership is read from this set of paths rather than worked out per item, so with
    // an empty set the duplicates filter rejects even an ordinary file.
    const std::set<std::string> none;
    const struct {
        const ReviewItem& item;
        ReviewFilter filter;
        bool passes;
    } cases[] = {
        {large, ReviewFilter::large, true},      {almost, ReviewFilter::large, false},
        {fortnight, ReviewFilter::recent, true}, {tooOld, ReviewFilter::recent, false},
        {soon, ReviewFilter::recent, true},      {later, ReviewFilter::recent, false},
        {dir, ReviewFilter::folders, true},      {dir, ReviewFilter::files, false},
        {large, ReviewFilter::files, true},      {large, ReviewFilter::duplicates, false},
        {later, ReviewFilter::all, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReviewSelection::matches(c.item, c.filter, kNow, none), c.passes)
            << c.item.name << " " << platform::rawValue(c.filter);
    EXPECT_EQ(platform::fromRaw<ReviewFilter>("duplicates"), ReviewFilter::duplicates);
    EXPECT_EQ(platform::fromRaw<SortKey>("Name"), std::nullopt);
}

TEST(ReviewSelection, SearchLooksAtNamePathAndProposedDestination) {
    ReviewItem item = file("/Users/anna/Taxes/Résumé.pdf");
    // A query of nothing but whitespace is trimmed to empty and then matches.
    EXPECT_TRUE(ReviewSelection::matches(item, " \n\t "));
    EXPECT_TRUE(ReviewSelection::matches(item, "  TAXES "));
    EXPECT_TRUE(ReviewSelection::matches(item, "résumé"));
    EXPECT_FALSE(ReviewSelection::matches(item, "resume")) << "diacritics are not folded";
    // This text occurs only in the proposed destination "People/Anna/Documents"; in the path,
    // "anna/" is followed by "Taxes".
    EXPECT_TRUE(ReviewSelection::matches(item, "anna/documents"));
    EXPECT_FALSE(ReviewSelection::matches(item, "photos"));
}

TEST(ReviewSelection, DuplicateNamesAndGroups) {
    // The key is lower-cased and loses its last extension and a copy marker such as "(2)", " copy"
    // or "_copy 3". Just one extension goes, so "report.pdf.zip" keeps "report.pdf". A leading dot
    // does not start an extension, and "copy" alone stays because there is no stem in front of it.
    const std::pair<const char*, const char*> normalised[] = {
        {"Report (2).pdf", "report"}, {"report copy.pdf", "report"},        {"Report_copy 3.pdf", "report"},
        {"report.PDF", "report"},     {"report-final.pdf", "report-final"}, {"report.pdf.zip", "report.pdf"},
        {".bashrc", ".bashrc"},       {".bashrc copy", ".bashrc"},          {"  spaced  (1) .txt", "spaced"},
        {"copy.txt", "copy"},
    };
    for (const auto& [name, key] : normalised) EXPECT_EQ(ReviewSelection::normalizeDuplicateName(name), key) << name;

    // A group needs the same key and the same size. The two photos share "photo" and 10 bytes,
    // while the two reports share 7 bytes but have the keys "report" and "report.pdf". Folders and
    // empty files are left out even when name and size agree.
    const std::vector<ReviewItem> items{
        file("/a/Photo.JPG", 10),   file("/b/photo (1).jpg", 10), file("/a/.bashrc", 5),
        file("/a/.bashrc copy", 5), folder("/a/Album", 10),       folder("/b/Album", 10),
        file("/a/empty.txt", 0),    file("/b/empty.txt", 0),      file("/a/single.txt", 3),
        file("/a/report.pdf", 7),   file("/a/report.pdf.zip", 7),
    };
    EXPECT_EQ(ReviewSelection::duplicatePaths(items),
              (std::set<std::string>{"/a/Photo.JPG", "/b/photo (1).jpg", "/a/.bashrc", "/a/.bashrc copy"}));

    // Key and size both fit the photo group, so previewOnly is the one thing that keeps this item
    // out.
    ReviewItem hidden = file("/c/photo.jpg", 10);
    hidden.previewOnly = true;
    auto withHidden = items;
    withHidden.push_back(hidden);
    EXPECT_FALSE(ReviewSelection::duplicatePaths(withHidden).contains("/c/photo.jpg"));
}

TEST(ReviewSelection, SortingBreaksTiesByNameThenPath) {
    // Three items share size 5 to force the tie-breaks. The 1-byte pair shows that digits compare
    // as numbers, putting file9 before file10 where plain text order would do the opposite.
    std::vector<ReviewItem> items{file("/x/b", 5), file("/y/a", 5), file("/x/a", 5), file("/x/file10", 1),
                                  file("/x/file9", 1)};
    ReviewView bySize;
    bySize.sortKey = SortKey::size;
    EXPECT_EQ(names(ReviewSelection::visible(items, bySize, kNow, nullptr)),
              (std::vector<std::string>{"file9", "file10", "a", "a", "b"}));
    const auto ascending = ReviewSelection::visible(items, bySize, kNow, nullptr);
    EXPECT_EQ(ascending[2].path, "/x/a");
    EXPECT_EQ(ascending[3].path, "/y/a");

    // Descending reverses the tie-breaks too, not just the size, so "b" leads its group and /y/a
    // comes before /x/a.
    bySize.sortDirection = SortDirection::descending;
    const auto descending = ReviewSelection::visible(items, bySize, kNow, nullptr);
    EXPECT_EQ(names(descending), (std::vector<std::string>{"b", "a", "a", "file10", "file9"}));
    EXPECT_EQ(descending[1].path, "/y/a");

    // The callback supplies the destination to sort by. The items' own destinations are identical,
    // so without it the name tie-break would put an "a" first.
    auto byDestination = [](const ReviewItem& item) { return item.name == "b" ? std::string("A") : std::string("Z"); };
    ReviewView view;
    view.sortKey = SortKey::destination;
    EXPECT_EQ(ReviewSelection::visible(items, view, kNow, byDestination).front().name, "b");

    ReviewView byType;
    byType.sortKey = SortKey::type;
    // By name, Album would come first, so this order can only come from the type labels.
    std::vector<ReviewItem> mixed{file("/a/z.txt"), folder("/a/Album")};
    EXPECT_EQ(ReviewSelection::visible(mixed, byType, kNow, nullptr).front().name, "z.txt")
        << "\"Document\" before \"Project folder\"";
}

TEST(ReviewSelection, VisibleDropsPreviewOnlyItemsAndAppliesFilterAndQuery) {
    ReviewItem preview = file("/in/preview.txt");
    preview.previewOnly = true;
    const std::vector<ReviewItem> items{file("/in/a.txt", 10), file("/in/a copy.txt", 10), preview,
                                        file("/in/b.txt", 3)};
    EXPECT_EQ(names(ReviewSelection::visible(items, {}, kNow, nullptr)),
              (std::vector<std::string>{"a copy.txt", "a.txt", "b.txt"}));
    // Duplicates are found before the query narrows the list: "a.txt" does not match "copy", yet
    // it still serves as the partner that makes "a copy.txt" a duplicate.
    ReviewView duplicates;
    duplicates.query = "copy";
    duplicates.filter = ReviewFilter::duplicates;
    EXPECT_EQ(names(ReviewSelection::visible(items, duplicates, kNow, nullptr)),
              (std::vector<std::string>{"a copy.txt"}));
}

TEST(ReviewSelection, IncludedItemsStatsAndCopyList) {
    ReviewItem preview = file("/in/preview.txt", 100);
    preview.previewOnly = true;
    const std::vector<ReviewItem> items{file("/in/a.txt", 10), folder("/in/Album", 20), preview};

    ReviewSelection selection;
    selection.setAll(items, true);
    EXPECT_EQ(selection.included, (std::set<std::string>{"/in/a.txt", "/in/Album"}));
    selection.set(preview, true);
    EXPECT_FALSE(selection.included.contains(preview.path));
    // Writing to the set directly bypasses the check in set(), so isSelected has to test
    // previewOnly again itself.
    selection.included.insert(preview.path);
    EXPECT_FALSE(selection.isSelected(preview));
    // A path with no matching item stays in the set but must not affect the totals or the copy
    // list.
    selection.included.insert("/elsewhere/gone.txt");

    // Two items count, one file and one folder, with 10 + 20 = 30 bytes. The preview's 100 bytes
    // are left out although its path is in the set.
    EXPECT_EQ(selection.stats(items), (ReviewSelection::Stats{2, 1, 1, 30}));

    // An empty override means no override, so the first item keeps its own destination. The second
    // takes the given one.
    const auto list = selection.copyList(items, {{"/in/a.txt", ""}, {"/in/Album", "People/Anna/Trips"}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].destinationRelative, "People/Anna/Documents");
    EXPECT_EQ(list[1].destinationRelative, "People/Anna/Trips");

    selection.set(items[0], false);
    EXPECT_FALSE(selection.isSelected(items[0]));
    selection.clear();
    EXPECT_TRUE(selection.included.empty());
}

} // namespace
} // namespace orvel::core
