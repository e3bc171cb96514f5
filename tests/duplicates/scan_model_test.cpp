/*
 * Checks the scan's value types in memory, using made-up paths and no disk access. Options correct
 * their values on construction, and a group ranks its files when it is built, so the keeper, the
 * reclaimable bytes and the order of its files all follow from that one step. A report then adds
 * up its groups. The expectations rely on groups having been ranked already, not on the order in
 * which files were passed in.
 */
#include "duplicates/scan_model.h"

#include <gtest/gtest.h>

namespace orvel::duplicates {
namespace {

// Every file gets the same time, so time cannot decide a ranking. The width is used for the height
// too, so a width of 4000 means 16,000,000 pixels.
DuplicateFile file(std::string path, int64_t size, int64_t width = 0) {
    return {std::move(path), size, TimePoint(std::chrono::seconds(1'700'000'000)), width, width, std::nullopt, false};
}

TEST(ScanModel, OptionsClampTheirValues) {
    // The threshold is held to 0 to 64, the number of bits in a hash. The minimum size is at least
    // 1, which keeps empty files out.
    EXPECT_EQ(ScanOptions({}, -3, true, 0, {}).hammingThreshold, 0);
    EXPECT_EQ(ScanOptions({}, 100, true, -5, {}).hammingThreshold, 64);
    EXPECT_EQ(ScanOptions({}, 6, true, 0, {}).minFileSize, 1);
    EXPECT_EQ(ScanOptions({}, 6, true, -5, {}).minFileSize, 1);
    EXPECT_EQ(ScanOptions({}, 6, true, 2, {}).minFileSize, 2);
}

TEST(ScanModel, AFileWithADateHasACaptureDate) {
    EXPECT_FALSE(DuplicateFile("/a", 1, {}, 0, 0, std::nullopt, false).hasCaptureDate);
    // A default TimePoint is the epoch and still counts as a date: what matters is that a value is
    // present. The next line covers a date that is known to exist but has no value.
    EXPECT_TRUE(DuplicateFile("/a", 1, {}, 0, 0, TimePoint{}, false).hasCaptureDate);
    EXPECT_TRUE(DuplicateFile("/a", 1, {}, 0, 0, std::nullopt, true).hasCaptureDate);
    EXPECT_EQ(file("/x/IMG 1.jpg", 1).name(), "IMG 1.jpg");
    EXPECT_EQ(file("/a", 1, 0).pixelCount(), 0);
}

TEST(ScanModel, GroupsAreRankedAndNamedByTheirKindAndPaths) {
    const DuplicateGroup group(DuplicateKind::exact, {file("/b", 5), file("/a", 7)}, std::nullopt);
    EXPECT_EQ(group.suggestedKeeper(), "/a");
    EXPECT_EQ(group.files[0].path, "/a");
    // The files hold 5 + 7 = 12 bytes. Keeping /a frees 5 and keeping /b frees 7. A path outside
    // the group keeps nothing back, so all 12 are counted.
    EXPECT_EQ(group.reclaimableBytes(), 5);
    EXPECT_EQ(group.reclaimableBytes("/b"), 7);
    EXPECT_EQ(group.reclaimableBytes("/elsewhere"), 12);
    EXPECT_EQ(group.file("/elsewhere"), nullptr);
    EXPECT_EQ(group.why(), group.best.why);

    // The id depends on the kind and on the set of paths, not on their order. That lets a choice
    // stored by id still match when files are found in another order.
    const auto id = DuplicateGroup::makeID(DuplicateKind::exact, {"/a", "/b"});
    EXPECT_EQ(id, DuplicateGroup::makeID(DuplicateKind::exact, {"/b", "/a"}));
    EXPECT_EQ(group.id, id);
    EXPECT_NE(id, DuplicateGroup::makeID(DuplicateKind::similar, {"/a", "/b"}));
    EXPECT_TRUE(id.starts_with("exact-"));
    EXPECT_TRUE(DuplicateGroup::makeID(DuplicateKind::similar, {"/a"}).starts_with("similar-"));
    // FNV-1a 64 of "exact\n/a\n/b".
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : std::string("exact\n/a\n/b")) h = (h ^ c) * 0x100000001b3ULL;
    // Sixteen hex digits and the closing zero byte. The format has no padding, so a small hash
    // gives a shorter text.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(id, std::string("exact-") + hex);
    // A hash below 2^60 is written without its leading zero.
    EXPECT_EQ(DuplicateGroup::makeID(DuplicateKind::exact, {"/p0"}), "exact-8227ec9e81328d7");
}

// A copy in the vault is always the keeper of a group that holds one, and the
// group says why; among several vault copies the usual order decides.
TEST(ScanModel, AVaultCopyIsAlwaysTheKeeper) {
    const std::vector<std::string> vault{"/home/u/Vault"};
    const std::string v = "/home/u/Vault/";
    // The flag is true only where the vault changed the outcome. In the third case 200 x 200
    // pixels beat 100 x 100 despite the longer path. In the fourth all copies are in the vault, so
    // the shorter path decides and the flag is false. In the last, Vault2 merely begins with the
    // vault's name and is not inside it.
    const struct {
        std::vector<DuplicateFile> files;
        std::string keeper;
        bool keptForTheVault;
    } cases[] = {
        {{file("/p/a.jpg", 10), file(v + "2024/06/a.jpg", 10)}, v + "2024/06/a.jpg", true},
        {{file("/p/a.jpg", 10, 4000), file(v + "a.jpg", 10, 100)}, v + "a.jpg", true},
        {{file("/p/a.jpg", 10, 4000), file(v + "x/a.jpg", 10, 100), file(v + "longer/a.jpg", 10, 200)},
         v + "longer/a.jpg",
         true},
        {{file(v + "b/a.jpg", 10), file(v + "a.jpg", 10)}, v + "a.jpg", false},
        {{file("/p/long/a.jpg", 10), file("/p/a.jpg", 10)}, "/p/a.jpg", false},
        {{file("/p/a.jpg", 10), file("/home/u/Vault2/a.jpg", 10)}, "/p/a.jpg", false},
    };
    for (const auto& c : cases) {
        const DuplicateGroup group(DuplicateKind::exact, c.files, std::nullopt, vault);
        EXPECT_EQ(group.suggestedKeeper(), c.keeper);
        EXPECT_EQ(group.files.front().path, c.keeper);
        EXPECT_EQ(group.why() == DuplicateGroup::keptInVault, c.keptForTheVault) << c.keeper;
        // The group's files and its ranking have to stay in step, with ranks counted from 0.
        for (size_t i = 0; i < group.files.size(); ++i) {
            EXPECT_EQ(group.best.ranked[i].path(), group.files[i].path);
            EXPECT_EQ(group.best.ranked[i].rank, int64_t(i));
        }
    }
    // Without a vault the shorter path outside wins, as before.
    EXPECT_EQ(DuplicateGroup(DuplicateKind::exact, cases[0].files, std::nullopt).suggestedKeeper(), "/p/a.jpg");
}

TEST(ScanModel, ReportsAddTheirGroups) {
    const ScanReport empty;
    EXPECT_TRUE(empty.allGroups().empty());
    EXPECT_EQ(empty.filesScanned, 0);
    EXPECT_TRUE(empty.skipped.empty());
    EXPECT_FALSE(empty.cancelled);
    EXPECT_EQ(empty.hammingThreshold, 6);

    ScanReport report;
    report.exactGroups.emplace_back(DuplicateKind::exact, std::vector{file("/a", 5), file("/b", 5)}, std::nullopt);
    report.exactGroups.emplace_back(DuplicateKind::exact, std::vector{file("/c", 7), file("/d", 7), file("/e", 7)},
                                    std::nullopt);
    // The file /f has 2 x 2 pixels and /g has 1 x 1, so /f is kept although it is smaller in
    // bytes, and the 4 bytes of /g are reclaimable.
    report.similarGroups.emplace_back(DuplicateKind::similar, std::vector{file("/f", 3, 2), file("/g", 4, 1)}, 4);
    // One file of each group stays: 5 bytes from the pair and 2 x 7 = 14 from the group of three.
    EXPECT_EQ(report.exactReclaimableBytes(), 5 + 14);
    EXPECT_EQ(report.similarReclaimableBytes(), 4);
    const auto all = report.allGroups();
    ASSERT_EQ(all.size(), 3u);
    // Exact groups come first, followed by the similar ones.
    EXPECT_EQ(all[0].id, report.exactGroups[0].id);
    EXPECT_EQ(all[2].kind, DuplicateKind::similar);

    EXPECT_EQ(platform::fromRaw<DuplicateKind>("similar"), DuplicateKind::similar);
    // The stored text has to match exactly, including case.
    EXPECT_FALSE(platform::fromRaw<DuplicateKind>("Similar"));
    EXPECT_EQ(label(DuplicateKind::exact), "Identical copies");
    EXPECT_EQ(label(DuplicateKind::similar), "Similar, not identical");
}

} // namespace
} // namespace orvel::duplicates
