#pragma once
// Outside text (file names, paths, reasons) in a tooltip: escaped, so a name
// that looks like markup shows as the characters it is.
#include <QString>

namespace orvel::app {

inline QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace orvel::app
