/*
 * Builds the whole confirmation dialog in the constructor from its own copy of the request;
 * nothing is updated later, so a changed request needs a new sheet. The constructor fills the body
 * from top to bottom with the notice of what will happen, the skipped items and the capped path
 * list, then the button row. heading() and total() read action_, so they can be called only once
 * it is set. Both answers go through the callbacks handed to the AnswerSheet base.
 */
#include "app/pages/cleanup/confirm_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <set>

#include "app/pages/reclaim/reclaim_row.h"
#include "design/badge.h"
#include "design/framed_box.h"
#include "design/notice.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::qs;
using namespace cleanup;

namespace {

// The format is set because QLabel otherwise guesses it from the text, and a path containing
// something like <b> could be drawn as markup instead of being shown as it is.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

} // namespace

// The set drops repeated names and sorts them, so the grammar follows the number of programs and
// not of items. Two items blocked by A give "A is running. Quit it first"; items blocked by B, A
// and A give "A, B are running. Quit them first". The list must not be empty, which the
// constructor checks before calling.
QString ConfirmSheet::skippedMessage(const std::vector<CleanupBlocker>& blocked) {
    std::set<std::string> names;
    for (const auto& item : blocked) names.insert(item.program);
    QStringList list;
    for (const auto& name : names) list << qs(name);
    const bool one = names.size() == 1;
    return list.join(QStringLiteral(", ")) + (one ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" running. Quit ") + (one ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" first to include these.");
}

