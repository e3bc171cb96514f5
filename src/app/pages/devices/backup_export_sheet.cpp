/*
 * Shows a backup export as one dialog that moves from choosing, through running, to a result.
 * Controls write to the model and never update each other; the model answers with changed(), and
 * refresh() redraws the widgets from its state. The chooser is built once in the constructor,
 * while the result part is built when a summary first appears and then takes the chooser's place
 * for good. Counting begins with the first show event. While an export runs, attempts to dismiss
 * the sheet ask the run to stop and leave the sheet open.
 */
#include "app/pages/devices/backup_export_sheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

#include "design/badge.h"
#include "design/card.h"
#include "design/divider.h"
#include "design/icon_tile.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/enum_text.h"
#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelButton;
using design::TextLabel;
using iosbackup::ExportKind;
namespace OrvelFont = design::OrvelFont;

namespace {

QString count(int64_t n, const char* word) {
    return design::qs(design::OrvelText::count(n, word));
}

// Singular nouns for count(). There is no default case, so a compiler with switch warnings on can
// point out a kind that has no word yet.
const char* wordOf(ExportKind kind) {
    switch (kind) {
    case ExportKind::messages: return "message";
    case ExportKind::contacts: return "contact";
    case ExportKind::notes: return "note";
    case ExportKind::calendar: return "event";
    case ExportKind::calls: return "call";
    }
    return "";
}

// False in three cases that look alike to the caller: nothing counted yet, the kind absent from
// the counts, and a count of 0.
bool available(ExportKind kind, const std::optional<iosbackup::ExportCounts>& counts) {
    return counts && counts->count(kind).value_or(0) > 0;
}

TextLabel* label(const QString& text, double size, QFont::Weight weight, ColorRole role, QWidget* parent) {
    return new TextLabel(text, OrvelFont::ui(size, weight), role, parent);
}

// Plain text that wraps onto as many lines as it needs.
QLabel* wrapped(const QString& text, double size, ColorRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default and would render text that looks like markup. The
    // strings passed in here are notes and a folder path from the export summary, so they are
    // shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(OrvelFont::ui(size));
    // The colour is looked up once, from the parent's palette at the time of the call, and stored
    // in the label's own palette.
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, design::toQColor(design::paletteOf(parent).color(role)));
    label->setPalette(colours);
    return label;
}

} // namespace

// Tells three states apart. Without counts the text is a single space, which keeps the line's
// height so the row does not jump when the number arrives. Counts that lack the kind mean the
// backup has no such data, while a count of 0 is still written out as a number. Messages add their
// conversations when known: 12 and 3 give the phrase for 12 messages, " in ", and the phrase for 3
// conversations.
QString BackupExportSheet::countText(ExportKind kind, const std::optional<iosbackup::ExportCounts>& counts) {
    if (!counts) return QStringLiteral(" ");
    const auto n = counts->count(kind);
    if (!n) return QStringLiteral("Not in this backup");
    QString text = count(*n, wordOf(kind));
    if (kind == ExportKind::messages && counts->conversations)
        text += QStringLiteral(" in ") + count(*counts->conversations, "conversation");
    return text;
}

// An error wins over everything else, then absence from the backup, so counts are shown just for
// kinds that were really exported. Messages and calendar also use groups, which stands for
// conversations in the one and calendars in the other.
QString BackupExportSheet::itemLine(const iosbackup::ExportItemResult& item) {
    if (item.error) return design::qs(*item.error);
    if (item.notInBackup) return QStringLiteral("Not in this backup");
    switch (item.kind) {
    case ExportKind::messages:
        return count(item.count, "message") + QStringLiteral(", ") + count(item.groups, "conversation");
    case ExportKind::calendar:
        return count(item.count, "event") + QStringLiteral(" in ") + count(item.groups, "calendar");
    default: return count(item.count, wordOf(item.kind));
    }
}

