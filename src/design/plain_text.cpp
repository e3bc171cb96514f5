#include "design/plain_text.h"

namespace orvel::design {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString menuText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

QString oneLine(const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\u2424"));
    for (QChar breakChar : {QChar(u'\n'), QChar(u'\r'), QChar(u'\u2028'), QChar(u'\u2029'), QChar(u'\v'), QChar(u'\f')})
        line.replace(breakChar, QChar(u'\u2424'));
    return line;
}

}  // namespace orvel::design
