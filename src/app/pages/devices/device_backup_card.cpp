/*
 * Draws the iPhone backup card from one DeviceBackupModel and turns clicks into calls on it. The
 * model's changed signal throws away the content widget and builds it again from the model's
 * getters, so the builders keep no pointers to their labels or buttons, and the full-backup tick
 * survives only because it is copied to fullBackup_. A single-shot timer drives the refreshes:
 * showing the card starts it, a finished refresh arms it again while the card is visible, and
 * hiding stops it. The model is held by reference and must outlive the card.
 */
#include "app/pages/devices/device_backup_card.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/pages/devices/device_backup_model.h"
#include "app/pages/devices/devices_texts.h"
#include "core/organizer_settings.h"
#include "design/badge.h"
#include "design/framed_box.h"
#include "design/icon_tile.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/role_label.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/usage_bar.h"
#include "device/backup_planning.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelButton;
using design::qs;
using device::DeviceState;
namespace Texts = DevicesTexts;

// A slash is added only when the vault path does not end in one, so "/Vault" and "/Vault/" give
// the same root. A missing or empty vault path returns nothing, which also keeps back() from being
// called on an empty string.
std::optional<std::string> deviceBackupDefaultRoot() {
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    if (!settings.vaultPath || settings.vaultPath->empty()) return std::nullopt;
    std::string root = *settings.vaultPath;
    if (root.back() != '/') root += '/';
    return root + std::string(device::BackupConstants::folderName);
}

namespace {

design::TextLabel* text(const QString& value, double size, QFont::Weight weight, ColorRole role, QWidget* parent) {
    return new design::TextLabel(value, design::OrvelFont::ui(size, weight), role, parent);
}

// Makes a horizontal strip without margins and hands its layout back through `layout`, since
// callers need both: the widget as parent of the children and the layout to place them.
QWidget* row(QWidget* parent, int spacing, QHBoxLayout** layout) {
    auto* w = new QWidget(parent);
    *layout = new QHBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return w;
}

// The symbol is tinted with the palette in force now and kept as a pixmap, so a later palette
// change shows only once the label is built again.
QLabel* symbolLabel(const design::Symbol& sym, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(design::Symbols::icon(sym, design::toQColor(design::paletteOf(parent).textMuted), 14).pixmap(14));
    return label;
}

design::Badge* badge(const Texts::BadgeLook& look, QWidget* parent) {
    auto* b = new design::Badge(qs(look.text), look.tone, design::Symbol{look.symbol}, parent);
    if (!look.toolTip.empty()) b->setToolTip(design::plainToolTip(look.toolTip));
    return b;
}

} // namespace

// The timer is not started here; the first showEvent does that. The closing rebuild gives the card
// content from the model's present state before any refresh has run.
DeviceBackupCard::DeviceBackupCard(DeviceBackupModel& model, FilePanels panels, QWidget* parent)
    : design::Card(parent), model_(model), panels_(std::move(panels)) {
    setObjectName(QStringLiteral("deviceBackupCard"));
    contentLayout()->setSpacing(0);
    // Single-shot, so the wait begins when a refresh has finished. With a repeating timer, a
    // device check slower than the interval would pile up refreshes.
    poll_.setSingleShot(true);
    connect(&poll_, &QTimer::timeout, &model_, &DeviceBackupModel::refresh);
    connect(&model_, &DeviceBackupModel::refreshFinished, this, [this] {
        // A refresh can finish after the card was hidden; arming the timer then would keep polling
        // for a card no one sees.
        if (!isVisible()) return;
        // 8 seconds with a paired phone, 3 seconds in every other state, so a change such as
        // plugging the phone in is noticed sooner.
        poll_.start(model_.snapshot().state == DeviceState::paired ? pairedPollMs : unpairedPollMs);
    });
    connect(&model_, &DeviceBackupModel::changed, this, &DeviceBackupCard::rebuild);
    rebuild();
}

// An interval of 0 refreshes on the next pass of the event loop, not inside the show event itself.
// A timer that is already waiting keeps its time.
void DeviceBackupCard::showEvent(QShowEvent* event) {
    design::Card::showEvent(event);
    if (!poll_.isActive()) poll_.start(0);
}

void DeviceBackupCard::hideEvent(QHideEvent* event) {
    poll_.stop();
    design::Card::hideEvent(event);
}

// Gives the panel the present destination, or an empty string when there is none. A cancelled
// panel or an empty path leaves the destination as it was, and without a chooseFolderFor function
// the call does nothing.
void DeviceBackupCard::chooseFolder() {
    if (!panels_.chooseFolderFor) return;
    auto folder =
        panels_.chooseFolderFor({QStringLiteral("Choose"), QStringLiteral("Choose a folder for iPhone backups"), true,
                                 qs(model_.destination().value_or("")), QStringLiteral("Choose a Backup Folder")});
    if (folder && !folder->isEmpty()) model_.chooseDestination(folder->toStdString());
}

