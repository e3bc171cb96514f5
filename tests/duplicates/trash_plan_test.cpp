/*
 * Checks which files a TrashPlan would remove, given duplicate groups and a map from group id to
 * the chosen keeper. The plan is worked out entirely in its constructor, which also rejects a bad
 * choice by throwing. Everything runs in memory on made-up paths.
 */
#include "duplicates/trash_plan.h"

#include <gtest/gtest.h>

namespace orvel::duplicates {
namespace {

// With 10 bytes for each file, a plan's byte total shows directly how many files it counts.
DuplicateFile file(std::string path, int64_t size = 10) {
    return {std::move(path), size, TimePoint{}, 0, 0, std::nullopt, false};
}

DuplicateGroup group(std::vector<std::string> paths) {
    std::vector<DuplicateFile> files;
    for (auto& p : paths) files.push_back(file(p));
    return {DuplicateKind::exact, std::move(files), std::nullopt};
}

TEST(TrashPlan, AKeeperOfOneGroupStaysEvenWhereItIsAMemberOfAnother) {
    const auto a = group({"/a1", "/a2"});
    const auto b = group({"/a2", "/b2"});
    // The file /a2 would go as a spare copy in the first group, but the second group keeps it.
    // Keeping wins, so only /b2 is left to remove.
    const TrashPlan plan({a, b}, {{a.id, "/a1"}, {b.id, "/a2"}});
    EXPECT_EQ(plan.trashPaths(), std::vector<std::string>{"/b2"});
    EXPECT_EQ(plan.keptBecauseKeeperElsewhere, std::vector<std::string>{"/a2"});
    EXPECT_EQ(plan.keeperPaths(), (std::vector<std::string>{"/a1", "/a2"}));
    EXPECT_EQ(plan.bytes(), 10);
}

TEST(TrashPlan, AFileInTwoGroupsIsPlannedOnceAndSorted) {
    const auto a = group({"/k1", "/z", "/shared"});
    const auto b = group({"/k2", "/shared"});
    const TrashPlan plan({a, b}, {{a.id, "/k1"}, {b.id, "/k2"}});
    EXPECT_EQ(plan.trashPaths(), (std::vector<std::string>{"/shared", "/z"}));
    // Two files of 10 bytes each: /shared is counted once although both groups would remove it.
    EXPECT_EQ(plan.bytes(), 20);
}

TEST(TrashPlan, KeepersMustBeMembersAndGroupsWithoutOneStayOut) {
    const auto a = group({"/p/x", "/p/y"});
    const auto b = group({"/q/x", "/q/y"});
    // Keepers are compared as exact text. These fail through a different case, a closing slash,
    // and membership in the other group only.
    for (const std::string keeper : {"/P/x", "/p/x/", "/q/x"}) {
        try {
            TrashPlan({a, b}, {{a.id, keeper}, {b.id, "/q/x"}});
            ADD_FAILURE() << keeper;
        } catch (const DuplicateCleanupError& error) {
            EXPECT_EQ(error.kind(), DuplicateCleanupError::Kind::keeperNotInGroup);
            EXPECT_EQ(std::string(error.what()), "The chosen keeper is not part of its group: " + keeper);
        }
    }
    // Group a has no keeper, so none of its files are planned. The unknown id matches no group and
    // is ignored without an error.
    const TrashPlan only({a, b}, {{b.id, "/q/y"}, {"unknown", "/r"}});
    EXPECT_EQ(only.groups.size(), 1u);
    EXPECT_EQ(only.trashPaths(), std::vector<std::string>{"/q/x"});
    const TrashPlan none({a, b}, {});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.groups.empty());
}

TEST(TrashPlan, ErrorTexts) {
    EXPECT_STREQ(DuplicateCleanupError::unknownGroup("exact-1f").what(), "Unknown group exact-1f");
    EXPECT_STREQ(DuplicateCleanupError::journalWriteFailed("No space left on device").what(),
                 "Could not write the undo record (No space left on device); nothing was moved.");
}

} // namespace
} // namespace orvel::duplicates
