#pragma once
// Showing files in the file manager, opening them in their applications and
// putting text on the clipboard, behind one interface so tests can record the
// calls.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orvel::app {

class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens the file manager with the items selected (one window), else the
    // folder holding the first.
    virtual void revealInFileManager(const QStringList& paths) = 0;
    void revealInFileManager(const QString& path) { revealInFileManager(QStringList{path}); }
    // Opens the URL with the desktop's handler; never through a shell. Answers
    // whether a handler took it. A local file that would run as a program
    // (runsAsProgram) is revealed in the file manager instead, answering false.
    virtual bool open(const QUrl& url) = 0;
    // Replaces the clipboard's contents with plain text.
    virtual void copyToClipboard(const QString& text) = 0;

    // Whether the file, judged by its name and by its contents, is a program,
    // a shared library, a script, a desktop entry or an AppImage: opening one
    // would run it, and files reach Orvel's lists from Downloads and devices.
    static bool runsAsProgram(const QString& path);
};

class DesktopWorkspace : public Workspace {
public:
    using Workspace::revealInFileManager;
    void revealInFileManager(const QStringList& paths) override;
    bool open(const QUrl& url) override;
    void copyToClipboard(const QString& text) override;
};

} // namespace orvel::app
