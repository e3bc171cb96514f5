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
#include "platform/text.h"
#include "platform/tree_walk.h"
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

namespace {

std::string withoutTrailingSlash(std::string path) {
    if (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// The path is the folder, lies inside it, or contains it.
bool touches(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/") || folder.starts_with(path + "/");
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

TimePoint timeOf(const struct timespec& moment) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(moment.tv_sec) +
                                                                     std::chrono::nanoseconds(moment.tv_nsec)));
}

void later(std::optional<TimePoint>& newest, TimePoint candidate) {
    if (!newest || candidate > *newest) newest = candidate;
}

} // namespace

// MARK: - The simulator tool

namespace DeepReadOnly {

bool allowed(const std::string& executable, const std::vector<std::string>& arguments) {
    return executable == xcrun && (arguments == runtimeList || arguments == deviceList);
}

} // namespace DeepReadOnly

CommandOutput DeepXcrunRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                   double timeoutSeconds) const {
    if (!DeepReadOnly::allowed(executable, arguments) || ::access(executable.c_str(), X_OK) != 0) return {};
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return launch(argv, timeoutSeconds);
}

namespace DeepSimctl {

std::optional<std::string> json(const SystemCommandRunner& runner, const std::vector<std::string>& arguments) {
    if (arguments != DeepReadOnly::runtimeList && arguments != DeepReadOnly::deviceList) return std::nullopt;
    auto output = runner.run(DeepReadOnly::xcrun, arguments, 20.0);
    if (!output.launched || output.timedOut || output.status != 0 || output.stdout.empty()) return std::nullopt;
    return output.stdout;
}

} // namespace DeepSimctl

// MARK: - Files

namespace DeepFS {

bool isUUID(const std::string& name) {
    static const auto pattern = platform::Regex::compile(uuidPattern);
    // The length rules out a line break before the end, which "$" lets through.
    return name.size() == 36 && pattern.contains(name);
}

std::optional<Allocated> allocated(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Allocated{static_cast<int64_t>(info.st_blocks) * 512, TimePoint(std::chrono::seconds(info.st_mtim.tv_sec))};
}

std::optional<TimePoint> isoDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::parseIso(*text, platform::IsoFraction::rejected);
}

std::optional<std::string> fileSystemType(const std::string& path) {
    try {
        std::string type = platform::fileSystemType(path);
        type = type.substr(0, std::min<size_t>(type.find('\0'), 16));
        return platform::Text::sanitizeUtf8(type);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace DeepFS

// MARK: - The run

void DeepMeasure::add(const DeepMeasure& part) {
    bytes = saturatingAdd(bytes, part.bytes);
    files = saturatingAdd(files, part.files);
    if (part.newest) later(newest, *part.newest);
    complete = complete && part.complete;
}

DeepRun::DeepRun(ReclaimContext context, DeepDetectorConfig config)
    : base_(std::move(context), config.budget), cfg_(std::move(config)) {}

std::string DeepRun::home() const {
    return withoutTrailingSlash(ctx().home);
}

bool DeepRun::pastDeadline() const {
    return std::chrono::steady_clock::now() >= deadline();
}

bool DeepRun::shouldStop() const {
    return ctx().cancelled() || pastDeadline();
}

std::vector<std::string> DeepRun::children(const std::string& folder) {
    return base_.children(folder);
}

DeepMeasure DeepRun::measure(const std::string& path, const SkipTop& skipTop, const Exclude& exclude) {
    DeepMeasure result;
    struct stat top;
    if (::lstat(path.c_str(), &top) != 0 || S_ISLNK(top.st_mode) || !(S_ISREG(top.st_mode) || S_ISDIR(top.st_mode))) {
        result.exists = false;
        return result;
    }
    if (S_ISREG(top.st_mode)) {
        auto file = DeepFS::allocated(path);
        result.bytes = file ? file->bytes : 0;
        result.files = 1;
        result.newest = file ? file->mtime : TimePoint(std::chrono::seconds(top.st_mtim.tv_sec));
        return result;
    }
    if (shouldStop()) {
        result.complete = false;
        if (!ctx().cancelled()) markStopped();
        return result;
    }

    // Walking the given path reports every entry under the name the caller used.
    const std::string root = path.size() > 1 ? withoutTrailingSlash(path) : path;
    const std::string prefix = root == "/" ? root : root + "/";
    std::vector<std::string> unreadable;
    int64_t seen = 0;
    bool cut = false;
    auto outcome =
        platform::walkTree(root, {.entry =
                                      [&](const std::string& entry, const struct stat& info) {
                                          if (++seen % 128 == 0) {
                                              if (shouldStop()) {
                                                  cut = true;
                                                  return platform::WalkStep::stop;
                                              }
                                              if (cfg_.throttle && seen % 1024 == 0)
                                                  std::this_thread::sleep_for(std::chrono::microseconds(500));
                                          }
                                          if (S_ISLNK(info.st_mode)) return platform::WalkStep::proceed;
                                          bool direct = entry.find('/', prefix.size()) == std::string::npos;
                                          if (skipTop && direct && skipTop(entry.substr(prefix.size())))
                                              return platform::WalkStep::skipChildren;
                                          if (S_ISDIR(info.st_mode)) {
                                              if (info.st_dev != top.st_dev) {
                                                  result.otherVolumes.push_back(entry);
                                                  return platform::WalkStep::skipChildren;
                                              }
                                              return platform::WalkStep::proceed;
                                          }
                                          if (S_ISREG(info.st_mode)) {
                                              int64_t size = static_cast<int64_t>(info.st_blocks) * 512;
                                              if (exclude && exclude(entry, size)) {
                                                  result.excludedBytes = saturatingAdd(result.excludedBytes, size);
                                                  ++result.excludedFiles;
                                              } else {
                                                  result.bytes = saturatingAdd(result.bytes, size);
                                                  ++result.files;
                                                  later(result.newest, timeOf(info.st_mtim));
                                                  later(result.newestAccess, timeOf(info.st_atim));
                                              }
                                          }
                                          return platform::WalkStep::proceed;
                                      },
                                  .failed = [&](const std::string& entry, int) { unreadable.push_back(entry); }});
    if (outcome.rootError != 0) {
        result.denied = {path};
        denied().insert(path);
        return result;
    }
    if (cut) {
        result.complete = false;
        if (!ctx().cancelled()) markStopped();
    }
    std::sort(unreadable.begin(), unreadable.end());
    unreadable.erase(std::unique(unreadable.begin(), unreadable.end()), unreadable.end());
    result.denied = std::move(unreadable);
    if (!result.denied.empty()) denied().insert(path);
    return result;
}

std::vector<std::string> DeepRun::evidence(const DeepMeasure& measure) const {
    std::vector<std::string> lines;
    lines.push_back("Size on disk: " + platform::byteCountFile(measure.bytes) +
                    (measure.complete ? "" : " or more (measurement stopped early)"));
    lines.push_back(DevFmt::plural(measure.files, "file") + " measured");
    if (measure.newest) lines.push_back("Newest file modified " + DevFmt::when(*measure.newest, ctx().now));
    if (!measure.otherVolumes.empty())
        lines.push_back(DevFmt::plural(static_cast<int64_t>(measure.otherVolumes.size()), "folder") +
                        " on other volumes were not counted");
    return lines;
}

bool DeepRun::ok(const std::string& path, const std::vector<std::string>& allowedOutside) const {
    if (!path.starts_with("/")) return false;
    const auto parts = components(path);
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;
    for (const auto& p : ctx().protectedPaths)
        if (!p.empty() && touches(path, withoutTrailingSlash(p))) return false;
    // The vault is never offered, wherever it lies.
    if (ctx().vaultPath && !ctx().vaultPath->empty() && touches(path, withoutTrailingSlash(*ctx().vaultPath)))
        return false;
    const std::string base = home();
    if (path.starts_with(base + "/")) {
        for (const auto& folder : DevRun::guardedFolders())
            if (path == base + folder || path.starts_with(base + folder + "/")) return false;
        const auto inside = components(path.substr(base.size() + 1));
        return std::none_of(inside.begin(), inside.end(), SysFS::isSensitiveName);
    }
    return std::any_of(allowedOutside.begin(), allowedOutside.end(), [&](const std::string& root) {
        return path == root || path.starts_with(root.ends_with("/") ? root : root + "/");
    });
}

DetectorResult DeepRun::finish(std::vector<ReclaimCandidate> candidates, const std::vector<std::string>& allowedOutside,
                               const std::vector<std::string>& extraNotes) const {
    DetectorResult result;
    for (auto& candidate : candidates) {
        if (candidate.paths.empty()) continue;
        if (std::all_of(candidate.paths.begin(), candidate.paths.end(),
                        [&](const std::string& path) { return ok(path, allowedOutside); }))
            result.candidates.push_back(std::move(candidate));
    }
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const ReclaimCandidate& a, const ReclaimCandidate& b) {
                         return a.bytes != b.bytes ? a.bytes > b.bytes : a.id < b.id;
                     });
    // The notes and denied paths are what a developer run gives.
    auto rest = base_.finish({}, false, extraNotes);
    result.notes = std::move(rest.notes);
    result.denied = std::move(rest.denied);
    return result;
}

