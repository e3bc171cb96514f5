/*
 * Decides first whether the DeviceFS folder is a mount of its own, and only then looks inside. A
 * mount yields one note and no candidates; an ordinary folder yields one report-only candidate per
 * device, with a breakdown of its largest subfolders. The mount test must stay ahead of the first
 * listing or measurement, since either would open the live view of a device.
 */
#include "reclaim/deep/core_device_detector.h"

#include <algorithm>

#include "platform/formatters.h"
#include "reclaim/developer/dev_fs.h"

namespace orvel::reclaim {

namespace {

// The cut is made after sorting, so the lines that remain are the largest ones.
constexpr size_t kBreakdownLines = 12;

} // namespace

DetectorResult CoreDeviceDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DeepRun run(context, config());
    const std::string coreDevice = run.home() + "/Library/Developer/CoreDevice";
    const std::string deviceFS = coreDevice + "/DeviceFS";
    auto status = DevFS::lstat(deviceFS);
    // With no such folder there is nothing to report, and the run ends without a note.
    if (!status || !status->isDir) return run.finish({}, {}, {});

    auto parent = DevFS::lstat(coreDevice);
    // The lookup is a configurable function and may be empty. The type is then unknown, and the
    // device numbers below decide.
    std::optional<std::string> type = config().fsType ? config().fsType(deviceFS) : std::nullopt;
    bool mount;
    if (type == "devicefs") {
        mount = true;
    } else if (!parent) {
        mount = false;
    } else {
        // A folder on its parent's volume has the same device number, so a differing number means
        // a mount even when the type says otherwise. The status is read afresh, and a folder that
        // has vanished since the first look counts as a mount, so that it is not opened.
        auto again = DevFS::lstat(deviceFS);
        mount = !again || again->dev != parent->dev;
    }
    if (mount) {
        run.notes().push_back(
            "~/Library/Developer/CoreDevice/DeviceFS is a separate virtual mount (file-system type \u201c" +
            type.value_or("unknown") +
            "\u201d), a live view of connected iPhones/iPads served by Apple's CoreDevice service. It is not stored "
            "on this computer's disk, so Orvel did not open or count it. Size tools that walk into it measure the "
            "device's files, not your computer's.");
        return run.finish({}, {}, {});
    }

    std::vector<ReclaimCandidate> candidates;
    for (const auto& entry : run.children(deviceFS)) {
        if (!entry.starts_with("device-")) continue;
        const std::string devPath = deviceFS + "/" + entry;
        if (!DevFS::isRealDir(devPath)) continue;
        if (run.shouldStop()) break;
        if (progress) progress("Device folder " + entry + "\u2026");
        auto measured = run.measure(devPath);
        if (measured.bytes <= 0) continue;

        std::vector<std::pair<std::string, int64_t>> breakdown;
        for (const auto& child : run.children(devPath)) {
            const std::string childPath = devPath + "/" + child;
            if (!DevFS::isRealDir(childPath)) continue;
            // Both levels go into one list, so the figures overlap and must not be added up. A
            // folder "A" of 5 GB whose subfolder "A/B" holds 4 GB gives two lines, while the
            // candidate's size counts those files once.
            breakdown.emplace_back(child, run.measure(childPath).bytes);
            for (const auto& grandchild : run.children(childPath)) {
                const std::string grandchildPath = childPath + "/" + grandchild;
                if (!DevFS::isRealDir(grandchildPath)) continue;
                breakdown.emplace_back(child + "/" + grandchild, run.measure(grandchildPath).bytes);
            }
        }
        // The stable sort keeps equal sizes in listing order, so a folder stays ahead of its own
        // subfolder of the same size.
        std::stable_sort(breakdown.begin(), breakdown.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (breakdown.size() > kBreakdownLines) breakdown.resize(kBreakdownLines);

        ReclaimCandidate c;
        c.id = "deep.coredevice:" + entry;
        c.title = "CoreDevice files: " + entry;
        c.summary = "Files Xcode's CoreDevice service keeps for a paired device (" +
                    platform::byteCountFile(measured.bytes) + "). Orvel lists only folder names and sizes.";
        c.consequence = "Orvel does not remove this. Its contents are not confirmed to be rebuildable, and may "
                        "include copies of app data from a device.";
        c.paths = {devPath};
        c.bytes = measured.bytes;
        c.itemCount = measured.files;
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::developer;
        c.action = ReclaimAction::reportOnly;
        c.evidence = run.evidence(measured);
        for (const auto& [name, bytes] : breakdown) c.evidence.push_back(name + ": " + platform::byteCountFile(bytes));
        c.evidence.push_back("Orvel could not verify from Apple documentation that this is a regenerable cache, so "
                             "it is shown for information only");
        c.lastUsed = measured.newest;
        candidates.push_back(std::move(c));
    }
    return run.finish(std::move(candidates), {}, {});
}

} // namespace orvel::reclaim
