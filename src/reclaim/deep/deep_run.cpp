/*
 * Does the work that the deep detectors have in common. A detector makes a DeepRun, lists and
 * measures folders through it, builds candidates and hands them to finish, which vets and sorts
 * them. Along the way, denied paths, notes and the stop flag gather in the run's base object, and
 * finish takes them from there. Beside this stand the narrow gate to the simulator tool, the
 * reader for simulator property lists and the list of detectors.
 */
#include "reclaim/deep/deep_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

#include "platform/error.h"
#include "platform/formatters.h"
#include "platform/iso_time.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/regex.h"
#include "platform/saturating.h"
#include "platform/text.h"
#include "platform/tree_measure.h"
#include "platform/volume.h"
#include "reclaim/deep/app_database_detector.h"
#include "reclaim/deep/big_folders_detector.h"
#include "reclaim/deep/container_engines_detector.h"
#include "reclaim/deep/core_device_detector.h"
#include "reclaim/deep/dot_cache_detector.h"
#include "reclaim/deep/local_models_detector.h"
#include "reclaim/deep/simulator_devices_detector.h"
#include "reclaim/deep/simulator_runtimes_detector.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_fs.h"
#include "reclaim/developer/dev_run.h"
#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim {

// The simulator tool

namespace DeepReadOnly {

bool allowed(const std::string& executable, const std::vector<std::string>& arguments) {
    // Whole argument lists are compared, so a missing, added or reordered element is refused:
    // "simctl list devices" without "-j" does not pass.
    return executable == xcrun && (arguments == runtimeList || arguments == deviceList);
}

} // namespace DeepReadOnly

CommandOutput DeepXcrunRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                   double timeoutSeconds) const {
    if (!DeepReadOnly::allowed(executable, arguments) || ::access(executable.c_str(), X_OK) != 0) return {};
    // The arguments stay separate elements behind the tool's path and are not joined into one
    // command string.
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return launch(argv, timeoutSeconds);
}

namespace DeepSimctl {

std::optional<std::string> json(const SystemCommandRunner& runner, const std::vector<std::string>& arguments) {
    // The listing is checked here as well as in DeepXcrunRunner, because the runner is an
    // interface and another implementation need not check anything.
    if (arguments != DeepReadOnly::runtimeList && arguments != DeepReadOnly::deviceList) return std::nullopt;
    auto output = runner.run(DeepReadOnly::xcrun, arguments, 20.0);
    // Each condition alone voids the answer. A run with status 0 but no output gives nothing too,
    // so a caller never has to parse an empty text.
    if (!output.launched || output.timedOut || output.status != 0 || output.stdout.empty()) return std::nullopt;
    return output.stdout;
}

} // namespace DeepSimctl

// Files

namespace DeepFS {

// A UUID is 32 hexadecimal digits and 4 dashes, hence 36 characters. The same name followed by a
// line break has 37 and is refused.
bool isUUID(const std::string& name) {
    static const auto pattern = platform::Regex::compile(uuidPattern);
    // The length rules out a line break before the end, which "$" lets through.
    return name.size() == 36 && pattern.contains(name);
}

std::optional<Allocated> allocated(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Blocks are counted in units of 512 bytes, which gives the space occupied and not the file's
    // length: a sparse disk image of 10 GB with 8 blocks in use counts as 4,096 bytes.
    return Allocated{static_cast<int64_t>(info.st_blocks) * 512, TimePoint(std::chrono::seconds(info.st_mtim.tv_sec))};
}

std::optional<TimePoint> isoDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::parseIso(*text, platform::IsoFraction::rejected);
}