BackupExportSheet::BackupExportSheet(std::shared_ptr<BackupExportModel> model, std::function<void()> onClose,
                                     QWidget* parent)
    : design::Sheet(QStringLiteral("Export from this backup"), {.width = 580, .fill = ColorRole::bg}, parent),
      model_(std::move(model)), onClose_(std::move(onClose)) {
    setWindowModality(Qt::WindowModal);
    layout()->setContentsMargins(24, 24, 24, 24);
    layout()->setSpacing(16);
    body()->setSpacing(16);

    // Header: the symbol tile, the title and what the sheet does.
    auto* tile = new design::IconTile(design::symbol("square.and.arrow.up.on.square"), 40, 10, 17,
                                      ColorRole::accentSoft, ColorRole::accent, this);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    // The title label already sits in the title row. It is taken out first so that it can be
    // stacked above the subtitle in the heading column, which then goes back into the row beside
    // the tile.
    titleRow()->removeWidget(titleLabel());
    heading->addWidget(titleLabel());
    auto* subtitle = label(QStringLiteral("Readable copies of messages, contacts, notes, calendar and calls. The "
                                          "backup itself is never changed."),
                           12.5, QFont::Normal, ColorRole::textMuted, this);
    subtitle->setWordWrap(true);
    heading->addWidget(subtitle);
    titleRow()->setSpacing(12);
    titleRow()->addWidget(tile, 0, Qt::AlignVCenter);
    titleRow()->addLayout(heading, 1);

    chooser_ = buildChooser();
    body()->addWidget(chooser_);
    errorNotice_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("Export failed"), QString(), this);
    body()->addWidget(errorNotice_);
    body()->addWidget(new design::Divider(this));

    // Footer: the hint and the buttons of the phase.
    hint_ = label(QString(), 12, QFont::Normal, ColorRole::textMuted, this);
    setNote(hint_);
    stop_ = new OrvelButton(QStringLiteral("Stop"), OrvelButton::Style::outline, this);
    cancel_ = new OrvelButton(QStringLiteral("Cancel"), OrvelButton::Style::outline, this);
    export_ = new OrvelButton(QStringLiteral("Export"), OrvelButton::Style::primary, this);
    reveal_ = new OrvelButton(QStringLiteral("Show in Folder"), OrvelButton::Style::outline, this);
    done_ = new OrvelButton(QStringLiteral("Done"), OrvelButton::Style::primary, this);
    // All five buttons exist from the start, and refresh() shows the ones that fit the phase.
    // Inside a dialog a push button is auto-default unless told otherwise, so Enter could press
    // whichever has the focus; turning that off leaves the choice to the setDefault() calls in
    // refresh().
    for (auto* button : {stop_, cancel_, export_, reveal_, done_}) {
        button->setAutoDefault(false);
        buttonRow()->addWidget(button);
    }
    connect(stop_, &QPushButton::clicked, this, [this] { model_->stop(); });
    // Goes through reject() and so shares its check for a running export. Done can call
    // closeSheet() directly, because it is shown after the run has ended.
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(export_, &QPushButton::clicked, this, [this] { model_->start(); });
    connect(reveal_, &QPushButton::clicked, this, [this] { model_->showInFinder(); });
    connect(done_, &QPushButton::clicked, this, [this] { closeSheet(); });

    // Connected once the widgets exist, since refresh() touches the chooser, the notice and the
    // footer buttons without null checks. The direct call after it sets the first state, as the
    // model has not emitted anything to this sheet yet.
    connect(model_.get(), &BackupExportModel::changed, this, &BackupExportSheet::refresh);
    refresh();
}

// Covers a sheet that is destroyed without passing through closeSheet(), for example together with
// its parent.
BackupExportSheet::~BackupExportSheet() {
    model_->stopCounting();
}

