// The identical-file scan of the duplicate finder on one folder, for
// bench/duplicates.sh: prints the groups found, one path a line, a blank line
// after each group. It links no picture decoder, so its start and memory are
// the scan's own; pictures get no size or date here (the generated set has none).
//   duplicates_exact_bench ROOT
#include <cstdio>
#include <filesystem>

#include "duplicates/duplicate_scanner.h"

using namespace orvel;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    auto services = duplicates::ScanServices::standard();
    services.metadata = [](const std::string&) { return std::optional<duplicates::ImageTools::ImageMetadata>(); };
    const duplicates::ScanOptions options({std::filesystem::absolute(argv[1]).string()}, 6, false, 1, {});
    const auto report = duplicates::DuplicateScanner::scanSync(options, platform::CancelFlag(), {}, services);
    for (const auto& group : report.exactGroups) {
        for (const auto& file : group.files) std::printf("%s\n", file.path.c_str());
        std::printf("\n");
    }
    std::fprintf(stderr, "%lld files, %zu identical groups, %zu skipped\n", static_cast<long long>(report.filesScanned),
                 report.exactGroups.size(), report.skipped.size());
    return 0;
}
