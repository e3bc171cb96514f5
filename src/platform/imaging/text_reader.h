#pragma once
// The helper's side of the text requests: a PDF's text layer (poppler) and
// text recognised in a picture (tesseract, English). Like the decoders they
// read files nobody vetted, so only a helper process calls them.
#include "platform/imaging/image_request.h"

namespace orvel::platform::imaging {

// Answers a pdfText or recognizeText request about the regular file open as
// fd. While it works the helper's address space is held to 2 GiB. none when
// the reader gives nothing (not a PDF, a locked PDF, not a picture).
ImageAnswer answerTextRequest(const ImageRequest& request, int fd);

} // namespace orvel::platform::imaging
