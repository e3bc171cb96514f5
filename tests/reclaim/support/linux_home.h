#pragma once
// A home laid out as on a Debian desktop, holding one item in every place the
// detectors look on Linux, each big enough for the thresholds the registry
// test sets (a few MiB, not the gigabytes a real home holds).
#include <string>
#include <vector>

#include "support/fake_home.h"

namespace orvel::test {

struct LinuxItem {
    std::string detector;  // the id of the detector that finds it
    std::string candidate; // the id of its finding
};

// Plants every item below `home` and answers what the registry must find.
std::vector<LinuxItem> plantLinuxHome(FakeHome& home);

// What `flatpak list --app --columns=application,size` answers for that home.
inline constexpr const char* linuxFlatpakList = "org.gimp.GIMP\t2.0 GB\norg.kde.krita\t900.0 MB\n";

} // namespace orvel::test
