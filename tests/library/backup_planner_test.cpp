#include "library/backup_planner.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fs_ops.h"
#include "platform/posix_error.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;

TEST(BackupPlanner, MonthMatches) {
    const std::tuple<int, const char*, bool> cases[] = {
        {1, "January", true},
        {1, "01-January", true},
        {1, " 01-JANUARY\t", true},
        {1, "1", true},
        {1, "01 Jan", true},
        {1, "Jan", false},
        {5, "Mayhem", true},
        {3, "march 2021", true},
        {3, "03", true},
        {3, "3rd", true},
        {3, "003", false},
        {3, "13", false},
        {3, "2021-03", false},
        {3, ".03-March", false},
        {3, ".march", false},
        {1, "10", false},
        {10, "10", true},
        {12, "12 - Xmas", true},
        {1, "", false},
        {1, " \t ", false},
        {2, "Mar", false},
        {6,
         "\xc2\xa0"
         "06",
         true}, // a no-break space is trimmed too
    };
    for (const auto& [month, name, expected] : cases)
        EXPECT_EQ(BackupPlanner::monthMatches(month, name), expected) << month << " '" << name << "'";
    EXPECT_EQ(BackupPlanner::monthWords()[8], "september");
    EXPECT_EQ(BackupPlanner::monthNames()[11], "12-December");
}

class BackupPlannerTest : public ::testing::Test {
protected:
    std::string library(const std::string& relative = "") const {
        return relative.empty() ? home_.path("Library") : home_.path("Library/" + relative);
    }
    void folder(const std::string& relative) const { fs::create_directories(library(relative)); }

    test::TempHome home_;
};

TEST_F(BackupPlannerTest, ExistingMonthFoldersAreReusedFirstInNameOrder) {
    for (const char* name : {"2021/January", "2021/1", "2021/01 Jan", "2021/Mayhem", "2021/.04-April",
                             "2022/01-January", "2022/1", "elsewhere/June"})
        folder(name);
    test::writeFile(library("2021/03-March"), "a file, not a folder");
    fs::create_symlink(library("elsewhere/June"), library("2021/06-June"));

    struct Case {
        int year, month;
        ResolvedFolder expected;
    };
    const std::vector<Case> cases = {
        {2021, 1, {library("2021/01 Jan"), "2021/01 Jan", true, "01 Jan"}}, // "01 Jan" sorts before "1" and "January"
        {2022, 1, {library("2022/01-January"), "2022/01-January", true, "01-January"}},
        {2021, 5, {library("2021/Mayhem"), "2021/Mayhem", true, "Mayhem"}},
        {2021, 3, {library("2021/03-March"), "2021/03-March", false, "03-March"}}, // the file is passed over
        {2021, 4, {library("2021/04-April"), "2021/04-April", false, "04-April"}},
        {2021, 6, {library("2021/06-June"), "2021/06-June", false, "06-June"}}, // a link is never reused
        {2023, 0, {library("2023/01-January"), "2023/01-January", false, "01-January"}},
        {2023, 14, {library("2023/12-December"), "2023/12-December", false, "12-December"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupPlanner::resolve(library(), c.year, c.month, false, false), c.expected)
            << c.year << "/" << c.month;
    EXPECT_EQ(BackupPlanner::resolve(library(), 2021, 5, true, false),
              (ResolvedFolder{library("Private Photos/2021/05-May"), "Private Photos/2021/05-May", false, "05-May"}));
    EXPECT_FALSE(fs::exists(library("2023")));
}

TEST_F(BackupPlannerTest, CreatingTheYearFolderNeverFollowsALink) {
    const auto made = BackupPlanner::resolve(home_.path("New Library"), 2021, 5, true, true);
    EXPECT_TRUE(fs::is_directory(home_.path("New Library/Private Photos/2021")));
    EXPECT_FALSE(fs::exists(made.path)); // the month folder is the runner's to make

    fs::create_directories(home_.path("elsewhere"));
    fs::create_directories(library());
    fs::create_symlink(home_.path("elsewhere"), library("2020"));
    try {
        BackupPlanner::resolve(library(), 2020, 1, false, true);
        ADD_FAILURE() << "made a folder through a link";
    } catch (const platform::SystemError& error) {
        EXPECT_EQ(error.code(), ELOOP);
    }
    EXPECT_TRUE(fs::is_empty(home_.path("elsewhere")));
}

TEST_F(BackupPlannerTest, PreviewCountsPerFolderAndCreatesNothing) {
    folder("2021/05-May");
    auto item = [](int year, int month, bool isPrivate) {
        return MediaItem::make("/card/x.jpg", "x.jpg", MediaKind::image, 1, {}, year, month, isPrivate, false);
    };
    const std::vector<MediaItem> items = {item(2021, 5, false), item(2021, 5, true),   item(2021, 5, false),
                                          item(2020, 0, false), item(2020, 14, false), item(2020, 1, false)};
    const MergePreview preview = BackupPlanner::preview(library(), items);
    const std::vector<MergeFolder> expected = {
        {2020, 1, "01-January", "2020/01-January", false, 2},
        {2020, 12, "12-December", "2020/12-December", false, 1},
        {2021, 5, "05-May", "2021/05-May", true, 2},
        {2021, 5, "05-May", "Private Photos/2021/05-May", false, 1},
    };
    EXPECT_EQ(preview.folders, expected);
    EXPECT_EQ(preview.totalFiles, 6);
    EXPECT_EQ(preview.existingFolderCount(), 1);
    EXPECT_EQ(preview.newFolderCount(), 3);
    EXPECT_EQ(preview.outputPath, library());
    EXPECT_EQ(platform::folderNames(library()), std::vector<std::string>{"2021"});

    const MergePreview empty = BackupPlanner::preview(home_.path("Nothing Yet"), items);
    EXPECT_EQ(empty.newFolderCount(), 4);
    EXPECT_FALSE(fs::exists(home_.path("Nothing Yet")));

    const auto cancel = platform::CancelFlag::make();
    cancel.cancel();
    EXPECT_EQ(BackupPlanner::preview(library(), items, cancel).filesToCopy, 0);
}

} // namespace
} // namespace orvel::library