std::optional<std::string> fileSystemType(const std::string& path) {
    try {
        std::string type = platform::fileSystemType(path);
        // Keeps the text before the first NUL, at most 16 bytes: "apfs" padded with NULs becomes
        // "apfs". Without a NUL, find gives the largest size_t and the minimum falls back to 16.
        type = type.substr(0, std::min<size_t>(type.find('\0'), 16));
        // The cut at 16 bytes can split a multi-byte character, so the text is made valid UTF-8
        // before it reaches a note.
        return platform::Text::sanitizeUtf8(type);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace DeepFS

// The run

DeepRun::DeepRun(ReclaimContext context, DeepDetectorConfig config)
    : base_(std::move(context), config.budget), cfg_(std::move(config)) {}

std::string DeepRun::home() const {
    return platform::withoutTrailingSlash(ctx().home);
}

bool DeepRun::pastDeadline() const {
    // The steady clock is used, so setting the computer's time neither shortens nor extends a run.
    return std::chrono::steady_clock::now() >= deadline();
}

bool DeepRun::shouldStop() const {
    return ctx().cancelled() || pastDeadline();
}

std::vector<std::string> DeepRun::children(const std::string& folder) {
    return base_.children(folder);
}

// Looks at the path itself first, then walks the tree with callbacks for stopping and leaving out,
// and finally turns the walk's errors into denied paths. Results may be partial: a caller should
// look at stop and denied before taking the bytes as the full size.
Measure DeepRun::measure(const std::string& path, const SkipTop& skipTop, const Exclude& exclude) {
    struct stat top;
    if (::lstat(path.c_str(), &top) != 0 || !(S_ISREG(top.st_mode) || S_ISDIR(top.st_mode))) return {.exists = false};
    // Only a passed deadline sets the run's stop flag; a cancellation is reported in the result
    // alone. The fallback covers the case where no reason is given when asked again.
    auto stopHere = [&] {
        if (!ctx().cancelled()) markStopped();
        return stopReason(ctx().cancel, deadline()).value_or(StopReason::cancelled);
    };
    // A folder is turned down before the walk begins, with zero bytes and a stop reason. A single
    // file is not held back here.
    if (S_ISDIR(top.st_mode) && shouldStop()) return {.stop = stopHere()};

    // Walking the given path reports every entry under the name the caller used.
    const std::string root = platform::withoutTrailingSlash(path);
    // The prefix length marks where a child's name begins. For the root "/a/b" it is 5: "/a/b/c"
    // has no further slash and skipTop is asked about "c", while "/a/b/c/d" has one at position 6
    // and is not asked about. The root "/" already ends in a slash and must not get a second.
    const std::string prefix = root == "/" ? root : root + "/";
    bool cut = false;
    auto tree = platform::measureFiles(root, {.hardLinks = platform::HardLinks::eachName,
                                              .stop =
                                                  [&](int64_t entries) {
                                                      // Assigns as well as returns, so that the code after
                                                      // the walk can tell an early end from a complete
                                                      // one.
                                                      if (shouldStop()) return cut = true;
                                                      // With a poll every 128 entries, every eighth one
                                                      // pauses. A million entries cost about 1,000 pauses
                                                      // of 500 microseconds, or roughly half a second.
                                                      if (cfg_.throttle && entries % 1024 == 0)
                                                          std::this_thread::sleep_for(std::chrono::microseconds(500));
                                                      return false;
                                                  },
                                              .pollEvery = 128,
                                              .leaveOut =
                                                  [&](const std::string& entry, const struct stat&) {
                                                      // Entries are the root's path + "/" + names: a direct child has
                                                      // no further "/".
                                                      return skipTop &&
                                                             entry.find('/', prefix.size()) == std::string::npos &&
                                                             skipTop(entry.substr(prefix.size()));
                                                  },
                                              .oneVolume = true,
                                              .exclude = exclude});
    Measure result = measureOf(tree);
    // A single file's date is whole seconds, as its status gives it; its access is not read.
    if (S_ISREG(top.st_mode)) {
        result.newest = TimePoint(std::chrono::seconds(top.st_mtim.tv_sec));
        result.newestAccess.reset();
    }
    // When the root itself fails, the given path is the only one denied, and the result goes back
    // without a stop reason.
    if (tree.rootError != 0) {
        result.denied = {path};
        denied().insert(path);
        return result;
    }
    if (cut) result.stop = stopHere();
    // The set removes duplicates and puts the entries in ascending order.
    std::set<std::string> unreadable;
    for (const auto& [entry, error] : tree.unreadable) unreadable.insert(entry);
    result.denied.assign(unreadable.begin(), unreadable.end());
    // The run notes only the measured path, while the result names each unreadable entry. Three
    // unreadable subfolders give three entries in the result and one in the run.
    if (!result.denied.empty()) denied().insert(path);
    return result;
}

std::vector<std::string> DeepRun::evidence(const Measure& measure) const {
    std::vector<std::string> lines;
    // After an early stop the bytes are only a lower bound, and the line says so.
    lines.push_back("Size on disk: " + platform::byteCountFile(measure.bytes) +
                    (measure.complete() ? "" : " or more (measurement stopped early)"));
    lines.push_back(platform::plural(measure.files, "file") + " measured");
    if (measure.newest) lines.push_back("Newest file modified " + DevFmt::when(*measure.newest, ctx().now));
    if (!measure.otherVolumes.empty())
        lines.push_back(platform::plural(static_cast<int64_t>(measure.otherVolumes.size()), "folder") +
                        " on other volumes were not counted");
    return lines;
}

// Decides on a single path, with the refusals that hold everywhere ahead of the rules for the home
// folder and the outside roots. Moving the outside roots forward would let them override the
// protected paths and the vault.
bool DeepRun::ok(const std::string& path, const std::vector<std::string>& allowedOutside) const {
    if (!path.starts_with("/")) return false;
    const auto parts = platform::components(path);
    // A path can begin with the home folder and still lead out of it through "..", so such a path
    // is refused before its beginning is compared.
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;
    for (const auto& p : ctx().protectedPaths)
        if (!p.empty() && platform::overlaps(path, platform::withoutTrailingSlash(p))) return false;
    // The vault is never offered, wherever it lies.
    if (ctx().vaultPath && !ctx().vaultPath->empty() &&
        platform::overlaps(path, platform::withoutTrailingSlash(*ctx().vaultPath)))
        return false;
    const std::string base = home();
    // A path below the home is settled within this block, and the allowed outside roots cannot
    // rescue it.
    if (platform::isBelow(path, base)) {
        for (const auto& folder : DevRun::guardedFolders())
            if (platform::isInside(path, platform::joinPath(base, folder))) return false;
        // Only the parts after the home are tested. With the home "/Users/me", the path
        // "/Users/me/a/b" is tested for "a" and "b", so the names leading to the home cannot block
        // everything in it.
        const auto inside = platform::components(path.substr(base.size()));
        return std::none_of(inside.begin(), inside.end(), SysFS::isSensitiveName);
    }
    // With an empty list this is false, so everything outside the home is refused.
    return std::any_of(allowedOutside.begin(), allowedOutside.end(),
                       [&](const std::string& root) { return platform::isInside(path, root); });
}

DetectorResult DeepRun::finish(std::vector<ReclaimCandidate> candidates, const std::vector<std::string>& allowedOutside,
                               const std::vector<std::string>& extraNotes) const {
    DetectorResult result;
    for (auto& candidate : candidates) {
        // Must come before the test below, because all_of is true for an empty list and would let
        // a candidate without paths through.
        if (candidate.paths.empty()) continue;
        // One refused path drops the whole candidate. Its size and texts cover all its paths
        // together, so keeping the others would show wrong figures.
        if (std::all_of(candidate.paths.begin(), candidate.paths.end(),
                        [&](const std::string& path) { return ok(path, allowedOutside); }))
            result.candidates.push_back(std::move(candidate));
    }
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const ReclaimCandidate& a, const ReclaimCandidate& b) {
                         // Equal sizes are ordered by id, which keeps the list the same from scan
                         // to scan.
                         return a.bytes != b.bytes ? a.bytes > b.bytes : a.id < b.id;
                     });
    // The notes and denied paths are what a developer run gives.
    auto rest = base_.finish({}, false, extraNotes);
    // The base run gets no candidates, so only its notes and denied paths are of use here.
    result.notes = std::move(rest.notes);
    result.denied = std::move(rest.denied);
    return result;
}

