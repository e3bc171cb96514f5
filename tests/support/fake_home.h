#pragma once
// Builds the folders a scan or a detector reads inside a temporary home: files
// of a given allocated size, hard and symbolic links, sparse files, old
// modification times and folders nobody may read.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/cancel_flag.h"
#include "support/temp_home.h"

namespace orvel::test {

class FakeHome {
public:
    // Over an existing temporary home, or any folder used as one.
    explicit FakeHome(std::string root) : root_(std::move(root)) {}
    explicit FakeHome(const TempHome& home) : root_(home.home()) {}

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // A file of `bytes` written bytes (so its blocks are really allocated).
    FakeHome& file(const std::string& relative, int64_t bytes = 1);
    FakeHome& folder(const std::string& relative);
    FakeHome& link(const std::string& relative, const std::string& target);
    FakeHome& hardLink(const std::string& relative, const std::string& existingRelative);
    // A file of `bytes` length with no data blocks.
    FakeHome& sparse(const std::string& relative, int64_t bytes);
    // Sets the modification and access times to `days` before now.
    FakeHome& aged(const std::string& relative, double days);
    // Mode 000: listing it is refused to anyone but root.
    FakeHome& unreadable(const std::string& relative);

    // A folder below the temporary home that the unprivileged child of
    // runAsUnprivileged can create things in (the way there opened to others).
    static std::string sharedFolder(const TempHome& home, const std::string& name = "shared");

private:
    std::string root_;
};

// A flag that is cancelled from the start.
inline platform::CancelFlag cancelledFlag() {
    auto flag = platform::CancelFlag::make();
    flag.cancel();
    return flag;
}

} // namespace orvel::test
