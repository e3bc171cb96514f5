/*
 * Exercises AppRemoval over a temporary home: a receipt says what may go, a request names the
 * paths, and the result sorts them into removed and failed, with reasons where the remover gave
 * one. Most tests build a Fixture, whose remover renames files in place and can be told to refuse
 * one. The later tests use the real TrashRemover and read the home's Trash back. The last one
 * swaps a parent folder for a link during removal and checks that files behind the link stay.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "apps/app_removal.h"
#include "apps_home.h"
#include "platform/fs_ops.h"
#include "platform/trash.h"
#include "support/folder_flipper.h"

namespace orvel::apps {
namespace {

// Renames the item to a name ending in .trashed, so the original path really disappears and a
// second request for it meets a missing file. The path set in failing throws before anything is
// renamed.
class RecordingRemover : public Remover {
public:
    std::vector<std::string> moved;
    std::string failing;
    void moveToTrash(const platform::JudgedItem& item) override {
        const std::string& path = item.path;
        if (path == failing) throw std::runtime_error("refused");
        ::rename(path.c_str(), (path + ".trashed").c_str());
        moved.push_back(path);
    }
};

// One app with a cache folder and a preferences file. The paths are built from world, so world has
// to be declared before them.
struct Fixture {
    test::AppsHome world;
    std::shared_ptr<RecordingRemover> remover = std::make_shared<RecordingRemover>();
    std::string app = world.temp.home() + "/Applications/Tool.app";
    std::string cache = world.temp.home() + "/Library/Caches/com.example.tool";
    std::string prefs = world.temp.home() + "/Library/Preferences/com.example.tool.plist";
    std::set<std::string> running;

    Fixture() {
        world.bundle(app, test::AppsHome::keys("com.example.tool", "Tool"));
        world.home.file("Library/Caches/com.example.tool/x", 10).file("Library/Preferences/com.example.tool.plist");
    }
    // Each call builds a new AppRemoval over the same remover. The running test reads the live
    // set, so a path inserted before remove counts; it captures this, so the fixture must outlive
    // the result.
    AppRemoval removal() {
        return AppRemoval(world.policy(), remover, {},
                          [this](const std::string& path) { return running.contains(path); });
    }
    RemovalReceipt receipt() const { return RemovalReceipt(app, {{cache, 10, "Cache"}, {prefs, 1, "Preferences"}}); }
};

TEST(AppRemoval, ChecksEveryPathAgain) {
    Fixture f;
    f.world.home.file("Library/Caches/com.example.other/x");
    const std::string other = f.world.temp.home() + "/Library/Caches/com.example.other";
    // The other app's cache exists and sits in a removable place, so only its absence from the
    // receipt can keep it.
    const auto result = f.removal().remove({other, f.cache, f.cache, f.app}, f.receipt());
    // Not in the receipt; moved; gone the second time; moved.
    EXPECT_EQ(result.removed, (std::vector<std::string>{f.cache, f.app}));
    // Failures keep the order of the request. The cache appears in both lists, since it was asked
    // for twice.
    EXPECT_EQ(result.failed, (std::vector<std::string>{other, f.cache}));
    // A path outside the receipt and a path already gone fail without a reason.
    EXPECT_TRUE(result.reasons.empty());
    EXPECT_EQ(f.removal().remove({}, f.receipt()), RemovalResult{});

    // A path the Trash cannot judge (its folder went) fails with the Trash's own sentence.
    std::filesystem::remove_all(f.world.home.path("Library/Caches"));
    // The whole Caches folder is missing now, not just the item in it, and this failure does carry
    // a reason.
    const auto unjudged = f.removal().remove({f.cache}, f.receipt());
    EXPECT_EQ(unjudged.failed, std::vector<std::string>{f.cache});
    ASSERT_TRUE(unjudged.reasons.contains(f.cache));
    EXPECT_NE(unjudged.reasons.at(f.cache).find("com.example.tool"), std::string::npos) << unjudged.reasons.at(f.cache);
}

TEST(AppRemoval, AnAppItselfMustBeRemovable) {
    // Three ways for an app to be refused: an Apple id, an empty id, and a valid id whose app is
    // running.
    const struct {
        std::string keys;
        bool running;
    } cases[] = {
        {test::AppsHome::keys("com.apple.tool"), false},
        {test::AppsHome::keys(""), false},
        {test::AppsHome::keys("com.example.tool"), true},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The fixture has already made Tool.app; this gives it the keys of the case.
        f.world.bundle(f.app, c.keys);
        if (c.running) f.running.insert(f.app);
        const auto result = f.removal().remove({f.app, f.prefs}, f.receipt());
        // The app stays; its leftovers still go.
        EXPECT_EQ(result.failed, std::vector<std::string>{f.app}) << c.keys;
        EXPECT_EQ(result.removed, std::vector<std::string>{f.prefs});
    }
}

TEST(AppRemoval, LeftoverReplacedByALinkAndRemoverFailure) {
    Fixture f;
    std::filesystem::remove_all(f.cache);
    f.world.home.folder("elsewhere");
    // The link's target exists, so a check that followed links would find a proper folder at the
    // cache path.
    ASSERT_EQ(::symlink(f.world.home.path("elsewhere").c_str(), f.cache.c_str()), 0);
    f.remover->failing = f.prefs;
    // The app comes last on purpose: it is still removed after two failures, so one failure does
    // not end the run.
    const auto result = f.removal().remove({f.cache, f.prefs, f.app}, f.receipt());
    EXPECT_EQ(result.removed, std::vector<std::string>{f.app});
    EXPECT_EQ(result.failed, (std::vector<std::string>{f.cache, f.prefs}));
    // The text of the remover's exception becomes the reason for that path.
    EXPECT_EQ(result.reasons.at(f.prefs), "refused");
}

// The real remover puts items into the freedesktop Trash of the home, where
// they can be put back; a link moves as the link.
TEST(AppRemoval, TrashRemoverUsesTheHomeTrash) {
    Fixture f;
    f.world.home.link("Library/Caches/com.example.link", f.world.home.path("Library/Caches/com.example.tool"));
    const std::string link = f.world.temp.home() + "/Library/Caches/com.example.link";
    const AppRemoval removal(f.world.policy(), std::make_shared<TrashRemover>(), {},
                             [](const std::string&) { return false; });
    const RemovalReceipt receipt(f.app, {{f.cache, 10, "Cache"}, {link, 0, "Cache"}});
    // The link goes before the folder it points to, so it still resolves when its turn comes.
    const auto result = removal.remove({f.app, link, f.cache}, receipt);
    EXPECT_EQ(result.removed, (std::vector<std::string>{f.app, link, f.cache}));
    std::map<std::string, std::string> trashed;
    // Keyed by original path, so each item can be found under whatever name the Trash gave it.
    for (const auto& entry : platform::Trash(std::vector<std::string>{}).list())
        trashed[entry.originalPath] = entry.trashedPath;
    ASSERT_EQ(trashed.size(), 3u);
    EXPECT_TRUE(trashed.contains(f.app));
    struct stat info;
    // lstat looks at the trashed entry itself; stat would follow the link and hide whether it was
    // moved as a link.
    ASSERT_EQ(::lstat(trashed[link].c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(platform::lexists(trashed[f.cache] + "/x"));
    EXPECT_FALSE(platform::lexists(f.app));
}

// The leftover checked is the leftover moved: ~/.config swapped for a link to
// Documents after the check, or back and forth all through the check and the
// move, never sends the Documents folder of the same name to the Trash.
TEST(AppRemoval, AFolderSwappedForALinkSendsNothingElseToTheTrash) {
    Fixture f;
    const std::string config = f.world.home.path(".config");
    const std::string documents = f.world.home.path("Documents");
    const std::string leftover = config + "/org.race.App";
    // It bears the leftover's name, so once .config points to Documents the leftover's path leads
    // to this folder.
    f.world.home.file("Documents/org.race.App/thesis.odt", 100);
    const RemovalReceipt receipt(f.app, {{leftover, 10, "Settings"}});

    // Swapped once, between the check and the move.
    class SwapFirst final : public Remover {
    public:
        SwapFirst(std::string folder, std::string target) : folder_(std::move(folder)), target_(std::move(target)) {}
        void moveToTrash(const platform::JudgedItem& item) override {
            // The item has been judged by now, so the swap falls exactly between the check and the
            // real move.
            test::FolderFlipper::toLink(folder_, target_);
            inner_.moveToTrash(item);
        }

    private:
        std::string folder_, target_;
        TrashRemover inner_;
    };
    f.world.home.file(".config/org.race.App/settings.ini", 10);
    const AppRemoval swapping(f.world.policy(), std::make_shared<SwapFirst>(config, documents), {},
                              [](const std::string&) { return false; });
    const auto once = swapping.remove({leftover}, receipt);
    // Put back before the next part, which writes its leftover into a real .config.
    test::FolderFlipper::restore(config);
    EXPECT_EQ(once.failed, std::vector<std::string>{leftover});
    EXPECT_TRUE(platform::lexists(documents + "/org.race.App/thesis.odt"));

    const AppRemoval removal(f.world.policy(), std::make_shared<TrashRemover>(), {},
                             [](const std::string&) { return false; });
    int moved = 0;
    // Where the flips fall is a matter of timing, so the race is run repeatedly.
    for (int round = 0; round < 20; ++round) {
        // An earlier round may have moved the leftover, so each round makes it anew.
        f.world.home.file(".config/org.race.App/settings.ini", 10);
        test::FolderFlipper flipper(config, documents);
        moved += int(removal.remove({leftover}, receipt).removed.size());
        // Stopped before looking, so that the paths below no longer change underneath the checks.
        flipper.stop();
        ASSERT_TRUE(platform::lexists(documents + "/org.race.App/thesis.odt")) << "round " << round;
        for (const auto& entry : platform::Trash(std::vector<std::string>{}).list())
            ASSERT_EQ(entry.originalPath, leftover) << "round " << round;
    }
    // Recorded but not asserted: whether a round moves the leftover or refuses it depends on
    // timing, and both are correct.
    RecordProperty("moved", moved);
}

} // namespace
} // namespace orvel::apps
