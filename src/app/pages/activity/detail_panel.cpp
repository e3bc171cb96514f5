/*
 * Shows a receipt for the selected record, or a hint when none is selected. Each changed signal
 * from the model runs rebuild(), which discards the whole content widget and builds a new one, so
 * no section has to update itself in place. receipt() stacks the sections; verification() and
 * undo() return null when they have nothing to show and then take up no room. The buttons pass the
 * record to the model, and the outcome of that work appears here through the next rebuild.
 */
#include "app/pages/activity/detail_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "app/pages/activity/activity_look.h"
#include "app/pages/activity/activity_model.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/key_value_row.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::plainToolTip;

using design::qs;

using activity::ActivityRecord;
using activity::ActivityResult;
using design::ColorRole;
using design::OrvelTone;
using design::TextLabel;
using design::OrvelFont::ui;

namespace {

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain child widget paints no background by itself, so without this the Window colour set
    // below would not be seen.
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, design::toQColor(design::paletteOf(parent).border));
    line->setPalette(colours);
    return line;
}

// Selectable text in one font and role, for details and paths people copy.
QLabel* selectable(const QString& text, const QFont& font, ColorRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Left to itself QLabel guesses the format, and a detail or file name such as "<b>take</b>"
    // would be drawn as markup with its tags missing.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, design::toQColor(design::paletteOf(parent).color(role)));
    label->setPalette(colours);
    return label;
}

} // namespace

// The stretch under the card takes the spare height, so a short receipt stays at the top at its
// own size. The rebuild() at the end fills the card before the model has signalled anything.
DetailPanel::DetailPanel(ActivityModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    card_ = new design::Card(this);
    // The receipt's wrapped texts need the card to follow their height for its width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    card_->setSizePolicy(policy);
    layout->addWidget(card_);
    layout->addStretch(1);
    connect(&model_, &ActivityModel::changed, this, &DetailPanel::rebuild);
    rebuild();
}

// Runs on any change of the model, even one that has nothing to do with the selected record.
// Whatever lives only in the old widgets, such as a text selection, is lost, so state that must
// last belongs in the model.
void DetailPanel::rebuild() {
    if (content_) {
        // Hidden and out of the layout now: the deferred delete may wait for an event
        // loop that has not started yet (the app opening on this page).
        content_->hide();
        card_->contentLayout()->removeWidget(content_);
        // The delete has to be deferred: a click on a button inside this content can cause the
        // change, and its handler is then still running.
        content_->deleteLater();
    }
    content_ = nullptr;
    const ActivityRecord* record = model_.selectedRecord();
    if (record) {
        content_ = receipt(*record);
    } else {
        content_ = new QWidget(card_);
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new design::CardHeader(QStringLiteral("Receipt"), std::nullopt,
                                                 design::symbol("doc.text.magnifyingglass"), nullptr, content_));
        auto* hint = new TextLabel(QStringLiteral("Select an entry to see where it came from, where it went and "
                                                  "whether the copy is intact."),
                                   ui(12.5), ColorRole::textMuted, content_);
        hint->setWordWrap(true);
        column->addWidget(hint);
    }
    card_->contentLayout()->addWidget(content_);
}

