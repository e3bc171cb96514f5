#pragma once
// Reports big applications whose last-used date lies far back; applications
// without such a date are only counted. On Linux these are the user's Flatpak
// apps (last used: the newest access in the app's ~/.var/app folder), snaps
// (the same in ~/snap) and AppImages in ~/Applications and ~/.local/bin.
#include "reclaim/system/system_detectors.h"

namespace orvel::reclaim {

class UnusedAppsDetector : public SyncSystemDetector {
public:
    explicit UnusedAppsDetector(SystemDetectorConfig config = {})
        : SyncSystemDetector("system.apps", "Big apps you have not opened", std::move(config)) {}
    DetectorResult run(const ReclaimContext& context, const ProgressFn& progress) const override;

    struct FlatpakApp {
        std::string id;
        int64_t bytes = 0;
        bool operator==(const FlatpakApp&) const = default;
    };
    // `flatpak list --app --columns=application,size` output: one app a line,
    // the id, a tab, the size as flatpak writes it ("1.2 GB", "512 bytes").
    // Lines that do not read so are left out.
    static std::vector<FlatpakApp> parseFlatpakList(const std::string& text);

    struct SnapApp {
        std::string name;
        std::string revision;
        bool operator==(const SnapApp&) const = default;
    };
    // `snap list` output: a header line, then name, version, revision,
    // tracking, publisher and notes in columns. Bases, cores, snapd, gadgets
    // and kernels are the system's own and left out, as are lines that do not
    // read so.
    static std::vector<SnapApp> parseSnapList(const std::string& text);
};

} // namespace orvel::reclaim
