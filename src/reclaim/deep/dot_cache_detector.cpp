/*
 * Turns the entries of ~/.cache into candidates for the Trash. The scan lists the folder, drops
 * links and entries left to other detectors, measures what remains and compares the size with the
 * configured minimum. Entries that pass are looked up in a table of tools, which decides the
 * wording and the risk; a name not in the table gets cautious text and has to be reviewed. DeepRun
 * carries the time and cancel checks, the measuring and the final result, so the early exits also
 * go through its finish call.
 */
#include "reclaim/deep/dot_cache_detector.h"

#include "platform/formatters.h"
#include "platform/text.h"
#include "reclaim/developer/dev_fs.h"
#include "reclaim/system/user_caches_detector.h"

namespace orvel::reclaim {

// The table is built once, on the first call, and shared by later calls through the reference. Its
// keys have to be lower case because scan lowercases the folder name before looking it up: a
// folder named "Torch" finds "torch", while a key written "Torch" would match nothing.
const std::map<std::string, DotCacheDetector::Known>& DotCacheDetector::known() {
    // Two keys below, "ms-playwright" and "playwright", use this same text, so it is kept once and
    // has to be set before the table copies it.
    static const std::string kPlaywright = "Playwright's browsers are downloaded again with `npx playwright install`; "
                                          "tests that need them fail until then.";
    static const std::map<std::string, Known> table{
        {"uv",
         {"uv package cache",
          "uv downloads and builds the packages again the next time a project needs them (uv's own `uv cache clean` "
          "does the same). Needs a network connection once.",
          "Refilled by uv on demand.", ReclaimRisk::safe}},
        {"ruff",
         {"Ruff cache",
          "Ruff re-checks every file on its next run instead of skipping unchanged ones, so the first run is slower.",
          "Recreated by Ruff on its next run.", ReclaimRisk::safe}},
        {"pre-commit",
         {"pre-commit hook environments",
          "pre-commit clones and installs its hook environments again on the next commit in each repository, which "
          "needs a network connection (pre-commit's own `pre-commit clean` does the same).",
          "Reinstalled by pre-commit on demand.", ReclaimRisk::safe}},
        {"huggingface",
         {"Hugging Face cache (other than hub models)",
          "Moved to the Trash. Libraries that use it download what they need again; large datasets or models can be "
          "many gigabytes and need a network connection.",
          "Re-downloaded from huggingface.co on demand.", ReclaimRisk::review}},
        {"whisper",
         {"Whisper speech models",
          "Moved to the Trash. The model is downloaded again (hundreds of MB to several GB) the next time you "
          "transcribe with it.",
          "Re-downloaded on demand.", ReclaimRisk::review}},
        {"torch",
         {"PyTorch hub downloads",
          "Moved to the Trash. Pretrained weights are downloaded again the next time a script asks for them. Weights "
          "you saved here yourself would be lost.",
          "Re-downloaded on demand.", ReclaimRisk::review}},
        {"puppeteer",
         {"Puppeteer browser downloads",
          "Puppeteer downloads its Chrome/Chromium build again the next time it launches or is installed, which "
          "needs a network connection.",
          "Re-downloaded by Puppeteer.", ReclaimRisk::safe}},
        {"ms-playwright", {"Playwright browsers", kPlaywright, "Re-downloaded by Playwright.", ReclaimRisk::safe}},
        {"playwright", {"Playwright browsers", kPlaywright, "Re-downloaded by Playwright.", ReclaimRisk::safe}},
        {"go-build",
         {"Go build cache", "Go rebuilds what it needs on the next build, so the first build is slower.",
          "Rebuilt by the Go toolchain.", ReclaimRisk::safe}},
    };
    return table;
}

DetectorResult DotCacheDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DeepRun run(context, config());
    const std::string root = run.home() + "/.cache";
    // With no real ~/.cache folder there is nothing to list; the result is empty and not an error.
    if (!DevFS::isRealDir(root)) return run.finish({}, {}, {});
    // True when the user caches detector works on this very folder. Unknown folders are then left
    // to it, so the same data is not proposed by two detectors.
    const bool ownedElsewhere = UserCachesDetector::xdgCacheFolder(run.home()) == root;

    std::vector<ReclaimCandidate> candidates;
    for (const auto& name : run.children(root)) {
        if (run.shouldStop()) break;
        const std::string path = root + "/" + name;
        auto status = DevFS::lstat(path);
        // lstat looks at the entry itself, so a link is skipped instead of measuring its target.
        // The "pip" test is case-sensitive, unlike the table lookups.
        if (!status || status->isLink || name == "pip") continue;
        // A folder of a tool not known here is an app's cache or another detector's tool data.
        if (status->isDir && ownedElsewhere && !known().count(platform::Text::lowercased(name))) continue;
        if (progress) progress("~/.cache/" + name + "\u2026");

        std::vector<std::string> paths;
        Measure measured;
        // Here the candidate lists the children one by one instead of the whole folder, so moving
        // it to the Trash leaves "hub" in place. Its size is the sum of those children.
        if (name == "huggingface") {
            // The hub downloads are the developer detectors' own item.
            for (const auto& child : run.children(path)) {
                if (child == "hub") continue;
                const std::string childPath = path + "/" + child;
                measured.add(run.measure(childPath));
                paths.push_back(childPath);
            }
        } else {
            paths = {path};
            measured = run.measure(path);
        }
        // The check for no paths matters when the minimum is 0: a huggingface folder holding just
        // "hub" measures 0 bytes, which is not below 0, and would otherwise become a candidate
        // with nothing to move.
        if (measured.bytes < config().dotCacheMinBytes || paths.empty()) continue;

        auto entry = known().find(platform::Text::lowercased(name));
        // Null means the tool is unknown. The pointer stays valid because the table is static and
        // not changed after it is built.
        const Known* tool = entry != known().end() ? &entry->second : nullptr;
        const std::string size = platform::byteCountFile(measured.bytes);
        ReclaimCandidate c;
        c.id = "deep.dotcache:" + name;
        c.paths = std::move(paths);
        c.bytes = measured.bytes;
        c.itemCount = measured.files;
        c.category = ReclaimCategory::caches;
        c.action = ReclaimAction::moveToTrash;
        c.evidence = {"Location: ~/.cache/" + name};
        auto lines = run.evidence(measured);
        c.evidence.insert(c.evidence.end(), lines.begin(), lines.end());
        if (tool) {
            c.title = tool->title;
            c.summary = tool->title + " in ~/.cache/" + name + " (" + size + ").";
            c.consequence = tool->consequence;
            c.risk = tool->risk;
            c.regenerates = true;
            c.regenerationNote = tool->regen;
            c.evidence.push_back("Recognised tool: " + tool->title);
        } else {
            // Nothing is known about how this data comes back, so regenerates and its note are not
            // set, and the risk is review whatever the size.
            c.title = "Cache: ~/.cache/" + name;
            c.summary = "A folder in ~/.cache created by \u201c" + name + "\u201d (" + size +
                        "). ~/.cache is where command-line tools keep downloads and temporary data.";
            c.consequence = "Moved to the Trash. Orvel does not know this tool: it may rebuild or download the data "
                            "again, or it may fail until you set it up again. Look at the folder first.";
            c.risk = ReclaimRisk::review;
            c.evidence.push_back("Orvel does not recognise this tool, so it cannot tell what it needs this for");
        }
        c.lastUsed = measured.newest;
        candidates.push_back(std::move(c));
    }
    return run.finish(std::move(candidates), {}, {});
}

} // namespace orvel::reclaim
