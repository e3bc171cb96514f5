/*
 * Lists large folders directly below the home and below ~/Library/Application Support, for
 * information only. scan makes two passes with one shared helper that measures a folder and keeps
 * it when the counted bytes reach folderMinBytes. Skip lists and exclusions keep out content that
 * has its own item elsewhere, and an evidence line tells the reader what was left out.
 * folderCandidate then words the item as an ordinary big folder or as the user's own offline
 * library.
 */
#include "reclaim/deep/big_folders_detector.h"

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/text.h"
#include "reclaim/deep/app_database_detector.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_fs.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim {

namespace {

// key goes into the id and display into the texts. Being an offline library changes the wording
// and adds one evidence line; size, risk and action are the same in both cases.
ReclaimCandidate folderCandidate(const DeepRun& run, const std::string& path, const std::string& name,
                                 const std::string& key, const std::string& display, const Measure& m,
                                 const std::vector<std::string>& extra) {
    const bool own = BigFoldersDetector::looksLikeOwnLibrary(path, name);
    const std::string size = platform::byteCountFile(m.bytes);
    ReclaimCandidate c;
    c.id = "deep.folder:" + key;
    if (own) {
        c.title = "Your offline library: " + display;
        c.summary = "This is your own offline library (" + size +
                    "): content you chose to keep on this computer. Orvel does not suggest removing it.";
        c.consequence = "Orvel does not suggest removing this and cannot remove it. It is shown only so you can see "
                        "where space is used.";
    } else {
        c.title = "Big folder: " + display;
        c.summary = size + " in " + display +
                    ". No other part of Orvel's scan accounts for it, so it is listed here so that no large folder "
                    "stays invisible.";
        c.consequence = "Information only. Orvel cannot tell what this folder is for or whether its contents can be "
                        "replaced, and it does not remove it. Open it in the file manager and decide yourself.";
    }
    c.paths = {path};
    c.bytes = m.bytes;
    c.itemCount = m.files;
    c.risk = ReclaimRisk::review;
    c.category = ReclaimCategory::other;
    c.action = ReclaimAction::reportOnly;
    c.evidence = run.evidence(m);
    c.evidence.push_back("Show in Folder: " + path);
    c.evidence.insert(c.evidence.end(), extra.begin(), extra.end());
    // This appears only when the exclusion matched something, which the home pass cannot cause
    // because it passes no exclusion.
    if (m.excludedBytes > 0)
        c.evidence.push_back(platform::byteCountFile(m.excludedBytes) + " in " +
                             platform::plural(m.excludedFiles, "database file") +
                             " is reported separately and not counted here");
    if (own) c.evidence.push_back("Looks like an offline library (contains .zim files or is named OfflineLibrary)");
    c.lastUsed = m.newest;
    return c;
}

} // namespace

// These are exact names directly below the home. "Library" is left out of the first pass, and its
// Application Support folder is taken up child by child in the second.
const std::set<std::string>& BigFoldersDetector::skipHome() {
    static const std::set<std::string> names{"Library", "Applications", ".Trash",  ".Trashes", ".ssh",
                                             ".gnupg",  ".colima",      ".docker", ".cache",   ".lmstudio",
                                             ".ollama", ".local",       ".rustup", ".cargo",   ".gradle"};
    return names;
}

const std::set<std::string>& BigFoldersDetector::skipSupport() {
    static const std::set<std::string> names{"MobileSync", "CrashReporter"};
    return names;
}

// Maps a home folder to the children left out of its measurement: ".android" is still listed, but
// without the bytes of its "avd".
const std::map<std::string, std::set<std::string>>& BigFoldersDetector::skipInside() {
    static const std::map<std::string, std::set<std::string>> names{{".android", {"avd"}}};
    return names;
}