// Builds the rows, the folder line and the progress part as one widget, so that buildResult() can
// be placed before it and refresh() can hide it in one step. Texts and enabled states set here are
// placeholders until the first refresh().
QWidget* BackupExportSheet::buildChooser() {
    auto* part = new QWidget(this);
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* card = new design::Card(part);
    auto* list = card->contentLayout();
    list->setSpacing(0);
    readingRow_ = new QWidget(card);
    auto* reading = new QHBoxLayout(readingRow_);
    reading->setContentsMargins(0, 0, 0, 10);
    reading->setSpacing(8);
    auto* spinner = new QProgressBar(readingRow_);
    // Equal minimum and maximum put the bar in its busy state, since the counting reports no
    // fraction.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 6);
    reading->addWidget(spinner);
    reading->addWidget(label(QStringLiteral("Reading the backup…"), 13, QFont::Normal, ColorRole::textMuted, card));
    reading->addStretch(1);
    list->addWidget(readingRow_);

    bool first = true;
    for (ExportKind kind : platform::all<ExportKind>()) {
        if (!first) {
            list->addSpacing(8);
            list->addWidget(new design::Divider(card));
            list->addSpacing(8);
        }
        first = false;
        Row row;
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        row.tick = new QCheckBox(card);
        row.tick->setAccessibleName(design::qs(iosbackup::label(kind)));
        // The tick does not change the row by itself. The model takes the new selection, emits
        // changed(), and refresh() then enables or dims the format control.
        connect(row.tick, &QCheckBox::toggled, this, [this, kind](bool on) { model_->setSelected(kind, on); });
        line->addWidget(row.tick);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        row.name = label(design::qs(iosbackup::label(kind)), 13.5, QFont::Medium, ColorRole::text, card);
        row.count = label(QStringLiteral(" "), 11.5, QFont::Normal, ColorRole::textMuted, card);
        row.count->setTabularDigits(true);
        names->addWidget(row.name);
        names->addWidget(row.count);
        line->addLayout(names);
        line->addStretch(1);
        line->addSpacing(8);
        row.format = formatPicker(kind);
        // The effect belongs to the widget once set; the row keeps the pointer so refresh() can
        // change the opacity later without installing a new effect each time.
        row.dim = new QGraphicsOpacityEffect(row.format);
        row.format->setGraphicsEffect(row.dim);
        line->addWidget(row.format, 0, Qt::AlignVCenter);
        list->addLayout(line);
        rows_[kind] = row;
    }
    column->addWidget(card);

    // Where the run folder goes.
    auto* destination = new QVBoxLayout;
    destination->setSpacing(6);
    auto* saveTo = new QHBoxLayout;
    saveTo->setSpacing(8);
    auto* caption = label(QStringLiteral("Save to"), 12.5, QFont::Medium, ColorRole::text2, part);
    caption->setFixedWidth(56);
    saveTo->addWidget(caption);
    auto* folder = new design::IconTile(design::symbol("folder"), 16, 0, 14, ColorRole::bg, ColorRole::textMuted, part);
    saveTo->addWidget(folder);
    path_ = label(QString(), 12.5, QFont::Normal, ColorRole::textMuted, part);
    path_->setElideMode(Qt::ElideMiddle);
    // With an Ignored width the path's length does not count in the layout, so a deep folder is
    // shortened in the middle instead of widening the sheet. The progress message below uses the
    // same policy for the same reason.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    saveTo->addWidget(path_, 1);
    choose_ = new OrvelButton(QStringLiteral("Choose…"), OrvelButton::Style::outline, part);
    choose_->setAutoDefault(false);
    connect(choose_, &QPushButton::clicked, this, [this] { model_->chooseDestination(); });
    saveTo->addWidget(choose_);
    destination->addLayout(saveTo);
    auto* note =
        label(QStringLiteral("A new “Orvel iPhone Export” folder is created inside it. Nothing is overwritten."), 11.5,
              QFont::Normal, ColorRole::textMuted, part);
    note->setWordWrap(true);
    // 64 is the caption's fixed width of 56 plus the row spacing of 8, which lines the note up
    // with the folder symbol above it. Change these numbers together.
    note->setContentsMargins(64, 0, 0, 0);
    destination->addWidget(note);
    column->addLayout(destination);

    // While running: the bar, the message and the percentage.
    progressPart_ = new QWidget(part);
    auto* progress = new QVBoxLayout(progressPart_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    bar_ = new QProgressBar(progressPart_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    progress->addWidget(bar_);
    auto* status = new QHBoxLayout;
    progressMessage_ = label(QString(), 12, QFont::Normal, ColorRole::textMuted, progressPart_);
    progressMessage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    percent_ = label(QString(), 12, QFont::Medium, ColorRole::text, progressPart_);
    percent_->setTabularDigits(true);
    status->addWidget(progressMessage_, 1);
    status->addWidget(percent_);
    progress->addLayout(status);
    column->addWidget(progressPart_);
    return part;
}

// Gives each kind the control at the end of its row: a segmented picker where there is a choice, a
// plain badge where the format is fixed. The option values are the raw enum strings, read back
// here with fromRaw and written by refresh() with rawValue, so a renamed value has to change on
// both sides. A string that fromRaw does not know is ignored and the model keeps its format. The
// starting selections match the model's defaults.
QWidget* BackupExportSheet::formatPicker(ExportKind kind) {
    using Option = design::OrvelSegmented::Option;
    design::OrvelSegmented* picker = nullptr;
    switch (kind) {
    case ExportKind::messages:
        picker = new design::OrvelSegmented({Option{QStringLiteral("both"), QStringLiteral("HTML + CSV")},
                                             Option{QStringLiteral("html"), QStringLiteral("HTML")},
                                             Option{QStringLiteral("csv"), QStringLiteral("CSV")}},
                                            QStringLiteral("both"), this);
        connect(picker, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& v) {
            if (auto f = platform::fromRaw<iosbackup::MessagesFormat>(v.toString().toStdString()))
                model_->setMessagesFormat(*f);
        });
        return picker;
    case ExportKind::contacts:
        picker = new design::OrvelSegmented({Option{QStringLiteral("both"), QStringLiteral("vCard + CSV")},
                                             Option{QStringLiteral("vcard"), QStringLiteral("vCard")},
                                             Option{QStringLiteral("csv"), QStringLiteral("CSV")}},
                                            QStringLiteral("both"), this);
        connect(picker, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& v) {
            if (auto f = platform::fromRaw<iosbackup::ContactsFormat>(v.toString().toStdString()))
                model_->setContactsFormat(*f);
        });
        return picker;
    case ExportKind::notes:
        picker = new design::OrvelSegmented({Option{QStringLiteral("markdown"), QStringLiteral("Markdown")},
                                             Option{QStringLiteral("html"), QStringLiteral("HTML")}},
                                            QStringLiteral("markdown"), this);
        connect(picker, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& v) {
            if (auto f = platform::fromRaw<iosbackup::NotesFormat>(v.toString().toStdString()))
                model_->setNotesFormat(*f);
        });
        return picker;
    // A Badge is not an OrvelSegmented and has nothing to select; refresh() therefore sets
    // selections for messages, contacts and notes alone, though it enables and dims this one like
    // the others.
    case ExportKind::calendar: return new design::Badge(QStringLiteral(".ics"), design::OrvelTone::neutral, {}, this);
    case ExportKind::calls: return new design::Badge(QStringLiteral("CSV"), design::OrvelTone::neutral, {}, this);
    }
    return nullptr;
}

