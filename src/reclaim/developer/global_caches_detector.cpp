/*
 * Turns known tool folders below the home folder into reclaim candidates; nothing is deleted here,
 * since each candidate only carries the action to take later. The scan at the end creates one
 * DevRun and one Scan and passes them through five steps in a fixed order. Each step describes
 * folders as a CacheSpec, and DevRun answers with a candidate or with nothing. The steps share the
 * growing candidate list and the run's set of refused folders, and finish turns both into the
 * result. Some specs name fixed paths, while others are built from folder names found on disk.
 */
#include "reclaim/developer/global_caches_detector.h"

#include <optional>
#include <vector>

#include "platform/outside_file.h"
#include "platform/shell_word.h"
#include "platform/text.h"

namespace orvel::reclaim {

namespace {

// The cap on reading rustup's settings.toml: 1024 * 1024 = 1,048,576 bytes, or 1 MiB. A read that
// does not succeed is treated as an empty text, so the toolchains are still listed, just without a
// known default.
constexpr int64_t kSettingsReadLimit = 1024 * 1024;

// The state handed from step to step. It holds the run by reference, so the run must outlive it,
// and the candidates stay in the order the steps add them.
struct Scan {
    DevRun& run;
    std::vector<ReclaimCandidate> candidates;

    // An empty optional means the run had no candidate for the spec, and it is dropped without a
    // trace. A caller that must know the outcome has to compare the size of candidates before and
    // after, as the Docker step does.
    void add(std::optional<ReclaimCandidate> candidate) {
        if (candidate) candidates.push_back(std::move(*candidate));
    }
    void cache(DevRun::CacheSpec spec) { add(run.cache(spec)); }
};

// Fixed package manager caches, all emptied in place.
void packageCaches(Scan& scan) {
    DevRun& run = scan.run;
    // Fills in what these caches have in common: the contents are deleted while the folder stays,
    // and the tool can refill it. Risk falls back to safe and quit to no application, so only
    // entries that differ pass them. The Go entry below is built by hand because its action is
    // reportOnly, which this helper cannot express.
    auto fixed = [&](std::string id, std::string title, std::vector<std::string> relative, std::string summary,
                     std::string consequence, std::string regenNote, ReclaimRisk risk = ReclaimRisk::safe,
                     std::optional<std::string> quit = std::nullopt) {
        std::vector<std::string> paths;
        // Several places of one tool end up in a single candidate: pip's Library/Caches/pip and
        // .cache/pip both go under the id cache.pip and are accepted or declined together.
        for (const auto& r : relative) paths.push_back(run.path(r));
        scan.cache({.id = std::move(id),
                    .title = std::move(title),
                    .summary = std::move(summary),
                    .consequence = std::move(consequence),
                    .paths = std::move(paths),
                    .risk = risk,
                    .action = ReclaimAction::deleteCacheContents,
                    .regenerates = true,
                    .regenNote = std::move(regenNote),
                    .quit = std::move(quit)});
    };
    fixed("cache.homebrew", "Homebrew downloads cache", {"Library/Caches/Homebrew"},
          "Installers and bottles Homebrew downloaded (~/Library/Caches/Homebrew).",
          "Homebrew downloads them again when you install or upgrade a package.", "Re-downloaded on demand.");
    fixed("cache.pip", "pip download cache", {"Library/Caches/pip", ".cache/pip"},
          "Python packages pip downloaded and built wheels for.",
          "pip downloads or rebuilds packages again when needed.", "Refilled when you pip install.");
    // The two subfolders are named one by one instead of .cargo itself, which also holds bin with
    // the installed tools that the text promises to leave alone.
    fixed("cache.cargo", "Cargo registry and git caches", {".cargo/registry", ".cargo/git"},
          "Rust crate downloads and sources (~/.cargo/registry) and git dependencies (~/.cargo/git).",
          "Cargo downloads crates again the next time you build a Rust project; offline builds will fail until then. "
          "Installed tools in ~/.cargo/bin are not touched.",
          "Re-downloaded by cargo on the next build.");
    fixed("cache.gradle", "Gradle dependency cache", {".gradle/caches"},
          "Libraries and build caches Gradle keeps in ~/.gradle/caches (used by Android and JVM projects).",
          "Gradle downloads dependencies again on the next build, which needs a network connection and is slow the "
          "first time.",
          "Re-downloaded by Gradle on the next build.");
    // Kept apart from the dependency cache so that it can carry its own risk. The two paths are
    // separate branches of .gradle, so neither contains the other and no bytes are offered twice.
    fixed("cache.gradle.wrapper", "Gradle wrapper distributions", {".gradle/wrapper/dists"},
          "The Gradle versions your projects' wrappers downloaded (~/.gradle/wrapper/dists).",
          "Each project's wrapper downloads its Gradle version again on the next build.", "Re-downloaded by gradlew.",
          ReclaimRisk::review);
    fixed("cache.cocoapods", "CocoaPods cache", {"Library/Caches/CocoaPods"},
          "Pod specs and downloaded pods (~/Library/Caches/CocoaPods).",
          "CocoaPods downloads pods again on the next `pod install`.", "Re-downloaded by pod install.");
    // Five paths in all: the folder in Library/Caches and four named subfolders of
    // Library/org.swift.swiftpm. That second folder must not be listed as a whole, because the
    // configuration and security settings the text promises to keep would then be emptied with the
    // caches.
    std::vector<std::string> swiftpm{"Library/Caches/org.swift.swiftpm"};
    for (const char* sub : {"repositories", "manifests", "cache", "registry"})
        swiftpm.push_back(std::string("Library/org.swift.swiftpm/") + sub);
    fixed("cache.swiftpm", "Swift Package Manager caches", swiftpm,
          "Cloned package repositories and manifest caches. Your SwiftPM configuration and security settings are left "
          "alone.",
          "Swift packages are cloned and resolved again the next time a project needs them.",
          "Re-fetched by Xcode / swift build.", ReclaimRisk::safe, "com.apple.dt.Xcode");
    fixed("cache.carthage", "Carthage cache", {"Library/Caches/org.carthage.CarthageKit"},
          "Carthage's downloaded binaries and repositories.",
          "Carthage downloads them again on the next update or bootstrap.", "Re-downloaded by carthage.");
    fixed("cache.ccache", "ccache compiler cache", {".cache/ccache", ".ccache"},
          "Compiled objects ccache keeps to make C and C++ rebuilds faster (~/.cache/ccache, ~/.ccache).",
          "The next builds compile everything again and are slower until the cache fills.",
          "Refilled by ccache as you build.");
    // Rated review although Maven can download most of it again: artifacts put there with mvn
    // install come from the user's own builds, and no download brings them back.
    fixed("cache.maven", "Maven local repository", {".m2/repository"},
          "Libraries Maven downloaded for JVM projects (~/.m2/repository).",
          "Maven downloads dependencies again on the next build, which needs a network connection. Artifacts you "
          "installed there yourself with `mvn install` are lost until you build them again.",
          "Re-downloaded by Maven on the next build.", ReclaimRisk::review);
    // Go makes its module cache read-only, so only its own command empties it.
    scan.cache({.id = "cache.gomod",
                .title = "Go module cache",
                .summary = "Sources of the Go modules your builds downloaded (~/go/pkg/mod).",
                .consequence = "Orvel does not remove this: Go keeps it read-only. Run `go clean -modcache` yourself; "
                               "Go downloads the modules again on the next build.",
                .paths = {run.path("go/pkg/mod")},
                .risk = ReclaimRisk::review,
                .action = ReclaimAction::reportOnly,
                .regenerates = true,
                .regenNote = "Re-downloaded by the Go toolchain.",
                .extra = {"Suggested command (not run by Orvel): go clean -modcache"}});
}

// Adds the caches of Android Studio, the JetBrains IDEs and two code editors. These specs set no
// risk, so the default of CacheSpec applies to them.
void ideCaches(Scan& scan) {
    DevRun& run = scan.run;
    const std::string google = run.path("Library/Caches/Google");
    // Android Studio puts the version into its folder name, so the folders are found by prefix. A
    // name such as AndroidStudio2023.1 is taken while Chrome, which shares the Google folder, is
    // not; listing the parent folder instead would empty the caches of unrelated applications.
    std::vector<std::string> studio;
    for (const auto& name : run.children(google))
        if (name.starts_with("AndroidStudio")) studio.push_back(google + "/" + name);
    // All versions found go into one candidate. Without a match there would be a spec with no
    // paths, so none is made.
    if (!studio.empty())
        scan.cache({.id = "cache.androidstudio",
                    .title = "Android Studio caches",
                    .summary = "Indexes and caches Android Studio keeps in ~/Library/Caches/Google.",
                    .consequence = "Android Studio rebuilds its indexes at the next start, which makes the first open "
                                   "of each project slower. Quit Android Studio first.",
                    .paths = std::move(studio),
                    .action = ReclaimAction::deleteCacheContents,
                    .regenerates = true,
                    .regenNote = "Rebuilt by Android Studio.",
                    .quit = "com.google.android.studio"});
    // The IDEs are named in the text only: their bundle identifiers are many.
    scan.cache({.id = "cache.jetbrains",
                .title = "JetBrains IDE caches",
                .summary = "Indexes and caches for JetBrains IDEs (IntelliJ, WebStorm, PyCharm…) in "
                           "~/Library/Caches/JetBrains or ~/.cache/JetBrains.",
                .consequence = "The IDEs rebuild their indexes at the next start; first open of each project is "
                               "slower. Quit your JetBrains IDEs first.",
                .paths = {run.path("Library/Caches/JetBrains"), run.path(".cache/JetBrains")},
                .action = ReclaimAction::deleteCacheContents,
                .regenerates = true,
                .regenNote = "Rebuilt by the IDE."});
    // One row for each editor. The loop body below is the same for both, so a new editor needs a
    // new row and no new code, as long as it uses the same cache folder names.
    struct Editor {
        // Ends the candidate id: vscode gives cache.vscode.
        const char* suffix;
        const char* name;
        // The folder in Library/Application Support, which can differ from the name shown to the
        // user: VS Code keeps its data in Code.
        const char* folder;
        const char* bundle;
        std::vector<const char*> linuxFolders; // in ~/.config: the builds and forks of the editor
    };
    // Each row gives one candidate with 5 macOS paths and 6 paths for every Linux folder. Cursor
    // has one Linux folder, so 5 + 1 * 6 = 11 paths; VS Code has four, so 5 + 4 * 6 = 29. Both
    // sets are passed on every platform.
    for (const Editor& editor : {Editor{"cursor", "Cursor", "Cursor", "com.todesktop.230313mzl4w4u92", {"Cursor"}},
                                 Editor{"vscode",
                                        "VS Code",
                                        "Code",
                                        "com.microsoft.VSCode",
                                        {"Code", "Code - OSS", "Code - Insiders", "VSCodium"}}}) {
        // A std::string rather than the plain pointer, because the texts below are joined with +
        // and two C strings cannot be added.
        const std::string n = editor.name;
        std::vector<std::string> paths;
        // Only these: settings, workspace state and databases stay out.
        for (const char* sub : {"Cache", "CachedData", "Code Cache", "GPUCache", "logs"})
            paths.push_back(run.path(std::string("Library/Application Support/") + editor.folder + "/" + sub));
        // Builds and forks such as VSCodium join the candidate of the main editor, so accepting
        // that one candidate covers them too. The list of subfolders is separate from the macOS
        // one and has CachedExtensionVSIXs in addition; a change to one list does not reach the
        // other.
        for (const char* folder : editor.linuxFolders)
            for (const char* sub : {"Cache", "CachedData", "CachedExtensionVSIXs", "Code Cache", "GPUCache", "logs"})
                paths.push_back(run.path(std::string(".config/") + folder + "/" + sub));
        scan.cache({.id = std::string("cache.") + editor.suffix,
                    .title = n + " caches and logs",
                    .summary = "Disk and code caches and logs " + n +
                               " keeps (Cache, CachedData, Code Cache, GPUCache, logs). Settings, workspace state and "
                               "databases are not included.",
                    .consequence = n +
                                   " recreates the caches on the next start (it may start a bit slower). Old logs are "
                                   "lost. Your settings, extensions and open-workspace state are not touched. Quit " +
                                   n + " first.",
                    .paths = std::move(paths),
                    .action = ReclaimAction::deleteCacheContents,
                    .regenerates = true,
                    .regenNote = "Recreated by " + n + " automatically.",
                    .quit = editor.bundle});
    }
}

// Names of the real folders inside a folder; a refused listing is denied, any failure empty.
std::vector<std::string> realFolders(DevRun& run, const std::string& folder) {
    // The names come back bare, without the parent folder, so callers must put the parent in front
    // again before they use them as paths. Because a failed listing looks like an empty folder,
    // loops over the result simply do nothing.
    std::vector<std::string> names;
    for (const auto& name : run.children(folder))
        if (DevFS::isRealDir(folder + "/" + name)) names.push_back(name);
    return names;
}

// Offers system images and virtual devices separately, since an image can be downloaded again and
// the data inside a device cannot. Images lie three levels deep, as api, tag and abi, and each abi
// folder becomes its own candidate. For example android-34, google_apis and arm64-v8a give the id
// android.sysimage:android-34/google_apis/arm64-v8a. A level that is absent or cannot be listed
// ends that branch only.
void android(Scan& scan) {
    DevRun& run = scan.run;
    // The usual places of the SDK on macOS and on Linux. Both are tried on every platform, and a
    // missing one yields no names and so no candidates.
    for (const char* sdk : {"Library/Android/sdk", "Android/Sdk"}) {
        const std::string images = run.path(std::string(sdk) + "/system-images");
        for (const auto& api : realFolders(run, images))
            for (const auto& tag : realFolders(run, images + "/" + api))
                for (const auto& abi : realFolders(run, images + "/" + api + "/" + tag))
                    scan.cache({.id = "android.sysimage:" + api + "/" + tag + "/" + abi,
                                .title = "Android system image: " + api + " " + tag + " (" + abi + ")",
                                .summary = "An Android emulator system image downloaded through the SDK Manager.",
                                .consequence =
                                    "Moved to the Trash. Emulators (AVDs) that use it will not start until you "
                                    "download it again in the SDK Manager.",
                                .paths = {images + "/" + api + "/" + tag + "/" + abi},
                                .risk = ReclaimRisk::review,
                                .action = ReclaimAction::moveToTrash,
                                .regenerates = true,
                                .regenNote = "Re-download in Android Studio's SDK Manager.",
                                .quit = "com.google.android.studio"});
    }

    const std::string avds = run.path(".android/avd");
    for (const auto& name : run.children(avds)) {
        // The name is tested first, so the file system is asked only about entries that end in
        // .avd. This also passes over the .ini files that lie in the same folder.
        if (!name.ends_with(".avd") || !DevFS::isRealDir(avds + "/" + name)) continue;
        // Pixel_7.avd has 11 characters, and 11 - 4 leaves Pixel_7. The suffix test above
        // guarantees at least 4 characters, so the unsigned subtraction cannot wrap around.
        const std::string stem = name.substr(0, name.size() - 4);
        std::vector<std::string> paths{avds + "/" + name};
        // A virtual device consists of the .avd folder and an .ini file of the same stem that
        // points to it. Both go into one candidate so that they move to the Trash together;
        // otherwise the .ini would stay behind and point to nothing. If it is absent, the folder
        // is offered alone.
        if (DevFS::isRealFile(avds + "/" + stem + ".ini")) paths.push_back(avds + "/" + stem + ".ini");
        scan.cache({.id = "android.avd:" + name,
                    .title = "Android emulator: " + stem,
                    .summary = "An Android Virtual Device with its disk images and any apps and data you put in it.",
                    .consequence = "Moved to the Trash. The emulator disappears from Device Manager and anything "
                                   "stored inside it is lost until you restore it. You can create a new one in "
                                   "Android Studio.",
                    .paths = std::move(paths),
                    .risk = ReclaimRisk::review,
                    .action = ReclaimAction::moveToTrash,
                    .regenerates = false,
                    .regenNote = "A new emulator can be created, but this one's data is not recreated.",
                    .quit = "com.google.android.studio"});
    }
}

// Reports every installed toolchain without offering to remove it, and adds a line that says
// whether rustup uses it by default. The default is read once before the loop and compared with
// each folder name.
void rustup(Scan& scan) {
    DevRun& run = scan.run;
    // Bounded and non-blocking: a FIFO or a huge file there only means no default.
    auto settings = platform::readOutsideFile(run.path(".rustup/settings.toml"), kSettingsReadLimit);
    // A failed read becomes an empty string, which has no lines and therefore no default. A
    // missing file, an unreadable one and one without the key all lead to the same empty optional.
    auto fallback = GlobalCachesDetector::defaultToolchain(settings.ok() ? settings.bytes : std::string());
    const std::string toolchains = run.path(".rustup/toolchains");
    for (const auto& name : realFolders(run, toolchains)) {
        // The empty case must be tested first, because the other two dereference fallback. With
        // the default stable-aarch64-apple-darwin, the folder of exactly that name is called the
        // default, and a nightly folder gets the line that names stable-aarch64-apple-darwin in
        // brackets.
        std::string line = !fallback           ? "Default toolchain could not be read from ~/.rustup/settings.toml"
                           : name == *fallback ? "This is rustup's default toolchain"
                                               : "Not rustup's default toolchain (" + *fallback + ")";
        scan.cache({.id = "rustup.toolchain:" + name,
                    .title = "Rust toolchain: " + name,
                    .summary = "A Rust compiler installation managed by rustup. Shown for information; Orvel does not "
                               "remove it.",
                    // The folder name goes into a command the user pastes, so it is quoted when it needs to be.
                    .consequence = "To remove it safely use rustup (`rustup toolchain uninstall " +
                                   platform::shellWord(name) +
                                   "`). Deleting the folder by hand can break rustup. Projects pinned to this "
                                   "toolchain will download it again.",
                    .paths = {toolchains + "/" + name},
                    .risk = ReclaimRisk::review,
                    .action = ReclaimAction::reportOnly,
                    .regenerates = false,
                    .regenNote = "Reinstall with rustup toolchain install.",
                    .extra = {std::move(line)}});
    }
}

// Handles the big downloads. Docker's disk is only reported, the Ollama models are one candidate
// for the whole folder, and Hugging Face gets one candidate for each downloaded repository, so
// those can be chosen singly.
void downloads(Scan& scan) {
    DevRun& run = scan.run;
    const std::string docker = run.path("Library/Containers/com.docker.docker");
    const std::string data = docker + "/Data";
    // Remembered because Scan::cache returns nothing: if the size is unchanged after the call,
    // Docker gave no candidate.
    const size_t before = scan.candidates.size();
    scan.cache({.id = "docker.data",
                .title = "Docker Desktop disk image",
                .summary = "Docker Desktop's virtual disk (Docker.raw) holding all images, containers, volumes and "
                           "build cache. It only shrinks when Docker cleans up inside it.",
                .consequence = std::string("Orvel does not remove this: deleting it would destroy every Docker image, "
                                           "container and volume (including database volumes). The safe way is to "
                                           "run `") +
                               GlobalCachesDetector::dockerPruneCommand +
                               "` yourself in Terminal, which removes stopped containers, unused networks and dangling "
                               "images. Add `--volumes` only if you are sure no volume holds data you need.",
                .paths = {data},
                .risk = ReclaimRisk::careful,
                .action = ReclaimAction::reportOnly,
                .regenerates = false,
                .regenNote = "Images can be pulled again; volume data cannot.",
                .extra = {"Suggested command (not run by Orvel): docker system prune"}});
    // No candidate can mean that Docker is not installed or that its data may not be read, and
    // only the second belongs among the refused folders. So the container folder must exist and
    // the listing of Data must be refused. Without Docker, isRealDir is false and the listing is
    // not even tried.
    if (scan.candidates.size() == before && DevFS::isRealDir(docker) && listFolder(data).kind == Listing::Kind::denied)
        run.denied().insert(data);

    scan.cache({.id = "ollama.models",
                .title = "Ollama models",
                .summary = "Language models you pulled with Ollama (~/.ollama/models).",
                .consequence = "Moved to the Trash. Models are downloaded again with `ollama pull`, which can be many "
                               "gigabytes each. Remove only models you no longer use.",
                .paths = {run.path(".ollama/models")},
                .risk = ReclaimRisk::review,
                .action = ReclaimAction::moveToTrash,
                .regenerates = true,
                .regenNote = "Re-download with ollama pull."});

    const std::string hub = run.path(".cache/huggingface/hub");
    for (const auto& name : run.children(hub)) {
        // Serves as the result and as the flag: it stays empty when no prefix fits, and the entry
        // is then skipped.
        std::optional<std::string> rest;
        // The prefixes start with different letters, so at most one can fit. For models--org--name
        // the prefix takes 8 characters and rest is org--name, shown as org/name in the summary,
        // while the title uses the full name and shows models/org/name. The id keeps the folder
        // name unchanged, so a model and a dataset of the same name stay distinct.
        for (std::string_view prefix : {"models--", "datasets--", "spaces--"})
            if (name.starts_with(prefix)) {
                rest = name.substr(prefix.size());
                break;
            }
        if (!rest) continue; // lock and bookkeeping entries
        scan.cache({.id = "huggingface:" + name,
                    .title = "Hugging Face download: " + platform::Text::replacingAll(name, "--", "/"),
                    .summary = "A model or dataset downloaded into the Hugging Face cache (" +
                               platform::Text::replacingAll(*rest, "--", "/") + ").",
                    .consequence = "Moved to the Trash. Libraries such as transformers download it again the next "
                                   "time a script asks for it, which can be many gigabytes.",
                    .paths = {hub + "/" + name},
                    .risk = ReclaimRisk::review,
                    .action = ReclaimAction::moveToTrash,
                    .regenerates = true,
                    .regenNote = "Downloaded again on demand from huggingface.co."});
    }
}

} // namespace

// Looks for one key line by line instead of parsing TOML. The first line that starts with
// default_toolchain decides; its text is cut at the double quotes and the second piece is the
// value. For default_toolchain = "stable-x86_64-apple-darwin" the pieces are the part before the
// quote and stable-x86_64-apple-darwin. The key must stand at the very start of the line.
std::optional<std::string> GlobalCachesDetector::defaultToolchain(const std::string& settings) {
    for (const auto& line : platform::Text::splitNonEmpty(settings, '\n')) {
        if (!line.starts_with("default_toolchain")) continue;
        auto pieces = platform::Text::splitNonEmpty(line, '"');
        if (pieces.size() >= 2) return pieces[1];
        // The key is there but no value in double quotes follows, as with an empty pair of quotes,
        // which leaves one piece. Later lines are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

DetectorResult GlobalCachesDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    // One run serves all five steps, so they draw on the same time budget and collect refused
    // folders in the same set. It is declared before Scan, which refers to it.
    DevRun run(context, budget_);
    Scan scan{run, {}};
    // The callback may be empty, so it is tested before each call; calling an empty std::function
    // throws.
    auto say = [&](const char* text) {
        if (progress) progress(text);
    };
    say("Package and build caches…");
    packageCaches(scan);
    say("IDE caches…");
    ideCaches(scan);
    say("Android SDK and emulators…");
    android(scan);
    say("Rust toolchains…");
    rustup(scan);
    say("Docker, Ollama, Hugging Face…");
    downloads(scan);
    // The list is moved out here, so nothing may read scan.candidates afterwards.
    return run.finish(std::move(scan.candidates), false, {});
}

} // namespace orvel::reclaim
