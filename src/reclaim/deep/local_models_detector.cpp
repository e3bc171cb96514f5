/*
 * Finds AI models in two places and proposes them for the Trash. LM Studio's folder is read as
 * publisher and then model, while under ~/.local/share an app's "models" folder is opened and its
 * children are listed singly, with the app's own name as the fallback test. Both walks feed the
 * same add step, which measures, applies the minimum size and builds the candidate. The walks
 * share one DeepRun, so a stop in the first also holds for the second, and candidates found before
 * it are still returned.
 */
#include "reclaim/deep/local_models_detector.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/formatters.h"
#include "platform/text.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_fs.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim {

namespace {

// Matched as substrings of the lowercased app folder name, so "whisper.cpp" matches "whisper" and
// "LLM-tools" matches "llm". The words must stay lower case, and a short word added here can match
// unrelated apps.
constexpr std::array<std::string_view, 5> kModelWords{"model", "llm", "whisper", "gpt4all", "llama"};

} // namespace

DetectorResult LocalModelsDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DeepRun run(context, config());
    const std::string home = run.home();
    std::vector<ReclaimCandidate> candidates;

    // The key becomes part of the candidate's id, so callers build it from the place and the
    // folder names: "lmstudio/pub/m1" and "local-share/pub/m1" stay distinct even when the names
    // are equal.
    auto add = [&](const std::string& path, const std::string& key, const std::string& label,
                   const std::string& source) {
        auto measured = run.measure(path);
        // A path that vanished since it was listed is dropped here along with models that are too
        // small.
        if (!measured.exists || measured.bytes < config().modelMinBytes) return;
        std::vector<std::string> evidence{"Source folder: " + source};
        auto lines = run.evidence(measured);
        evidence.insert(evidence.end(), lines.begin(), lines.end());
        if (measured.newestAccess)
            evidence.push_back("Last accessed " + DevFmt::when(*measured.newestAccess, context.now) +
                               " (the file system's access date can be unreliable)");
        // The later of the modification and access dates is kept. A model downloaded in March and
        // loaded in June counts as last used in June; with one date missing, the other is used.
        std::optional<TimePoint> lastUsed = measured.newest;
        if (measured.newestAccess && (!lastUsed || *measured.newestAccess > *lastUsed))
            lastUsed = measured.newestAccess;

        ReclaimCandidate c;
        c.id = "deep.model:" + key;
        c.title = "AI model: " + label;
        c.summary = "A local AI model stored in " + source + " (" + platform::byteCountFile(measured.bytes) + ").";
        c.consequence = "Moved to the Trash. The model must be downloaded again before you can use it, which can take "
                        "a long time. A model you made or converted yourself cannot be downloaded again.";
        c.paths = {path};
        c.bytes = measured.bytes;
        c.itemCount = measured.files;
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::media;
        c.action = ReclaimAction::moveToTrash;
        c.regenerationNote =
            "Download it again from where you got it (for example the LM Studio model search or Hugging Face).";
        c.evidence = std::move(evidence);
        c.lastUsed = lastUsed;
        candidates.push_back(std::move(c));
    };
    // Nothing, or a link: not a model.
    auto present = [](const std::string& path) -> std::optional<DevStat> {
        auto status = DevFS::lstat(path);
        if (status && status->isLink) return std::nullopt;
        return status;
    };

    if (progress) progress("LM Studio models\u2026");
    const std::string studio = home + "/.lmstudio/models";
    for (const auto& publisher : run.children(studio)) {
        // Once the run should stop, the remaining names are passed over without being measured,
        // and control still reaches the finish call.
        if (run.shouldStop()) continue;
        const std::string path = studio + "/" + publisher;
        auto status = present(path);
        if (!status) continue;
        // A file lying directly in the models folder has no publisher level, so it is a model by
        // itself and its name serves as the label.
        if (status->isFile) {
            add(path, "lmstudio/" + publisher, publisher, "~/.lmstudio/models");
            continue;
        }
        for (const auto& model : run.children(path)) {
            if (run.shouldStop()) continue;
            const std::string modelPath = path + "/" + model;
            if (!present(modelPath)) continue;
            add(modelPath, "lmstudio/" + publisher + "/" + model, publisher + "/" + model,
                "~/.lmstudio/models/" + publisher);
        }
    }

    if (progress) progress("~/.local/share models\u2026");
    const std::string share = home + "/.local/share";
    for (const auto& app : run.children(share)) {
        if (run.shouldStop()) continue;
        const std::string appPath = share + "/" + app;
        // Links and names judged sensitive are passed over before anything inside them is listed.
        if (!DevFS::isRealDir(appPath) || SysFS::isSensitiveName(app)) continue;
        const std::string models = appPath + "/models";
        // A "models" folder settles the matter: its children are proposed singly and the app
        // folder itself is not. This holds even when it is empty or its models are all too small,
        // so the rest of the app's data is not offered along with them.
        if (DevFS::isRealDir(models)) {
            for (const auto& child : run.children(models)) {
                if (run.shouldStop()) continue;
                const std::string childPath = models + "/" + child;
                if (!present(childPath)) continue;
                add(childPath, "local-share/" + app + "/" + child, app + "/" + child,
                    "~/.local/share/" + app + "/models");
            }
            continue;
        }
        // Without a "models" folder the app folder is proposed as one model, provided its name
        // contains one of the words.
        const std::string lower = platform::Text::lowercased(app);
        if (std::any_of(kModelWords.begin(), kModelWords.end(),
                        [&](std::string_view word) { return lower.find(word) != std::string::npos; }))
            add(appPath, "local-share/" + app, app, "~/.local/share");
    }

    // Gives a reason for the absence of Ollama's models, and has to be added before the run is
    // finished.
    if (DevFS::isRealDir(home + "/.ollama/models"))
        run.notes().push_back("Ollama models are reported as a whole by the developer detectors (ollama.models); not "
                              "repeated here.");
    return run.finish(std::move(candidates), {}, {});
}

} // namespace orvel::reclaim
