#pragma once
// The helper's side of each request: the decoders themselves. These run on
// bytes nobody vetted and may crash or hang on a hostile file, so Orvel calls
// them only inside a helper process (ImagePool); tests and fuzz targets call
// them directly.
#include <cstdint>
#include <string>

#include "platform/imaging/image_request.h"

namespace orvel::platform::imaging {

// Pictures with more pixels than this are not decoded (a decode answers none).
inline constexpr int64_t kMaxDecodedPixels = 100'000'000;

// Opens the request's path without following a link, regular files only,
// non-blocking, and answers it. unreadable when the open fails.
ImageAnswer handleRequest(const ImageRequest& request);

// Answers the request about the file open as fd (a regular file). The path is
// not looked at: formats are told apart by their first bytes.
ImageAnswer answerRequest(const ImageRequest& request, int fd);

} // namespace orvel::platform::imaging
