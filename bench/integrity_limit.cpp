// The limit for a baseline: every regular file below a folder hashed with
// OpenSSL SHA-256 on every core, one reused 1 MiB buffer per thread, nothing
// else (no order, no status checks, no manifest). Prints the file count.
//   integrity_limit DIR
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1]))
        if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
    std::atomic<size_t> next{0};
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back([&] {
            std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 20]);
            EVP_MD_CTX* context = EVP_MD_CTX_new();
            for (size_t i; (i = next.fetch_add(1)) < files.size();) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
                for (ssize_t n; (n = ::read(fd, buffer.get(), 1 << 20)) > 0;)
                    EVP_DigestUpdate(context, buffer.get(), n);
                unsigned char digest[EVP_MAX_MD_SIZE];
                unsigned length = 0;
                EVP_DigestFinal_ex(context, digest, &length);
                ::close(fd);
            }
            EVP_MD_CTX_free(context);
        });
    workers.clear();
    std::printf("%zu files\n", files.size());
    return 0;
}
