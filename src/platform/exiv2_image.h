#pragma once
// exiv2 opened only for the formats whose metadata Orvel reads from it:
// photos and raw files. Its readers of video containers (AVI and WAV,
// QuickTime, Matroska, ASF) can loop for minutes or without end on a few
// hundred damaged bytes, and no photo's dates, size or preview is read from
// one, so such a file is never handed to them.
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace orvel::platform {

// exiv2 set up once for the process, before anything is read with it: its log
// muted, its XMP parser ready for threads, BMFF images (HEIC, AVIF) read.
void prepareExiv2();

// Null for a video container or a type exiv2 does not know; exiv2's own
// errors (a file that cannot be opened, damaged headers) are thrown as it throws them.
Exiv2::Image::AutoPtr openExiv2Image(Exiv2::BasicIo::AutoPtr io);
// The same for a local file by path.
Exiv2::Image::AutoPtr openExiv2Image(const std::string& path);

} // namespace orvel::platform

#pragma GCC diagnostic pop
