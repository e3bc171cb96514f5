/*
 * Builds the card of one cache root and the rows inside it from items copied in at construction. A
 * click on a tick or a button goes to the model, which owns the selection. sync() then reads the
 * selection, the running apps and the busy state back and applies them to badges, buttons and
 * ticks. The card does not connect itself to the model's change signal, so its owner has to call
 * sync() after a change, and a new scan needs a new card. The model, the workspace and the set of
 * open paths are held by reference and must outlive the widgets.
 */
#include "app/pages/cleanup/category_card.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_row.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/divider.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using cleanup::CleanupCandidate;
using design::qs;

namespace {

// The tint is read from the owner's palette when the icon is made, so a palette change shows here
// once setShowPath() builds the icon again.
QIcon chevron(bool open, QWidget* owner) {
    return design::Symbols::icon(open ? design::symbol("chevron.down") : design::symbol("chevron.right"),
                                 design::toQColor(design::paletteOf(owner).textMuted), 10);
}

} // namespace

QString candidateAge(const CleanupCandidate& candidate, cleanup::TimePoint now) {
    // An item of the Trash without a deletion date says so. It does not fall back to lastModified,
    // which tells when the content changed and not when it was deleted.
    if (candidate.kind == cleanup::CleanupKind::trash)
        return candidate.deletedAt
                   ? QStringLiteral("Deleted ") + qs(design::OrvelText::relative(*candidate.deletedAt, now))
                   : QStringLiteral("Deletion date unknown");
    return candidate.lastModified
               ? QStringLiteral("Used ") + qs(design::OrvelText::relative(*candidate.lastModified, now))
               : QStringLiteral("Age unknown");
}

// The row keeps its own copy of the candidate, so it does not depend on the scan result it came
// from.
CandidateRow::CandidateRow(const CleanupCandidate& candidate, bool selectable, std::optional<std::string> inUseBy,
                           Workspace& workspace, std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), c_(candidate), workspace_(workspace) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 5, 6, 5);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    const QString name = design::oneLine(qs(c_.name));
    if (selectable) {
        // Rows that are not selectable leave check_ null, which setChecked() tests for.
        check_ = new QCheckBox(this);
        check_->setAccessibleName(QStringLiteral("Select ") + name);
        // clicked() is not emitted by setChecked(), so CategoryCard::sync() can write the model's
        // state into the box without toggling the model a second time. With toggled() each sync
        // would feed back into the selection.
        connect(check_, &QCheckBox::clicked, this, [onToggle] {
            if (onToggle) onToggle();
        });
        line->addWidget(check_);
    }
    disclosure_ = new QToolButton(this);
    disclosure_->setAutoRaise(true);
    disclosure_->setFixedSize(14, 18);
    disclosure_->setIconSize(QSize(10, 10));
    disclosure_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    disclosure_->setCursor(Qt::PointingHandCursor);
    connect(disclosure_, &QToolButton::clicked, this, [this] { setShowPath(!showPath_); });
    line->addWidget(disclosure_);
    auto* title =
        new design::TextLabel(name, design::OrvelFont::ui(13.5, QFont::Medium), design::ColorRole::text, this);
    // A long name loses its middle, so its start and its extension stay readable. The tooltip
    // carries the name from the candidate, and the small minimum width lets the title shrink
    // before the badges and the size do.
    title->setElideMode(Qt::ElideMiddle);
    title->setToolTip(design::plainToolTip(c_.name));
    title->setMinimumWidth(60);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->addWidget(title, 1);
    if (c_.isSymlink) line->addWidget(new design::Badge(QStringLiteral("Link"), design::OrvelTone::neutral, {}, this));
    if (inUseBy)
        line->addWidget(
            new design::Badge(qs(*inUseBy) + QStringLiteral(" is running"), design::OrvelTone::warn, {}, this));
    line->addStretch(0);
    line->addWidget(new design::TextLabel(candidateAge(c_, cleanup::Clock::now()), design::OrvelFont::ui(11.5),
                                          design::ColorRole::textMuted, this));
    auto* size = new design::TextLabel(qs(design::OrvelText::bytes(c_.sizeBytes)),
                                       design::OrvelFont::ui(13, QFont::Medium), design::ColorRole::text, this);
    // Digits of equal width, right aligned in a fixed column, keep the sizes of neighbouring rows
    // comparable.
    size->setTabularDigits(true);
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setFixedWidth(80);
    line->addWidget(size);
    column->addLayout(line);

    path_ = new QLabel(this);
    // QLabel guesses the format by default, so a path that looks like markup would be rendered
    // instead of shown as it is.
    path_->setTextFormat(Qt::PlainText);
    path_->setText(design::oneLine(qs(c_.path)));
    path_->setWordWrap(true);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path_->setFont(monoFont(11.5));
    QPalette colours = path_->palette();
    colours.setColor(QPalette::WindowText, design::toQColor(design::paletteOf(this).textMuted));
    path_->setPalette(colours);
    // The path starts under the name: 24 is the 14 pixel disclosure button plus the 10 pixel
    // spacing, and a check box moves it 18 further.
    path_->setContentsMargins(selectable ? 42 : 24, 0, 0, 0);
    path_->hide();
    column->addWidget(path_);
    design::hoverHighlight(this, 8);
    // showPath_ is already false, so this emits nothing. It gives the disclosure button its first
    // icon and accessible name.
    setShowPath(false);
}

