// The whole registry over a Debian desktop's home: every place Linux keeps
// caches, logs, installers, tool data, container storage and Flatpak apps is
// found, each by the detector that owns it, and nothing is found twice.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "reclaim/deep/app_database_detector.h"
#include "reclaim/deep/big_folders_detector.h"
#include "reclaim/deep/container_engines_detector.h"
#include "reclaim/deep/core_device_detector.h"
#include "reclaim/deep/deep_run.h"
#include "reclaim/deep/dot_cache_detector.h"
#include "reclaim/deep/local_models_detector.h"
#include "reclaim/deep/simulator_devices_detector.h"
#include "reclaim/deep/simulator_runtimes_detector.h"
#include "reclaim/developer/developer_detectors.h"
#include "reclaim/support/detector_fixture.h"
#include "reclaim/support/linux_home.h"
#include "reclaim/system/system_detectors.h"

using namespace orvel::reclaim;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

constexpr int64_t MiB = 1024 * 1024;

// flatpak answers for the home; every other tool is missing.
class FlatpakRunner : public SystemCommandRunner {
public:
    CommandOutput run(const std::string& executable, const std::vector<std::string>&, double) const override {
        if (executable != "/usr/bin/flatpak") return {};
        return {orvel::test::linuxFlatpakList, 0, true, false};
    }
};

// The registry's detectors in its order, with thresholds a small fixture meets.
DetectorList registry() {
    SystemDetectorConfig system;
    system.cacheMinBytes = MiB;
    system.runner = std::make_shared<FlatpakRunner>();
    DetectorList list = DeveloperDetectors::all();
    for (auto& detector : SystemDetectors::make(system)) list.push_back(std::move(detector));
    DeepDetectorConfig deep;
    deep.dotCacheMinBytes = deep.containerMinBytes = MiB;
    list.push_back(std::make_shared<SimulatorDevicesDetector>(deep));
    list.push_back(std::make_shared<SimulatorRuntimesDetector>(deep));
    list.push_back(std::make_shared<CoreDeviceDetector>(deep));
    list.push_back(std::make_shared<ContainerEnginesDetector>(deep));
    list.push_back(std::make_shared<DotCacheDetector>(deep));
    list.push_back(std::make_shared<LocalModelsDetector>(deep));
    list.push_back(std::make_shared<AppDatabaseDetector>(deep));
    list.push_back(std::make_shared<BigFoldersDetector>(deep));
    return list;
}

} // namespace

TEST(LinuxHome, EveryPlantedItemIsFoundByItsDetectorOnce) {
    TempHome home;
    FakeHome fake(home);
    const auto planted = orvel::test::plantLinuxHome(fake);

    const DetectorList list = registry();
    std::vector<std::string> order, expectedOrder;
    for (const auto& d : list) order.push_back(d->id());
    for (const auto& d : ReclaimDetectors::all()) expectedOrder.push_back(d->id());
    ASSERT_EQ(order, expectedOrder) << "the test runs the registry as it stands";

    std::map<std::string, std::string> foundBy; // candidate id → detector id
    std::map<std::string, int> pathOwners;      // each path offered once
    for (const auto& detector : list) {
        const DetectorResult result = detector->scan(orvel::test::contextAt(home.home()), {});
        for (const auto& c : result.candidates) {
            EXPECT_FALSE(foundBy.count(c.id)) << c.id << " found twice";
            foundBy[c.id] = detector->id();
            for (const auto& path : c.paths) ++pathOwners[path];
        }
    }
    for (const auto& item : planted) {
        const auto found = foundBy.find(item.candidate);
        ASSERT_NE(found, foundBy.end()) << item.candidate << " was not found";
        EXPECT_EQ(found->second, item.detector) << item.candidate;
    }
    for (const auto& [path, owners] : pathOwners) EXPECT_EQ(owners, 1) << path << " offered by several findings";
}
