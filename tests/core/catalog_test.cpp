/*
 * Pins down the rules that turn file and folder names into catalog kinds, shelves and display
 * texts. Tables of literal names are compared with the answers of the static Catalog functions,
 * with the failing entry printed beside the mismatch; the tests share no state and create no
 * files. The extension table is checked against the kind lookup, and the hand-written episode
 * match against a regular expression. The last test hands lists of child names to ProjectDetector,
 * which answers with a FolderPlan of kind, shelf and reason.
 */
#include "core/catalog.h"

#include <set>

#include <gtest/gtest.h>

#include "core/project_detector.h"
#include "platform/regex.h"

namespace orvel::core {
namespace {

// A screenshot needs both a marker in its name and an image extension: "Screenshot 2024.pdf" stays
// a document. The marker may be written as one word or split by a space or hyphen, in any letter
// case, and need not start the name; an underscore does not count, so screen_shot.png is a photo.
// Names with no known extension fall to other.
TEST(Catalog, KindFromName) {
    const std::pair<const char*, CatalogKind> cases[] = {
        {"IMG_2041.HEIC", CatalogKind::photo},
        {"Screenshot 2024-03-01 at 10.22.31.png", CatalogKind::screenshot},
        {"my screen-shot.JPG", CatalogKind::screenshot},
        {"Screen Shot 1.gif", CatalogKind::screenshot},
        {"screen_shot.png", CatalogKind::photo},
        {"Screenshot 2024.pdf", CatalogKind::document},
        {"archive.tar.gz", CatalogKind::archive},
        {"Makefile", CatalogKind::other},
        {".bashrc", CatalogKind::other},
        {"report.", CatalogKind::other},
        {"Setup.EXE", CatalogKind::installer},
        {"tool.AppImage", CatalogKind::installer},
        {"scene.usdz", CatalogKind::model3d},
        {"song.MID", CatalogKind::audio},
        {"comic.cbz", CatalogKind::book},
        {"font.woff2", CatalogKind::font},
        {"clip.M2TS", CatalogKind::video},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(Catalog::kind(name), kind) << name;
}

// The extension runs from the last dot to the end, dot included, in lower case. A trailing dot
// therefore yields "." and a name without a dot yields empty text, while a leading dot counts like
// any other, so .bashrc is all extension.
TEST(Catalog, ExtensionOf) {
    EXPECT_EQ(Catalog::extensionOf("IMG_1.JPG"), ".jpg");
    EXPECT_EQ(Catalog::extensionOf("a.tar.gz"), ".gz");
    EXPECT_EQ(Catalog::extensionOf("name."), ".");
    EXPECT_EQ(Catalog::extensionOf("README"), "");
    EXPECT_EQ(Catalog::extensionOf(".bashrc"), ".bashrc");
}

TEST(Catalog, EveryExtensionBelongsToExactlyOneKind) {
    std::set<std::string> seen;
    size_t total = 0;
    for (const auto& [kind, exts] : Catalog::extensions()) {
        // Screenshots are told apart by name among images, so the kind must own no extension in
        // this table.
        EXPECT_NE(kind, CatalogKind::screenshot);
        for (const auto& ext : exts) {
            // insert() reports false in its second member for a value already present, which
            // catches an extension listed twice, under one kind or two.
            EXPECT_TRUE(seen.insert(ext).second) << ext;
            EXPECT_EQ(Catalog::kind("x" + ext), kind) << ext;
            ++total;
        }
    }
    // This count has to change together with the table, so that an extension dropped or added by
    // accident shows up even when the lookups still agree.
    EXPECT_EQ(total, 105u);
}

TEST(Catalog, RawValuesLabelsAndTitles) {
    // Raw values match by exact letter case, and text that names no kind, the empty text included,
    // gives nullopt instead of falling back to other.
    EXPECT_EQ(platform::fromRaw<CatalogKind>("model3d"), CatalogKind::model3d);
    EXPECT_EQ(platform::fromRaw<CatalogKind>("Photo"), std::nullopt);
    EXPECT_EQ(platform::fromRaw<CatalogKind>(""), std::nullopt);
    for (auto kind : platform::all<CatalogKind>())
        EXPECT_EQ(platform::fromRaw<CatalogKind>(platform::rawValue(kind)), kind);
    EXPECT_EQ(platform::all<CatalogKind>().front(), CatalogKind::photo);
    EXPECT_EQ(platform::all<CatalogKind>().back(), CatalogKind::other);

    // The flag selects the wording for a folder: the plain label with " folder" added, except for
    // other, which becomes just "Folder".
    EXPECT_EQ(Catalog::label(CatalogKind::model3d, false), "3D / CAD");
    EXPECT_EQ(Catalog::label(CatalogKind::model3d, true), "3D / CAD folder");
    EXPECT_EQ(Catalog::label(CatalogKind::other, true), "Folder");
    EXPECT_EQ(Catalog::label(CatalogKind::project, true), "Project folder");
    EXPECT_EQ(Catalog::title(CatalogKind::project), "Projects kept whole");
    EXPECT_EQ(Catalog::title(CatalogKind::model3d), "3D and CAD");
    // The array counts from zero and the texts from one, so month 3 sits at index 2. The two-digit
    // prefix makes the names sort in calendar order.
    EXPECT_EQ(Catalog::monthNames()[2], "03-March");
    EXPECT_EQ(Catalog::monthNames()[11], "12-December");
}

// An episode name wins over size, so the 5 GB "Season 1 - Pilot.mp4" still goes to TV Shows.
// Otherwise size decides: 1,610,612,736 bytes is 1.5 * 1024^3 and already a movie, while one byte
// less is a clip. "seasonal" has no digit after "season" and is no episode.
TEST(Catalog, VideoShelf) {
    const struct {
        const char* name;
        int64_t size;
        const char* shelf;
    } cases[] = {
        {"show.S01E02.mkv", 10, "Video/TV Shows"},      {"Season 1 - Pilot.mp4", 5'000'000'000, "Video/TV Shows"},
        {"episode_12.mov", 10, "Video/TV Shows"},       {"holiday.mov", 1'610'612'735, "Video/Clips"},
        {"holiday.mov", 1'610'612'736, "Video/Movies"}, {"seasonal.mov", 10, "Video/Clips"},
    };
    for (const auto& c : cases) EXPECT_EQ(Catalog::videoShelf(c.name, c.size), c.shelf) << c.name;
}

// The episode test is matched by hand; the same pattern through ICU's regular
// expressions is the reference for every name.
TEST(Catalog, VideoShelfMatchesEpisodesAsTheCaseInsensitivePatternDoes) {
    // The pattern is not anchored, so "xs12e3" matches from its second letter. "s123e4" does not,
    // because after at most two digits the next character must be e.
    const auto reference = platform::Regex::compile(R"(s\d{1,2}e\d{1,2}|season[\s._-]*\d|episode[\s._-]*\d)",
                                                    {.caseInsensitive = true});
    // Names holding the byte FF are not valid UTF-8; such a byte breaks a match only where it
    // stands inside the pattern. Those literals are split in two because a hex escape would
    // otherwise swallow the digits and letters that follow it.
    const struct {
        const char* name;
        bool episode;
    } cases[] = {
        {"Show.S01E02.mkv", true},
        {"show s1e2", true},
        {"s1e", false},
        {"s123e4.mp4", false},
        {"xs12e3", true},
        {"s1E23", true},
        {"\u017F01e02.mkv", true},         // long s folds to s
        {"\uFF3301\uFF2502.mkv", false},   // full-width letters do not
        {"s\uFF10\uFF11e\uFF12.mkv", true}, // full-width digits are digits
        {"s\u0663e\u0664", true},          // Arabic-Indic digits
        {"s\u00B2e3", false},               // a superscript is no decimal digit
        {"Season 2", true},
        {"SEASON\u3000\u00A0 2", true},     // ideographic and no-break spaces
        {"season\u200B2", false},           // a zero-width space is no white space
        {"season\t\n._-.3", true},
        {"seasons 2", false},
        {"\u00DFeason 1", false},            // sharp s folds to two letters
        {"Episode_-._3", true},
        {"EP\u0130SODE 1", false},           // dotted capital I folds to i and a dot
        {"\u00E9pisode 3", false},
        {"episode one", false},
        {"s\xFF" "1e2", false},
        {"season\xFF" "1", false},
        {"s1e2\xFF", true},
        {"", false},
    };
    // The first check ties the table to the reference, the second ties the hand-written match to
    // the table, so a failure tells which side moved. A size of 10 bytes keeps each non-episode in
    // Clips, far below the movie limit.
    for (const auto& c : cases) {
        EXPECT_EQ(reference.contains(c.name), c.episode) << "reference: " << c.name;
        EXPECT_EQ(Catalog::videoShelf(c.name, 10), c.episode ? "Video/TV Shows" : "Video/Clips") << c.name;
    }
}

// Project markers come before content: a Makefile beside a photo still makes a code project, and
// letter case does not matter. Without a marker the known kinds decide. The unknown name "notes"
// does not spoil a photo folder, but one PDF beside two photos makes it a mix.
TEST(ProjectDetector, Classify) {
    const struct {
        std::vector<std::string> names;
        CatalogKind kind;
        const char* shelf;
        const char* reasonStart;
    } cases[] = {
        {{"Assets", "ProjectSettings", "Packages"}, CatalogKind::project, "Projects/Games", "Unity project."},
        {{"MyGame.uproject", "Content"}, CatalogKind::project, "Projects/Games", "Game project."},
        {{"Project.godot"}, CatalogKind::project, "Projects/Games", "Game project."},
        {{"App.xcodeproj"}, CatalogKind::project, "Projects/Code", "Code project."},
        {{"Makefile", "a.jpg"}, CatalogKind::project, "Projects/Code", "Code project."},
        {{".git", "notes.txt"}, CatalogKind::project, "Projects/Code", "Code project."},
        {{"PACKAGE.JSON"}, CatalogKind::project, "Projects/Code", "Code project."},
        {{"Trailer.prproj", "clip.mov"}, CatalogKind::project, "Projects/Design", "Creative project."},
        {{"a.jpg", "b.heic", "notes"}, CatalogKind::photo, "Photos/Albums", "Photo folder."},
        // A collection is called by what it holds, a mix or nothing known plainly a folder.
        {{"a.jpg", "b.heic", "c.pdf"}, CatalogKind::other, "Collections", "This folder already mixes"},
        {{"Screenshot 1.png", "Screenshot 2.png"}, CatalogKind::screenshot, "Collections", "Existing folder."},
        {{"a.pdf", "b.pdf"}, CatalogKind::document, "Collections", "Existing folder."},
        {{"sub", "folder"}, CatalogKind::other, "Collections", "Existing folder."},
        {{}, CatalogKind::other, "Collections", "Existing folder."},
        // An extension marker needs a dot: a bare "unity" file is no game.
        {{"unity"}, CatalogKind::other, "Collections", "Existing folder."},
    };
    for (const auto& c : cases) {
        const FolderPlan plan = ProjectDetector::classify(c.names);
        EXPECT_EQ(plan.kind, c.kind) << c.shelf;
        EXPECT_EQ(plan.shelf, c.shelf);
        // Only the start of the reason is compared here; the full sentence is checked once, below,
        // for the code project.
        EXPECT_TRUE(plan.reason.starts_with(c.reasonStart)) << plan.reason;
    }
    EXPECT_EQ(Catalog::label(ProjectDetector::classify({"Invoice 1.pdf", "Tax.pdf"}).kind, true), "Document folder");
    EXPECT_EQ(ProjectDetector::classify({"x.sln"}).reason,
              "Code project. Copied as one folder. Files inside are not sorted into Documents or Photos.");
    EXPECT_EQ(ProjectDetector::codeFiles().size(), 14u);
}

} // namespace
} // namespace orvel::core
