/*
 * Shows one group of faces as a tile with a picture, an editable name, counts and at most one
 * badge, and opens a popover with its faces. The tile keeps its own copy of the group, which
 * setPerson() replaces when new data arrives. Text being typed is held by FacesModel as a draft
 * under the group's id, and commit() turns it into a saved name or drops it. Removing a face and
 * dissolving the group are also passed to the model. Hover state decides whether the menu button
 * shows and how strong the border is.
 */
#include "app/pages/faces/person_tile.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/faces/face_thumb.h"
#include "app/pages/faces/faces_model.h"
#include "app/pages/faces/faces_popover.h"
#include "design/badge.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/formatters.h"

namespace orvel::app::faces {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
namespace engine = orvel::faces;

namespace {

constexpr int kAvatar = 96;
// The popover builds thumbnails for no more than this many faces; a line below the grid gives the
// number left out.
constexpr int kPopoverFaces = 40;
constexpr int kPopoverCell = 52;
constexpr int kPopoverWidth = 380;

QString count(int64_t value, const char* word) {
    return qs(design::OrvelText::count(value, word));
}

// The avatar: a plain button drawn by the thumbnail inside it.
class AvatarButton : public QAbstractButton {
public:
    explicit AvatarButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(kAvatar, kAvatar);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the button, but a click on it doesn't take the focus.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required even though the
    // child thumbnail does the drawing.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

QString countsLine(const engine::FacePersonView& person) {
    return count(person.faceCount, "face") + QStringLiteral(" \u00B7 ") + count(person.photoCount, "photo");
}

// The summary for the popover. Both remarks can appear together here, unlike the tile's badge,
// which shows one state.
QString groupLine(const engine::FacePersonView& person) {
    QString line = count(person.faceCount, "face") + QStringLiteral(" in ") + count(person.photoCount, "photo");
    if (person.unreviewedCount > 0) line += QStringLiteral(" \u00B7 automatic group, not reviewed by you");
    if (person.legacyCount > 0)
        line += QStringLiteral(" \u00B7 ") + qs(platform::groupedInteger(person.legacyCount)) +
                QStringLiteral(" from the earlier engine (no preview)");
    return line;
}

PersonTile::PersonTile(const engine::FacePersonView& person, FacesModel& model, QWidget* parent)
    : ThemedWidget(parent), person_(person), model_(model) {
    setObjectName(QStringLiteral("personTile"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);

    avatar_ = new AvatarButton(this);
    avatar_->setToolTip(QStringLiteral("Show faces in this group"));
    avatar_->setAccessibleName(QStringLiteral("Show faces in this group"));
    thumb_ = new FaceThumb(person.thumb, kAvatar, avatar_, FaceThumb::Shape::circle);
    // The thumbnail covers the button, so it has to let mouse events through or the avatar would
    // never be clicked.
    thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(avatar_, &QAbstractButton::clicked, this, &PersonTile::showFaces);
    stack->addWidget(avatar_, 0, Qt::AlignHCenter);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFrame(false);
    name_->setAlignment(Qt::AlignCenter);
    name_->setFont(ui(13.5, QFont::DemiBold));
    name_->setAccessibleName(QStringLiteral("Name for this group"));
    // QLineEdit has no signal for every loss of focus that fits here, so eventFilter() watches for
    // it and commits the name.
    name_->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText(), so syncField() can fill the
    // field without creating a draft.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setDraft(person_.id, text); });
    connect(name_, &QLineEdit::returnPressed, this, &PersonTile::commit);
    stack->addWidget(name_);

    counts_ = new design::TextLabel(QString(), ui(11.5), ColorRole::textMuted, this);
    counts_->setTabularDigits(true);
    counts_->setAlignment(Qt::AlignCenter);
    stack->addWidget(counts_, 0, Qt::AlignHCenter);

    // A fixed place in the layout for the badge, which syncBadge() creates and deletes as the
    // group changes.
    badgeSlot_ = new QWidget(this);
    auto* badgeRow = new QHBoxLayout(badgeSlot_);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(badgeSlot_, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    menu_ = new QMenu(this);
    fillMenu(menu_);
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("groupMenu"));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setMenu(menu_);
    menuButton_->setToolTip(QStringLiteral("Group actions"));
    menuButton_->setAccessibleName(QStringLiteral("Group actions"));
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton_->hide();
    // leaveEvent() keeps the hover while this menu is open. If the pointer is elsewhere when the
    // menu closes, no further leave event comes, so the hover is cleared here.
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        if (!underMouse()) setHover(false);
    });