// Needs a stored summary, which it dereferences without asking, and is meant to run once:
// refresh() calls it when there is a summary and result_ is still null. The widgets get their text
// here and are not updated again.
void BackupExportSheet::buildResult() {
    const auto& summary = *model_->summary();
    result_ = new QWidget(this);
    auto* column = new QVBoxLayout(result_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    design::OrvelTone tone = design::OrvelTone::ok;
    QString title = QStringLiteral("Export finished");
    // Cancellation is tested before the file count, so a run stopped with 0 files reads "Export
    // stopped" and not "Nothing was exported". A run that wrote files keeps the ok tone even if
    // single items failed; those show their error in red in the list below.
    if (summary.cancelled) {
        tone = design::OrvelTone::warn;
        title = QStringLiteral("Export stopped");
    } else if (summary.filesWritten == 0) {
        tone = design::OrvelTone::warn;
        title = QStringLiteral("Nothing was exported");
    }
    QString message = count(summary.filesWritten, "file") + QStringLiteral(", ") +
                      design::qs(design::OrvelText::bytes(summary.bytesWritten));
    if (summary.filesWritten > 0)
        message += QStringLiteral(" in ") + design::qs(platform::lastComponent(summary.outputFolder));
    column->addWidget(new design::Notice(tone, title, message, result_));

    auto* card = new design::Card(result_);
    auto* lines = card->contentLayout();
    lines->setSpacing(8);
    for (const auto& item : summary.items) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(design::qs(iosbackup::label(item.kind)), 13, QFont::Medium, ColorRole::text, card), 0,
                       Qt::AlignTop);
        row->addStretch(1);
        auto* text =
            label(itemLine(item), 12.5, QFont::Normal, item.error ? ColorRole::danger : ColorRole::text2, card);
        text->setTabularDigits(true);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignRight);
        row->addWidget(text, 0, Qt::AlignTop);
        lines->addLayout(row);
    }
    // The divider is added just when skipped counts or notes follow, so the card does not end in a
    // bare line.
    if (!summary.skipped.empty() || !summary.notes.empty()) lines->addWidget(new design::Divider(card));
    for (const auto& [reason, number] : summary.skipped) // std::map: ascending by the reason's bytes
        lines->addWidget(label(QStringLiteral("Skipped ") + design::qs(platform::groupedInteger(number)) +
                                   QStringLiteral(": ") + design::qs(reason),
                               11.5, QFont::Normal, ColorRole::textMuted, card));
    for (const auto& note : summary.notes)
        lines->addWidget(wrapped(design::qs(note), 11.5, ColorRole::textMuted, card));
    column->addWidget(card);
    // Without written files there is no run folder worth pointing to, which is also why
    // revealTarget() falls back to the parent then.
    if (summary.filesWritten > 0) {
        auto* path = wrapped(design::qs(summary.outputFolder), 11.5, ColorRole::textMuted, result_);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(path);
    }
    // Inserting at the chooser's index pushes the chooser down by one, so the result appears in
    // its place, above the error notice and the divider. refresh() hides the chooser right after
    // this returns.
    body()->insertWidget(body()->indexOf(chooser_), result_);
    // Shown now, not when the event loop next turns, so the sheet's height
    // below already counts it.
    result_->show();
}