// Judges by name first and reads the folder only when the name does not decide. An unrelated name
// still counts if a direct entry ends in ".zim"; deeper folders are not searched.
bool BigFoldersDetector::looksLikeOwnLibrary(const std::string& path, const std::string& name) {
    static const auto notLetter = platform::Regex::compile("\\P{L}");
    // Removing everything but letters evens out spacing, punctuation and digits: "Offline
    // Library_2" becomes "offlinelibrary". That word must begin the name, so "My Offline Library"
    // does not match by name, while the second word may stand anywhere.
    const std::string letters = platform::Text::lowercased(notLetter.replaceAll(name, ""));
    if (letters.starts_with("offlinelibrary") || letters.find("kiwix") != std::string::npos) return true;
    for (const auto& entry : listFolder(path).names)
        if (platform::Text::lowercased(entry).ends_with(".zim")) return true;
    return false;
}

DetectorResult BigFoldersDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DeepRun run(context, config());
    const int64_t minimum = config().folderMinBytes;
    const int64_t databaseMinimum = config().databaseMinBytes;
    std::vector<ReclaimCandidate> candidates;
    auto report = [&](const std::string& path, const std::string& name, const std::string& key,
                      const std::string& display, const DeepRun::SkipTop& skipTop, const DeepRun::Exclude& exclude,
                      const std::vector<std::string>& extra) {
        if (progress) progress("Measuring " + display + "\u2026");
        auto measured = run.measure(path, skipTop, exclude);
        // The limit applies to what is left after skips and exclusions. With a minimum of 5 GB, a
        // folder of 8 GB of which 6 GB is excluded counts as 2 GB and is not listed.
        if (measured.exists && measured.bytes >= minimum)
            candidates.push_back(folderCandidate(run, path, name, key, display, measured, extra));
    };

    const std::string home = run.home();
    for (const auto& name : run.children(home)) {
        if (run.shouldStop()) break;
        if (skipHome().count(name) || SysFS::isSensitiveName(name)) continue;
        const std::string path = home + "/" + name;
        if (!DevFS::isRealDir(path)) continue;
        DeepRun::SkipTop skipTop;
        std::vector<std::string> extra;
        if (auto inside = skipInside().find(name); inside != skipInside().end()) {
            const auto& skipped = inside->second;
            // Capturing by reference is sound here because the set lives in the static map inside
            // skipInside(), so it outlives both this block and the report call that uses the
            // lambda.
            skipTop = [&skipped](const std::string& child) { return skipped.count(child) > 0; };
            std::string joined;
            for (const auto& child : skipped) joined += (joined.empty() ? "" : ", ") + child;
            extra.push_back(joined + " is reported separately and not counted here");
        } else if (name == "Pictures") {
            // The match is on the name's ending, case included, so several libraries in Pictures
            // are all left out.
            skipTop = [](const std::string& child) { return child.ends_with(".photoslibrary"); };
            extra.push_back("Photos libraries are not counted here; they have their own item");
        }
        report(path, name, name, "~/" + name, skipTop, {}, extra);
    }

    const std::string support = home + "/Library/Application Support";
    const std::vector<std::string> supportExtra{
        "App data folder. It may also appear in \u201cWhere did my space go\u201d; this item excludes databases over " +
        platform::byteCountFile(databaseMinimum)};
    // Uses the same threshold and name test as the database detector, so a large database file is
    // not counted in its app folder as well. Smaller databases stay in the folder's total. The
    // test wants a bare name, hence the last component of the path.
    const DeepRun::Exclude databases = [databaseMinimum](const std::string& path, int64_t bytes) {
        return bytes >= databaseMinimum && DeepAppDB::isDatabaseFile(platform::lastComponent(path));
    };
    for (const auto& name : run.children(support)) {
        if (run.shouldStop()) break;
        if (skipSupport().count(name) || SysFS::isSensitiveName(name)) continue;
        const std::string path = support + "/" + name;
        if (!DevFS::isRealDir(path)) continue;
        // The longer key keeps ids apart: "foo" here and "~/foo" from the first pass would
        // otherwise share one.
        report(path, name, "Library/Application Support/" + name, "~/Library/Application Support/" + name, {},
               databases, supportExtra);
    }
    return run.finish(std::move(candidates), {}, {});
}

} // namespace orvel::reclaim