// Builds the receipt from top to bottom in a new widget under the card; rebuild() puts it into the
// layout. The record is only borrowed during the build, so handlers that run later take their own
// copy.
QWidget* DetailPanel::receipt(const ActivityRecord& record) {
    auto* box = new QWidget(card_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    std::optional<QString> subtitle;
    // A record without a date gets no subtitle, though the "When" row further down is still added.
    if (record.date()) subtitle = relativeWhen(record);
    auto* badge = new design::Badge(qs(activity::label(record.result)), toneFor(record.result));
    column->addWidget(
        new design::CardHeader(qs(activity::label(record.kind)), subtitle, symbolFor(record.kind), badge, box));

    if (!record.detail.empty()) {
        QString detail = design::oneLine(qs(record.detail));
        // For a partial or failed record the detail explains what went wrong, so it becomes a
        // notice. For other results it is ordinary text that can be selected and copied.
        if (record.result == ActivityResult::partial) {
            column->addWidget(
                new design::Notice(OrvelTone::warn, QStringLiteral("Finished with problems"), detail, box));
        } else if (record.result == ActivityResult::failed) {
            column->addWidget(new design::Notice(OrvelTone::danger, QStringLiteral("Did not finish"), detail, box));
        } else {
            column->addWidget(selectable(detail, ui(12.5), ColorRole::text2, box));
        }
    }
    column->addWidget(divider(box));

    auto* facts = new QVBoxLayout;
    facts->setSpacing(6);
    facts->addWidget(new design::KeyValueRow(QStringLiteral("When"), fullWhen(record), box));
    // Counts below 1 leave their row out: a record with 3 items and 0 bytes shows "Items" but no
    // "Size".
    if (record.items >= 1)
        facts->addWidget(
            new design::KeyValueRow(QStringLiteral("Items"), qs(design::OrvelText::count(record.items, "item")), box));
    if (record.bytes >= 1)
        facts->addWidget(
            new design::KeyValueRow(QStringLiteral("Size"), qs(design::OrvelText::bytes(record.bytes)), box));
    facts->addWidget(new design::KeyValueRow(QStringLiteral("Result"), qs(activity::label(record.result)), box));
    column->addLayout(facts);

    if (record.source || record.destination) {
        auto* paths = new QVBoxLayout;
        paths->setSpacing(8);
        if (record.source) paths->addWidget(pathRow(QStringLiteral("From"), *record.source, "folder", box));
        if (record.destination)
            paths->addWidget(pathRow(QStringLiteral("To"), *record.destination, "externaldrive", box));
        column->addLayout(paths);
    }

    if (QWidget* check = verification(record, box)) column->addWidget(check);
    if (QWidget* section = undo(record, box)) column->addWidget(section);

    auto* reveal = new design::OrvelButton(QStringLiteral("Show in Folder"), design::OrvelButton::Style::outline, box);
    reveal->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    reveal->setEnabled(model_.canShowInFinder(record));
    // Captures the record by value, because a reload can replace the model's records while this
    // button is still on screen.
    connect(reveal, &QPushButton::clicked, this, [this, record] { model_.showInFinder(record); });
    column->addWidget(reveal);

    auto* footnote = new TextLabel(QStringLiteral("No account \u00b7 No uploads"), ui(11.5), ColorRole::textMuted, box);
    footnote->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(footnote);
    return box;
}

// Shows one end of the copy with its label, symbol and a menu for copying the path. The text may
// be shortened on screen, so the tooltip holds it in full.
QWidget* DetailPanel::pathRow(const QString& label, const std::string& path, const char* icon, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* glyph = new QLabel(row);
    glyph->setFixedWidth(16);
    glyph->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The string_view compares characters; == on two const char pointers would compare addresses.
    // Any name other than "folder" gets the drive symbol.
    design::Symbol sym =
        std::string_view(icon) == "folder" ? design::symbol("folder") : design::symbol("externaldrive");
    glyph->setPixmap(
        design::Symbols::icon(sym, design::toQColor(design::paletteOf(parent).textMuted), 14).pixmap(14, 14));
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(new TextLabel(label, ui(11.5), ColorRole::textMuted, row));
    QString full = design::oneLine(qs(path));
    auto* value = new TextLabel(full, ui(12), ColorRole::text, row);
    value->setWordWrap(true);
    value->setMaxLines(3);
    // Cutting in the middle keeps both the start of the path and the name at its end when three
    // lines are not enough.
    value->setElideMode(Qt::ElideMiddle);
    value->setToolTip(plainToolTip(full));
    texts->addWidget(value);
    layout->addLayout(texts, 1);
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // path refers to the caller's record, so the handler keeps a copy. It is also the unaltered
    // path, not the text prepared for display, that goes to the clipboard.
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, path](const QPoint& at) {
        QMenu menu(row);
        menu.addAction(QStringLiteral("Copy Path"), this, [this, path] { model_.copyToClipboard(path); });
        menu.exec(row->mapToGlobal(at));
    });
    return row;
}

