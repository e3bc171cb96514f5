/*
 * Builds the application's file panels: a set of function objects, each opening a modal
 * QFileDialog over the active window and answering what the user chose. Each call creates its
 * dialog on the stack, sets modes, options and labels, and then runs it, so FilePanels holds no
 * dialog between calls. The single-path panels finish through firstChosen, which turns a cancel
 * into an empty answer; the panel for several folders repeats those steps itself because it
 * returns the whole list. The lambdas capture nothing, so the returned set depends on no other
 * object's lifetime.
 */
#include "app/services/file_panels.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace orvel::app {

namespace {

// Blocks in the dialog's own event loop until the user answers, so the caller must have finished
// configuring it. An accepted dialog with an empty list counts as a cancel, which keeps front()
// off an empty list.
std::optional<QString> firstChosen(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.front();
}

// Where a panel starts: the given folder when it exists, else home (never the
// process's working folder).
QString startFolder(const QString& wanted) {
    // isDir is false for a missing path and for a plain file alike, so a remembered folder that
    // was since deleted opens the panel at home.
    if (!wanted.isEmpty() && QFileInfo(wanted).isDir()) return wanted;
    return QDir::homePath();
}

} // namespace

FilePanels FilePanels::dialogs() {
    FilePanels panels;
    panels.chooseFolder = [](const QString& acceptLabel, const QString& startAt) -> std::optional<QString> {
        QFileDialog dialog(QApplication::activeWindow(), QString(), startFolder(startAt));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
        return firstChosen(dialog);
    };
    panels.chooseFolders = [](const QString& acceptLabel, const QString& startAt) -> std::optional<QStringList> {
        QFileDialog dialog(QApplication::activeWindow(), QString(), startFolder(startAt));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // The desktop's own folder dialog takes one folder; Qt's lets its lists select several.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
        // These views exist only in Qt's own dialog, so the search has to follow the
        // DontUseNativeDialog option. If no view has the name, the loop does nothing and the panel
        // still opens.
        for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("listView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (auto* view : dialog.findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return std::nullopt;
        return chosen;
    };
    panels.chooseFolderFor = [](const FolderRequest& request) -> std::optional<QString> {
        QFileDialog dialog(QApplication::activeWindow(), request.title.isEmpty() ? request.acceptLabel : request.title,
                           startFolder(request.startAt));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        // ReadOnly takes away Qt's means of creating folders, hence the negation: canCreate false
        // sets the option.
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreate);
        dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
        if (!request.message.isEmpty()) {
            // The desktop's own dialog has no room for a message; Qt's shows it under its lists.
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
                auto* message = new QLabel(request.message, &dialog);
                message->setObjectName(QStringLiteral("message"));
                // Plain text keeps a message that contains angle brackets from being read as rich
                // text.
                message->setTextFormat(Qt::PlainText);
                message->setWordWrap(true);
                // rowCount is the first row past the existing ones: with rows 0 to 3 it is 4. The
                // label spans all columns there and, as a child of the dialog, is deleted with it.
                grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
            }
        }
        return firstChosen(dialog);
    };
    panels.chooseFileToOpen = [](const QString& title, const QString& nameFilter) -> std::optional<QString> {
        QFileDialog dialog(QApplication::activeWindow(), title, QDir::homePath(), nameFilter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        return firstChosen(dialog);
    };
    panels.chooseSaveDestination = [](const SaveRequest& request) -> std::optional<QString> {
        // A saved document goes to Documents unless the user picks another place.
        QFileDialog dialog(QApplication::activeWindow(), request.title,
                           startFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
                           request.nameFilter);
        // No file mode is set, so Qt's default, AnyFile, applies and a name that does not exist
        // yet can be accepted.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (!request.acceptLabel.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
        dialog.selectFile(request.proposedName);
        return firstChosen(dialog);
    };
    return panels;
}

} // namespace orvel::app
