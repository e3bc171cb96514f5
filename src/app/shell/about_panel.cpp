/*
 * Shows one shared About dialog, built on the first call and found again through a static QPointer
 * while it stays open. Closing deletes the dialog, which clears the pointer, so the next call
 * builds a new one.
 */
#include "app/shell/about_panel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/shell/look.h"
#include "platform/build_info.h"

namespace orvel::app::AboutPanel {

void show(QWidget* parent) {
    static QPointer<QDialog> panel;
    // The parent counts just for the call that builds the dialog; a panel already open keeps the
    // one it has.
    if (!panel) {
        panel = new QDialog(parent);
        // Without this a closed dialog would merely be hidden, and the pointer would stay set.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setWindowTitle(QStringLiteral("About Orvel"));
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(28, 24, 28, 24);
        column->setSpacing(8);
        auto* name = new QLabel(QStringLiteral("Orvel"), panel);
        name->setFont(design::OrvelFont::display(22, QFont::Medium));
        const auto version = platform::appVersion();
        auto* versionLabel = new QLabel(QStringLiteral("Version ") +
                                            QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())),
                                        panel);
        auto* credits = new QLabel(QStringLiteral("Local-only photo, file and iPhone backup and cleanup.\n"
                                                  "No account. No uploads. Nothing leaves this computer."),
                                   panel);
        credits->setObjectName(QStringLiteral("credits"));
        credits->setFont(design::OrvelFont::ui(11));
        credits->setForegroundRole(QPalette::PlaceholderText);
        for (QLabel* label : {name, versionLabel, credits}) {
            label->setAlignment(Qt::AlignHCenter);
            label->setTextFormat(Qt::PlainText);
            column->addWidget(label);
        }
    }
    panel->show();
    // For a panel already open behind other windows show() changes nothing, so it is also raised
    // and given the focus.
    panel->raise();
    panel->activateWindow();
}

} // namespace orvel::app::AboutPanel