// Returns null when the record has no pairs to compare, which leaves out the button as well.
// Otherwise the last report, if there is one, stands above the button, also while a new check is
// running.
QWidget* DetailPanel::verification(const ActivityRecord& record, QWidget* parent) {
    if (model_.verifyPairs(record).empty()) return nullptr;
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto found = model_.verification().find(record.id);
    if (found != model_.verification().end()) {
        const auto& report = found->second;
        // The report has one problem per line; keep its lines apart in the wrapped label.
        // Names in the problem lines are marked; the report's own line breaks stay.
        QStringList lines = qs(report.text()).split(QLatin1Char('\n'));
        for (auto& line : lines) line = design::oneLine(line);
        // The separator goes in after oneLine() has handled each line, so the breaks between
        // problems are not touched by it.
        QString text = lines.join(QChar::LineSeparator);
        design::Notice* notice = nullptr;
        // A new VerifyResult needs a case here, or notice stays null and is handed to addWidget()
        // below.
        switch (report.result) {
        case activity::VerifyResult::ok: {
            std::string message = design::OrvelText::count(report.checkedFiles, "item") + " present at the destination";
            if (report.notes.empty()) {
                message += ".";
            } else {
                message += ".";
                // Notes follow the full stop, each after a space: notes A and B give "... present
                // at the destination. A B".
                for (const auto& note : report.notes) message += " " + note;
            }
            notice = new design::Notice(OrvelTone::ok, QStringLiteral("Verification passed"), qs(message), box);
            break;
        }
        case activity::VerifyResult::issues:
            notice = new design::Notice(
                OrvelTone::warn, qs(design::OrvelText::count(report.issueCount, "problem") + " found"), text, box);
            break;
        case activity::VerifyResult::unavailable:
        case activity::VerifyResult::notChecked:
            notice = new design::Notice(OrvelTone::warn, QStringLiteral("Could not check"), text, box);
            break;
        case activity::VerifyResult::cancelled:
            notice = new design::Notice(OrvelTone::neutral, QStringLiteral("Check cancelled"), text, box);
            break;
        }
        column->addWidget(notice);
    }
    // Read from the model, so a button built while the check is running comes up disabled too and
    // cannot start the same check twice.
    bool running = model_.verifying().count(record.id) > 0;
    QString label =
        running ? QStringLiteral("Checking\u2026")
                : (found != model_.verification().end() ? QStringLiteral("Check again") : QStringLiteral("Check copy"));
    auto* button = new design::OrvelButton(label, design::OrvelButton::Style::outline, box);
    if (running) button->setSymbol(design::symbol("arrow.clockwise"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setEnabled(!running);
    button->setToolTip(QStringLiteral("Reads both copies and compares them. Nothing is changed."));
    connect(button, &QPushButton::clicked, this, [this, record] { model_.verify(record); });
    column->addWidget(button);
    return box;
}

// The section needs a transfer with a journal id, and one of these: it was undone, it can be
// undone, it has a report, or an undo is in progress. undoing() covers the whole model, so it may
// refer to another record.
QWidget* DetailPanel::undo(const ActivityRecord& record, QWidget* parent) {
    if (record.kind != activity::ActivityKind::transfer) return nullptr;
    auto id = activity::ActivityUndo::journalID(record);
    bool undone = model_.isUndone(record);
    bool undoable = model_.canUndo(record);
    auto report = model_.undoReports().find(record.id);
    // Without a journal entry there is nothing to say about undoing.
    if (!id || (!undone && !undoable && report == model_.undoReports().end() && !model_.undoing())) return nullptr;
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A report says more than the bare fact of being undone, so it comes first. One skipped item
    // is enough for the warning tone, even with no failures.
    if (report != model_.undoReports().end()) {
        const auto& r = report->second;
        column->addWidget(new design::Notice(r.failed() > 0 || r.skipped() > 0 ? OrvelTone::warn : OrvelTone::ok,
                                             QStringLiteral("Undo finished"), qs(r.summary() + "."), box));
    } else if (undone) {
        column->addWidget(new design::Notice(OrvelTone::neutral, QStringLiteral("Undone"),
                                             QStringLiteral("This copy was moved to the Trash earlier."), box));
    }
    // Independent of the notice above: a record that has a report still gets the button if the
    // model says it can be undone.
    if (undoable) {
        auto* button =
            new design::OrvelButton(QStringLiteral("Undo this copy\u2026"), design::OrvelButton::Style::outline,
                                    design::symbol("arrow.uturn.backward"), box);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setToolTip(QStringLiteral("Shows exactly what will move to the Trash before anything happens"));
        // Only plans the undo. When the plan is in, the model sets showUndo() and the page opens
        // the sheet where it is confirmed.
        connect(button, &QPushButton::clicked, this, [this, record] { model_.prepareUndo(record); });
        column->addWidget(button);
    }
    // Happens when undoing() alone let the record through: no report, not undone and not undoable.
    // The box already has a parent, so it must be deleted here or it would stay behind as an empty
    // child of the receipt.
    if (column->count() == 0) {
        delete box;
        return nullptr;
    }
    return box;
}

} // namespace orvel::app
