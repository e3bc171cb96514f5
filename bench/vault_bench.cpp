// The private vault and scrypt (bench/vault.sh).
//   vault_bench scrypt                         one derivation with N 16384, r 8, p 1
//   vault_bench generate FOLDER                four files of 256 MiB
//   vault_bench lock FOLDER VAULT KEYFILE [remove]
//   vault_bench unlock VAULT KEYFILE OUT
// The key of a run is kept in KEYFILE between the processes: a stand-in for
// the keyring, for this bench only.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "library/aes_gcm.h"
#include "library/private_vault.h"
#include "library/scrypt.h"
#include "platform/byte_codec.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orvel::library;

namespace {

// Keeps one key as hex text in the file at path_, so a later process can read back what an earlier
// one stored. Both key() and store() ignore their string argument, so a second store() to the same
// path replaces the first key whatever name came with it.
class KeyFileStore : public VaultKeyStore {
public:
    explicit KeyFileStore(std::string path) : path_(std::move(path)) {}
    std::optional<platform::SecretBytes> key(const std::string&) override {
        std::ifstream in(path_);
        std::string hex((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The whole file goes to the decoder with nothing trimmed, which fits store(), as it
        // writes the digits without a line end. Text that does not decode counts as no key.
        const auto bytes = platform::decodeHex(hex);
        if (!bytes) return std::nullopt;
        return platform::SecretBytes(bytes->data(), bytes->size());
    }
    void store(const platform::SecretBytes& key, const std::string&) override {
        // The temporary stream closes at the end of this statement, so the digits are handed to
        // the system before store() returns.
        std::ofstream(path_) << platform::encodeHex(key.data(), key.size());
    }
    bool persistent() const override { return true; }

private:
    std::string path_;
};

int usage() {
    std::fprintf(stderr, "usage: vault_bench scrypt | generate FOLDER | lock FOLDER VAULT KEYFILE [remove] | "
                         "unlock VAULT KEYFILE OUT\n");
    return 2;
}

} // namespace

// Exits with 2 for a wrong call, 1 when an exception ends the run and 0 otherwise. A known command
// with the wrong number of arguments falls through to the usage text.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "scrypt") {
            const std::string password = "password", salt = "salt";
            // These costs need about 128 * 16384 * 8 bytes, or 16 MiB, of working memory. Fixed
            // inputs make every run print the same 64 hex digits.
            const auto key =
                Scrypt::derive({reinterpret_cast<const uint8_t*>(password.data()), password.size()},
                               {reinterpret_cast<const uint8_t*>(salt.data()), salt.size()}, 16384, 8, 1, 32);
            std::printf("%s\n", platform::encodeHex(key.data(), key.size()).c_str());
        } else if (command == "generate" && argc == 3) {
            fs::create_directories(argv[2]);
            std::string block(1 << 20, '\0');
            for (int file = 0; file < 4; ++file) {
                std::ofstream out(std::string(argv[2]) + "/part" + std::to_string(file) + ".bin", std::ios::binary);
                for (int mib = 0; mib < 256; ++mib) {
                    // Refilled for each MiB, so the data neither repeats nor compresses: 4 files *
                    // 256 rounds * 1048576 bytes give 1 GiB.
                    randomBytes(reinterpret_cast<uint8_t*>(block.data()), block.size());
                    out.write(block.data(), std::streamsize(block.size()));
                }
            }
        } else if (command == "lock" && (argc == 5 || argc == 6)) {
            KeyFileStore keys(argv[4]);
            // Any other sixth argument is accepted and leaves remove false.
            const bool remove = argc == 6 && std::string(argv[5]) == "remove";
            const auto result = PrivateVault(argv[3], keys).lock(argv[2], remove);
            std::printf("fileCount=%lld\n", static_cast<long long>(result.info.fileCount));
            // reasons runs parallel to leftOut, so one index serves both.
            for (size_t i = 0; i < result.leftOut.size(); ++i)
                std::printf("LEFT OUT %s  %s\n", result.leftOut[i].c_str(), result.reasons[i].c_str());
        } else if (command == "unlock" && argc == 5) {
            KeyFileStore keys(argv[3]);
            const auto result = PrivateVault(argv[2], keys).unlock(argv[4]);
            std::printf("%zu restored, %zu skipped\n", result.restored.size(), result.skipped.size());
            // Skipped files are only printed; the exit status stays 0, so a calling script has to
            // read these lines.
            for (size_t i = 0; i < result.skipped.size(); ++i)
                std::printf("SKIPPED %s  %s\n", result.skipped[i].c_str(), result.reasons[i].c_str());
            if (const auto notice = result.unlistedNotice()) std::printf("%s\n", notice->c_str());
        } else {
            return usage();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
