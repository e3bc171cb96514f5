/*
 * Prepares text so that Qt widgets show it literally. Tooltips are HTML-escaped, menu names get
 * their ampersands doubled, and single-line names have breaks and control characters replaced by
 * visible marks. foldedLine() first joins broken lines with spaces, then passes the result to
 * oneLine().
 */
#include "design/plain_text.h"

#include <QRegularExpression>

#include "design/orvel_text.h"

#include <utility>

namespace orvel::design {

QString bytesText(int64_t bytes) {
    return qs(OrvelText::bytes(bytes));
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    // The tag makes Qt read the string as rich text, where pre-wrap keeps the spacing that HTML
    // would collapse.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString menuText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

QString oneLine(const QString& text) {
    // Controls that reorder the text around them, with the names people look up.
    static const std::pair<char16_t, const char*> bidiControls[] = {
        {u'\u061C', "ALM"}, {u'\u200E', "LRM"}, {u'\u200F', "RLM"}, {u'\u202A', "LRE"},
        {u'\u202B', "RLE"}, {u'\u202C', "PDF"}, {u'\u202D', "LRO"}, {u'\u202E', "RLO"},
        {u'\u2066', "LRI"}, {u'\u2067', "RLI"}, {u'\u2068', "FSI"}, {u'\u2069', "PDI"},
    };
    QString line = text;
    // Replaced before the single characters, or one "\r\n" would show as two marks.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\u2424"));
    for (QChar breakChar : {QChar(u'\n'), QChar(u'\r'), QChar(u'\u2028'), QChar(u'\u2029'), QChar(u'\v'), QChar(u'\f')})
        line.replace(breakChar, QChar(u'\u2424'));
    for (const auto& [control, name] : bidiControls)
        line.replace(QChar(control), QStringLiteral("\u2039") + QLatin1String(name) + QStringLiteral("\u203A"));
    // The other controls (escape, backspace, bell …) as their pictures; a tab stays a tab.
    for (QChar& c : line) {
        // Escape, 0x1B, becomes U+241B.
        if (c.unicode() < 0x20 && c != u'\t')
            c = QChar(static_cast<char16_t>(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(u'\u2421');
    }
    return line;
}

QString foldedLine(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*[\\r\\n\\x{2028}\\x{2029}\\v\\f]+[ \\t]*"));
    QString line = text;
    // No breaks are left for oneLine() to mark: "a \r\n\r\n b" reads "a b".
    return oneLine(line.replace(breaks, QStringLiteral(" ")));
}

} // namespace orvel::design
