// The faces page's decoding of stored face crops: a thumbnail text ("data:…;base64,"
// and strict Base64) to a picture through Qt's image readers. Kept apart from
// fuzz_targets.cpp because it needs Qt; the same file serves libFuzzer and the
// seed replay driver.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <QCoreApplication>
#include <QImage>

#include "app/pages/faces/face_thumb_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Image format plugins are found through the application's library paths.
    static int argc = 1;
    static char name[] = "fuzz_faceThumb";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const QImage image = orvel::app::faces::FaceThumbCache::decode(text);
    // A picture is never larger than the decoder's own bound.
    if (!image.isNull() && int64_t(image.width()) * image.height() > 2048LL * 2048) __builtin_trap();
    return 0;
}
