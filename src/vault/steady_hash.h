#pragma once
// Hashing in the vault: through the platform's file hash, without touching a
// file's last-opened date, paced to a byte rate when one is given.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/cancel_flag.h"
#include "platform/file_hash.h"
#include "vault/file_stat.h"

namespace orvel::vault {

// How the vault hashes a file: its last-opened date kept where the kernel
// allows, so a baseline does not make every file look opened today, and
// paced to bytesPerSecond when given.
platform::FileHashOptions hashOptions(const platform::CancelFlag& cancel,
                                      const std::optional<int64_t>& bytesPerSecond = std::nullopt);

// A file hashed while it held still: the status before the hash, the digest,
// and whether the status after it still matched.
struct SteadyHash {
    enum class Result {
        ok,         // hashed and unchanged
        notRegular, // not a regular file when examined first
        failed,     // could not be examined, opened or read
        changed,    // gone, no longer regular, or size or time moved while hashed
    };
    Result result = Result::failed;
    FileStat before;
    std::string digest;
};

// Throws only platform::Cancelled. `beforeHash` lets tests change the file
// between the first examination and the hash.
SteadyHash hashSteady(const std::string& path, const platform::FileHashOptions& options,
                      const std::function<void()>& beforeHash = {});

// Hashing width: one file at a time under a speed limit (the limit paces each
// file from its own start), else one per core.
size_t hashingWidth(const std::optional<int64_t>& bytesPerSecond);

} // namespace orvel::vault
