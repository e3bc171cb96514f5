#pragma once
// Text helpers of the Review page. Outside text (file names, paths, reasons)
// in a tooltip is escaped, so a name that looks like markup shows as the
// characters it is.
#include <string>

#include <QString>

namespace orvel::app {

inline QString q(const std::string& text) { return QString::fromStdString(text); }

inline QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace orvel::app