// Chooses the blocks from the model's state and stacks them top to bottom. One model operation can
// emit changed several times, each landing here, so this method and its builders must only read
// the model: a call that changes it would emit changed again and re-enter the rebuild.
void DeviceBackupCard::rebuild() {
    // The card is small and changes with each progress report; it is laid anew.
    if (content_) {
        // The signal may stem from a button inside the old content: a click on "Back up now" calls
        // start(), which emits changed before it returns. Deleting the content here would destroy
        // that button during its own click, so it is only hidden, which frees its place in the
        // layout, and deleted once control is back in the event loop.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const auto& snap = model_.snapshot();
    const bool paired = snap.state == DeviceState::paired;
    const bool running = model_.running();
    column->addWidget(header(content_));
    column->addWidget(middle(content_));
    // During a run the destination stays in view, but destinationBlock disables its buttons.
    if (paired || running) column->addWidget(destinationBlock(content_));
    if (model_.resumeNotice() && !running) {
        auto* notice = new design::Notice(design::OrvelTone::info, QStringLiteral("Incomplete backup"),
                                          qs(*model_.resumeNotice()), content_);
        notice->setObjectName(QStringLiteral("resumeNotice"));
        column->addWidget(notice);
    }
    const auto& progress = model_.progress();
    // A run shows this block even before its first report. Afterwards it stays only if the last
    // report was in the done phase; a run that ended in another phase loses its bar.
    if (running || (progress && progress->phase == device::BackupPhase::done))
        column->addWidget(progressBlock(content_));
    if (Texts::showsErrorNotice(model_.error(), snap, running)) {
        const auto& error = *model_.error();
        std::optional<QString> hint;
        if (!error.hint.empty()) hint = qs(error.hint);
        auto* notice = new design::Notice(design::OrvelTone::danger, qs(error.message), hint, content_);
        notice->setObjectName(QStringLiteral("errorNotice"));
        column->addWidget(notice);
    }
    // The unlock advice and the full-backup tick matter only before a start, so they go away while
    // a run is on.
    if (paired && !running) column->addWidget(footnote(content_));
    contentLayout()->addWidget(content_);
}

// Builds the title, the state line and at most one action. A run is tested first, so Cancel takes
// the place of the start button; an idle paired phone gets start or resume, and any other state
// gets no button.
QWidget* DeviceBackupCard::header(QWidget* parent) {
    QHBoxLayout* layout = nullptr;
    auto* box = row(parent, 16, &layout);
    const auto& snap = model_.snapshot();
    const bool paired = snap.state == DeviceState::paired;
    layout->addWidget(new design::IconTile(design::symbol("iphone"), 60, 14, 28,
                                           paired ? ColorRole::accentSoft : ColorRole::surface2,
                                           paired ? ColorRole::accent : ColorRole::textMuted, box));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new design::TextLabel(paired ? design::oneLine(qs(snap.name)) : QStringLiteral("iPhone"),
                                        design::OrvelFont::display(22, QFont::DemiBold), ColorRole::text, box);
    title->setObjectName(QStringLiteral("deviceTitle"));
    titles->addWidget(title);
    QHBoxLayout* statusLayout = nullptr;
    auto* status = row(box, 6, &statusLayout);
    statusLayout->addWidget(new design::StatusDot(Texts::stateTone(snap.state), status));
    auto* stateTitle =
        text(qs(Texts::stateTitle(snap.state, model_.running())), 12.5, QFont::Medium, ColorRole::text2, status);
    stateTitle->setObjectName(QStringLiteral("stateTitle"));
    statusLayout->addWidget(stateTitle);
    if (model_.checking()) {
        statusLayout->addSpacing(2);
        auto* spinner = new QProgressBar(status);
        // A range of 0 to 0 turns the bar into a busy indicator without a value.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 6);
        statusLayout->addWidget(spinner);
    }
    statusLayout->addStretch(1);
    titles->addWidget(status);
    if (paired && snap.details) {
        auto* line =
            text(design::oneLine(qs(Texts::deviceLine(*snap.details))), 12, QFont::Normal, ColorRole::textMuted, box);
        line->setTabularDigits(true);
        line->setObjectName(QStringLiteral("deviceLine"));
        titles->addWidget(line);
    }
    layout->addLayout(titles, 1);
    layout->addSpacing(12);
    if (model_.running()) {
        auto* cancel = new OrvelButton(QStringLiteral("Cancel backup"), OrvelButton::Style::outline, box);
        cancel->setObjectName(QStringLiteral("cancelBackup"));
        connect(cancel, &QPushButton::clicked, &model_, &DeviceBackupModel::cancel);
        layout->addWidget(cancel);
    } else if (paired) {
        auto* start =
            new OrvelButton(model_.resumeNotice() ? QStringLiteral("Resume backup") : QStringLiteral("Back up now"),
                            OrvelButton::Style::primary, box);
        start->setObjectName(QStringLiteral("startBackup"));
        // Read once, when the button is built. It stays right because a new snapshot, chosen
        // destination, space check or running state emits changed, and the rebuild makes a new
        // button.
        const bool can = model_.canStart();
        start->setEnabled(can);
        start->setToolTip(can ? QStringLiteral("Back up this iPhone to the folder below")
                              : QStringLiteral("Choose a usable destination with enough free space first"));
        // fullBackup_ is read at the click and not when the button is built, because ticking the
        // box does not rebuild the card.
        connect(start, &QPushButton::clicked, this, [this] { model_.start(fullBackup_); });
        layout->addWidget(start);
    }
    return box;
}

// Has two shapes: help text from the snapshot's message and hint, or storage and badges. The
// second needs the optional details, so a paired phone without details also gets the help text.
QWidget* DeviceBackupCard::middle(QWidget* parent) {
    const auto& snap = model_.snapshot();
    if (snap.state != DeviceState::paired || !snap.details) {
        auto* help = new design::FramedBox(10, ColorRole::surface2);
        help->setParent(parent);
        help->setObjectName(QStringLiteral("stateHelp"));
        auto* inner = new QWidget(help);
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* message = text(qs(snap.message), 13, QFont::Medium, ColorRole::text, inner);
        message->setWordWrap(true);
        column->addWidget(message);
        if (!snap.hint.empty()) {
            auto* hint = new design::RoleLabel(qs(snap.hint), design::OrvelFont::ui(12.5), ColorRole::textMuted, inner);
            hint->setWordWrap(true);
            // Lets the user select and copy the hint.
            hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(hint);
        }
        help->setContent(inner, 12);
        return help;
    }
    const auto& details = *snap.details;
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (auto storage = Texts::storage(details)) {
        QHBoxLayout* line = nullptr;
        auto* top = row(box, 0, &line);
        line->addWidget(text(QStringLiteral("Storage"), 12, QFont::Medium, ColorRole::textMuted, top));
        line->addStretch(1);
        auto* figure = text(qs(storage->text), 12, QFont::Normal, ColorRole::text2, top);
        figure->setTabularDigits(true);
        figure->setObjectName(QStringLiteral("storageText"));
        line->addWidget(figure);
        auto* part = new QVBoxLayout;
        part->setSpacing(5);
        part->addWidget(top);
        part->addWidget(
            new design::UsageBar(storage->fraction, design::toQColor(design::paletteOf(this).accent), 6, box));
        column->addLayout(part);
    }
    QHBoxLayout* badges = nullptr;
    auto* badgeRow = row(box, 8, &badges);
    if (auto look = Texts::encryptionBadge(details.backupEncryption)) badges->addWidget(badge(*look, badgeRow));
    // The model empties the check at the start of each preflight and fills it when the measuring
    // is done. Until then, or when there is no usable destination, no badge is shown.
    if (model_.spaceCheck()) {
        auto* space = badge(Texts::spaceBadge(*model_.spaceCheck()), badgeRow);
        space->setObjectName(QStringLiteral("spaceBadge"));
        badges->addWidget(space);
    }
    badges->addStretch(1);
    column->addWidget(badgeRow);
    return box;
}

QWidget* DeviceBackupCard::destinationBlock(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QHBoxLayout* line = nullptr;
    auto* top = row(box, 8, &line);
    auto* label = text(QStringLiteral("Save to"), 12, QFont::Medium, ColorRole::textMuted, top);
    label->setFixedWidth(52);
    line->addWidget(label);
    line->addWidget(symbolLabel(design::symbol("folder"), top));
    const auto destination = model_.destination();
    design::RoleLabel* path = nullptr;
    if (destination) {
        path =
            new design::RoleLabel(design::oneLine(qs(*destination)), design::OrvelFont::ui(12.5), ColorRole::text, top);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    } else {
        path = new design::RoleLabel(QStringLiteral("Choose where to keep iPhone backups"), design::OrvelFont::ui(12.5),
                                     ColorRole::textMuted, top);
    }
    path->setObjectName(QStringLiteral("destination"));
    // Ignored drops the text's width as a size hint, so a long path cannot force the card wider.
    // The stretch of 1 below then gives the label the width that the other widgets leave.
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(path, 1);
    const bool running = model_.running();
    if (!model_.usesDefaultDestination()) {
        auto* useDefault = new OrvelButton(QStringLiteral("Use default"), OrvelButton::Style::outline, top);
        useDefault->setObjectName(QStringLiteral("useDefault"));
        // The run holds its own copy of the root it started with, so a new folder would not move
        // it; the choice waits until the run is over.
        useDefault->setEnabled(!running);
        // No path means going back to the default: the model removes the stored choice, and
        // destination() asks for the default root again.
        connect(useDefault, &QPushButton::clicked, this, [this] { model_.chooseDestination(std::nullopt); });
        line->addWidget(useDefault);
    }
    auto* change = new OrvelButton(QStringLiteral("Change\u2026"), OrvelButton::Style::outline, top);
    change->setObjectName(QStringLiteral("changeDestination"));
    change->setEnabled(!running);
    connect(change, &QPushButton::clicked, this, &DeviceBackupCard::chooseFolder);
    line->addWidget(change);
    column->addWidget(top);
    // Validated anew at each rebuild. A missing destination is not reported as a problem, so in
    // that case only the prompt above is seen.
    if (auto problem = model_.destinationProblem()) {
        std::optional<QString> hint;
        if (!problem->hint.empty()) hint = qs(problem->hint);
        auto* notice = new design::Notice(design::OrvelTone::danger, qs(problem->message), hint, box);
        notice->setObjectName(QStringLiteral("destinationProblem"));
        column->addWidget(notice);
    }
    return box;
}

QWidget* DeviceBackupCard::progressBlock(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("progressBlock"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto& progress = model_.progress();
    auto* bar = new QProgressBar(box);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    QPalette tint = bar->palette();
    tint.setColor(QPalette::Highlight, design::toQColor(design::paletteOf(this).accent));
    bar->setPalette(tint);
    if (progress && progress->percent) {
        // QProgressBar ignores a value outside its range, so without the clamp a report of 101
        // would leave this new bar empty; with it the bar is full.
        bar->setRange(0, 100);
        bar->setValue(std::clamp(*progress->percent, 0, 100));
    } else {
        // Without a percentage the bar shows that work goes on but not how far it is.
        bar->setRange(0, 0);
    }
    column->addWidget(bar);
    QHBoxLayout* line = nullptr;
    auto* status = row(box, 0, &line);
    // The fallback text covers the time between the start and the first progress report.
    auto* message = text(progress ? qs(progress->message) : QStringLiteral("Preparing the backup\u2026"), 12.5,
                         QFont::Normal, ColorRole::text2, status);
    message->setObjectName(QStringLiteral("progressMessage"));
    // As with the destination path, a long message must not widen the card; the percentage keeps
    // its place at the right.
    message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(message, 1);
    if (progress && progress->percent) {
        auto* percent =
            text(QString::number(*progress->percent) + QLatin1Char('%'), 12.5, QFont::Medium, ColorRole::text, status);
        percent->setTabularDigits(true);
        percent->setObjectName(QStringLiteral("progressPercent"));
        line->addWidget(percent);
    }
    column->addWidget(status);
    auto parts = Texts::progressDetail(progress, model_.speedBytesPerSecond(), model_.running());
    // With nothing to tell the row is left out, since an empty one would still add the column's
    // spacing.
    if (!parts.empty()) {
        QHBoxLayout* detail = nullptr;
        auto* detailRow = row(box, 12, &detail);
        detailRow->setObjectName(QStringLiteral("progressDetail"));
        for (const auto& part : parts) {
            auto* label = text(qs(part), 12, QFont::Normal, ColorRole::textMuted, detailRow);
            label->setTabularDigits(true);
            detail->addWidget(label);
        }
        detail->addStretch(1);
        column->addWidget(detailRow);
    }
    return box;
}

QWidget* DeviceBackupCard::footnote(QWidget* parent) {
    QHBoxLayout* line = nullptr;
    auto* box = row(parent, 14, &line);
    QHBoxLayout* labelLine = nullptr;
    auto* label = row(box, 6, &labelLine);
    labelLine->addWidget(symbolLabel(design::symbol("lock.open.display"), label));
    auto* words = text(QStringLiteral("Unlock your iPhone and keep the screen on. iOS may ask for your passcode."), 12,
                       QFont::Normal, ColorRole::textMuted, label);
    words->setWordWrap(true);
    labelLine->addWidget(words, 1);
    line->addWidget(label, 1);
    line->addSpacing(8);
    auto* full = new QCheckBox(QStringLiteral("Complete new backup (slower)"), box);
    full->setObjectName(QStringLiteral("fullBackup"));
    full->setFont(design::OrvelFont::ui(12));
    // The box is new after each rebuild, so its state comes from fullBackup_. It is set before the
    // connection below, so restoring it does not run the handler.
    full->setChecked(fullBackup_);
    QPalette tint = full->palette();
    tint.setColor(QPalette::Highlight, design::toQColor(design::paletteOf(this).accent));
    full->setPalette(tint);
    connect(full, &QCheckBox::toggled, this, [this](bool on) { fullBackup_ = on; });
    line->addWidget(full);
    return box;
}

} // namespace orvel::app