// Redraws everything from the model on each changed(), whatever the cause, so no step may depend
// on what was shown before. The exception is result_: once built it marks the sheet as finished,
// and the chooser does not come back.
void BackupExportSheet::refresh() {
    const auto& m = *model_;
    const bool running = m.running();
    if (m.summary() && !result_) {
        buildResult();
        chooser_->hide();
    }
    const bool finished = result_ != nullptr;

    // Each kind can be chosen as soon as its own count arrived.
    readingRow_->setVisible(m.counting());
    for (auto& [kind, row] : rows_) {
        // countsSoFar() lacks kinds that are still being counted, which countText() would report
        // as "Not in this backup". Passing nullopt until this kind's own count has arrived keeps
        // its line blank instead.
        const auto known = m.counted(kind) ? std::optional(m.countsSoFar()) : std::nullopt;
        const bool can = available(kind, known);
        const bool ticked = m.selected().count(kind) > 0;
        // setChecked() would otherwise emit toggled and send the model's own value back to it
        // through setSelected(). The blocker lasts until the end of this pass through the loop.
        const QSignalBlocker quiet(row.tick);
        row.tick->setChecked(ticked);
        row.tick->setEnabled(can && !running);
        row.name->setRole(can ? ColorRole::text : ColorRole::textMuted);
        row.count->setText(countText(kind, known));
        // The format can be changed for a kind that has data, is ticked and is not being exported.
        // The opacity leaves out the running state, so during a run the formats in use stay at
        // full strength although they are locked.
        row.format->setEnabled(can && ticked && !running);
        row.dim->setOpacity(can && ticked ? 1.0 : 0.5);
    }
    // Writes the model's formats into the pickers. Any signal this causes ends in a setter that
    // returns early on an equal value, so it cannot start another round of changed().
    if (auto* picker = qobject_cast<design::OrvelSegmented*>(rows_[ExportKind::messages].format))
        picker->setSelection(QString::fromUtf8(platform::rawValue(m.messagesFormat()).data()));
    if (auto* picker = qobject_cast<design::OrvelSegmented*>(rows_[ExportKind::contacts].format))
        picker->setSelection(QString::fromUtf8(platform::rawValue(m.contactsFormat()).data()));
    if (auto* picker = qobject_cast<design::OrvelSegmented*>(rows_[ExportKind::notes].format))
        picker->setSelection(QString::fromUtf8(platform::rawValue(m.notesFormat()).data()));

    const auto& destination = m.destination();
    path_->setText(destination ? design::qs(*destination) : QStringLiteral("No folder chosen"));
    path_->setRole(destination ? ColorRole::text : ColorRole::textMuted);
    choose_->setText(destination ? QStringLiteral("Change…") : QStringLiteral("Choose…"));
    choose_->setEnabled(!running);

    progressPart_->setVisible(running);
    QPalette tint = bar_->palette(); // the palette in force may have changed since the last refresh
    tint.setColor(QPalette::Highlight, design::toQColor(design::paletteOf(this).accent));
    bar_->setPalette(tint);
    // The model keeps its last progress after a run, hence the test for running as well. The bar
    // counts in thousandths for smoother steps than whole percent: a fraction of 0.4567 sets it to
    // 457 of 1000, while the label shows 46. Clamping keeps the bar's value inside its range.
    if (const auto& p = m.progress(); running && p) {
        bar_->setRange(0, 1000);
        bar_->setValue(int(std::lround(std::clamp(p->fraction, 0.0, 1.0) * 1000)));
        progressMessage_->setText(design::qs(p->message));
        const QLocale locale;
        percent_->setText(locale.toString(int(std::lround(p->fraction * 100))) + locale.percent());
        percent_->show();
    } else {
        // No progress has arrived yet, so the bar goes busy and the percentage is hidden. The
        // branch above restores the real range with the first event.
        bar_->setRange(0, 0);
        progressMessage_->setText(QStringLiteral("Starting…"));
        percent_->hide();
    }

    errorNotice_->setVisible(m.error().has_value());
    if (m.error()) errorNotice_->setMessage(design::qs(*m.error()));

    // The hint takes part in the choosing phase alone. A missing folder is mentioned first,
    // because the number of selected kinds is no help while there is nowhere to write.
    hint_->setVisible(!finished && !running);
    hint_->setText(destination ? count(int64_t(m.selected().size()), "kind") + QStringLiteral(" selected")
                               : QStringLiteral("Choose a folder to export."));
    stop_->setVisible(!finished && running);
    cancel_->setVisible(!finished && !running);
    export_->setVisible(!finished && !running);
    export_->setEnabled(m.canStart());
    // Enter starts the export just while it can start. In the finished phase the default moves to
    // Done.
    export_->setDefault(!finished && m.canStart());
    reveal_->setVisible(finished);
    done_->setVisible(finished);
    done_->setDefault(finished);
    // Comes last, since the visibility and text changes above decide how tall the sheet has to be.
    fitHeight();
}

