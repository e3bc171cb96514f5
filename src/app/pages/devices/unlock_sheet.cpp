/*
 * Asks for the password of one encrypted backup in a window-modal dialog and hands it to the store
 * as SecretBytes. The store owns the progress of the attempt: its changed signal leads to refresh,
 * which redraws title, error, button and height from the store's state. Typed text leaves the
 * field through submit, and submitting, finishing, rejecting and hiding all wipe the field.
 * Success closes the sheet through finish, while reject also tells the store that the request was
 * dismissed.
 */
#include "app/pages/devices/unlock_sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>

#include <QVBoxLayout>
#include <algorithm>

#include "app/pages/devices/devices_store.h"
#include "app/pages/devices/devices_texts.h"
#include "design/icon_tile.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/symbols.h"
#include "design/text_label.h"

namespace orvel::app {

using design::ColorRole;

// The store is held by reference and must outlive the sheet. Widgets get the sheet as parent and
// are deleted with it.
UnlockSheet::UnlockSheet(DevicesStore& store, iosbackup::BackupInfo info, QWidget* parent)
    : QDialog(parent), store_(store), info_(std::move(info)) {
    setObjectName(QStringLiteral("unlockSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        new design::IconTile(design::symbol("lock.fill"), 40, 10, 18, ColorRole::accentSoft, ColorRole::accent, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new design::TextLabel({}, design::OrvelFont::display(20, QFont::DemiBold), ColorRole::text, this);
    titles->addWidget(title_);
    titles->addWidget(new design::TextLabel(design::oneLine(design::qs(DevicesTexts::backupName(info_))),
                                            design::OrvelFont::ui(12.5), ColorRole::textMuted, this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* explain = new design::TextLabel(QStringLiteral("This backup is encrypted. The password stays in memory only "
                                                         "while the backup is open and is never saved."),
                                          design::OrvelFont::ui(12.5), ColorRole::text2, this);
    explain->setWordWrap(true);
    column->addWidget(explain);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("password"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QStringLiteral("Backup password"));
    field_->setFont(design::OrvelFont::ui(13));
    // With input methods off, the password isn't composed through one.
    field_->setAttribute(Qt::WA_InputMethodEnabled, false);
    column->addWidget(field_);

    error_ = new design::Notice(design::OrvelTone::danger, {}, std::nullopt, this);
    error_->setObjectName(QStringLiteral("unlockError"));
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    submit_ = new design::OrvelButton(QStringLiteral("Unlock"), design::OrvelButton::Style::primary, this);
    submit_->setObjectName(QStringLiteral("submit"));
    submit_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(submit_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &UnlockSheet::reject);
    connect(submit_, &QPushButton::clicked, this, &UnlockSheet::submit);
    connect(field_, &QLineEdit::returnPressed, this, &UnlockSheet::submit);
    connect(field_, &QLineEdit::textChanged, this, &UnlockSheet::refresh);
    // textEdited fires for the user's edits but not for setText, so clearField doesn't come back
    // through forgetHistory.
    connect(field_, &QLineEdit::textEdited, this, &UnlockSheet::forgetHistory);
    connect(&store_, &DevicesStore::changed, this, &UnlockSheet::refresh);
    // The title, the error and the button's enabled state have no real values until this first
    // call, and the height is fixed here too.
    refresh();
}

void UnlockSheet::refresh() {
    title_->setText(store_.unlockPurpose() == DevicesStore::UnlockPurpose::verify ? QStringLiteral("Password to verify")
                                                                                  : QStringLiteral("Unlock backup"));
    const auto& error = store_.unlockError();
    error_->setVisible(error.has_value());
    if (error) error_->setTitle(design::qs(*error));
    submit_->setText(store_.unlocking() ? QStringLiteral("Checking\u2026") : QStringLiteral("Unlock"));
    // The button needs text in the field and no check under way, so it goes dark as soon as submit
    // empties the field.
    submit_->setEnabled(!field_->text().isEmpty() && !store_.unlocking());
    // Wrapped text takes its height at the sheet's width, not its one-line size.
    layout()->activate();
    // The width is fixed at 420, so the height is worked out for that width. It has to be set
    // again on each refresh because an error appearing or vanishing changes it.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                 : layout()->totalSizeHint().height());
}

void UnlockSheet::forgetHistory() {
    // A line edit records every edit for undo, masked or not, and undo() in
    // Normal mode would hand the characters back: setting the text drops the
    // history, so it never holds more than the last edit.
    const int cursor = field_->cursorPosition();
    // Without the blocker, this setText would emit textChanged and run refresh an extra time.
    // setText also moves the cursor to the end, so the position is put back for edits made in the
    // middle.
    const QSignalBlocker quiet(field_);
    field_->setText(field_->text());
    field_->setCursorPosition(cursor);
}

void UnlockSheet::clearField() {
    // text() shares the field's own buffer (writing to a copy would only
    // detach it): overwrite it in place, then empty the field the way that
    // also drops its undo history (clear() would record the removal).
    // Text set from a literal lives in read-only memory and holds no secret.
    const QString text = field_->text();
    if (text.data_ptr().isMutable()) {
        auto* chars = const_cast<QChar*>(text.constData());
        std::fill(chars, chars + text.size(), QChar(u'\0'));
    }
    // This emits textChanged, so refresh runs and disables the button before the caller goes on.
    field_->setText(QString());
}

void UnlockSheet::submit() {
    // Return in the field reaches this slot even while the button is disabled, so the conditions
    // are tested again. A second call straight after the first finds the field empty and stops.
    if (field_->text().isEmpty() || store_.unlocking()) return;
    QByteArray utf8 = field_->text().toUtf8();
    iosbackup::SecretBytes secret(reinterpret_cast<const uint8_t*>(utf8.constData()), static_cast<size_t>(utf8.size()));
    // The temporary UTF-8 copy is overwritten once the secret has been built, so the secret must
    // not go on pointing into it. The field is wiped next, before the store is called.
    std::fill(utf8.begin(), utf8.end(), '\0');
    clearField();
    store_.submitUnlock(std::move(secret));
}

void UnlockSheet::finish() {
    // Set before closing, so that a reject arriving afterwards doesn't dismiss an unlock that has
    // already succeeded.
    finishing_ = true;
    clearField();
    done(QDialog::Accepted);
}

void UnlockSheet::reject() {
    clearField();
    // The field is cleared first, so it is already empty when the store reacts to the dismissal.
    if (!finishing_) store_.dismissUnlock();
    QDialog::reject();
}

void UnlockSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    field_->setFocus();
}

// Covers ways of hiding the sheet that go through neither submit, finish nor reject; clearing a
// field that is already empty does no harm.
void UnlockSheet::hideEvent(QHideEvent* event) {
    clearField();
    QDialog::hideEvent(event);
}

void UnlockSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), design::toQColor(design::paletteOf(this).bg));
}

} // namespace orvel::app