    connect(&model_, &FacesModel::draftsChanged, this, &PersonTile::syncField);
    paletteEnvironmentChanged();
    // Last, because it fills the widgets made above. The thumbnail isn't loaded again: person_
    // already holds the same data, so setPerson() sees no difference.
    setPerson(person);
}

PersonTile::~PersonTile() = default;

// Shared by the hover button's menu and the right-click menu, so both offer the same actions.
void PersonTile::fillMenu(QMenu* menu) {
    menu->addAction(QStringLiteral("Show faces"), this, &PersonTile::showFaces);
    menu->addAction(QStringLiteral("Rename"), this, &PersonTile::rename);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Dissolve group\u2026"), this, &PersonTile::askToDissolve);
}

void PersonTile::setPerson(const engine::FacePersonView& person) {
    // Compared before person_ is overwritten; afterwards the two would always be equal and a new
    // picture would never reach the thumbnail.
    const bool newThumb = person.thumb != person_.thumb;
    person_ = person;
    if (newThumb) thumb_->setData(person_.thumb);
    // Seen only while the field is empty. When the user clears a named group's field, the saved
    // name still shows as a hint.
    name_->setPlaceholderText(person_.named ? design::oneLine(qs(person_.name)) : QStringLiteral("Add a name"));
    counts_->setText(countsLine(person_));
    syncField();
    syncBadge();
}

// A draft wins over the saved name, so fresh data arriving while the user types doesn't wipe out
// the text. An unnamed group without a draft gets an empty field.
void PersonTile::syncField() {
    QString shown;
    if (const auto typed = model_.draft(person_.id))
        shown = *typed;
    else if (person_.named)
        shown = qs(person_.name);
    // setText() moves the cursor to the end, so it is skipped when the text already matches;
    // otherwise an edit in the middle of a name could lose its place.
    if (name_->text() != shown) name_->setText(shown);
}

// Unreviewed faces take precedence over those from the earlier engine. An existing badge is
// replaced only when its text differs; comparing the text is enough because each text goes with
// one tone.
void PersonTile::syncBadge() {
    std::optional<std::pair<QString, design::OrvelTone>> wanted;
    if (person_.unreviewedCount > 0)
        wanted.emplace(QStringLiteral("Not reviewed"), design::OrvelTone::warn);
    else if (person_.legacyCount > 0)
        wanted.emplace(QStringLiteral("Earlier engine"), design::OrvelTone::neutral);
    if (badge_ && (!wanted || badge_->text() != wanted->first)) {
        delete badge_;
        badge_ = nullptr;
    }
    if (wanted && !badge_) {
        badge_ = new design::Badge(wanted->first, wanted->second, std::nullopt, badgeSlot_);
        badgeSlot_->layout()->addWidget(badge_);
    }
}

// Opens one popover at a time and fills it from person_ as it is now. A later setPerson() updates
// the tile but not a popover already open.
void PersonTile::showFaces() {
    if (popover_) return;
    auto* popover = new FacesPopover(kPopoverWidth, 8, this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("groupFaces"));
    auto* column = popover->column();
    auto* title =
        new design::TextLabel(person_.named ? design::oneLine(qs(person_.name)) : QStringLiteral("Unnamed group"),
                              ui(14, QFont::DemiBold), ColorRole::text, popover);
    column->addWidget(title);
    auto* summary = new design::TextLabel(groupLine(person_), ui(12), ColorRole::textMuted, popover);
    summary->setWordWrap(true);
    column->addWidget(summary);

    auto* grid = new QWidget(popover);
    grid->setObjectName(QStringLiteral("faces"));
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(6);
    cells->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Each cell takes 52 px plus a gap of 6, and the added 6 makes up for the last cell having no
    // gap after it: 354 / 58 gives 6 columns, which need 342 of the 348 px. Forty faces then fill
    // six rows and four cells of a seventh.
    const int columns = std::max(1, (kPopoverWidth - 32 + 6) / (kPopoverCell + 6));
    const int shown = std::min<int>(int(person_.faces.size()), kPopoverFaces);
    for (int i = 0; i < shown; ++i) {
        const auto& face = person_.faces[size_t(i)];
        auto* cell = new FaceThumb(face.thumb, kPopoverCell, grid);
        cell->setToolTip(design::plainToolTip(face.fileName));
        // The id is copied into the handler because setPerson() may replace person_.faces while
        // the popover is open.
        addFaceMenu(cell, QStringLiteral("Remove from group"),
                    [this, id = face.id] { model_.perform(engine::action::Remove{{id}}); });
        cells->addWidget(cell, i / columns, i % columns);
    }
    column->addWidget(grid);
    // Counts from the group's total, not from the list: 53 faces leave 13 to mention.
    if (person_.faceCount > kPopoverFaces) {
        auto* more =
            new design::TextLabel(count(person_.faceCount - kPopoverFaces, "more face") + QStringLiteral(" not shown."),
                                  ui(12), ColorRole::textMuted, popover);
        more->setObjectName(QStringLiteral("more"));
        column->addWidget(more);
    }
    column->addWidget(new design::TextLabel(QStringLiteral("Right-click a face to remove it from this group."),
                                            ui(11.5), ColorRole::textMuted, popover));
    popover_ = popover;
    popover->openUnder(avatar_);
}

// Only moves the focus to the field; commit() does the saving on Return or when the focus leaves.
void PersonTile::rename() {
    name_->setFocus(Qt::OtherFocusReason);
}

// Marks the group in the model and changes nothing else, so choosing the menu item alone doesn't
// dissolve it.
void PersonTile::askToDissolve() {
    model_.setPendingDissolve(person_.id);
}

// Runs on Return and on loss of focus, and does nothing without a draft. " Mum " is trimmed and
// stored back as "Mum" before saveName(), which is given the id alone. A blank entry or the name
// already saved drops the draft, and syncField() then puts the saved name back.
void PersonTile::commit() {
    const auto typed = model_.draft(person_.id);
    if (!typed) return;
    const QString trimmed = typed->trimmed();
    if (!trimmed.isEmpty() && trimmed != qs(person_.name)) {
        model_.setDraft(person_.id, trimmed);
        model_.saveName(person_.id);
    } else {
        model_.removeDraft(person_.id);
    }
    syncField();
}

bool PersonTile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && event->type() == QEvent::FocusOut) commit();
    // The event is passed on, not consumed, since the line edit needs its own focus handling too.
    return ThemedWidget::eventFilter(watched, event);
}