// A dialog gets a show event each time it becomes visible again, so the flag keeps this to one
// request. load() emits changed() before its worker reports anything, which brings up the reading
// row at once.
void BackupExportSheet::showEvent(QShowEvent* event) {
    design::Sheet::showEvent(event);
    if (!loadAsked_) {
        loadAsked_ = true;
        model_->load();
    }
}

// QDialog routes Escape here, and the Cancel button calls it too.
void BackupExportSheet::reject() {
    // Escape while running is Stop; the sheet stays until the run ends.
    if (model_->running()) {
        model_->stop();
        return;
    }
    closeSheet();
}

// Counting is stopped before anything else, as the sheet may be gone once the callback or done()
// has run. With an onClose_ the callback takes over the closing entirely and done() is not called;
// without one the dialog ends itself as rejected.
void BackupExportSheet::closeSheet() {
    model_->stopCounting();
    if (onClose_)
        onClose_();
    else
        QDialog::done(QDialog::Rejected);
}

// Closing the window follows the same rule as reject(): during a run it becomes a stop request,
// and ignoring the event keeps the sheet open until the result can be shown.
void BackupExportSheet::closeEvent(QCloseEvent* event) {
    if (model_->running()) {
        model_->stop();
        event->ignore();
        return;
    }
    design::Sheet::closeEvent(event);
}

// The workspace is kept by reference in the model, so it has to outlive the model, including a run
// that goes on after the sheet is gone.
BackupExportSheet* openBackupExportSheet(std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels,
                                         Workspace& workspace, QWidget* parent) {
    // The sheet closes itself (no onClose); a running export keeps its model alive on its worker.
    auto* sheet = new BackupExportSheet(BackupExportModel::make(std::move(session), std::move(panels), workspace),
                                        nullptr, parent);
    // Qt deletes the sheet once it has closed, so the returned pointer must not be used after that
    // unless the caller tracks it, for example with a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
}

} // namespace orvel::app
