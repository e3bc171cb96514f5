#pragma once
// Small helpers for the vault tests: a vault folder in a temporary home and
// files with exact contents and times.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/file_times.h"
#include "support/temp_home.h"

namespace orvel::vault::test {

using orvel::test::readFile;
using orvel::test::writeFile;

// A file's content of `size` bytes, the same for the same seed.
inline std::string bytesOf(size_t size, unsigned seed = 1) {
    std::string text(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : text) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return text;
}

// Rewrites a file with the same size and puts its modification time back.
inline void flipKeepingTime(const std::string& path) {
    struct stat before {};
    ::stat(path.c_str(), &before);
    std::string text = readFile(path);
    text[0] = static_cast<char>(text[0] ^ 0x01);
    writeFile(path, text);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace orvel::vault::test
