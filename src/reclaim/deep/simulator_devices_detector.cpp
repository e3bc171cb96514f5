/*
 * Lists the simulator devices in the home folder's devices folder and offers a delete command for
 * each one that takes up space. The devices come from their data on disk, while the optional
 * runner asks simctl which of them are unavailable; the two are joined by udid. Measuring then
 * supplies the size and, for a device without a boot date, the last use. Nothing is deleted here:
 * the command is text in the candidate.
 */
#include "reclaim/deep/simulator_devices_detector.h"

#include <set>

#include "platform/formatters.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/xcode_detector.h"

namespace orvel::reclaim {

DetectorResult SimulatorDevicesDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DeepRun run(context, config());
    const std::string folder = SimDeviceInfo::devicesFolder(run.home());
    auto devices = SimDeviceInfo::readAll(run);
    // No device list at all gives an empty result, before simctl is asked.
    if (!devices) return run.finish({}, {}, {});

    // Stays empty when there is no runner or the listing fails. The devices are still reported
    // then, just without the remark about being unavailable.
    std::set<std::string> unavailable;
    if (config().runner)
        if (auto json = DeepSimctl::json(*config().runner, DeepReadOnly::deviceList))
            for (const auto& device : XcodeDetector::unavailableSimulators(*json)) unavailable.insert(device.udid);

    std::vector<ReclaimCandidate> candidates;
    int64_t running = 0;
    for (const auto& device : *devices) {
        if (run.shouldStop()) break;
        if (progress) progress("Simulator " + device.name.value_or(device.udid) + "\u2026");
        const std::string path = folder + "/" + device.udid;
        auto measured = run.measure(path);
        // A device without a folder, or with one that takes no space, is left out. This comes
        // before the running count, so such a device is not in the closing note either.
        if (!measured.exists || measured.bytes <= 0) continue;

        // The progress line falls back to the udid, but the candidate uses a fixed label, since
        // its id and command already carry the udid.
        const std::string name = device.name.value_or("Unnamed simulator");
        std::optional<std::string> runtime;
        if (device.runtime) runtime = XcodeDetector::prettyRuntime(*device.runtime);
        const bool isRunning = device.running();
        if (isRunning) ++running;

        std::vector<std::string> evidence{"Simulator: " + name, "Runtime: " + runtime.value_or("unknown"),
                                          "State: " + device.stateName()};
        // Optional facts are added when known, whereas a missing runtime is spelled out as
        // "unknown" above.
        if (device.deviceType) evidence.push_back("Device type: " + *device.deviceType);
        evidence.push_back(device.lastBooted ? "Last booted " + DevFmt::when(*device.lastBooted, context.now)
                                             : "Never booted according to device.plist");
        auto lines = run.evidence(measured);
        evidence.insert(evidence.end(), lines.begin(), lines.end());
        if (!device.plistReadable)
            evidence.push_back("device.plist could not be read, so the name, runtime and state are unknown");
        // The same folder can appear in two items, so the evidence says so to keep the reader from
        // adding the sizes together.
        if (unavailable.count(device.udid))
            evidence.push_back("Xcode lists this simulator as unavailable; it is also part of the \u201cUnavailable "
                               "simulators\u201d item");
        // A running device is still listed with its command; the state is stated in the title, the
        // evidence and the consequence so that it is not missed.
        if (isRunning)
            evidence.push_back("RUNNING NOW (" + device.stateName() +
                               "): shut it down in Simulator or Xcode before removing it");

        ReclaimCandidate c;
        c.id = "deep.simdevice:" + device.udid;
        c.title =
            "Simulator: " + name + (runtime ? " (" + *runtime + ")" : "") + (isRunning ? " \u2014 running now" : "");
        c.summary = "An iOS/watchOS/tvOS simulator device and its data folder. It takes " +
                    platform::byteCountFile(measured.bytes) + " on disk.";
        c.consequence = std::string("Deletes this simulator and everything inside it: the apps you installed, their "
                                    "saved data, photos and settings. It cannot be undone. A new empty simulator can "
                                    "be created in Xcode (Window > Devices and Simulators).") +
                        (isRunning ? " It is running now, so shut it down first." : "");
        c.paths = {path};
        c.bytes = measured.bytes;
        c.itemCount = measured.files;
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::developer;
        // Removal goes through simctl and not the Trash, so the path is there to show the location
        // and the command preview does the naming.
        c.action = ReclaimAction::systemCommand;
        c.regenerationNote = "A new simulator can be created, but this one's apps and data are not recreated.";
        c.evidence = std::move(evidence);
        // The boot date is preferred because file dates can change without the device being
        // started; the newest file is the fallback.
        c.lastUsed = device.lastBooted ? device.lastBooted : measured.newest;
        c.commandPreview = "xcrun simctl delete " + device.udid;
        candidates.push_back(std::move(c));
    }
    if (running > 0) run.notes().push_back(platform::plural(running, "simulator") + " running now.");
    return run.finish(std::move(candidates), {}, {});
}

} // namespace orvel::reclaim
