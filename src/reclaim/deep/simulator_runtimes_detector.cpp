#include "reclaim/deep/simulator_runtimes_detector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/formatters.h"
#include "platform/json_fields.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_fs.h"
#include "reclaim/developer/xcode_detector.h"

namespace orvel::reclaim {

namespace {

constexpr size_t kUsersShown = 6;

std::optional<std::string> text(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<int64_t> whole(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end()) return std::nullopt;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(INT64_MAX)) return INT64_MAX;
        return it->get<int64_t>();
    }
    if (it->is_number_float()) {
        double value = it->get<double>();
        if (!std::isfinite(value)) return std::nullopt;
        if (value >= 9.2e18) return INT64_MAX;
        if (value <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

bool insideRoot(const std::string& path, const std::string& root) {
    return path == root || path.starts_with(root + "/");
}

bool hasParentStep(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string::npos ? path.size() : slash;
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return false;
}

} // namespace

DetectorResult SimulatorRuntimesDetector::scan(const ReclaimContext& context, const ProgressFn&) const {
    DeepRun run(context, config());
    const std::string root = config().simulatorRoot;
    const std::vector<std::string> allowed{root, "/System/Library/AssetsV2"};

    std::optional<std::string> listing;
    if (config().runner) listing = DeepSimctl::json(*config().runner, DeepReadOnly::runtimeList);
    if (!listing) {
        run.notes().push_back("`xcrun simctl runtime list` was not available, so simulator runtimes were not checked.");
        return run.finish({}, {}, {});
    }
    auto parsed = platform::parseStoreJson(*listing);
    if (!parsed || !parsed->is_object()) {
        run.notes().push_back(
            "`xcrun simctl runtime list` returned something unreadable, so simulator runtimes were not checked.");
        return run.finish({}, {}, {});
    }

    auto devices = SimDeviceInfo::readAll(run);
    std::map<std::string, std::vector<std::string>> users;
    if (devices)
        for (const auto& device : *devices)
            if (device.runtime) users[*device.runtime].push_back(device.name.value_or(device.udid));

    std::map<std::string, int64_t> images;
    const std::string imagesFolder = root + "/Images";
    for (const auto& name : run.children(imagesFolder)) {
        if (!name.ends_with(".dmg")) continue;
        if (auto image = DeepFS::allocated(imagesFolder + "/" + name)) images[name] = image->bytes;
    }
    run.children(root + "/Volumes");

    std::vector<ReclaimCandidate> candidates;
    for (const auto& [key, entry] : parsed->items()) {
        if (!entry.is_object()) continue;
        if (run.shouldStop()) break;
        const std::string identifier = text(entry, "identifier").value_or(key);
        const auto runtimeIdentifier = text(entry, "runtimeIdentifier");
        const auto version = text(entry, "version");
        const auto build = text(entry, "build");
        const auto path = text(entry, "path");
        const auto reported = whole(entry, "sizeBytes");
        const auto deletableField = entry.find("deletable");
        const bool deletable = deletableField != entry.end() && deletableField->is_boolean() &&
                               deletableField->get<bool>() && DeepFS::isUUID(identifier);

        std::vector<std::string> evidence;
        int64_t size = 0;
        if (path) {
            struct stat info;
            bool lookUpImage = true;
            if (::lstat(path->c_str(), &info) != 0) {
                if (platform::isPermissionDenied(errno)) {
                    run.denied().insert(*path);
                    evidence.push_back("Orvel cannot read " + *path +
                                       " (permission denied); the size comes from simctl");
                } else {
                    evidence.push_back("Path not found on disk: " + *path);
                }
                size = reported.value_or(0);
            } else if (auto image = DeepFS::allocated(*path)) {
                evidence.push_back("Disk image on disk: " + platform::byteCountFile(image->bytes));
                size = reported.value_or(image->bytes);
                lookUpImage = false;
            } else {
                size = reported.value_or(0);
            }
            if (lookUpImage)
                if (auto image = images.find(platform::lastComponent(*path)); image != images.end()) {
                    evidence.push_back("Image under Images/: " + platform::byteCountFile(image->second));
                    size = reported.value_or(image->second);
                }
            if (size < 1) continue;
            if (reported)
                evidence.insert(evidence.begin(), "Size reported by simctl: " + platform::byteCountFile(*reported));
        } else {
            if (!reported || *reported < 1) continue;
            size = *reported;
            evidence.push_back("Size reported by simctl: " + platform::byteCountFile(size));
        }

        if (auto kind = text(entry, "kind")) evidence.push_back("Kind: " + *kind);
        if (build) evidence.push_back("Build " + *build);
        if (auto state = text(entry, "state")) evidence.push_back("State: " + *state);
        const auto lastUsed = DeepFS::isoDate(text(entry, "lastUsedAt"));
        if (lastUsed) evidence.push_back("simctl says last used " + DevFmt::when(*lastUsed, context.now));
        if (auto bundle = text(entry, "runtimeBundlePath"); bundle && bundle->starts_with(root + "/Volumes/"))
            evidence.push_back("Mounted read-only under Volumes/ (the same data as the image above; counted once)");
        bool unused = false;
        if (!devices) {
            evidence.push_back("Simulator devices could not be listed, so it is unknown whether any uses this runtime");
        } else {
            std::vector<std::string> names;
            if (runtimeIdentifier)
                if (auto found = users.find(*runtimeIdentifier); found != users.end()) names = found->second;
            if (names.empty()) {
                unused = true;
                evidence.push_back("No simulator on this computer uses this runtime");
            } else {
                std::sort(names.begin(), names.end());
                std::string line = DevFmt::plural(static_cast<int64_t>(names.size()), "simulator") +
                                   (names.size() == 1 ? " uses" : " use") + " it: ";
                for (size_t i = 0; i < std::min(names.size(), kUsersShown); ++i) line += (i ? ", " : "") + names[i];
                if (names.size() > kUsersShown) line += ", \u2026";
                evidence.push_back(line);
            }
        }

        std::string word = "Simulator";
        if (runtimeIdentifier) {
            const std::string pretty = XcodeDetector::prettyRuntime(*runtimeIdentifier);
            const std::string first = pretty.substr(0, pretty.find(' '));
            if (!first.empty()) word = first;
        }
        const std::string name = word + " " + version.value_or("?");

        ReclaimCandidate c;
        c.id = "deep.simruntime:" + identifier;
        c.title = name + (build ? " (" + *build + ")" : "") + " simulator runtime" +
                  (unused ? " \u2014 no simulator uses it" : "");
        c.summary = unused
                        ? "A simulator runtime Xcode downloaded. No simulator on this computer uses it, so it is the "
                          "best candidate to remove."
                        : "A simulator runtime Xcode downloaded (" + name + (build ? ", build " + *build : "") + ").";
        c.consequence = deletable ? "Removes this runtime (" + platform::byteCountFile(size) +
                                        "). Simulators that use it can no longer start until it is downloaded again "
                                        "(several GB), and Xcode needs a network connection for that. Remove it with "
                                        "the command shown, or in Xcode > Settings > Components. Orvel does not run it."
                                  : "Orvel cannot remove this one: simctl does not mark it deletable. Use Xcode > "
                                    "Settings > Components.";
        const bool pathUsable = path && !hasParentStep(*path) &&
                                std::any_of(allowed.begin(), allowed.end(),
                                            [&](const std::string& base) { return insideRoot(*path, base); });
        c.paths = {pathUsable ? *path : root};
        c.bytes = size;
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::developer;
        c.action = deletable ? ReclaimAction::systemCommand : ReclaimAction::reportOnly;
        c.regenerationNote = "Can be downloaded again from Apple in Xcode > Settings > Components.";
        c.evidence = std::move(evidence);
        c.lastUsed = lastUsed;
        if (deletable) c.commandPreview = "xcrun simctl runtime delete " + identifier;
        candidates.push_back(std::move(c));
    }
    return run.finish(std::move(candidates), allowed, {});
}

} // namespace orvel::reclaim