// Simulator devices

std::string SimDeviceInfo::stateName() const {
    // An absent state is told apart from an unfamiliar number, which is shown as it is: 7 becomes
    // "State 7".
    if (!state) return "Unknown";
    switch (*state) {
    case 0: return "Creating";
    case 1: return "Shutdown";
    case 2: return "Booting";
    case 3: return "Booted";
    case 4: return "Shutting down";
    default: return "State " + std::to_string(*state);
    }
}

bool SimDeviceInfo::running() const {
    // An absent state gives false, and so does 0, a device still being created.
    return state && (*state == 2 || *state == 3 || *state == 4);
}

std::string SimDeviceInfo::devicesFolder(const std::string& home) {
    return platform::joinPath(platform::withoutTrailingSlash(home), "Library/Developer/CoreSimulator/Devices");
}

// Each field is read on its own, so a missing key or a value of the wrong type leaves only that
// field empty. plistReadable tells a list with few entries from one that could not be read at all.
SimDeviceInfo SimDeviceInfo::read(const std::string& folder, const std::string& udid) {
    SimDeviceInfo info;
    info.udid = udid;
    // The bounded reader: a FIFO or a huge file in its place reads as unreadable.
    auto plist = platform::readPropertyList(folder + "/device.plist");
    if (!plist || !plist->dictionary()) return info;
    info.plistReadable = true;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const auto* value = plist->find(key);
        return value && value->string() ? std::optional<std::string>(*value->string()) : std::nullopt;
    };
    info.name = text("name");
    info.runtime = text("runtime");
    // The number may be stored as an integer or a real. A real loses its fraction, so 3.0 becomes
    // 3. The finite check and the bound of 9.0e18, just under the int64_t limit of about 9.22e18,
    // keep the conversion defined.
    if (const auto* value = plist->find("state")) {
        if (const auto* whole = value->integer())
            info.state = *whole;
        else if (const auto* real = std::get_if<double>(&value->value);
                 real && std::isfinite(*real) && std::fabs(*real) < 9.0e18)
            info.state = static_cast<int64_t>(*real);
    }
    if (auto type = text("deviceType")) {
        static const std::string kPrefix = "com.apple.CoreSimulator.SimDeviceType.";
        // Removes the prefix wherever it occurs, so
        // "com.apple.CoreSimulator.SimDeviceType.iPhone-15" becomes "iPhone-15". Each pass
        // shortens the text, so the loop ends.
        for (size_t at; (at = type->find(kPrefix)) != std::string::npos;) type->erase(at, kPrefix.size());
        info.deviceType = std::move(type);
    }
    if (const auto* value = plist->find("lastBootedAt"); value && value->date()) info.lastBooted = *value->date();
    return info;
}

