/*
 * Runs the detector for tool caches, Android images, Rust toolchains and large container or model
 * stores against made-up homes, then checks the registry of developer detectors. Each scan test
 * lays out files below a temporary home, scans it once through a context and looks candidates up
 * by id to compare paths, risk, action and wording. Decoys such as links, stray files and settings
 * folders sit beside the real targets, so the checks cover what must be left alone as well as what
 * is found. The later tests cover refused folders, an exhausted budget and a cancelled scan, where
 * the outcome shows in denied or notes instead of in candidates.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/formatters.h"
#include "reclaim/developer/build_output_detector.h"
#include "reclaim/developer/developer_detectors.h"
#include "reclaim/developer/global_caches_detector.h"
#include "reclaim/developer/node_detector.h"
#include "reclaim/support/dev_detector_support.h"
#include "support/fake_home.h"
#include "reclaim/developer/xcode_detector.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::platform::byteCountFile;
using orvel::test::FakeHome;
using namespace orvel::test;
using orvel::test::TempHome;

namespace {} // namespace

// With an empty home each of the five stages is still announced, but the result equals a default
// one: absent folders leave no note and no refusal behind.
TEST(GlobalCachesDetector, NothingThereGivesNothing) {
    TempHome temp;
    std::vector<std::string> progress;
    auto result = GlobalCachesDetector(60).scan(devContext(temp.home()),
                                                [&](const std::string& line) { progress.push_back(line); });
    EXPECT_EQ(result, DetectorResult{});
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Package and build caches…", "IDE caches…", "Android SDK and emulators…",
                                        "Rust toolchains…", "Docker, Ollama, Hugging Face…"}));
}

// One scan over many known cache places, with neighbours that must not be picked up: an empty
// Homebrew folder, the SwiftPM configuration, the Chrome cache and the Cursor state database.
TEST(GlobalCachesDetector, FixedPlaces) {
    TempHome temp;
    FakeHome home(temp);
    home.file("Library/Caches/pip/http/a", 20'000)
        .file(".cache/pip/wheels/b", 10'000)
        .file(".cargo/git/db/c", 10'000)
        .folder("Library/Caches/Homebrew")
        .file(".gradle/wrapper/dists/gradle-8/d", 10'000)
        .file("Library/Caches/org.swift.swiftpm/e", 10'000)
        .file("Library/org.swift.swiftpm/manifests/f", 10'000)
        .file("Library/org.swift.swiftpm/configuration/keep", 10'000)
        .file("Library/Caches/Google/AndroidStudio2024.1/g", 10'000)
        .file("Library/Caches/Google/AndroidStudio2023.1/g", 10'000)
        .file("Library/Caches/Google/Chrome/g", 10'000)
        .file("Library/Application Support/Cursor/logs/h", 10'000)
        .file("Library/Application Support/Cursor/Cache/h", 10'000)
        .file("Library/Application Support/Cursor/User/globalStorage/state.vscdb", 10'000);
    auto result = GlobalCachesDetector(60).scan(devContext(temp.home()), {});
    // Homebrew is not in the list because its folder holds no bytes, and a candidate without
    // anything to free is not offered.
    EXPECT_EQ(idsOf(result.candidates, true),
              (std::vector<std::string>{"cache.androidstudio", "cache.cargo", "cache.cursor", "cache.gradle.wrapper",
                                        "cache.pip", "cache.swiftpm"}));

    const auto* pip = candidateById(result, "cache.pip");
    ASSERT_TRUE(pip);
    // Two places used by the same tool are joined in one candidate, so the user decides about pip
    // once.
    EXPECT_EQ(pip->paths, (std::vector<std::string>{home.path("Library/Caches/pip"), home.path(".cache/pip")}));
    EXPECT_EQ(pip->action, ReclaimAction::deleteCacheContents);
    EXPECT_EQ(pip->evidence.size(), 5u); // size, files, newest, then one line per path
    // A path line is labelled with the last component of the path. Both places end in "pip", so
    // the two lines differ only in size.
    EXPECT_EQ(pip->evidence[3], "pip: " + byteCountFile(allocatedBytes(home.path("Library/Caches/pip"))));
    EXPECT_EQ(pip->evidence[4], "pip: " + byteCountFile(allocatedBytes(home.path(".cache/pip"))));

    // Only the part of the Cargo cache that exists is listed; there is no registry folder in this
    // home.
    EXPECT_EQ(candidateById(result, "cache.cargo")->paths, std::vector<std::string>{home.path(".cargo/git")});
    // With a single path the line per path is left out, since it would repeat the total; only
    // size, file count and newest file remain.
    EXPECT_EQ(candidateById(result, "cache.cargo")->evidence.size(), 3u);
    EXPECT_EQ(candidateById(result, "cache.gradle.wrapper")->risk, ReclaimRisk::review);
    // The manifests folder is taken but its sibling configuration is not, because that holds
    // settings and not data that can be fetched again.
    EXPECT_EQ(candidateById(result, "cache.swiftpm")->paths,
              (std::vector<std::string>{home.path("Library/Caches/org.swift.swiftpm"),
                                        home.path("Library/org.swift.swiftpm/manifests")}));
    EXPECT_EQ(candidateById(result, "cache.swiftpm")->requiresAppQuit, "com.apple.dt.Xcode");
    // Versioned folders are found by their name below Google and come out sorted, 2023.1 before
    // 2024.1, although the newer one was created first. Chrome shares the parent folder and is
    // ignored.
    EXPECT_EQ(candidateById(result, "cache.androidstudio")->paths,
              (std::vector<std::string>{home.path("Library/Caches/Google/AndroidStudio2023.1"),
                                        home.path("Library/Caches/Google/AndroidStudio2024.1")}));
    const auto* cursor = candidateById(result, "cache.cursor");
    EXPECT_EQ(cursor->title, "Cursor caches and logs");
    // Only Cache and logs are taken. The User folder next to them holds the editor's own state and
    // must stay out of the paths.
    EXPECT_EQ(cursor->paths, (std::vector<std::string>{home.path("Library/Application Support/Cursor/Cache"),
                                                       home.path("Library/Application Support/Cursor/logs")}));
    EXPECT_EQ(cursor->requiresAppQuit, "com.todesktop.230313mzl4w4u92");
    EXPECT_TRUE(cursor->consequence.ends_with("Quit Cursor first."));
}

// System images lie three levels down, as platform, tag and ABI, and each ABI folder becomes its
// own candidate. Virtual devices are paired with the .ini file of the same name.
TEST(GlobalCachesDetector, AndroidImagesAndVirtualDevices) {
    TempHome temp;
    FakeHome home(temp);
    const std::string images = "Library/Android/sdk/system-images/";
    // A link stands at each of the three levels, and a plain file sits where an ABI folder is
    // expected. None of them may produce a candidate, or data outside the SDK could be offered for
    // removal.
    home.file(images + "android-34/google_apis/arm64-v8a/system.img", 20'000)
        .file(images + "android-34/google_apis/x86_64/system.img", 20'000)
        .file(images + "android-34/google_apis/not-a-folder", 20'000)
        .file("Elsewhere/abi/system.img", 20'000)
        .link(images + "android-33", home.path("Elsewhere"))
        .link(images + "android-34/linked-tag", home.path("Elsewhere"))
        .link(images + "android-34/google_apis/linked-abi", home.path("Elsewhere/abi"))
        .file(".android/avd/Pixel_8.avd/userdata.img", 20'000)
        .file(".android/avd/Pixel_8.ini", 10)
        .file(".android/avd/Tablet.avd/userdata.img", 20'000)
        .file(".android/avd/Lonely.ini", 10);
    auto result = GlobalCachesDetector(60).scan(devContext(temp.home()), {});
    EXPECT_EQ(idsOf(result.candidates, true),
              (std::vector<std::string>{"android.avd:Pixel_8.avd", "android.avd:Tablet.avd",
                                        "android.sysimage:android-34/google_apis/arm64-v8a",
                                        "android.sysimage:android-34/google_apis/x86_64"}));
    // The id is the path below system-images, which keeps two ABIs of the same platform and tag
    // apart.
    const auto* image = candidateById(result, "android.sysimage:android-34/google_apis/arm64-v8a");
    EXPECT_EQ(image->title, "Android system image: android-34 google_apis (arm64-v8a)");
    EXPECT_EQ(image->risk, ReclaimRisk::review);
    EXPECT_EQ(image->action, ReclaimAction::moveToTrash);
    const auto* pixel = candidateById(result, "android.avd:Pixel_8.avd");
    EXPECT_EQ(pixel->title, "Android emulator: Pixel_8");
    // The .ini belongs to the device, so both go together; removing only the folder would leave a
    // definition that points at nothing.
    EXPECT_EQ(pixel->paths,
              (std::vector<std::string>{home.path(".android/avd/Pixel_8.avd"), home.path(".android/avd/Pixel_8.ini")}));
    // An emulator's contents exist only here, unlike a system image, which can be downloaded
    // again.
    EXPECT_FALSE(pixel->regenerates);
    EXPECT_EQ(candidateById(result, "android.avd:Tablet.avd")->paths,
              std::vector<std::string>{home.path(".android/avd/Tablet.avd")});
}

// The parser accepts the key only at the very start of a line and only with a quoted value.
// Anything else gives no answer rather than a guess.
TEST(GlobalCachesDetector, DefaultToolchainFromSettings) {
    // The second row puts the key on the last line without a closing newline, and it must still be
    // read.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"default_toolchain = \"stable-aarch64-apple-darwin\"\nprofile = \"default\"\n", "stable-aarch64-apple-darwin"},
        {"profile = \"minimal\"\n\ndefault_toolchain = \"nightly\"", "nightly"},
        {"default_toolchain = stable\n", std::nullopt},
        {"  default_toolchain = \"stable\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [settings, toolchain] : cases)
        EXPECT_EQ(GlobalCachesDetector::defaultToolchain(settings), toolchain) << settings;
}

TEST(GlobalCachesDetector, RustToolchainsAreReportedWithASafeCommand) {
    // Expected lines are given for both toolchains, because an unreadable default changes the text
    // of each of them and not just of the default one.
    struct Case {
        const char* what;
        std::optional<std::string> settings; // none: no file; "fifo": a FIFO in its place
        std::string stableLine;
        std::string otherLine;
    };
    const std::string unreadable = "Default toolchain could not be read from ~/.rustup/settings.toml";
    const Case cases[] = {
        {"default named", "default_toolchain = \"stable\"\n", "This is rustup's default toolchain",
         "Not rustup's default toolchain (stable)"},
        {"no quotes", "default_toolchain = stable\n", unreadable, unreadable},
        {"indented", "  default_toolchain = \"stable\"\n", unreadable, unreadable},
        {"no file", std::nullopt, unreadable, unreadable},
        {"a FIFO", "fifo", unreadable, unreadable},
    };
    // Used as a folder name. Pasted into a shell without quotes, the semicolon would start a
    // second command and $(id) would be run.
    const std::string hostile = "x; rm -rf ~ $(id)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case, so that a settings file or FIFO from the previous one cannot
        // influence the next.
        TempHome temp;
        FakeHome home(temp);
        home.file(".rustup/toolchains/stable/lib/librustc.so", 20'000)
            .file(".rustup/toolchains/" + hostile + "/bin/rustc", 20'000);
        // Opening a FIFO for reading normally blocks until a writer appears. The scan must
        // therefore notice that this is not a regular file, or the test would hang here.
        if (c.settings == "fifo") {
            ASSERT_EQ(::mkfifo(home.path(".rustup/settings.toml").c_str(), 0644), 0);
        } else if (c.settings) {
            orvel::test::writeFile(home.path(".rustup/settings.toml"), *c.settings);
        }
        auto result = GlobalCachesDetector(60).scan(devContext(temp.home()), {});
        const auto* stable = candidateById(result, "rustup.toolchain:stable");
        const auto* other = candidateById(result, "rustup.toolchain:" + hostile);
        // Stops this test before the pointers are used, since a missing id gives a null pointer.
        ASSERT_TRUE(stable && other);
        // Index 3 is the first line after size, file count and newest file.
        EXPECT_EQ(stable->evidence[3], c.stableLine);
        EXPECT_EQ(other->evidence[3], c.otherLine);
        // Toolchains are only reported, never removed directly; the consequence text sends the
        // user to rustup instead.
        EXPECT_EQ(stable->action, ReclaimAction::reportOnly);
        EXPECT_EQ(stable->risk, ReclaimRisk::review);
        EXPECT_EQ(stable->title, "Rust toolchain: stable");
        // A plain name appears as it is, which keeps the usual command readable.
        EXPECT_TRUE(stable->consequence.starts_with("To remove it safely use rustup (`rustup toolchain uninstall "
                                                    "stable`)."));
        // The odd name is wrapped in single quotes, inside which a shell expands nothing, so the
        // whole text stays one argument.
        EXPECT_TRUE(other->consequence.starts_with("To remove it safely use rustup (`rustup toolchain uninstall "
                                                   "'x; rm -rf ~ $(id)'`)."));
    }
}

// Covers the big stores: Docker is only reported, while the Ollama models can go to the trash.
TEST(GlobalCachesDetector, DockerOllamaAndHuggingFace) {
    TempHome temp;
    FakeHome home(temp);
    home.file("Library/Containers/com.docker.docker/Data/vms/0/Docker.raw", 40'000)
        .file(".ollama/models/blobs/sha256-1", 40'000)
        .file(".cache/huggingface/hub/models--org--my-model/blobs/x", 20'000)
        .file(".cache/huggingface/hub/datasets--org--set/blobs/y", 20'000)
        .file(".cache/huggingface/hub/.locks/models--org--my-model/z.lock", 20'000)
        .file(".cache/huggingface/hub/version.txt", 20'000);
    auto result = GlobalCachesDetector(60).scan(devContext(temp.home()), {});
    const auto* docker = candidateById(result, "docker.data");
    ASSERT_TRUE(docker);
    EXPECT_EQ(docker->risk, ReclaimRisk::careful);
    EXPECT_EQ(docker->action, ReclaimAction::reportOnly);
    // The prune command is shown as plain evidence, and commandPreview stays empty so that it is
    // not presented as something the app will run.
    EXPECT_EQ(docker->evidence.back(), "Suggested command (not run by Orvel): docker system prune");
    EXPECT_EQ(docker->commandPreview, std::nullopt);
    EXPECT_EQ(candidateById(result, "ollama.models")->action, ReclaimAction::moveToTrash);
    const auto* model = candidateById(result, "huggingface:models--org--my-model");
    ASSERT_TRUE(model);
    // The folder name is split at the double hyphens: models--org--my-model becomes
    // models/org/my-model. The single hyphen in my-model must survive.
    EXPECT_EQ(model->title, "Hugging Face download: models/org/my-model");
    EXPECT_EQ(model->summary, "A model or dataset downloaded into the Hugging Face cache (org/my-model).");
    EXPECT_EQ(model->regenerationNote, "Downloaded again on demand from huggingface.co.");
    EXPECT_EQ(candidateById(result, "huggingface:datasets--org--set")->title,
              "Hugging Face download: datasets/org/set");
    // Docker, Ollama and two downloads make four. The .locks folder and version.txt in the hub
    // directory are not downloads and give no candidate.
    EXPECT_EQ(result.candidates.size(), 4u);
}

TEST(GlobalCachesDetector, UnreadableDockerDataIsDenied) {
    TempHome temp;
    const std::string shared = FakeHome::sharedFolder(temp);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome home(shared);
        // The file has to be created before its parent is made unreadable, as nothing could be
        // placed below it afterwards.
        home.file("Library/Containers/com.docker.docker/Data/vms/Docker.raw", 40'000)
            .unreadable("Library/Containers/com.docker.docker/Data");
        // Root can read the folder whatever its mode, so the refusal under test would not happen.
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        auto result = GlobalCachesDetector(60).scan(devContext(shared), {});
        EXPECT_EQ(candidateById(result, "docker.data"), nullptr);
        // The refused folder itself is named, and no docker.data candidate appears, since a size
        // of zero would be misleading.
        EXPECT_EQ(result.denied, std::vector<std::string>{home.path("Library/Containers/com.docker.docker/Data")});
    }));
}

TEST(GlobalCachesDetector, BudgetZeroAndCancel) {
    TempHome temp;
    FakeHome home(temp);
    home.file("Library/Caches/Homebrew/a", 20'000).file(".cargo/registry/b", 20'000);
    // A zero budget is used up at once. Both caches exist, yet neither is offered, and the note
    // explains why the list is empty.
    auto late = GlobalCachesDetector(0).scan(devContext(temp.home()), {});
    EXPECT_TRUE(late.candidates.empty());
    EXPECT_EQ(late.notes,
              std::vector<std::string>{"Stopped early after the 0s time budget; sizes and results may be incomplete."});
    // Cancelling gives its own note and not the one about time, even though the candidate list is
    // just as empty.
    auto cancelled = GlobalCachesDetector(60).scan(devContext(temp.home(), orvel::test::cancelledFlag()), {});
    EXPECT_TRUE(cancelled.candidates.empty());
    EXPECT_EQ(cancelled.notes, std::vector<std::string>{"Scan was cancelled; results may be incomplete."});
}

TEST(DeveloperDetectors, RegistryOrderAndSettings) {
    auto list = DeveloperDetectors::all();
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& detector : list) named.emplace_back(detector->id(), detector->title());
    // The positions matter: the casts below pick detectors by index, and the full registry starts
    // with this same list.
    EXPECT_EQ(named,
              (std::vector<std::pair<std::string, std::string>>{{"dev.xcode", "Xcode build data"},
                                                                {"dev.node", "Node.js projects and package caches"},
                                                                {"dev.buildoutput", "Project build output"},
                                                                {"dev.globalcaches", "Developer tool caches"}}));
    // The settings are read through the concrete types. A detector of another type at that index
    // would give a null pointer, which the assertion below catches before it is used.
    auto node = std::dynamic_pointer_cast<const NodeDetector>(list[1]);
    auto build = std::dynamic_pointer_cast<const BuildOutputDetector>(list[2]);
    ASSERT_TRUE(node && build);
    // These are the values used in real scans: 30 days without change, 60 seconds, at least
    // 1,000,000 bytes and a throttle of 1500 microseconds. The tests with their own detectors pass
    // smaller limits.
    EXPECT_EQ(std::tuple(node->staleDays(), node->budget(), node->minBytes(), node->throttleMicros()),
              std::tuple(30, 60.0, int64_t(1'000'000), uint32_t(1500)));
    EXPECT_EQ(std::tuple(build->budget(), build->minBytes(), build->throttleMicros()),
              std::tuple(60.0, int64_t(1'000'000), uint32_t(1500)));
    auto xcode = std::dynamic_pointer_cast<const XcodeDetector>(list[0]);
    ASSERT_TRUE(xcode);
    EXPECT_EQ(xcode->budget(), 60);
    EXPECT_TRUE(xcode->liveSimctl());
    EXPECT_EQ(std::dynamic_pointer_cast<const GlobalCachesDetector>(list.back())->budget(), 60);
    const auto& all = ReclaimDetectors::all();
    // The developer detectors take the first places in the full registry, in the same order.
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(all[i]->id(), list[i]->id());
}
