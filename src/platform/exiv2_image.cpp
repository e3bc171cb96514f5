#include "platform/exiv2_image.h"

#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// The ASF header names an internal type that no installed header declares.
namespace Exiv2::Internal {
struct TagVocabulary;
}
#include <exiv2/asfvideo.hpp>
#include <exiv2/matroskavideo.hpp>
#include <exiv2/quicktimevideo.hpp>
#include <exiv2/riffvideo.hpp>

namespace orvel::platform {

namespace {

bool isVideoContainer(int type) {
    return type == Exiv2::ImageType::riff || type == Exiv2::ImageType::qtime || type == Exiv2::ImageType::mkv ||
           type == Exiv2::ImageType::asf;
}

} // namespace

void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

Exiv2::Image::AutoPtr openExiv2Image(Exiv2::BasicIo::AutoPtr io) {
    prepareExiv2();
    // The type by the same probe open() makes, before any reader parses the file.
    if (isVideoContainer(Exiv2::ImageFactory::getType(*io))) return Exiv2::Image::AutoPtr();
    return Exiv2::ImageFactory::open(io);
}

Exiv2::Image::AutoPtr openExiv2Image(const std::string& path) {
    return openExiv2Image(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(path)));
}

} // namespace orvel::platform

#pragma GCC diagnostic pop
