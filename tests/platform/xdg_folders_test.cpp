/*
 * Checks, against a temporary home, which folders count as the user's own and which folder
 * XDG_CACHE_HOME may name. The first test feeds userFolders a user-dirs.dirs file. The second sets
 * the variable to one value after another and compares the path from cacheHome and whether a
 * notice comes with it. The environment belongs to the whole process, so each value lives only as
 * long as a guard object.
 */
#include "platform/xdg_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_home.h"
#include "support/temp_home.h"

namespace orvel::platform {
namespace {

// Sets the variable for one scope. The destructor unsets it and does not bring back an earlier
// value, so two guards must not overlap.
struct CacheVariable {
    explicit CacheVariable(const std::string& value) { ::setenv("XDG_CACHE_HOME", value.c_str(), 1); }
    ~CacheVariable() { ::unsetenv("XDG_CACHE_HOME"); }
};

TEST(XdgFolders, UserFoldersFromUserDirsAndTheUsualNames) {
    test::TempHome temp;
    const std::string h = temp.home();
    test::writeFile(temp.configHome() + "/user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                    "XDG_PICTURES_DIR=\"/srv/photos\"\nXDG_PUBLICSHARE_DIR=\"$HOME/\"\nXDG_MUSIC_DIR=relative\n");
    const auto folders = userFolders(h);
    EXPECT_NE(std::find(folders.begin(), folders.end(), h + "/Documents"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), h + "/Dokumente"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), "/srv/photos"), folders.end());
    EXPECT_EQ(std::find(folders.begin(), folders.end(), h), folders.end()) << "a folder that is the home is none";
    // Dokumente and /srv/photos come from the file, which leaves eight for the usual names. The
    // entry that is just $HOME/ and the relative one add nothing.
    EXPECT_EQ(folders.size(), 10u);
}

// A cache folder's items go to the Trash wholesale: a variable naming a folder
// of the person's own files or settings, or one holding such a folder, falls
// back to ~/.cache with a sentence saying so.
TEST(XdgFolders, CacheHomeNeverAFolderOfOwnFiles) {
    test::TempHome temp;
    test::FakeHome home(temp);
    const std::string h = temp.home();
    home.folder("Documents").folder("Dokumente").folder("Vault").folder("caches/app").folder(".local/share");
    home.link("docs-link", h + "/Dokumente");
    test::writeFile(temp.configHome() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // A fallback does not imply a notice: the home, / and a relative value lead to ~/.cache
    // silently, while own folders are explained.
    const struct {
        std::string value;
        std::string path;
        bool notice;
    } cases[] = {
        {h + "/caches/app", h + "/caches/app", false},
        {h + "/caches/app/", h + "/caches/app", false},
        {h + "/Documents", h + "/.cache", true},
        {h + "/Dokumente", h + "/.cache", true},
        {h + "/docs-link", h + "/.cache", true}, // a link to a user folder
        {h + "/Pictures", h + "/.cache", true},  // the usual name, even while missing
        {h + "/.local", h + "/.cache", true},
        {h + "/.local/share", h + "/.cache", true},
        {h + "/.config", h + "/.cache", true},
        {h + "/Vault", h + "/.cache", true},
        {h + "/caches/..", h + "/.cache", false}, // the home, written otherwise
        {h, h + "/.cache", false},
        {"/", h + "/.cache", false},
        {"relative/cache", h + "/.cache", false},
    };
    for (const auto& c : cases) {
        CacheVariable variable(c.value);
        // Vault is no usual name; it is refused because it is passed here as an extra folder.
        const auto cache = cacheHome(h, {h + "/Vault"});
        EXPECT_EQ(cache.path, c.path) << c.value;
        EXPECT_EQ(cache.notice.has_value(), c.notice) << c.value;
    }
    CacheVariable variable(h + "/Documents");
    EXPECT_EQ(cacheHome(h).notice, "XDG_CACHE_HOME names " + h +
                                       "/Documents, which holds your own files or settings, " +
                                       "so Orvel measures and cleans " + h + "/.cache instead.");
}

} // namespace
} // namespace orvel::platform