// The base gets an empty title because it is constructed before action_, which heading() needs.
// The real title is set in the body.
ConfirmSheet::ConfirmSheet(PendingCleanup action, bool dryRun, std::function<void()> onCancel,
                           std::function<void()> onConfirm, QWidget* parent)
    : AnswerSheet(QString(), Look{640, 0, design::ColorRole::surface, false}, std::move(onCancel), std::move(onConfirm),
                  parent),
      action_(std::move(action)) {
    setWindowModality(Qt::WindowModal);
    titleLabel()->setText(heading());
    titleLabel()->setFont(design::OrvelFont::ui(17, QFont::DemiBold));
    titleLabel()->setWordWrap(true);
    body()->setSpacing(12);

    // The dry run is tested first and outranks the kind: a dry run on the Trash must not warn of
    // erasing, since nothing is erased.
    if (dryRun)
        notice_ = new design::Notice(design::OrvelTone::info, QStringLiteral("Dry run is on"),
                                     QStringLiteral("Nothing will be moved or erased. You get a report of what would "
                                                    "happen."),
                                     this);
    else if (action_.kind == CleanupKind::trash)
        notice_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("This erases items for good"),
                                     QStringLiteral("Emptying the Trash cannot be undone. Items cannot be put back "
                                                    "afterwards."),
                                     this);
    else
        notice_ = new design::Notice(design::OrvelTone::info, QStringLiteral("Items go to the Trash"),
                                     QStringLiteral("Nothing is erased. You can put items back from the Trash in your "
                                                    "file manager until you empty it."),
                                     this);
    body()->addWidget(notice_);
    // Without blocked items skipped_ stays null and takes no room.
    if (!action_.blocked.empty()) {
        skipped_ =
            new design::Notice(design::OrvelTone::warn,
                               qs(design::OrvelText::count(static_cast<int64_t>(action_.blocked.size()), "item")) +
                                   QStringLiteral(" will be skipped"),
                               skippedMessage(action_.blocked), this);
        body()->addWidget(skipped_);
    }

    // Blocked items are found again among the candidates by path, so that each line below can be
    // marked with one lookup.
    std::set<std::string> blockedPaths;
    for (const auto& item : action_.blocked) blockedPaths.insert(item.candidate.path);
    std::vector<std::string> paths;
    for (const auto& item : action_.candidates) paths.push_back(item.path);
    // The cap bounds the number of labels. With 1200 paths, 1000 lines are shown and the last line
    // says 200 more. Heading, total and skipped notice count from action_, so the cap does not
    // change them.
    const auto capped = CleanupMath::capPaths(paths, pathLimit);

    auto* scroll = new QScrollArea(this);
    // The list follows the width of the viewport, which lets long paths wrap instead of running
    // out to the side. The scroll bar stays on, so that width does not depend on how many paths
    // there are.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* lines = new QVBoxLayout(list);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    const auto& palette = design::paletteOf(this);
    const QFont mono = monoFont(11.5);
    for (const auto& path : capped.shown) {
        const bool blocked = blockedPaths.contains(path);
        QFont font = mono;
        font.setStrikeOut(blocked);
        auto* line = plainLabel(design::oneLine(qs(path)), font,
                                design::toQColor(blocked ? palette.textMuted : palette.text2), list);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setWordWrap(true);
        // Every shown path is recorded in display order, blocked or not, although a blocked one is
        // then placed in a row of its own beside a badge.
        lines_.push_back(line);
        if (!blocked) {
            lines->addWidget(line);
            continue;
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(line, 1);
        row->addWidget(new design::Badge(QStringLiteral("Skipped"), design::OrvelTone::warn, {}, list));
        lines->addLayout(row);
    }
    if (capped.hidden > 0) {
        more_ = plainLabel(QStringLiteral("\u2026and ") + QString::number(capped.hidden) + QStringLiteral(" more"),
                           design::OrvelFont::ui(12), design::toQColor(palette.textMuted), list);
        lines->addWidget(more_);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // frame.
    lines->addStretch(1);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    auto* frame = new design::FramedBox(8, design::ColorRole::surface2, std::nullopt, 1, this);
    auto* framed = new QVBoxLayout(frame);
    framed->setContentsMargins(8, 8, 8, 8);
    framed->addWidget(scroll);
    // The fixed height keeps the sheet the same size for three paths or a thousand; the rest is
    // reached by scrolling.
    frame->setFixedHeight(240);
    body()->addWidget(frame);

    // Added before the stretch and the answer buttons, which puts the total at the start of the
    // row and the buttons at its end.
    buttonRow()->addWidget(
        new design::TextLabel(total(), design::OrvelFont::ui(13, QFont::DemiBold), design::ColorRole::text, this));
    buttonRow()->addStretch(1);
    // The label names what the click will do, and here too the dry run comes before the kind.
    // Moving to the Trash has the destructive role just as emptying it does.
    addAnswerButtons(dryRun                               ? QStringLiteral("Run dry run")
                     : action_.kind == CleanupKind::trash ? QStringLiteral("Empty Trash")
                                                          : QStringLiteral("Move to Trash"),
                     // A dry run removes nothing.
                     dryRun ? Role::plain : Role::destructive);
    // Called last, when all the content that decides the height is in place.
    fitHeight();
}

// Three cache items give "Move 3 items to the Trash, " and their size. The dry run does not alter
// the question; the notice and the button tell the user about it.
QString ConfirmSheet::heading() const {
    const auto n = qs(design::OrvelText::count(static_cast<int64_t>(action_.candidates.size()), "item"));
    const auto size = qs(design::OrvelText::bytes(CleanupMath::total(action_.candidates)));
    if (action_.kind == CleanupKind::trash) return QStringLiteral("Empty the Trash: ") + n + ", " + size + "?";
    return QStringLiteral("Move ") + n + QStringLiteral(" to the Trash, ") + size + "?";
}

// Blocked candidates are not subtracted, here or in the heading. With five candidates of which two
// are blocked, both speak of five, and the skipped notice accounts for the two.
QString ConfirmSheet::total() const {
    return QStringLiteral("Total ") + qs(design::OrvelText::bytes(CleanupMath::total(action_.candidates))) +
           QStringLiteral(" in ") +
           qs(design::OrvelText::count(static_cast<int64_t>(action_.candidates.size()), "item"));
}

} // namespace orvel::app