// MARK: - Simulator devices

std::string SimDeviceInfo::stateName() const {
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
    return state && (*state == 2 || *state == 3 || *state == 4);
}

std::string SimDeviceInfo::devicesFolder(const std::string& home) {
    return withoutTrailingSlash(home) + "/Library/Developer/CoreSimulator/Devices";
}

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
    if (const auto* value = plist->find("state")) {
        if (const auto* whole = value->integer())
            info.state = *whole;
        else if (const auto* real = std::get_if<double>(&value->value);
                 real && std::isfinite(*real) && std::fabs(*real) < 9.0e18)
            info.state = static_cast<int64_t>(*real);
    }
    if (auto type = text("deviceType")) {
        static const std::string kPrefix = "com.apple.CoreSimulator.SimDeviceType.";
        for (size_t at; (at = type->find(kPrefix)) != std::string::npos;) type->erase(at, kPrefix.size());
        info.deviceType = std::move(type);
    }
    if (const auto* value = plist->find("lastBootedAt"); value && value->date()) info.lastBooted = *value->date();
    return info;
}

std::optional<std::vector<SimDeviceInfo>> SimDeviceInfo::readAll(DeepRun& run) {
    const std::string folder = devicesFolder(run.home());
    auto status = DevFS::lstat(folder);
    if (!status || !status->isDir) return std::nullopt;
    std::vector<SimDeviceInfo> devices;
    for (const auto& name : run.children(folder)) {
        if (!DeepFS::isUUID(name)) continue;
        const std::string path = folder + "/" + name;
        if (!DevFS::isRealDir(path)) continue;
        devices.push_back(read(path, name));
    }
    return devices;
}

// MARK: - Registry

namespace DeepDetectors {

DetectorList all() {
    return {std::make_shared<SimulatorDevicesDetector>(), std::make_shared<SimulatorRuntimesDetector>(),
            std::make_shared<CoreDeviceDetector>(),       std::make_shared<ContainerEnginesDetector>(),
            std::make_shared<DotCacheDetector>(),         std::make_shared<LocalModelsDetector>(),
            std::make_shared<AppDatabaseDetector>(),      std::make_shared<BigFoldersDetector>()};
}

} // namespace DeepDetectors

} // namespace orvel::reclaim
