#pragma once
// Outside text (file names, paths, rule names, record details) reaching Qt.
// Qt treats a tooltip, an item's tooltip role or a message box text that looks
// like HTML as rich text: a name such as "<img src=…>" would load a local file.
// Such text goes through plainToolTip() or a label set to Qt::PlainText.
#include <cstdint>
#include <string_view>

#include <QString>

namespace orvel::design {

// UTF-8 text as a QString.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A byte size as the pages show it ("1.5 MB").
QString bytesText(int64_t bytes);

// Escaped so Qt shows the characters as they are; line breaks and runs of
// spaces kept. Empty stays empty (no tooltip).
QString plainToolTip(const QString& text);
inline QString plainToolTip(std::string_view text) {
    return plainToolTip(qs(text));
}

// A name in a menu item or button: "&" shown as itself, not as a mnemonic.
QString menuText(const QString& text);

// A name or path drawn on one line, as its characters are stored: each line
// break shows as "␤" and each bidirectional control as a visible mark such as
// "‹RLO›", so "invoice\u202Efdp.exe" cannot pass for "invoiceexe.pdf".
QString oneLine(const QString& text);

// Text from inside a file (a search snippet) on one line: each line break,
// with the blanks around it, reads as one space; the rest shows as oneLine
// shows it, bidirectional controls as marks.
QString foldedLine(const QString& text);

} // namespace orvel::design
