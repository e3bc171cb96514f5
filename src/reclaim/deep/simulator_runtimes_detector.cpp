/*
 * Reports installed simulator runtimes from simctl's JSON listing, without which the scan ends
 * with a note. Before going through the entries it collects two lookups: device names by runtime
 * identifier, and sizes of the disk images under Images/ by file name. For each entry the size is
 * settled first, because a runtime of unknown size is dropped; then the users, the title and the
 * command follow. The helpers append to one evidence list in the order they are called, so
 * reordering the calls reorders what the user reads.
 */
#include "reclaim/deep/simulator_runtimes_detector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

// Limits how many simulator names are written out; the count in front of them is still the full
// one.
constexpr size_t kUsersShown = 6;

// Compares whole path components, so "/a/../b" is caught but a folder named "a..b" is not.
bool hasParentStep(const std::string& path) {
    const auto parts = platform::components(path);
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

using Images = std::map<std::string, int64_t>;
using Users = std::map<std::string, std::vector<std::string>>;

// The runtime's size, with the evidence for it: its disk image where Orvel can
// read it, else an image of that name under Images/, else what simctl reports.
// Below one byte the runtime is not listed.
int64_t runtimeSize(DeepRun& run, const std::optional<std::string>& path, std::optional<int64_t> reported,
                    const Images& images, std::vector<std::string>& evidence) {
    // Without a path there is no disk image to check, so simctl's figure is the sole source. A
    // missing, zero or negative figure gives 0, which makes the caller skip the runtime.
    if (!path) {
        if (!reported || *reported < 1) return 0;
        evidence.push_back("Size reported by simctl: " + platform::byteCountFile(*reported));
        return *reported;
    }
    int64_t size = 0;
    struct stat info;
    bool lookUpImage = true;
    // errno has to be read straight after this call, before another call can change it. A refused
    // path is also recorded in the run's denied set, apart from one that does not exist.
    if (::lstat(path->c_str(), &info) != 0) {
        if (platform::isPermissionDenied(errno)) {
            run.denied().insert(*path);
            evidence.push_back("Orvel cannot read " + *path + " (permission denied); the size comes from simctl");
        } else {
            evidence.push_back("Path not found on disk: " + *path);
        }
        size = reported.value_or(0);
    } else if (auto image = DeepFS::allocated(*path)) {
        evidence.push_back("Disk image on disk: " + platform::byteCountFile(image->bytes));
        // The reported size wins over the measured one, and both appear in the evidence. With 7 GB
        // reported and an 8 GB image the result is 7 GB; with nothing reported it is 8 GB.
        size = reported.value_or(image->bytes);
        // The image itself was measured, so a second image line for the same data is not wanted.
        lookUpImage = false;
    } else {
        size = reported.value_or(0);
    }
    // Reached when the path could not be measured. For a path ending in "abc.dmg" the lookup key
    // is "abc.dmg", so an image moved to Images/ under the same name can still supply the size
    // when simctl gave none.
    if (lookUpImage)
        if (auto image = images.find(platform::lastComponent(*path)); image != images.end()) {
            evidence.push_back("Image under Images/: " + platform::byteCountFile(image->second));
            size = reported.value_or(image->second);
        }
    // Put at the front so the reported size is read before the remarks about the disk. It is left
    // out when the runtime will not be listed.
    if (size >= 1 && reported)
        evidence.insert(evidence.begin(), "Size reported by simctl: " + platform::byteCountFile(*reported));
    return size;
}

// Says which simulators use the runtime; true when none does (and the devices
// could be listed at all).
bool describeUsers(bool devicesListed, const Users& users, const std::optional<std::string>& runtimeIdentifier,
                   std::vector<std::string>& evidence) {
    // Not knowing is kept apart from finding no users: returning false here stops the title from
    // claiming that the runtime is unused.
    if (!devicesListed) {
        evidence.push_back("Simulator devices could not be listed, so it is unknown whether any uses this runtime");
        return false;
    }
    std::vector<std::string> names;
    // A runtime without an identifier cannot be matched to a device, so it ends up with no names,
    // like one nobody uses.
    if (runtimeIdentifier)
        if (auto found = users.find(*runtimeIdentifier); found != users.end()) names = found->second;
    if (names.empty()) {
        evidence.push_back("No simulator on this computer uses this runtime");
        return true;
    }
    std::sort(names.begin(), names.end());
    std::string line = platform::plural(static_cast<int64_t>(names.size()), "simulator") +
                       (names.size() == 1 ? " uses" : " use") + " it: ";
    // With eight users the line starts with the count of 8, gives the first six names in sorted
    // order and ends in an ellipsis.
    for (size_t i = 0; i < std::min(names.size(), kUsersShown); ++i) line += (i ? ", " : "") + names[i];
    if (names.size() > kUsersShown) line += ", \u2026";
    evidence.push_back(line);
    return false;
}

} // namespace