std::optional<std::vector<SimDeviceInfo>> SimDeviceInfo::readAll(DeepRun& run) {
    const std::string folder = devicesFolder(run.home());
    auto status = DevFS::lstat(folder);
    // Nothing means that there is no devices folder, while an empty list means that the folder
    // gave no devices. Callers can tell the two apart.
    if (!status || !status->isDir) return std::nullopt;
    std::vector<SimDeviceInfo> devices;
    for (const auto& name : run.children(folder)) {
        if (!DeepFS::isUUID(name)) continue;
        const std::string path = folder + "/" + name;
        if (!DevFS::isRealDir(path)) continue;
        // The folder's name serves as the udid, so a device with an unreadable property list is
        // still listed.
        devices.push_back(read(path, name));
    }
    return devices;
}

// Registry

namespace DeepDetectors {

DetectorList all() {
    // Each call makes new detectors, so a configuration changed in one list does not reach
    // another.
    return {std::make_shared<SimulatorDevicesDetector>(), std::make_shared<SimulatorRuntimesDetector>(),
            std::make_shared<CoreDeviceDetector>(),       std::make_shared<ContainerEnginesDetector>(),
            std::make_shared<DotCacheDetector>(),         std::make_shared<LocalModelsDetector>(),
            std::make_shared<AppDatabaseDetector>(),      std::make_shared<BigFoldersDetector>()};
}

} // namespace DeepDetectors

} // namespace orvel::reclaim
