// An app's icon file as an image helper reads it: a Mac icon container
// (embedded PNGs, packed planes and their masks) or any other picture, fed as
// a file the helper opened. The same file serves libFuzzer and the seed
// replay driver.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/imaging/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel::platform::imaging;
    const int fd = ::memfd_create("fuzz-icon", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    if (written == size && ::lseek(fd, 0, SEEK_SET) == 0) {
        const auto answer = answerRequest({RequestKind::appIcon, "/fuzz", 96}, fd);
        // Never more pixels than asked for, and exactly width × height of them.
        if (answer.pixels && (answer.pixels->width > 96 || answer.pixels->height > 96 ||
                              answer.pixels->rgba.size() != size_t(answer.pixels->width) * answer.pixels->height * 4))
            __builtin_trap();
    }
    ::close(fd);
    return 0;
}
