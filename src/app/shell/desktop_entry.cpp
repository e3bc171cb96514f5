/*
 * Reads the desktop entry and icon from the program's Qt resources and derives variants of the
 * entry by rewriting its lines.
 */
#include "app/shell/desktop_entry.h"

#include <QFile>

namespace orvel::app::DesktopEntry {

std::string text() {
    QFile file(QStringLiteral(":/desktop/orvel.desktop"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Matching at the line start leaves TryExec= alone. A last line without a newline gains one, so
// extraLines starts on its own line and falls into the entry's last group.
std::string withExec(const std::string& execLine, const std::string& extraLines) {
    std::string out;
    const std::string entry = text();
    size_t start = 0;
    while (start < entry.size()) {
        size_t end = entry.find('\n', start);
        if (end == std::string::npos) end = entry.size();
        const std::string line = entry.substr(start, end - start);
        out += line.starts_with("Exec=") ? "Exec=" + execLine : line;
        out += '\n';
        start = end + 1;
    }
    return out + extraLines;
}

QIcon icon() {
    return QIcon::fromTheme(QStringLiteral("orvel"), QIcon(QStringLiteral(":/desktop/icons/orvel.svg")));
}

} // namespace orvel::app::DesktopEntry
