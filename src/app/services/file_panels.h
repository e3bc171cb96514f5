#pragma once
// The choose-folder, open and save panels. Each member answers the chosen path,
// or nothing when the user cancels; tests replace single members with
// scripted answers, so no dialog opens under test.
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

namespace orvel::app {

struct FilePanels {
    // A folder; the panel opens at startAt when it exists, else the home folder.
    std::function<std::optional<QString>(const QString& acceptLabel, const QString& startAt)> chooseFolder;
    // A folder, with a message in the panel and, when canCreate, a way to make a new one.
    struct FolderRequest {
        QString acceptLabel;
        QString message;
        bool canCreate = false;
        QString startAt;
        // The window's title, a few words; empty: the accept label. A title
        // bar cuts a sentence, so the message never goes there.
        QString title;
    };
    std::function<std::optional<QString>(const FolderRequest&)> chooseFolderFor;
    // One folder or several, chosen together in the panel's own (not the
    // desktop's) dialog, which lets several be selected.
    std::function<std::optional<QStringList>(const QString& acceptLabel, const QString& startAt)> chooseFolders;
    // An existing file; nameFilter as Qt writes it ("JSON (*.json)").
    std::function<std::optional<QString>(const QString& title, const QString& nameFilter)> chooseFileToOpen;
    struct SaveRequest {
        QString title;
        QString proposedName;
        QString nameFilter;
        QString acceptLabel; // empty: the panel's own
    };
    std::function<std::optional<QString>(const SaveRequest&)> chooseSaveDestination;

    // Modal panels over the active window.
    static FilePanels dialogs();
};

} // namespace orvel::app
