// The Library page's words and small rules.
#include <gtest/gtest.h>

#include "app/pages/library/library_fixture.h"
#include "app/pages/library/library_texts.h"

namespace orvel::test {
namespace {

namespace T = app::LibraryTexts;
using app::LibraryPhase;
using design::OrvelTone;

// The rows follow the order in which the answer is decided: no output folder first, then not yet
// loaded, then nothing found, then the counts. Only the last part of the path is shown. A zero
// count is still written out beside a nonzero one, and 1234 gets a thousands separator.
TEST(LibraryTexts, Subtitle) {
    struct Case {
        std::optional<std::string> output;
        bool loaded;
        int64_t photos, videos;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, true, 0, 0, "Your photos and videos, filed by year and month."},
        {"/home/u/Photos", false, 0, 0, "Reading Photos\u2026"},
        {"/home/u/Photos", true, 0, 0, "Nothing in Photos yet."},
        {"/home/u/Photos", true, 1, 0, "1 photo, 0 videos in Photos. Originals are never changed."},
        {"/home/u/Photos", true, 1234, 2, "1,234 photos, 2 videos in Photos. Originals are never changed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(T::subtitle(c.output, c.loaded, c.photos, c.videos), QString::fromUtf8(c.text));
}

TEST(LibraryTexts, ProgressAndPreviewLines) {
    // Without any progress yet the line reads as a count of zero, so it has the same form from the
    // start.
    EXPECT_EQ(T::scanningLine(std::nullopt), QStringLiteral("Scanning\u2026 0 photos and videos found"));
    // The found count is the second value, 1, and not the 7 before it. One item also switches both
    // nouns to the singular.
    EXPECT_EQ(T::scanningLine(library::ScanProgress{7, 1, "/a"}),
              QStringLiteral("Scanning\u2026 1 photo or video found"));
    EXPECT_EQ(T::hashingLine(1200, 4810), QStringLiteral("Checking contents\u2026 1,200 of 4,810"));
    EXPECT_EQ(T::hashingLine(0, 0), QStringLiteral("Checking contents\u2026 0 of 0"));
    // The 3 done is the sum of one copied, one already there and one failed, out of a total of
    // 1500.
    EXPECT_EQ(T::backupLine({1500, 3, 1, 1, 1, "IMG_4.jpg"}),
              QStringLiteral("3 of 1,500 \u00B7 1 copied \u00B7 1 already there \u00B7 1 failed \u00B7 IMG_4.jpg"));

    library::MergePreview preview{"/lib", 120, {}};
    // Two folders carry true and one false, which is where "2 existing, 1 new" comes from.
    preview.folders = {{2024, 1, "", "a", true, 1}, {2024, 2, "", "b", true, 1}, {2024, 3, "", "c", false, 1}};
    EXPECT_EQ(T::previewLine(120, preview),
              QStringLiteral("120 files to copy into 3 year/month folders: 2 existing, 1 new."));
    // A count of zero decides the text alone, although the preview still lists three folders.
    EXPECT_EQ(T::previewLine(0, preview), QStringLiteral("Everything found is already in this library."));
    EXPECT_EQ(T::skipLabel(1), QStringLiteral("Skip 1 file already in this library"));
}

TEST(LibraryTexts, ResultSummary) {
    struct Case {
        const char* name;
        library::BackupResult result;
        QString title;
        OrvelTone tone;
        std::optional<QString> message;
    };
    // Value initialization sets the counts to zero, and the later cases copy this result and
    // change only what they are about. Sizes are decimal: 34,500,000 bytes read as 34.5 MB.
    library::BackupResult plain{};
    plain.total = 15;
    plain.copied = 12;
    plain.skipped = 3;
    plain.bytesCopied = 34'500'000;
    auto cancelled = plain;
    cancelled.cancelled = true;
    auto failed = plain;
    // A nonzero failed count turns the tone to danger. The message then has the folder counts on
    // its first line, followed by one line for each failure.
    failed.failed = 2;
    failed.foldersReused = 1;
    failed.foldersCreated = 2;
    failed.failures = {"a.jpg: gone", "b.jpg: no space"};
    // Nothing was copied, skipped or failed here, so the error itself becomes the title and no
    // counts are shown.
    library::BackupResult unusable{};
    unusable.total = 4;
    unusable.error = "Cannot write to /lib: it is not a usable folder.";
    // The same error field is set, but files were copied. The counts stay in the title, the tone
    // stays ok, and the note does not appear in the outcome.
    auto noteOnly = plain;
    noteOnly.error = "Files were copied, but sync history was not saved: disk full";
    const Case cases[] = {
        {"plain", plain, "Copied 12 files (34.5 MB), 3 already there, 0 failed.", OrvelTone::ok, std::nullopt},
        {"cancelled", cancelled, "Cancelled. Copied 12 files (34.5 MB), 3 already there, 0 failed.", OrvelTone::ok,
         std::nullopt},
        {"failures", failed, "Copied 12 files (34.5 MB), 3 already there, 2 failed.", OrvelTone::danger,
         "Merged into 1 existing and created 2 new folders.\na.jpg: gone\nb.jpg: no space"},
        {"stopped before any file", unusable, "Cannot write to /lib: it is not a usable folder.", OrvelTone::danger,
         std::nullopt},
        {"sync note after copies", noteOnly, "Copied 12 files (34.5 MB), 3 already there, 0 failed.", OrvelTone::ok,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(T::resultSummary(c.result), (T::Outcome{c.title, c.tone, c.message}));
    }
}

TEST(LibraryTexts, MigrationNotice) {
    // The first list holds the copied files and the second the failures. With two failures the
    // title gives their number but quotes only the first.
    EXPECT_EQ(T::migrationNotice({{"/s/a", "/s/b"}, {}}), (T::Outcome{"Copied 2 files.", OrvelTone::ok, {}}));
    EXPECT_EQ(T::migrationNotice({{"/s/a"}, {"/s/b: denied", "/s/c: denied"}}),
              (T::Outcome{"Copied 1 file, 2 failed: /s/b: denied", OrvelTone::danger, {}}));
}

TEST(LibraryTexts, ScanButtonAndCopyRule) {
    struct Case {
        bool source;
        LibraryPhase phase;
        bool images, videos;
        const char* title;
        bool enabled;
        const char* tip;
    };
    // A missing source disables the button and is the one case that changes the tip. With a
    // source, at least one kind must be wanted. Scanning and hashing turn the button into an
    // enabled cancel, while a running backup keeps the Scan title but disables it.
    const Case cases[] = {
        {false, LibraryPhase::idle, true, true, "Scan", false, "Choose a source folder first"},
        {true, LibraryPhase::idle, true, true, "Scan", true, "Scan the source folder"},
        {true, LibraryPhase::idle, false, false, "Scan", false, "Scan the source folder"},
        {true, LibraryPhase::idle, false, true, "Scan", true, "Scan the source folder"},
        {true, LibraryPhase::scanning, true, true, "Cancel scan", true, "Scan the source folder"},
        {true, LibraryPhase::hashing, true, true, "Cancel scan", true, "Scan the source folder"},
        {true, LibraryPhase::backingUp, true, true, "Scan", false, "Scan the source folder"},
        {true, LibraryPhase::done, true, true, "Scan", true, "Scan the source folder"},
    };
    for (const auto& c : cases) {
        const auto state = T::scanButton(c.source, c.phase, c.images, c.videos);
        EXPECT_EQ(state.title, QString::fromUtf8(c.title));
        EXPECT_EQ(state.enabled, c.enabled) << c.title;
        EXPECT_EQ(state.toolTip, QString::fromUtf8(c.tip));
        // The cancels flag is tied to the title, so a click can't start a scan while the button
        // says it cancels one.
        EXPECT_EQ(state.cancels, state.title == QStringLiteral("Cancel scan"));
    }
    // This call is the passing one. Each of the four below changes a single argument, which shows
    // that every condition can block the copy alone.
    EXPECT_TRUE(T::canStartCopy(true, 1, false, false));
    EXPECT_FALSE(T::canStartCopy(false, 1, false, false));
    EXPECT_FALSE(T::canStartCopy(true, 0, false, false));
    EXPECT_FALSE(T::canStartCopy(true, 1, true, false));
    EXPECT_FALSE(T::canStartCopy(true, 1, false, true));
    EXPECT_EQ(T::folderActionName(T::folderAction(false), QStringLiteral("Library")),
              QStringLiteral("Choose library folder"));
}

TEST(LibraryTexts, BucketsSliderStepsAndFolding) {
    // The upper edge of a bucket belongs to it: 104 still uses 128, and 104.5 already needs 192.
    // The same holds at 168 and 168.5.
    for (const auto& [side, bucket] :
         std::vector<std::pair<double, int>>{{72, 128}, {104, 128}, {104.5, 192}, {168, 192}, {168.5, 288}, {240, 288}})
        EXPECT_EQ(T::thumbnailBucket(side), bucket) << side;
    // A step up from 230 reaches 240, and a step from 240 stays there, so the slider can't leave
    // its upper end.
    EXPECT_EQ(T::thumbSizeIncrement(230), 240);
    EXPECT_EQ(T::thumbSizeIncrement(240), 240);
    EXPECT_EQ(T::thumbSizeDecrement(80), 72);
    // Eight groups fit without folding, so no button is offered. The ninth brings the button,
    // whose title counts all 9 groups and not the one hidden.
    EXPECT_EQ(T::visibleGroups(8, false), 8);
    EXPECT_EQ(T::foldButtonTitle(8, false), std::nullopt);
    EXPECT_EQ(T::visibleGroups(9, false), 8);
    EXPECT_EQ(T::foldButtonTitle(9, false), QStringLiteral("Show all 9"));
    EXPECT_EQ(T::visibleGroups(9, true), 9);
    EXPECT_EQ(T::foldButtonTitle(9, true), QStringLiteral("Show fewer"));
}

TEST(LibraryTexts, CountsAndHeadings) {
    app::LibrarySection videos{202403,
                               "March 2024",
                               {mediaItem("/a.mov", 2024, 3, library::MediaKind::video),
                                mediaItem("/b.mov", 2024, 3, library::MediaKind::video)}};
    // A kind with no items is left out here, unlike in the subtitle, which writes "0 videos".
    EXPECT_EQ(T::sectionCounts(videos), QStringLiteral("2 videos"));
    videos.items.push_back(mediaItem("/c.jpg", 2024, 3));
    EXPECT_EQ(T::sectionCounts(videos), QStringLiteral("1 photo, 2 videos"));
    EXPECT_EQ(T::groupHeading(2, 3'000'000), QStringLiteral("2 copies \u00B7 3 MB each"));
    EXPECT_EQ(T::groupHeading(1, 3'000'000), QStringLiteral("1 copy \u00B7 3 MB each"));
    // Only the start of the sentence is pinned down, so the wording after the size can change
    // without breaking this test.
    EXPECT_TRUE(
        T::duplicatesSentence(2, 3'000'000).startsWith(QStringLiteral("2 groups of identical files, about 3 MB")));
    // Months out of range are clamped to January and December, in line with how the sections file
    // them.
    EXPECT_EQ(T::shortMonthName(0), T::shortMonthName(1));
    EXPECT_EQ(T::shortMonthName(13), T::shortMonthName(12));
    EXPECT_EQ(T::shortMonthName(12), QStringLiteral("Dec"));
}

} // namespace
} // namespace orvel::test
