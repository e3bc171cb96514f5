#pragma once
// The side panel of the Apps page for the selected app: who it is, why it may
// not be removed, every line a removal would move to the Trash with its tick
// box, and the footer that asks for confirmation inline and starts the
// removal. A view over the store; it keeps no state of its own.
#include <QWidget>

#include <functional>
#include <string>

#include "app/pages/apps/apps_store.h"

class QScrollArea;
class QVBoxLayout;

namespace orvel::design {
class Card;
class OrvelButton;
} // namespace orvel::design

namespace orvel::app {

class Workspace;
class AppIconCache;

class AppInspector : public QWidget {
    Q_OBJECT
public:
    AppInspector(AppsStore& store, Workspace& workspace, AppIconCache& icons, QWidget* parent = nullptr);

    // Rebuilt when what it shows changed.
    void sync();
    design::OrvelButton* moveButton() const { return move_; }
    design::OrvelButton* confirmButton() const { return confirm_; }

private:
    void rebuild();
    QWidget* header(const apps::InstalledApp& app);
    // The app's details, why it may not be removed, and how to remove a Flatpak.
    void addDetails(QWidget* content, QVBoxLayout* column, const apps::InstalledApp& app,
                    std::optional<apps::AppLock> lock);
    void addUninstallCommand(QWidget* content, QVBoxLayout* column, const std::string& uninstall);
    // The lines a removal would move, by group, with their tick boxes.
    void addLines(QWidget* content, QVBoxLayout* column, const apps::InstalledApp& app,
                  std::optional<apps::AppLock> lock);
    void keepScrolled(QScrollArea* scroll, const std::string& app);
    QWidget* lineRow(const apps::ReceiptLine& line, bool enabled);
    QWidget* footer();

    AppsStore& store_;
    Workspace& workspace_;
    AppIconCache& icons_;
    design::Card* card_;
    QVBoxLayout* body_;
    design::OrvelButton* move_ = nullptr;
    design::OrvelButton* confirm_ = nullptr;
    std::string shown_;
    std::string scrolledApp_;
    int scrolled_ = 0;
    bool confirmingShown_ = false;
};

// Shows the paths that still exist in the file manager; nothing when none does.
void revealApps(Workspace& workspace, const std::vector<std::string>& paths);

} // namespace orvel::app
