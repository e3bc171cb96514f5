// The vault engine's hot paths, one per mode, for bench/integrity.sh:
//   integrity_bench baseline DIR        unthrottled baseline; prints the entry count
//   integrity_bench hash FILE           one file hashed as the vault hashes; prints the digest
//   integrity_bench find DIR            the 50 biggest files; prints "size\tpath" lines
//   integrity_bench manifest N FOLDER   saves and loads a manifest of N entries; prints
//                                   wall and CPU seconds of each
#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vault/large_file_finder.h"
#include "vault/steady_hash.h"
#include "vault/vault_manifest_builder.h"
#include "vault/vault_manifest_store.h"

using namespace orvel::vault;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class Fn>
void timed(const char* what, Fn&& fn) {
    const double cpu = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    fn();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s wall %.3f s cpu %.3f s\n", what, wall, cpuSeconds() - cpu);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "baseline") {
        VaultManifestBuilder::BaselineOptions options;
        const auto result = VaultManifestBuilder::baseline(argv[2], {}, options);
        std::printf("%zu entries, %zu unreadable\n", result.manifest.entries.size(), result.unreadable.size());
    } else if (mode == "hash") {
        std::printf("%s\n", orvel::platform::sha256OfFile(AT_FDCWD, argv[2], hashOptions({})).c_str());
    } else if (mode == "find") {
        const auto result = LargeFileFinder::find(argv[2], {}, {}, std::chrono::system_clock::now());
        for (const auto& item : result.biggest)
            std::printf("%lld\t%s\n", static_cast<long long>(item.size), item.path.c_str());
    } else if (mode == "manifest" && argc == 4) {
        const int count = std::atoi(argv[2]);
        VaultManifestFile manifest;
        manifest.root = "/home/someone/Vault";
        manifest.createdAt = manifest.updatedAt = std::chrono::system_clock::now();
        for (int i = 0; i < count; ++i) {
            char key[96];
            std::snprintf(key, sizeof key, "Photos/%04d/%02d/IMG_%06d.HEIC", 2000 + i % 25, i % 12 + 1, i);
            manifest.entries.emplace(key, ManifestEntry{1000000 + i, 1700000000000LL + i,
                                                        std::string(64, "0123456789abcdef"[i % 16]),
                                                        ManifestEntry::Source::scan});
        }
        VaultManifestStore store(std::string(argv[3]) + "/orvel-vault-manifest.json", {});
        bool saved = false;
        timed("save", [&] { saved = store.save(manifest); });
        std::optional<VaultManifestFile> loaded;
        timed("load", [&] { loaded = store.load(); });
        if (!saved || !loaded || loaded->entries.size() != manifest.entries.size()) return 1;
    } else {
        return 2;
    }
    return 0;
}
