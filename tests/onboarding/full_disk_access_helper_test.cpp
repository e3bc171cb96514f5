/*
 * Checks how FullDiskAccessHelper turns folder probes into an access verdict and which folder it
 * opens for the user. Most tests hand it made-up paths, a probe that answers from a map and an
 * opener that records or ignores the URL, so neither the disk nor a file manager is touched. The
 * last test uses the real default probe on a temporary home, moving it from missing folders to
 * listable ones and then to unlistable ones.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "onboarding/full_disk_access_helper.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::onboarding {
namespace {

using Access = FullDiskAccessHelper::Access;
using Answer = std::optional<bool>;

TEST(FullDiskAccessHelper, FirstListableFolderGrantsElseAWithheldOneDenies) {
    struct Case {
        std::vector<Answer> answers; // per path, in order
        Access expected;
        int probes;
    };
    // An answer is true for a listable folder, false for a withheld one and empty for one that
    // gives no verdict. Probing stops at the first true, so {true, true} costs one probe and
    // {false, true} two. Without a true, a single false is enough to deny.
    const Case cases[] = {
        {{true, true}, Access::granted, 1},
        {{false, true}, Access::granted, 2},
        {{false, false}, Access::denied, 2},
        {{false, std::nullopt}, Access::denied, 2},
        {{std::nullopt, true}, Access::granted, 2},
        {{std::nullopt, false}, Access::denied, 2},
        {{std::nullopt, std::nullopt}, Access::notNeeded, 2},
        {{}, Access::notNeeded, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        std::map<std::string, Answer> answers;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            paths.push_back("/p" + std::to_string(i));
            answers[paths.back()] = c.answers[i];
        }
        int probes = 0;
        FullDiskAccessHelper helper(
            paths,
            [&](const std::string& path) {
                ++probes;
                // Using at() makes a probe for a path outside the list throw rather than pass as
                // an empty answer.
                return answers.at(path);
            },
            [](const std::string&) { return true; });
        EXPECT_EQ(helper.check(), c.expected);
        EXPECT_EQ(probes, c.probes);
    }
}

TEST(FullDiskAccessHelper, DefaultPathsAreJoinedAsWritten) {
    EXPECT_EQ(FullDiskAccessHelper::defaultPaths("/Users/a"),
              (std::vector<std::string>{"/Users/a/Library/Safari", "/Users/a/Library/Mail"}));
    // The suffix is appended without normalising, so a trailing slash in the home path shows up
    // doubled.
    EXPECT_EQ(FullDiskAccessHelper::defaultPaths("/Users/a/")[0], "/Users/a//Library/Safari");
}

TEST(FullDiskAccessHelper, ShowsTheFolderHoldingTheFirstWithheldOneAndNeverASettingsPane) {
    std::vector<std::string> opened;
    const std::map<std::string, Answer> answers{{"/h/ok", true}, {"/h/Library/a b", false}, {"/h/x", false}};
    const auto helper = [&](std::vector<std::string> paths) {
        return FullDiskAccessHelper(
            std::move(paths), [&](const std::string& path) { return answers.at(path); },
            [&](const std::string& url) {
                opened.push_back(url);
                return true;
            });
    };
    // With nothing withheld the call returns false and the opener is not run.
    EXPECT_FALSE(helper({"/h/ok"}).showWithheldFolder());
    EXPECT_TRUE(opened.empty());
    const auto withheld = helper({"/h/ok", "/h/Library/a b", "/h/x"});
    EXPECT_EQ(withheld.withheld(), (std::vector<std::string>{"/h/Library/a b", "/h/x"}));
    EXPECT_TRUE(withheld.showWithheldFolder());
    // One URL is opened although two folders are withheld: the parent of the first, so
    // /h/Library/a b gives /h/Library.
    EXPECT_EQ(opened, std::vector<std::string>{"file:///h/Library"});
}

TEST(FullDiskAccessHelper, DefaultProbeOverARealHome) {
    test::TempHome home;
    const auto helper = [&] {
        return FullDiskAccessHelper(FullDiskAccessHelper::defaultPaths(home.home()), FullDiskAccessHelper::defaultProbe,
                                    [](const std::string&) { return false; });
    };
    EXPECT_EQ(helper().check(), Access::notNeeded); // a Linux home has neither folder
    std::filesystem::create_directories(home.path("Library/Safari"));
    std::filesystem::create_directories(home.path("Library/Mail"));
    EXPECT_EQ(helper().check(), Access::granted);
    test::writeFile(home.path("Library/plain"), "x");
    EXPECT_EQ(FullDiskAccessHelper::defaultProbe(home.path("Library/plain")), false); // not a folder

    // Both folders exist but cannot be listed by an ordinary user.
    ::chmod(home.path("Library/Safari").c_str(), 0300);
    ::chmod(home.path("Library/Mail").c_str(), 0300);
    // Mode 0300 removes the right to list. The parents are opened to everyone so that the other
    // account can reach the two folders, and the denial comes from them and not from a blocked
    // path above.
    for (const std::string& up : {home.root(), home.home(), home.path("Library")}) ::chmod(up.c_str(), 0755);
    EXPECT_TRUE(test::runAsUnprivileged([&] { EXPECT_EQ(helper().check(), Access::denied); }));
    ::chmod(home.path("Library/Safari").c_str(), 0755);
    ::chmod(home.path("Library/Mail").c_str(), 0755);
}

} // namespace
} // namespace orvel::onboarding
