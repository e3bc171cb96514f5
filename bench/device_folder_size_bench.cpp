// Measures one backup folder the way the device backup maker does and prints
// the bytes and regular files found:  device_folder_size_bench FOLDER
#include <cstdio>

#include "device/backup_dependencies.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: device_folder_size_bench FOLDER\n");
        return 2;
    }
    const auto size = orvel::device::BackupDependencies::systemFolderSize(argv[1]);
    std::printf("%lld bytes in %lld files\n", static_cast<long long>(size.bytes), static_cast<long long>(size.files));
    return 0;
}
