/*
 * Checks which project folders count as rebuildable output, at what size they are reported, and
 * what keeps them out of the report. Each test lays out small projects in a temporary home, scans
 * it, and compares ids, texts and paths. Size limits are computed from the allocated size of the
 * files just written, so they hold on any block size. The last test runs the whole developer
 * detector set through the engine, where the vault must stay untouched.
 */
#include <gtest/gtest.h>

#include "reclaim/developer/build_output_detector.h"
#include "reclaim/developer/developer_detectors.h"
#include "reclaim/scan/reclaim_engine.h"
#include "reclaim/support/dev_detector_support.h"
#include "support/fake_home.h"
#include "support/file_times.h"

using namespace orvel::reclaim;
using namespace orvel::test;

// A folder name alone is never enough here: each expected find also needs a marker file beside or
// inside it.
TEST(BuildOutputDetector, FindsBuildFoldersByTheirMarkers) {
    TempHome temp;
    FakeHome home(temp);
    // Five folders must be passed over: notcargo/target has no Cargo.toml beside it, linked/target
    // is a symbolic link, nocfg/.venv has no pyvenv.cfg, plain/.next has no package.json, and
    // web/release holds only a text file.
    home.file("src/crab/Cargo.toml", 10)
        .file("src/crab/target/debug/app", 20'000)
        .file("src/notcargo/target/x", 20'000)
        .file("src/linked/Cargo.toml", 10)
        .link("src/linked/target", home.path("src/notcargo/target"))
        .file("src/droid/build.gradle.kts", 10)
        .file("src/droid/build/out.class", 20'000)
        .file("src/droid/.gradle/cache.bin", 20'000)
        .file("src/py/requirements.txt", 10)
        .file("src/py/uv.lock", 10)
        .file("src/py/.venv/pyvenv.cfg", 10)
        .file("src/py/.venv/lib/site.py", 20'000)
        .file("src/bare/venv/pyvenv.cfg", 10)
        .file("src/bare/venv/lib/x.py", 20'000)
        .file("src/nocfg/.venv/lib/x.py", 20'000)
        .file("src/web/package.json", 10)
        .file("src/web/dist/sub/app.js", 20'000)
        .file("src/web/release/notes.txt", 20'000)
        .file("src/web/.next/cache/x", 20'000)
        .file("src/plain/.next/cache/x", 20'000)
        .file("Documents/work/Cargo.toml", 10)
        .file("Documents/work/target/x", 20'000);
    std::vector<std::string> progress;
    // The first argument is the search budget and the second the smallest size to report, so 1
    // lets every non-empty folder through.
    auto result = BuildOutputDetector(60, 1, 0).scan(devContext(temp.home()),
                                                     [&](const std::string& line) { progress.push_back(line); });
    // Eight is the count after unsuitable folders were dropped, so they are not measured at all.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Looking for build output in project folders…", "Measuring 8 build folders…"}));
    // Sorted by id, with capitals first, which puts Documents ahead of src.
    EXPECT_EQ(idsOf(result.candidates, true),
              (std::vector<std::string>{
                  "build.electron:" + home.path("src/web/dist"), "build.gradleBuild:" + home.path("src/droid/build"),
                  "build.gradleCache:" + home.path("src/droid/.gradle"), "build.next:" + home.path("src/web/.next"),
                  "build.rust:" + home.path("Documents/work/target"), "build.rust:" + home.path("src/crab/target"),
                  "build.venv:" + home.path("src/bare/venv"), "build.venv:" + home.path("src/py/.venv")}));
    const auto* venv = candidateById(result, "build.venv:" + home.path("src/py/.venv"));
    EXPECT_EQ(venv->title, "Python virtual environment (.venv) in py");
    // The project has both requirements.txt and uv.lock; the note names requirements.txt.
    EXPECT_EQ(venv->regenerationNote, "Reinstall with pip/uv from requirements.txt.");
    EXPECT_TRUE(venv->regenerates);
    // Without a requirements or lock file nothing says how to rebuild the environment, so it needs
    // review and is not marked as regenerating.
    const auto* bare = candidateById(result, "build.venv:" + home.path("src/bare/venv"));
    EXPECT_EQ(bare->risk, ReclaimRisk::review);
    EXPECT_FALSE(bare->regenerates);
    // The .js file sits one level down in dist/sub, so file types have to be gathered from
    // subfolders too.
    const auto* dist = candidateById(result, "build.electron:" + home.path("src/web/dist"));
    EXPECT_EQ(dist->summary, "Folder “dist” next to package.json containing build output (.js). Often built apps, "
                             "installers or packed JavaScript.");
    EXPECT_EQ(dist->evidence.back(), "Contains files of type: .js");
    EXPECT_EQ(dist->evidence.front(), "Project folder: " + home.path("src/web"));
    const auto* rust = candidateById(result, "build.rust:" + home.path("src/crab/target"));
    EXPECT_EQ(rust->title, "Rust build output in crab");
    EXPECT_EQ(rust->consequence, "Moved to the Trash. `cargo build` recreates it; the first build is a full compile "
                                 "and can take a while.");
    // A .txt file is no build artifact. The empty answer is the reason release is missing from the
    // list above.
    EXPECT_EQ(BuildOutputDetector::artifactKinds(home.path("src/web/release")), std::vector<std::string>{});
}

// Caches are added up into one item, and the minimum applies to their sum.
TEST(BuildOutputDetector, PythonCachesGatheredAndThresholds) {
    TempHome temp;
    FakeHome home(temp);
    for (int i = 0; i < 10; ++i) home.file("code/m" + std::to_string(i) + "/__pycache__/a.pyc", 20'000);
    home.file("code/t/Cargo.toml", 10).file("code/t/target/x", 30'000);
    // Summed from disk because allocated sizes depend on the file system. With 4,096-byte blocks
    // each folder's file takes 20,480 bytes, and ten of them 204,800.
    int64_t nine = 0, ten = 0;
    for (int i = 0; i < 10; ++i) {
        int64_t one = allocatedBytes(home.path("code/m" + std::to_string(i) + "/__pycache__"));
        ten += one;
        if (i < 9) nine += one;
    }
    // The limit equals the total, so a single cache, about a tenth of it, could not pass. Being
    // found also shows that the limit is inclusive.
    auto result = BuildOutputDetector(60, ten, 0).scan(devContext(temp.home()), {});
    const auto* pyc = candidateById(result, "build.pycache");
    ASSERT_TRUE(pyc);
    EXPECT_EQ(pyc->bytes, ten);
    EXPECT_EQ(pyc->paths.size(), 10u);
    EXPECT_EQ(pyc->paths.front(), home.path("code/m0/__pycache__"));
    EXPECT_TRUE(pyc->summary.ends_with("in 10 folders."));
    EXPECT_EQ(pyc->evidence[1], "10 __pycache__ folders, 10 files");
    EXPECT_EQ(pyc->action, ReclaimAction::deleteCacheContents);

    const int64_t target = allocatedBytes(home.path("code/t/target"));
    // The pointer refers to a temporary scan result, so it may only be tested within this
    // statement and not stored.
    EXPECT_TRUE(candidateById(BuildOutputDetector(60, target, 0).scan(devContext(temp.home()), {}),
                              "build.rust:" + home.path("code/t/target")));
    // One byte above the folder's size is enough to drop it, which fixes the boundary from the
    // other side.
    EXPECT_FALSE(candidateById(BuildOutputDetector(60, target + 1, 0).scan(devContext(temp.home()), {}),
                               "build.rust:" + home.path("code/t/target")));
    EXPECT_FALSE(candidateById(BuildOutputDetector(60, ten + 1, 0).scan(devContext(temp.home()), {}), "build.pycache"));
    (void)nine;
}

// Both projects would be found at this minimum size, so an empty result can only come from the
// exclusions, the budget or the cancellation.
TEST(BuildOutputDetector, ProtectedVaultAndBudget) {
    TempHome temp;
    FakeHome home(temp);
    home.file("a/Cargo.toml", 10)
        .file("a/target/x", 20'000)
        .file("vault/b/Cargo.toml", 10)
        .file("vault/b/target/x", 20'000);
    ReclaimContext context = devContext(temp.home());
    // Protects the project folder and not target itself, so protection has to reach everything
    // below the path.
    context.protectedPaths = {home.path("a")};
    context.vaultPath = home.path("vault");
    EXPECT_TRUE(BuildOutputDetector(60, 1, 0).scan(context, {}).candidates.empty());
    // Uses a fresh context without exclusions. The zero budget alone must end the search, and the
    // note tells the user that the result is incomplete.
    auto late = BuildOutputDetector(0, 1, 0).scan(devContext(temp.home()), {});
    EXPECT_TRUE(late.candidates.empty());
    EXPECT_EQ(late.notes.front(),
              "Project search stopped early (time budget); some projects may not have been checked.");
    auto cancelled = BuildOutputDetector(60, 1, 0).scan(devContext(temp.home(), cancelledFlag()), {});
    EXPECT_EQ(cancelled.notes, std::vector<std::string>{"Scan was cancelled; results may be incomplete."});
}

TEST(DeveloperDetectors, OneEngineScanOverADeveloperHome) {
    TempHome temp;
    FakeHome home(temp);
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(24 * 90);
    // vault/kept has the same layout and size as code/crate, so only its place can keep it out.
    // The DerivedData name follows Xcode's pattern of a project name, a dash and 28 letters.
    home.file("code/app/package.json", 10)
        .file("code/app/package-lock.json", 10)
        .file("code/app/node_modules/a/index.js", 1'100'000)
        .file("code/crate/Cargo.toml", 10)
        .file("code/crate/target/debug/bin", 1'100'000)
        .file("vault/kept/Cargo.toml", 10)
        .file("vault/kept/target/debug/bin", 1'100'000)
        .file(".ssh/id_ed25519", 10)
        .file(".cargo/registry/cache/c.crate", 20'000)
        .file(".npm/_cacache/content/x", 20'000)
        .file(".android/avd/Pixel.avd/userdata.img", 20'000)
        .file(".cache/huggingface/hub/models--org--m/blobs/b", 20'000)
        .file("Library/Developer/Xcode/DerivedData/App-" + std::string(28, 'k') + "/Build/x", 20'000);
    // Has to follow the writes above, since writing a file sets its modification time to now.
    for (const char* entry : {"code/app/package.json", "code/app/package-lock.json"})
        orvel::test::setModified(home.path(entry), old);
    ReclaimContext context = devContext(temp.home());
    context.vaultPath = home.path("vault");
    auto report = ReclaimEngine::scan(DeveloperDetectors::all(), context, 2, {});
    // An exact list, so a find in the vault or in .ssh would fail here before the path checks
    // below.
    EXPECT_EQ(idsOf(report.candidates, true),
              (std::vector<std::string>{"android.avd:Pixel.avd", "build.rust:" + home.path("code/crate/target"),
                                        "cache.cargo", "huggingface:models--org--m", "node.npm.cache",
                                        "nodemodules:" + home.path("code/app/node_modules"),
                                        "xcode.deriveddata:App-" + std::string(28, 'k')}));
    for (const auto& c : report.candidates)
        for (const auto& path : c.paths) {
            // The added slash rejects the home folder itself and any sibling whose name merely
            // begins the same way.
            EXPECT_TRUE(path.starts_with(temp.home() + "/")) << path;
            EXPECT_FALSE(path.starts_with(home.path("vault"))) << path;
            EXPECT_FALSE(path.starts_with(home.path(".ssh"))) << path;
        }
}
