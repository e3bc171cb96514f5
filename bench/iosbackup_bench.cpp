// Measures the backup reader against the tools that do the same work:
//   iosbackup_bench pbkdf2 ROUNDS                    derive one key
//   iosbackup_bench make FOLDER plain|KEYHEX SIZE N  a backup with one large file
//                                                    (content added by the script) and N small rows
//   iosbackup_bench extract FOLDER [PASSWORD] OUT    extract the large file
//   iosbackup_bench open FOLDER                      open the manifest; prints rows and peak memory
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iosbackup/crypto.h"
#include "iosbackup/extractor.h"
#include "iosbackup/session.h"
#include "iosbackup_fixture/backup_fixture.h"

using namespace orvel::iosbackup;
namespace ios = orvel::test::ios;

namespace {
// Linux gives ru_maxrss in KiB. It is a high-water mark, so it covers all the process has done so
// far and does not drop when memory is freed.
long peakKiB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
// Takes two digits at a time, so "0aff" gives the bytes 10 and 255. Testing i + 1 keeps an empty
// string from wrapping the unsigned size, and a lone last digit is dropped. std::stoul throws on a
// pair that does not start with a number.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}
} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "pbkdf2" && argc == 3) {
        const std::string password = "password";
        BackupCrypto::pbkdf2(reinterpret_cast<const uint8_t*>(password.data()), password.size(), {'s', 'a', 'l', 't'},
                             std::atoll(argv[2]), BackupCrypto::prfHmacSha256, 32);
        return 0;
    }
    if (mode == "make" && argc == 6) {
        const std::string key = argv[3];
        ios::FixtureOptions options;
        // Any word other than plain is taken as the key in hex digits.
        options.encrypted = key != "plain";
        options.iterations = 1;
        options.dpic = 1;
        // Only the size is recorded here; the bytes have to be put at the path printed below
        // before extract has content to read.
        std::vector<ios::FixtureFile> files = {
            {.relativePath = "big.bin", .recordedSize = std::atoll(argv[4]), .writeContent = false}};
        if (options.encrypted) files[0].fileKey = fromHex(key);
        // N = 3 adds 0.txt to 2.txt, rows without content on disk, so the manifest grows and the
        // folder hardly does.
        for (long i = 0, n = std::atol(argv[5]); i < n; ++i)
            files.push_back({.relativePath = "Library/rows/" + std::to_string(i) + ".txt",
                             .content = "x",
                             .writeContent = false,
                             .wrappedKey = false});
        ios::buildBackup(argv[2], files, options);
        std::printf("%s\n", ios::contentPath(argv[2], "HomeDomain", "big.bin").c_str());
        return 0;
    }
    // With argc 4, argv[3] is OUT; with argc 5 it is the password and argv[4] is OUT. OUT is last
    // in both, hence argv[argc - 1] below.
    if (mode == "extract" && (argc == 4 || argc == 5)) {
        const bool encrypted = argc == 5;
        BackupInfo info = BackupDiscovery::inspect(argv[2], BackupRootKind::picked);
        SecretBytes password = SecretBytes::fromText(encrypted ? argv[3] : "");
        auto session = BackupSession::open(info, encrypted ? &password : nullptr);
        BackupExtractor::extract(*session->entry("HomeDomain", "big.bin"), *session, argv[argc - 1]);
        return 0;
    }
    if (mode == "open" && argc == 3) {
        auto start = std::chrono::steady_clock::now();
        auto session = BackupSession::open(BackupDiscovery::inspect(argv[2], BackupRootKind::picked), nullptr);
        // The clock stops before the rows are counted, so the time covers the inspection and the
        // open only.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("rows %zu, %.2f s, peak %ld MiB\n", session->entries().size(), seconds, peakKiB() / 1024);
        return 0;
    }
    std::fprintf(stderr, "usage: see the comment at the top of iosbackup_bench.cpp\n");
    return 2;
}