DetectorResult SimulatorRuntimesDetector::scan(const ReclaimContext& context, const ProgressFn&) const {
    DeepRun run(context, config());
    const std::string root = config().simulatorRoot;
    // Paths inside these folders may be shown as a candidate's location, and the same list is
    // handed to finish with the result.
    const std::vector<std::string> allowed{root, "/System/Library/AssetsV2"};

    std::optional<std::string> listing;
    if (config().runner) listing = DeepSimctl::json(*config().runner, DeepReadOnly::runtimeList);
    if (!listing) {
        run.notes().push_back("`xcrun simctl runtime list` was not available, so simulator runtimes were not checked.");
        return run.finish({}, {}, {});
    }
    // Broken JSON and JSON that is not an object are treated alike: a note is left and no runtime
    // is reported.
    auto parsed = platform::parseStoreJson(*listing);
    if (!parsed || !parsed->is_object()) {
        run.notes().push_back(
            "`xcrun simctl runtime list` returned something unreadable, so simulator runtimes were not checked.");
        return run.finish({}, {}, {});
    }

    auto devices = SimDeviceInfo::readAll(run);
    Users users;
    // Devices without a runtime are not counted for any. If the list could not be read the map
    // stays empty, and describeUsers is told so separately through its first argument.
    if (devices)
        for (const auto& device : *devices)
            if (device.runtime) users[*device.runtime].push_back(device.name.value_or(device.udid));

    Images images;
    const std::string imagesFolder = root + "/Images";
    for (const auto& name : run.children(imagesFolder)) {
        // The full file name, extension included, is the key, because runtimeSize looks up the
        // last component of the runtime's path.
        if (!name.ends_with(".dmg")) continue;
        if (auto image = DeepFS::allocated(imagesFolder + "/" + name)) images[name] = image->bytes;
    }
    run.children(root + "/Volumes");

    std::vector<ReclaimCandidate> candidates;
    for (const auto& [key, entry] : parsed->items()) {
        if (!entry.is_object()) continue;
        if (run.shouldStop()) break;
        // The object's key stands in when the entry has no identifier field of its own.
        const std::string identifier = platform::optionalText(entry, "identifier").value_or(key);
        const auto runtimeIdentifier = platform::optionalText(entry, "runtimeIdentifier");
        const auto version = platform::optionalText(entry, "version");
        const auto build = platform::optionalText(entry, "build");
        const auto path = platform::optionalText(entry, "path");
        const auto reported = platform::optionalWhole<int64_t>(entry, "sizeBytes");
        // The identifier ends up in a command the user may copy into a shell, so besides simctl's
        // own flag it must have the form of a UUID. A missing flag counts as not deletable.
        const bool deletable = platform::optionalBool(entry, "deletable").value_or(false) && DeepFS::isUUID(identifier);

        std::vector<std::string> evidence;
        const int64_t size = runtimeSize(run, path, reported, images, evidence);
        // Dropping the entry here also discards the evidence gathered so far, which belongs to
        // this entry alone.
        if (size < 1) continue;

        if (auto kind = platform::optionalText(entry, "kind")) evidence.push_back("Kind: " + *kind);
        if (build) evidence.push_back("Build " + *build);
        if (auto state = platform::optionalText(entry, "state")) evidence.push_back("State: " + *state);
        const auto lastUsed = DeepFS::isoDate(platform::optionalText(entry, "lastUsedAt"));
        if (lastUsed) evidence.push_back("simctl says last used " + DevFmt::when(*lastUsed, context.now));
        // The mounted volume shows the contents of the image already counted, so it is mentioned
        // but adds nothing to the size.
        if (auto bundle = platform::optionalText(entry, "runtimeBundlePath");
            bundle && platform::isBelow(*bundle, root + "/Volumes"))
            evidence.push_back("Mounted read-only under Volumes/ (the same data as the image above; counted once)");
        const bool unused = describeUsers(devices.has_value(), users, runtimeIdentifier, evidence);

        // Takes the text before the first space, so "iOS 17.2" gives "iOS", and the version is
        // then added from its own field. A name without a space is used whole; an empty one leaves
        // "Simulator".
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
        // The path comes from simctl's output and is accepted if it lies in an allowed folder and
        // has no ".." step. The step check is needed because "/allowed/../other" begins like an
        // allowed path but leads elsewhere.
        const bool pathUsable = path && !hasParentStep(*path) &&
                                std::any_of(allowed.begin(), allowed.end(),
                                            [&](const std::string& base) { return platform::isInside(*path, base); });
        c.paths = {pathUsable ? *path : root};
        c.bytes = size;
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::developer;
        // A runtime that is not deletable is still shown for its size, as a report without a
        // command.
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
