// The cleanup scanner and cleaner over a home given on the command line:
//   cleanup_bench scan HOME    scans HOME's roots; prints "bytes<TAB>path" per cache item
//   cleanup_bench empty HOME   erases every item of HOME's Trash as the Cleanup page does
//                              once the user confirms: Cleaner::run over the items the
//                              page listed (only listed here, not measured)
// HOME must be the current $HOME (the Trash follows $XDG_DATA_HOME).
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "cleanup/cleaner.h"
#include "cleanup/cleanup_scanner.h"
#include "platform/dir_reader.h"

using namespace orvel::cleanup;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cleanup_bench scan|empty HOME\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const CleanupAllowlist allowlist(argv[2]);
    if (mode == "scan") {
        const auto scan = CleanupScanner(allowlist).scan();
        for (const auto& item : scan.candidatesOf(CleanupKind::cache))
            std::printf("%lld\t%s\n", static_cast<long long>(item.sizeBytes), item.path.c_str());
        return scan.issues.empty() ? 0 : 1;
    }
    if (mode != "empty") return 2;
    const auto trash = std::find_if(allowlist.roots().begin(), allowlist.roots().end(),
                                    [](const CleanupRoot& root) { return root.kind == CleanupKind::trash; });
    if (trash == allowlist.roots().end()) return 2;
    std::vector<CleanupCandidate> items;
    orvel::platform::DirReader folder(trash->path);
    while (auto entry = folder.next()) {
        CleanupCandidate item;
        item.rootID = trash->id;
        item.rootTitle = trash->title;
        item.kind = CleanupKind::trash;
        item.path = trash->path + "/" + entry->name;
        item.name = entry->name;
        items.push_back(std::move(item));
    }
    FileManagerDeleter deleter;
    NoRunningApps apps;
    const auto report = Cleaner(allowlist).run(items, CleanupKind::trash, true, true, false, deleter, apps);
    std::printf("erased %zu, failed %zu, %lld bytes\n", report.paths.size(), report.failed.size(),
                static_cast<long long>(report.beforeBytes));
    return report.failed.empty() && report.rejected.empty() ? 0 : 1;
}
