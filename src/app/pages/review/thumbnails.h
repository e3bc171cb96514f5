#pragma once
// Small pictures of files for the inspector and the preview window: images
// through Qt's readers (with an allocation limit), HEIC through libheif, the
// first page of a PDF through poppler. Call off the main thread.
#include <string>

#include <QImage>
#include <QSize>

namespace orvel::app::Thumbnails {

// Fitted inside pixelSize; a null image when the file has no picture.
QImage load(const std::string& path, QSize pixelSize);

// The first bytes of a plain-text file as text, or the text of an RTF or DOCX
// document; empty when it does not look like text.
QString textPreview(const std::string& path, qint64 maxBytes = 64 * 1024);

} // namespace orvel::app::Thumbnails
