/*
 * Feeds bare folder names to isPackageFolderName and compares each answer with a table. No folder
 * is created, so the answer has to come from the text of the name.
 */
#include "platform/package_folders.h"

#include <gtest/gtest.h>

namespace orvel::platform {
namespace {

TEST(PackageFolders, ByTheLowerCasedLastExtension) {
    // The extension must match as a whole once its case is folded: "Driver.KEXT" passes, while
    // "Tool.app " fails on its trailing space and "Tool." has nothing after the dot.
    const std::pair<const char*, bool> cases[] = {
        {"Tool.app", true},
        {"Photos Library.photoslibrary", true},
        {"Old.PhotoLibrary", true},
        {"Aperture.aplibrary", true},
        {"Driver.KEXT", true},
        {"Setup.pkg", true},
        {"A.framework", true},
        {"x.bundle", true},
        {"y.plugin", true},
        {"Edit.FCPBundle", true},
        {"Song.logicx", true},
        {"Tune.band", true},
        {"App.xcodeproj", true},
        {"Backup.app.old", false}, // only the last extension counts
        {".app", false},           // a hidden folder
        {"app", false},
        {"Tool.app ", false},
        {"Pictures", false},
        {"Tool.", false},
        {"Shots.photos", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(isPackageFolderName(name), expected) << name;
}

} // namespace
} // namespace orvel::platform
