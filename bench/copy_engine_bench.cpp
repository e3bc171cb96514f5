// Copies every entry of a source folder into <vault>/Bench with the copy
// engine (journal written), as the review page would.
//   copy_engine_bench SOURCE VAULT JOURNAL [--durable] [--gentle]
// Originals are kept; with --durable the run is the one that sends them to the
// Trash (every copy synced first), with a Trash that leaves them where they are.
// --gentle copies one item at a time, as the "Gentle" setting does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/copy_engine.h"
#include "platform/dir_reader.h"
#include "platform/fs_ops.h"

namespace fs = std::filesystem;
using namespace orvel::core;
namespace platform = orvel::platform;

int main(int argc, char** argv) {
    bool durable = false;
    bool gentle = false;
    bool known = argc >= 4;
    for (int i = 4; i < argc; ++i) {
        const std::string flag = argv[i];
        durable |= flag == "--durable";
        gentle |= flag == "--gentle";
        known &= flag == "--durable" || flag == "--gentle";
    }
    if (!known) {
        std::fprintf(stderr, "usage: %s SOURCE VAULT JOURNAL [--durable] [--gentle]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const std::string vault = argv[2];
    fs::create_directories(vault);

    // The list the review page would hand over: each entry with its size, a
    // folder's measured by the platform's walk.
    std::vector<ReviewItem> items;
    platform::DirReader reader(source, platform::DirReader::Links::follow);
    while (auto entry = reader.next()) {
        ReviewItem item;
        item.path = source + "/" + entry->name;
        item.name = entry->name;
        struct stat info {};
        if (::fstatat(reader.fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        item.isDirectory = S_ISDIR(info.st_mode);
        item.sizeBytes = item.isDirectory ? platform::measureTreeAt(reader.fd(), entry->name, item.path).fileBytes
                                          : static_cast<int64_t>(info.st_size);
        item.destinationRelative = "Bench";
        items.push_back(std::move(item));
    }
    if (reader.error() != 0) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), std::strerror(reader.error()));
        return 1;
    }

    OrganizerSettings settings;
    settings.vaultPath = vault;
    settings.minFreeBytes = 0;
    settings.keepOriginals = !durable;
    if (gentle) settings.transferMode = TransferMode::gentle;
    TransferJournal journal{std::string(argv[3])};
    auto start = std::chrono::steady_clock::now();
    auto plan = CopyPlanner::plan(items, settings);
    auto planned = std::chrono::steady_clock::now();
    auto summary = CopyEngine(settings, &journal, {}, [](const platform::JudgedItem& item) {
                       return "file://" + item.path;
                   }).run(plan, [](const CopyEvent& event) {
        if (event.state.kind == CopyItemState::Case::failed)
            std::fprintf(stderr, "%s: %s\n", event.path.c_str(), event.state.reason.c_str());
    });
    if (std::getenv("ORVEL_BENCH_PHASES"))
        std::fprintf(stderr, "plan %.3f s, run %.3f s\n", std::chrono::duration<double>(planned - start).count(),
                     summary.seconds);
    if (summary.failed > 0 || summary.cancelled > 0) {
        std::fprintf(stderr, "%d failed, %d cancelled\n", summary.failed, summary.cancelled);
        return 1;
    }
    return 0;
}
