/*
 * Checks how single backup entries are matched to user-facing categories, and how a whole index is
 * summed up per category, per domain and per app. Entries are built in memory, so no backup folder
 * is needed. The matching cases pass a domain and a path straight to the category rules, while the
 * summary cases push entries into a ManifestIndex and read back counts, order and wording. Looking
 * up a category's line rests on the summary holding one line per id, in enum order.
 */
#include "iosbackup/categories.h"
#include "iosbackup/discovery.h"

#include <gtest/gtest.h>

namespace orvel::iosbackup {
namespace {

using ID = BackupCategoryID;

// Size defaults to 1 for cases where bytes do not matter. The result is a regular file; a folder
// is made by overwriting flags afterwards.
ManifestEntry file(const std::string& domain, const std::string& path, int64_t size = 1) {
    ManifestEntry e;
    e.domain = domain;
    e.relativePath = path;
    e.flags = FileFlag::file;
    e.size = size;
    return e;
}

// The enum value is used as an unchecked index, so a summary that left out absent categories or
// sorted them would give the wrong line here.
const BackupCategory& line(const BackupSummary& summary, ID id) {
    return summary.categories[size_t(id)];
}

TEST(BackupCategories, MatchesByDomainPathAndExtension) {
    struct Case {
        ID id;
        std::string domain, path;
        bool matches;
    };
    // Among the edges: a dot in a folder name (100APPLE.X/README) is no extension, a photo path
    // under the wrong domain does not count, and the dots of a bundle ID are literal, so
    // netXwhatsapp does not pass for net.whatsapp.
    const std::vector<Case> cases = {
        {ID::photos, "CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", true},
        {ID::photos, "MediaDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", false},
        {ID::photos, "CameraRollDomain", "Media/DCIM/.hidden", false},
        {ID::videos, "CameraRollDomain", "Media/DCIM/100APPLE.X/README", false},
        {ID::health, "HealthDomain", "anything/at/all", true},
        {ID::wallpaperSettings, "HomeDomain", "Library/Preferences/com.apple.x.plist", true},
        {ID::wallpaperSettings, "SystemPreferencesDomain", "x", true},
        {ID::whatsapp, "AppDomain-net.whatsapp.WhatsApp", "x", true},
        {ID::whatsapp, "AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "x", true},
        {ID::whatsapp, "AppDomain-netXwhatsapp.WhatsApp", "x", false},
        {ID::voiceMemos, "MediaDomain", "Media/Recordings/a.m4a", true},
        {ID::safari, "AppDomain-com.apple.mobilesafari", "Library/Safari/History.db", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackupCategories::matches(c.id, c.domain, c.path), c.matches) << c.domain << " " << c.path;
    EXPECT_EQ(BackupCategories::ext("a/IMG_1.HEIC"), "heic");
    EXPECT_EQ(BackupCategories::ext("a.b/c"), "");
    EXPECT_EQ(BackupCategories::appID("AppDomainGroup-group.com.example.shared"), "group.com.example.shared");
    // An app prefix with nothing after it still gives an ID, an empty one; nullopt is the answer
    // for a domain without such a prefix.
    EXPECT_EQ(BackupCategories::appID("AppDomain-"), "");
    EXPECT_EQ(BackupCategories::appID("HomeDomain"), std::nullopt);
}

TEST(BackupCategories, SummarizesLivePhotosDomainsAndApps) {
    ManifestIndex index;
    for (int i = 1; i <= 3; ++i) {
        const std::string stem = "Media/DCIM/100APPLE/IMG_000" + std::to_string(i);
        index.entries.push_back(file("CameraRollDomain", stem + ".HEIC", 10));
        index.entries.push_back(file("CameraRollDomain", stem + ".MOV", 20));
    }
    // This mp4 and the next MOV count as videos (3 + 1 + 1 = 5) but add no Live Photo, so the note
    // stays at 3.
    index.entries.push_back(file("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.mp4", 5));
    index.entries.push_back(file("CameraRollDomain", "Media/DCIM/101APPLE/IMG_0001.MOV", 5)); // other folder
    index.entries.push_back(file("AppDomain-com.a.x", "Documents/a", 7));
    index.entries.push_back(file("AppDomainPlugin-com.a.x", "b", 3));
    index.entries.push_back(file("AppDomain-com.b", "b", 7));
    // Counted under directories alone: it is not among the 11 files, and its domain, having no
    // file, does not reach the domain list.
    ManifestEntry folder = file("OnlyFolders", "dir");
    folder.flags = FileFlag::directory;
    index.entries.push_back(folder);
    index.rejected[RejectReason::badID] = 2;

    BackupSummary summary = BackupCategories::summarize(index, true);
    EXPECT_EQ(summary.totalFiles, 11);
    EXPECT_EQ(summary.directories, 1);
    EXPECT_EQ(line(summary, ID::photos).fileCount, 3);
    EXPECT_EQ(line(summary, ID::videos).fileCount, 5);
    EXPECT_EQ(line(summary, ID::photos).note, "3 Live Photos (photo and motion clip are kept together).");
    EXPECT_EQ(summary.rejectedRows, 2);
    // Largest first: CameraRollDomain holds 3 x 10 + 3 x 20 + 5 + 5 = 100 bytes, the plugin domain
    // comes last with 3.
    ASSERT_EQ(summary.domains.size(), 4u);
    EXPECT_EQ(summary.domains[0].domain, "CameraRollDomain");
    EXPECT_EQ(summary.domains[1].domain, "AppDomain-com.a.x"); // 7 bytes each: by name
    EXPECT_EQ(summary.domains[2].domain, "AppDomain-com.b");
    // Domains sharing a bundle ID become one app, so com.a.x has 7 + 3 = 10 bytes and precedes
    // com.b with 7.
    ASSERT_EQ(summary.apps.size(), 2u);
    EXPECT_EQ(summary.apps[0].bundleID, "com.a.x");
    EXPECT_EQ(summary.apps[0].domains, (std::vector<std::string>{"AppDomain-com.a.x", "AppDomainPlugin-com.a.x"}));
    EXPECT_EQ(summary.apps[0].bytes, 10);

    ManifestIndex one;
    // A.jpg and a.mov still pair up, so stems are compared without letter case; a lone pair gets
    // the singular wording.
    one.entries = {file("CameraRollDomain", "Media/DCIM/1/A.jpg"), file("CameraRollDomain", "Media/DCIM/1/a.mov")};
    EXPECT_EQ(line(BackupCategories::summarize(one, false), ID::photos).note,
              "1 Live Photo (photo and motion clip are kept together).");
}

TEST(BackupCategories, AnEmptyIndexExplainsEveryCategory) {
    const std::string encryptedOnly =
        "iOS only includes this in encrypted backups. Turn on \"Encrypt local backup\" and back up again.";
    BackupSummary plain = BackupCategories::summarize({}, false);
    BackupSummary encrypted = BackupCategories::summarize({}, true);
    ASSERT_EQ(plain.categories.size(), 14u);
    for (const auto& category : plain.categories) EXPECT_TRUE(category.absentReason && !category.present);
    EXPECT_EQ(line(plain, ID::health).absentReason, encryptedOnly);
    EXPECT_EQ(line(encrypted, ID::health).absentReason, "No Health data is in this backup.");
    EXPECT_EQ(line(plain, ID::safari).absentReason,
              "No Safari data is in this backup. Browsing history: " + encryptedOnly);
    EXPECT_TRUE(plain.domains.empty() && plain.apps.empty());
}

TEST(BackupCategories, IdsReadAndWriteTheirCaseNames) {
    EXPECT_EQ(platform::all<BackupCategoryID>().size(), 14u);
    EXPECT_EQ(platform::rawValue(BackupCategoryID::wallpaperSettings), "wallpaperSettings");
    EXPECT_EQ(platform::fromRaw<BackupCategoryID>("callHistory"), BackupCategoryID::callHistory);
    // Letter case matters when a name is read back.
    EXPECT_EQ(platform::fromRaw<BackupCategoryID>("Photos"), std::nullopt);
    EXPECT_EQ(platform::fromRaw<BackupRootKind>("appleDevices"), BackupRootKind::appleDevices);
    EXPECT_EQ(platform::rawValue(RejectReason::badRecord), "badRecord");
}

} // namespace
} // namespace orvel::iosbackup