// Applies the state on each call but emits only on a real change, so repeating the current state
// does not reach the card's set of open paths.
void CandidateRow::setShowPath(bool shown) {
    const bool changed = shown != showPath_;
    showPath_ = shown;
    path_->setVisible(shown);
    disclosure_->setIcon(chevron(shown, this));
    const QString name = design::oneLine(qs(c_.name));
    disclosure_->setAccessibleName(
        (shown ? QStringLiteral("Hide full path of ") : QStringLiteral("Show full path of ")) + name);
    if (changed) emit showPathChanged(shown);
}

void CandidateRow::setChecked(bool on) {
    if (check_) check_->setChecked(on);
}

void CandidateRow::reveal() {
    // Uses the stored path and not the label's one-line text, which is meant for display.
    workspace_.revealInFileManager({qs(c_.path)});
}

void CandidateRow::copyPath() {
    workspace_.copyToClipboard(qs(c_.path));
}

void CandidateRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show in Folder"), this, [this] { reveal(); });
    menu.addAction(QStringLiteral("Copy Path"), this, [this] { copyPath(); });
    menu.exec(event->globalPos());
}

// An id without its own case gets the drive symbol, so a new root works without an entry here.
const char* CategoryCard::symbolFor(const std::string& rootID) {
    if (rootID == "derived-data") return "hammer";
    if (rootID == "npm-cache") return "shippingbox";
    return "internaldrive";
}

