#pragma once
// One group in the people grid: its avatar (which opens the group's faces),
// the name field that renames it, its face and photo counts, a status badge
// and the group menu (the same items as the tile's context menu). Names being
// typed live in the page model, so they survive the tile being rebuilt.
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QPointer>

#include "app/pages/faces/faces_popover.h"
#include "design/theme_environment.h"
#include "faces/face_overview.h"

class QLineEdit;
class QMenu;
class QToolButton;

namespace orvel::design {
class Badge;
class TextLabel;
} // namespace orvel::design

namespace orvel::app::faces {

class FaceThumb;
class FacesModel;

// The counts line and the popover's summary of a group.
QString countsLine(const orvel::faces::FacePersonView& person);
QString groupLine(const orvel::faces::FacePersonView& person);

class PersonTile : public design::ThemedWidget {
    Q_OBJECT
public:
    PersonTile(const orvel::faces::FacePersonView& person, FacesModel& model, QWidget* parent = nullptr);
    ~PersonTile() override;

    // Shows another state of the same group in place (after a reload).
    void setPerson(const orvel::faces::FacePersonView& person);
    const orvel::faces::FacePersonView& person() const { return person_; }

    QAbstractButton* avatar() const { return avatar_; }
    FaceThumb* avatarThumb() const { return thumb_; }
    QLineEdit* nameField() const { return name_; }
    design::TextLabel* counts() const { return counts_; }
    // The status badge; null when the group needs none.
    design::Badge* badge() const { return badge_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* groupMenu() const { return menu_; }
    bool hovered() const { return hover_; }
    // The faces popover while it is open.
    FacesPopover* facesPopover() const { return popover_; }

    void showFaces();
    void rename();
    void askToDissolve();
    // Saves or discards what was typed in the name field.
    void commit();

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paletteEnvironmentChanged() override;

private:
    void fillMenu(QMenu* menu);
    void syncField();
    void syncBadge();
    void setHover(bool on);

    orvel::faces::FacePersonView person_;
    FacesModel& model_;
    QAbstractButton* avatar_;
    FaceThumb* thumb_;
    QLineEdit* name_;
    design::TextLabel* counts_;
    QWidget* badgeSlot_;
    design::Badge* badge_ = nullptr;
    QToolButton* menuButton_;
    QMenu* menu_;
    QPointer<FacesPopover> popover_;
    bool hover_ = false;
};

} // namespace orvel::app::faces
