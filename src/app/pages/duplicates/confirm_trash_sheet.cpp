/*
 * Builds the modal list a user reads before a clean-up moves anything. The constructor turns a
 * pending plan into notices, one block of text with every path, and two buttons. Control leaves
 * the sheet by two callbacks: the confirm button runs onConfirm and accepts, while every reject
 * runs onCancel_ if it is still set. The confirm path must therefore empty onCancel_ before
 * anything else, or a later close could count as a cancel. The headings written by pathsText() are
 * found again by their opening words when the constructor colours them, so both places have to
 * change together.
 */
#include "app/pages/duplicates/confirm_trash_sheet.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "design/framed_box.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "platform/formatters.h"

namespace orvel::app::duplicates {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;

namespace {

// The formatter takes a signed 64-bit value, hence the cast from the container size.
QString grouped(size_t count) {
    return qs(platform::groupedInteger(int64_t(count)));
}

QString count(size_t value, const char* word) {
    return qs(design::OrvelText::count(int64_t(value), word));
}

} // namespace

QString ConfirmTrashSheet::title(const engine::TrashPlan& plan) {
    return QStringLiteral("Move ") + count(plan.trashFiles.size(), "file") + QStringLiteral(" to the Trash?");
}

// Static and free of widgets, so the text depends on the plan alone. KEPT and MOVED TO TRASH
// appear even with a count of 0; STAYING appears only when it has paths. An empty string in the
// list becomes the blank line between two sections.
QString ConfirmTrashSheet::pathsText(const engine::TrashPlan& plan) {
    QStringList lines;
    const auto keepers = plan.keeperPaths();
    lines << QStringLiteral("KEPT (") + grouped(keepers.size()) + QStringLiteral(")");
    // Each path has to stay on one line, because the sections are joined by line breaks and the
    // colouring below works line by line.
    for (const auto& path : keepers) lines << design::oneLine(qs(path));
    lines << QString() << QStringLiteral("MOVED TO TRASH (") + grouped(plan.trashFiles.size()) + QStringLiteral(")");
    for (const auto& path : plan.trashPaths()) lines << design::oneLine(qs(path));
    if (!plan.keptBecauseKeeperElsewhere.empty()) {
        lines << QString() << QStringLiteral("STAYING (chosen as keeper in another group)");
        for (const auto& path : plan.keptBecauseKeeperElsewhere) lines << design::oneLine(qs(path));
    }
    return lines.join(QLatin1Char('\n'));
}

// The sheet keeps nothing of `pending` after construction: the texts are built here, so the
// caller's object may go away once this returns. onCancel is stored in a member because reject()
// needs it; onConfirm lives only in the button's handler.
ConfirmTrashSheet::ConfirmTrashSheet(const PendingTrash& pending, std::function<void()> onCancel,
                                     std::function<void()> onConfirm, QWidget* parent)
    : Sheet(title(pending.plan), Look{640, 0, ColorRole::bg, false}, parent), onCancel_(std::move(onCancel)) {
    setObjectName(QStringLiteral("confirmTrashSheet"));
    const auto& plan = pending.plan;
    auto* column = body();
    column->setSpacing(12);
    info_ = new design::Notice(design::OrvelTone::info,
                               qs(design::OrvelText::bytes(plan.bytes())) +
                                   QStringLiteral(" will move to the Trash. Nothing is deleted."),
                               QStringLiteral("Undo last cleanup (or Restore in your file manager's Trash) restores "
                                              "them. ") +
                                   count(plan.groups.size(), "group") + QStringLiteral(", one file kept in each."),
                               this);
    column->addWidget(info_);
    // warning_ stays null for a plan with exact groups only, so a caller of warning() has to test
    // it.
    if (pending.includesSimilar()) {
        warning_ = new design::Notice(design::OrvelTone::warn,
                                      QStringLiteral("Includes similar images that are not identical"),
                                      QStringLiteral("Check the kept file is the one you want."), this);
        column->addWidget(warning_);
    }

    // One read-only plain-text view: every path can be selected and copied, none is read as markup.
    auto* box = new design::FramedBox(8, ColorRole::surface2, ColorRole::border, 0.5, this);
    // The fixed height keeps the sheet the same size for two paths or two thousand; the text view
    // scrolls inside it.
    box->setFixedHeight(260);
    paths_ = new QPlainTextEdit(box);
    paths_->setObjectName(QStringLiteral("paths"));
    paths_->setReadOnly(true);
    paths_->setLineWrapMode(QPlainTextEdit::NoWrap);
    paths_->setFrameShape(QFrame::NoFrame);
    paths_->viewport()->setAutoFillBackground(false);
    paths_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    paths_->setFont(design::OrvelFont::mono(11.5));
    paths_->setPlainText(pathsText(plan));
    const auto& p = design::paletteOf(this);
    QTextCursor cursor(paths_->document());
    // Each line of the text is one block. Only lines that begin with a heading get a colour, and
    // the rest keep the view's own font.
    for (QTextBlock block = paths_->document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        std::optional<design::Color> colour;
        if (text.startsWith(QStringLiteral("KEPT (")))
            colour = p.ok;
        else if (text.startsWith(QStringLiteral("MOVED TO TRASH (")))
            colour = p.warn;
        else if (text.startsWith(QStringLiteral("STAYING (")))
            colour = p.textMuted;
        if (!colour) continue;
        cursor.setPosition(block.position());
        // A block's length counts its closing separator, so one is taken off to select the text
        // alone. "KEPT (2)" has 8 characters and a length of 9, which gives a selection of 8.
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFont(ui(11, QFont::DemiBold));
        format.setForeground(design::toQColor(*colour));
        cursor.setCharFormat(format);
    }
    box->setContent(paths_, 10);
    column->addWidget(box);

    cancel_ = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, this);
    confirm_ = new design::OrvelButton(QStringLiteral("Move to Trash"), design::OrvelButton::Style::destructive, this);
    confirm_->setAccessibleDescription(QStringLiteral("Moves the listed files to the Trash"));
    // Return presses neither; Escape is Cancel.
    for (auto* button : {cancel_, confirm_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        buttonRow()->addWidget(button);
    }
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(confirm_, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
        onCancel_ = nullptr; // closing after confirming is no cancel
        onConfirm();
        accept();
    });
    // Comes last, since the height depends on the notices, the list and the buttons added above.
    fitHeight();
}

// Runs the cancel callback, if one is left, before the base class closes the sheet. After a
// confirmation the callback is null and a reject only closes.
void ConfirmTrashSheet::reject() {
    if (auto cancel = std::move(onCancel_)) cancel();
    Sheet::reject();
}

} // namespace orvel::app::duplicates
