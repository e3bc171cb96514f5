#include "platform/imaging/image_helper.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "platform/fs_ops.h"
#include "platform/imaging/image_decoder.h"

#include "platform/imaging/sanitized.h"

namespace orvel::platform::imaging {

namespace {

// Enough for a 100-megapixel picture at 16 bits a channel and its copies;
// a decompression bomb fails its allocation and ends only this helper.
[[maybe_unused]] constexpr rlim_t kAddressSpaceLimit = rlim_t(3) << 30;

void limitAddressSpace() {
#ifndef ORVEL_IMAGING_SANITIZED
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

// A decoder stuck in a loop never reads the socket again; once the pool's
// process is gone nobody will end this one, so it ends itself.
void leaveWithParent() {
    const pid_t parent = ::getppid();
    std::thread([parent] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (::getppid() != parent) std::_Exit(0);
        }
    }).detach();
}

} // namespace

int imageHelperMain(const HelperHooks& hooks) {
    struct stat info {};
    if (::fstat(kHelperSocketFd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        std::fputs("orvel decode: only Orvel itself starts this helper.\n", stderr);
        return 2;
    }
    limitAddressSpace();
    leaveWithParent();
    cv::setNumThreads(0); // one helper per core already
    // Ready: the pool's deadlines count from here, not from a slow start.
    if (writeAll(kHelperSocketFd, std::string(1, kHelperReady)) != 0) return 0;
    for (;;) {
        unsigned char prefix[4];
        if (readAll(kHelperSocketFd, prefix, 4) != 4) return 0; // the pool closed the socket
        const uint32_t length = frameLength(prefix);
        if (length > kMaxRequestBytes) return 2;
        std::string body(length, '\0');
        if (readAll(kHelperSocketFd, body.data(), length) != int64_t(length)) return 0;
        const auto request = decodeRequest(body);
        if (!request) return 2;
        if (hooks.beforeAnswer) hooks.beforeAnswer(*request);
        if (writeAll(kHelperSocketFd, encodeAnswer(handleRequest(*request))) != 0) return 0;
    }
}

std::optional<int> runImageHelperIfAsked(int argc, char** argv, const HelperHooks& hooks) {
    if (argc < 2 || std::string_view(argv[1]) != kHelperCommand) return std::nullopt;
    return imageHelperMain(hooks);
}

} // namespace orvel::platform::imaging