// The colours are written into the style sheet as text, so a palette change means building it
// again. HexArgb keeps their transparency.
void PersonTile::paletteEnvironmentChanged() {
    const auto& palette = p();
    name_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; border-radius: 6px; padding: 3px 6px; "
                       "color: %1; } QLineEdit:focus { background: %2; }")
            .arg(design::toQColor(palette.color(ColorRole::text)).name(QColor::HexArgb),
                 design::toQColor(palette.color(ColorRole::surface2)).name(QColor::HexArgb)));
    menuButton_->setIcon(design::Symbols::icon(design::symbol("ellipsis"), role(ColorRole::text2), 16));
}

void PersonTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape(rect());
    design::fillRounded(painter, shape, 12, role(ColorRole::surface));
    design::strokeInside(painter, shape, 12, role(hover_ ? ColorRole::borderStrong : ColorRole::border), 0.5);
}

// The one place that changes hover_, so the button and the border can't disagree. Returning early
// avoids needless repaints.
void PersonTile::setHover(bool on) {
    if (on == hover_) return;
    hover_ = on;
    menuButton_->setVisible(on);
    update();
}

void PersonTile::enterEvent(QEnterEvent* event) {
    ThemedWidget::enterEvent(event);
    setHover(true);
}

void PersonTile::leaveEvent(QEvent* event) {
    ThemedWidget::leaveEvent(event);
    // The group menu is a popup of its own: leaving for it keeps the tile hovered.
    if (!menu_->isVisible()) setHover(false);
}

void PersonTile::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillMenu(&menu);
    menu.exec(event->globalPos());
}

// The menu button belongs to no layout and is placed by hand, 8 px from the top right corner: on a
// tile 180 px wide, a 24 px button goes to x = 148. Its size is settled first because the position
// depends on it.
void PersonTile::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    menuButton_->adjustSize();
    menuButton_->move(width() - menuButton_->width() - 8, 8);
}

} // namespace orvel::app::faces
