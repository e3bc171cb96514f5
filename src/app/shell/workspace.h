#pragma once
// Showing files in the file manager and putting text on the clipboard, behind one
// interface so tests can record the calls.
#include <QString>

namespace orvel::app {

class Workspace {
public:
    virtual ~Workspace() = default;
    // Opens the file manager with the item selected, else its parent folder.
    virtual void revealInFileManager(const QString& path) = 0;
    // Replaces the clipboard's contents with plain text.
    virtual void copyToClipboard(const QString& text) = 0;
};

class DesktopWorkspace : public Workspace {
public:
    void revealInFileManager(const QString& path) override;
    void copyToClipboard(const QString& text) override;
};

} // namespace orvel::app
