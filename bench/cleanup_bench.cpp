// The cleanup scanner and cleaner over a home given on the command line:
//   cleanup_bench scan HOME    scans HOME's roots; prints "bytes<TAB>path" per cache item
//   cleanup_bench empty HOME   erases every item of HOME's Trash as the Cleanup page does
// HOME must be the current $HOME (the Trash follows $XDG_DATA_HOME).
#include <cstdio>
#include <string_view>

#include "cleanup/cleaner.h"
#include "cleanup/cleanup_scanner.h"

using namespace orvel::cleanup;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cleanup_bench scan|empty HOME\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const CleanupAllowlist allowlist(argv[2]);
    const auto scan = CleanupScanner(allowlist).scan();
    if (mode == "scan") {
        for (const auto& item : scan.candidatesOf(CleanupKind::cache))
            std::printf("%lld\t%s\n", static_cast<long long>(item.sizeBytes), item.path.c_str());
        return scan.issues.empty() ? 0 : 1;
    }
    if (mode != "empty") return 2;
    FileManagerDeleter deleter;
    NoRunningApps apps;
    const auto report = Cleaner(allowlist).run(scan.candidatesOf(CleanupKind::trash), CleanupKind::trash, true, true,
                                               false, deleter, apps);
    std::printf("erased %zu, failed %zu\n", report.paths.size(), report.failed.size());
    return report.failed.empty() && report.rejected.empty() ? 0 : 1;
}
