/*
 * Checks where the planner proposes to put a folder or a loose file, and the reason text shown
 * with it. Folders are judged by the names of their entries; loose files by name, kind, size,
 * modified time and time zone. Both kinds of destination start with "People/" and the cleaned
 * profile name. The expected strings are compared in full, so a change of wording or shelf in the
 * planner has to be matched here.
 */
#include "core/shelf_planner.h"

#include <gtest/gtest.h>

#include "platform/calendar.h"

namespace orvel::core {
namespace {

// The threshold is a parameter because several loose-file cases depend on which side of it a size
// falls.
OrganizerSettings anna(int64_t largeFileBytes = 2 * OrganizerSettings::gigabyte) {
    OrganizerSettings settings = OrganizerSettings::defaults("/Users/anna", "anna");
    settings.profileName = "Anna";
    settings.largeFileBytes = largeFileBytes;
    return settings;
}

// Noon lies far from either midnight, so the day stays the one given when read back in UTC.
std::chrono::system_clock::time_point utc(int y, int m, int d) {
    return platform::fromLocal(y, m, d, 12, 0, 0, "UTC");
}

TEST(ShelfPlanner, SafeProfile) {
    // Forbidden characters become spaces, the ends are trimmed, and an empty result falls back to
    // "Library". Inner runs of spaces are kept. The test for dots has to come after the trimming:
    // "/../" turns into " .. ", then "..", and only then is it caught. Three dots are an ordinary
    // name and pass.
    const std::pair<const char*, const char*> cases[] = {
        {"Anna/Ben", "Anna Ben"},
        {" Anna ", "Anna"},
        {"   ", "Library"},
        {"", "Library"},
        {"\\/:*?\"<>|", "Library"},
        {"A:B  C", "A B  C"},
        {"\tAnna\n", "Anna"},
        // "." and ".." would make every destination below them unsafe.
        {".", "Library"},
        {"..", "Library"},
        {" .. ", "Library"},
        {"/../", "Library"},
        {"...", "..."},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(ShelfPlanner::safeProfile(name), safe) << name;

    // Goes through planFolder to show that the cleaning is applied when a destination is built,
    // not just when safeProfile is called directly.
    OrganizerSettings dots = anna();
    dots.profileName = "..";
    EXPECT_EQ(ShelfPlanner::planFolder({".git"}, dots).destination, "People/Library/Projects/Code");
}

TEST(ShelfPlanner, PlanFolderUsesTheProjectDetector) {
    // Entry names are enough to decide; no folder has to exist on disk.
    const auto plan = ShelfPlanner::planFolder({"Cargo.toml", "src"}, anna());
    EXPECT_EQ(plan.kind, CatalogKind::project);
    EXPECT_EQ(plan.destination, "People/Anna/Projects/Code");
    EXPECT_EQ(plan.reason, "Code project. Copied as one folder. Files inside are not sorted into Documents or Photos.");
    EXPECT_EQ(ShelfPlanner::planFolder({"a.jpg"}, anna()).kind, CatalogKind::photo);
}

TEST(ShelfPlanner, PlanLoose) {
    // A decimal gigabyte, despite the variable's name: a threshold of 2 * gib is shown as "2 GB",
    // while 2'147'483'648 is shown as "2.15 GB".
    const int64_t gib = OrganizerSettings::gigabyte;
    // The order of the rules shows in the rows. Installers and archives are settled before size,
    // so the 5 GB zip gives "Archive" as its reason; size comes before the other kinds, so the 3
    // GB photo goes to Incoming. A kind without a loose-file shelf, such as project, ends in
    // Review/Other.
    const struct {
        const char* name;
        CatalogKind kind;
        int64_t size;
        // Reaching the threshold is enough: 2 * gib goes to Incoming and one byte less does not.
        // The film row raises it to 4 * gib, since at 2 * gib its 2,000,000,000 bytes would be
        // caught by the size rule before the video rule.
        int64_t threshold;
        const char* destination;
        // The reason quotes the extension in lower case, so "notes.PDF" gives ".pdf". For
        // ".hidden.txt", "README" and "odd." it says "this file type" instead. Sizes are rounded
        // to two decimals without trailing zeros: 1'610'612'736 becomes 1.61 and 1'500'000'000
        // becomes 1.5.
        const char* reason;
    } cases[] = {
        {"big.jpg", CatalogKind::photo, 3'000'000'000, 2 * gib, "People/Anna/Incoming", "Larger than 2 GB"},
        {"edge.bin", CatalogKind::other, 2 * gib, 2 * gib, "People/Anna/Incoming", "Larger than 2 GB"},
        {"edge.bin", CatalogKind::other, 2 * gib - 1, 2 * gib, "People/Anna/Review/Other",
         "No matching shelf yet. Set a destination."},
        {"installer.dmg", CatalogKind::installer, 10'000, 2 * gib, "People/Anna/Incoming", "Installer"},
        {"backup.zip", CatalogKind::archive, 5'000'000'000, 2 * gib, "People/Anna/Incoming", "Archive"},
        {"IMG_1.jpg", CatalogKind::photo, 100, 2 * gib, "People/Anna/Photos/2024/03-March",
         "Photo dated 2024. Capture date when available, modified time otherwise. Loose file."},
        {"Screenshot.png", CatalogKind::screenshot, 100, 2 * gib, "People/Anna/Pictures/Screenshots/2024-03",
         "Screenshot, from the file name"},
        {"notes.PDF", CatalogKind::document, 100, 2 * gib, "People/Anna/Documents",
         "Matched .pdf \u2192 Documents. Loose file, not inside a project"},
        {".hidden.txt", CatalogKind::document, 100, 2 * gib, "People/Anna/Documents",
         "Matched this file type \u2192 Documents. Loose file, not inside a project"},
        {"README", CatalogKind::document, 100, 2 * gib, "People/Anna/Documents",
         "Matched this file type \u2192 Documents. Loose file, not inside a project"},
        {"odd.", CatalogKind::audio, 100, 2 * gib, "People/Anna/Audio/Music", "Matched this file type \u2192 Audio"},
        {"song.mp3", CatalogKind::audio, 100, 2 * gib, "People/Anna/Audio/Music", "Matched .mp3 \u2192 Audio"},
        {"book.epub", CatalogKind::book, 100, 2 * gib, "People/Anna/Books", "Matched .epub \u2192 Books"},
        {"face.otf", CatalogKind::font, 100, 2 * gib, "People/Anna/Fonts", "Matched .otf \u2192 Fonts"},
        {"part.stl", CatalogKind::model3d, 100, 2 * gib, "People/Anna/Design/3D",
         "Matched .stl \u2192 Design/3D. Loose file"},
        {"Show.S02E05.mkv", CatalogKind::video, 700'000'000, 2 * gib, "People/Anna/Video/TV Shows",
         "TV episode, from the file name"},
        {"holiday.mov", CatalogKind::video, 700'000'000, 2 * gib, "People/Anna/Video/Clips", "Video dated 2024"},
        {"film.mkv", CatalogKind::video, 2'000'000'000, 4 * gib, "People/Anna/Video/Movies", "Large video"},
        {"x.bin", CatalogKind::other, 2'000'000'000, 1'500'000'000, "People/Anna/Incoming", "Larger than 1.5 GB"},
        {"x.bin", CatalogKind::other, 2'000'000'000, 1'700'000'000, "People/Anna/Incoming", "Larger than 1.7 GB"},
        {"x.bin", CatalogKind::other, 2'147'483'648, 2'147'483'648, "People/Anna/Incoming", "Larger than 2.15 GB"},
        {"x.bin", CatalogKind::other, 2'000'000'000, 1'610'612'736, "People/Anna/Incoming", "Larger than 1.61 GB"},
        {"x.bin", CatalogKind::project, 5, 2 * gib, "People/Anna/Review/Other",
         "No matching shelf yet. Set a destination."},
    };
    for (const auto& c : cases) {
        // One date serves the whole table, so 5 March 2024 appears as "2024/03-March" for photos
        // and "2024-03" for screenshots.
        const auto plan = ShelfPlanner::planLoose(c.name, c.kind, c.size, utc(2024, 3, 5), anna(c.threshold), "UTC");
        EXPECT_EQ(plan.destination, c.destination) << c.name;
        EXPECT_EQ(plan.reason, c.reason) << c.name;
    }
    EXPECT_EQ(ShelfPlanner::planLoose("s.png", CatalogKind::screenshot, 1, utc(2023, 12, 9), anna(), "UTC").destination,
              "People/Anna/Pictures/Screenshots/2023-12");
}

TEST(ShelfPlanner, TheCalendarZoneDecidesTheMonth) {
    // 23:30 on 31 January in UTC is already February in Tokyo.
    const auto moment = platform::fromLocal(2024, 1, 31, 23, 30, 0, "UTC");
    // The same instant is planned twice and only the zone differs. Tokyo is nine hours ahead,
    // which makes it 08:30 on 1 February there, so the month folder changes.
    EXPECT_EQ(ShelfPlanner::planLoose("a.jpg", CatalogKind::photo, 1, moment, anna(), "UTC").destination,
              "People/Anna/Photos/2024/01-January");
    EXPECT_EQ(ShelfPlanner::planLoose("a.jpg", CatalogKind::photo, 1, moment, anna(), "Asia/Tokyo").destination,
              "People/Anna/Photos/2024/02-February");
}

} // namespace
} // namespace orvel::core
