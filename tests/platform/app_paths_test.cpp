/*
 * Checks how AppPaths derives the app's folders, expands a leading tilde and lets a variable
 * replace a store's path. The functions read the process environment at each call, so the tests
 * build a TempHome first and then change variables with setenv.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/app_paths.h"
#include "support/temp_home.h"

using namespace orvel::platform;

TEST(AppPaths, FoldersFollowXdgVariablesAndIgnoreRelativeOnes) {
    orvel::test::TempHome home;
    EXPECT_EQ(AppPaths::homeFolder(), home.home());
    EXPECT_EQ(AppPaths::supportFolder(), home.supportFolder());
    EXPECT_EQ(AppPaths::configFolder(), home.configHome() + "/Orvel");

    // The XDG rules accept absolute paths only, so a relative value and an empty one both fall
    // back to the defaults below the home folder.
    setenv("XDG_DATA_HOME", "relative/share", 1);
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(AppPaths::supportFolder(), home.home() + "/.local/share/Orvel");
    EXPECT_EQ(AppPaths::configFolder(), home.home() + "/.config/Orvel");
}

TEST(AppPaths, ExpandTilde) {
    orvel::test::TempHome home;
    const std::string h = home.home();
    struct Case {
        const char* in;
        // A tilde counts only at the start. A name after it is looked up as an account, and the
        // text stays unchanged when no such account exists.
        std::string out;
    } cases[] = {
        {"~", h},
        {"~/", h + "/"},
        {"~/notes/a.json", h + "/notes/a.json"},
        {"~root/x", "/root/x"},
        {"~no-such-account-orvel/x", "~no-such-account-orvel/x"},
        {"/abs/~/x", "/abs/~/x"},
        {"rel/path", "rel/path"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AppPaths::expandTilde(c.in), c.out) << c.in;
}

TEST(AppPaths, StorePathVariableReplacesWholePath) {
    orvel::test::TempHome home;
    const char* var = "ORVEL_RULES_FILE";
    EXPECT_EQ(AppPaths::storePath(var, "orvel-rules.json", TildeExpansion::none),
              home.supportFolder() + "/orvel-rules.json");

    setenv(var, "", 1); // empty counts as unset
    EXPECT_EQ(AppPaths::storePath(var, "orvel-rules.json", TildeExpansion::expand),
              home.supportFolder() + "/orvel-rules.json");

    setenv(var, "~/x/rules", 1);
    EXPECT_EQ(AppPaths::storePath(var, "orvel-rules.json", TildeExpansion::none), "~/x/rules");
    EXPECT_EQ(AppPaths::storePath(var, "orvel-rules.json", TildeExpansion::expand), home.home() + "/x/rules");
    // The environment is shared by the whole process, so a leftover value would reach later tests.
    unsetenv(var);
}

TEST(AppPaths, UserNameIsTheAccountName) {
    // Tests run under a real account; the name comes from the password database, not $USER.
    orvel::test::TempHome home;
    setenv("USER", "someone-else", 1);
    EXPECT_FALSE(AppPaths::userName().empty());
    EXPECT_NE(AppPaths::userName(), "someone-else");
}