CategoryCard::CategoryCard(CleanupModel& model, cleanup::CleanupRoot root, std::vector<CleanupCandidate> items,
                           Workspace& workspace, std::set<std::string>& expanded, QWidget* parent)
    : Card(parent), model_(model), root_(std::move(root)), items_(std::move(items)) {
    auto* column = contentLayout();
    column->setSpacing(10);
    auto* badges = new QWidget(this);
    auto* badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(6);
    // These two badges start empty. The sync() at the end of the constructor gives them text and
    // visibility, while the size badge is final because items_ does not change.
    inUseBadge_ = new design::Badge(QString(), design::OrvelTone::warn, design::symbol("lock.fill"), badges);
    chosenBadge_ = new design::Badge(QString(), design::OrvelTone::accent, {}, badges);
    sizeBadge_ = new design::Badge(qs(design::OrvelText::bytes(cleanup::CleanupMath::total(items_))),
                                   design::OrvelTone::neutral, {}, badges);
    for (auto* badge : {inUseBadge_, chosenBadge_, sizeBadge_}) badgeRow->addWidget(badge, 0, Qt::AlignVCenter);
    column->addWidget(
        new design::CardHeader(qs(root_.title), qs(root_.detail), design::symbol(symbolFor(root_.id)), badges, this));

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(
        new design::TextLabel(qs(design::OrvelText::count(static_cast<int64_t>(items_.size()), "item")) +
                                  QStringLiteral(". Apps recreate what they need."),
                              design::OrvelFont::ui(12.5), design::ColorRole::text2, this));
    controls->addStretch(1);
    using Style = design::OrvelButton::Style;
    all_ = new design::OrvelButton(QStringLiteral("Select all"), Style::outline, this);
    none_ = new design::OrvelButton(QStringLiteral("Select none"), Style::outline, this);
    // The day count is written into the label once, so the button shows the limit the model had
    // when the card was built.
    older_ = new design::OrvelButton(QStringLiteral("Older than ") + QString::number(model_.maxAgeDays()) +
                                         QStringLiteral(" days"),
                                     Style::outline, this);
    for (auto* button : {all_, none_, older_}) controls->addWidget(button);
    // toggleAll() flips each item it gets, so only the unselected ones are passed. With A ticked
    // and B and C not, it gets B and C and all three end up ticked; passing all three would untick
    // A.
    connect(all_, &QPushButton::clicked, this, [this] {
        std::vector<CleanupCandidate> off;
        for (const auto& item : items_)
            if (!model_.selection().contains(item.path)) off.push_back(item);
        model_.toggleAll(off);
    });
    // The mirror case: passing an unselected item here would tick it.
    connect(none_, &QPushButton::clicked, this, [this] {
        std::vector<CleanupCandidate> on;
        for (const auto& item : items_)
            if (model_.selection().contains(item.path)) on.push_back(item);
        model_.toggleAll(on);
    });
    connect(older_, &QPushButton::clicked, this, [this] { model_.selectOlder(items_, cleanup::Clock::now()); });
    column->addLayout(controls);

    notice_ = new design::Notice(design::OrvelTone::warn, QStringLiteral("Some items belong to apps that are running"),
                                 QStringLiteral("They are skipped. Quit the app, rescan, then try again."), this);
    column->addWidget(notice_);
    column->addWidget(new design::Divider(this));

    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    // An item of a running app still gets a check box. Its badge names the program found in the
    // model's map, and a path missing from the map gives no badge.
    for (const auto& item : items_) {
        const auto found = model_.inUse().find(item.path);
        auto* row = new CandidateRow(
            item, true, found == model_.inUse().end() ? std::nullopt : std::optional<std::string>(found->second),
            workspace, [this, item] { model_.toggle(item); }, this);
        // Restored before the signal is connected, so reopening a path line does not write to the
        // set while the card is being built.
        row->setShowPath(expanded.contains(item.path));
        // The lambda refers to the caller's set itself, so it stays usable after the constructor
        // returns. The path is copied because item is a reference into items_.
        connect(row, &CandidateRow::showPathChanged, this, [&expanded, path = item.path](bool shown) {
            if (shown)
                expanded.insert(path);
            else
                expanded.erase(path);
        });
        // The card owns the rows as their Qt parent; rows_ just keeps their order for sync().
        rows_.push_back(row);
        list->addWidget(row);
    }
    column->addLayout(list);
    // Has to come last, since sync() touches the badges, the buttons, the notice and the rows.
    sync();
}

// The model's selection spans all roots, so its size would be too large here; the card counts its
// own items in it.
int CategoryCard::chosenCount() const {
    int n = 0;
    for (const auto& item : items_) n += model_.selection().contains(item.path) ? 1 : 0;
    return n;
}

int CategoryCard::inUseCount() const {
    int n = 0;
    for (const auto& item : items_) n += model_.inUse().contains(item.path) ? 1 : 0;
    return n;
}

std::vector<design::Badge*> CategoryCard::badges() const {
    std::vector<design::Badge*> shown;
    // isHidden() reports what setVisible() asked for. isVisible() would be false for each badge as
    // long as the card's window is not on screen.
    for (auto* badge : {inUseBadge_, chosenBadge_, sizeBadge_})
        if (!badge->isHidden()) shown.push_back(badge);
    return shown;
}

// Safe to repeat: it derives each state from the model and keeps nothing between calls.
void CategoryCard::sync() {
    const int chosen = chosenCount();
    const int inUse = inUseCount();
    inUseBadge_->setVisible(inUse > 0);
    inUseBadge_->setText(QString::number(inUse) + QStringLiteral(" in use"));
    chosenBadge_->setVisible(chosen > 0);
    chosenBadge_->setText(QString::number(chosen) + QStringLiteral(" selected"));
    notice_->setVisible(inUse > 0);
    // With 5 of 5 items ticked there is nothing left to select, so the button goes off; with 4 of
    // 5 it is on unless the model is busy.
    all_->setEnabled(chosen != static_cast<int>(items_.size()) && !model_.busy());
    none_->setEnabled(chosen > 0);
    older_->setEnabled(!model_.busy());
    // The model has the last word: a box that ticked itself on a click is set to what the
    // selection really holds.
    for (auto* row : rows_) row->setChecked(model_.selection().contains(row->candidate().path));
}

} // namespace orvel::app
