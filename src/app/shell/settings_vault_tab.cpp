/*
 * Edits the vault folder, two space limits and the copy behaviour held in the shared settings
 * model. Each control writes one field through the model's update, and refresh, run on
 * settingsChanged, loads all controls again from the model. The page keeps no copy of the
 * settings, so what it shows after a refresh is what the model holds, even where that differs from
 * what was typed.
 */
#include "app/shell/settings_tabs.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/services/file_panels.h"
#include "app/services/settings_model.h"
#include "app/shell/app_context.h"
#include "app/shell/settings_form.h"
#include "core/organizer_settings.h"
#include "design/form_section.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/plain_text.h"
#include "design/role_label.h"

namespace orvel::app {

using core::OrganizerSettings;

namespace {

// A decimal field in the user's locale with at most two fraction digits and no trailing zeros.
class GigabyteField : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    // The spin box calls this whenever it turns its value into text. 1.5 is first written as 1.50
    // and trimmed to 1.5; 20 becomes 20.00, loses both zeros and then the bare decimal point,
    // leaving 20.
    QString textFromValue(double value) const override {
        QString text = locale().toString(value, 'f', 2);
        const QString point = locale().decimalPoint();
        // Zeros may be cut only behind a decimal point; without this test a plain 100 would shrink
        // to 1.
        if (text.contains(point)) {
            while (text.endsWith(QLatin1Char('0'))) text.chop(1);
            // The separator is a string that depends on the locale, so its own length is removed
            // instead of a fixed single character.
            if (text.endsWith(point)) text.chop(point.size());
        }
        return text;
    }
};

} // namespace

SettingsVaultTab::SettingsVaultTab(AppContext& context, SettingsModel& model, QWidget* parent)
    : SettingsTabBase(context, parent), model_(model) {
    form()->addWidget(new ModelMessage(context_, model_, this));

    auto* vault =
        new design::FormSection(QStringLiteral("Vault"), QStringLiteral("Where organised files are stored."), this);
    auto* locationRow = new QWidget;
    auto* locationLine = new QHBoxLayout(locationRow);
    locationLine->setContentsMargins(0, 0, 0, 0);
    locationLine->setSpacing(8);
    locationLine->addWidget(plainLabel(QStringLiteral("Location"), design::OrvelFont::ui(13), locationRow));
    locationLine->addStretch(1);
    location_ = plainLabel(QString(), design::OrvelFont::ui(12.5), locationRow);
    location_->setObjectName(QStringLiteral("location"));
    locationLine->addWidget(location_);
    auto* choose = outlineButton(QStringLiteral("Choose…"), locationRow);
    connect(choose, &QPushButton::clicked, this, [this] {
        const auto& choose = context_.panels().chooseFolder;
        // The folder chooser is a replaceable hook; while none is set, the button does nothing.
        if (!choose) return;
        const auto& current = model_.settings().vaultPath;
        // With no vault chosen yet, an empty string is passed as the current folder. If the
        // chooser returns no folder, the stored path stays as it was.
        if (const auto folder = choose(QStringLiteral("Choose"), current ? design::qs(*current) : QString())) {
            model_.update([&](OrganizerSettings& s) { s.vaultPath = folder->toStdString(); });
        }
    });
    locationLine->addWidget(choose);
    vault->addRow(locationRow);
    form()->addWidget(vault);

    auto* space =
        new design::FormSection(QStringLiteral("Space"),
                                QStringLiteral("Copying stops before free disk space drops below the first value. "
                                               "Files above the threshold are flagged as large."),
                                this);
    // Builds one number row and ties it to the settings field named by the member pointer, so both
    // limits share the same conversion and wiring. The inner handler copies the pointer because it
    // runs long after this lambda has returned.
    const auto gbRow = [this, space](const QString& title, int64_t OrganizerSettings::*field) {
        auto* spin = new GigabyteField;
        spin->setObjectName(title);
        spin->setAccessibleName(title);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignRight);
        spin->setDecimals(2);
        // The range is deliberately wider than the valid values: a negative entry is accepted here
        // and then turned into 0 by bytesFromGigabytes.
        spin->setRange(-1e12, 1e12);
        spin->setFixedWidth(72);
        // Without this, valueChanged would fire on each keystroke, and the refresh it triggers
        // could rewrite the text while the user is still typing. Now it waits for Enter, loss of
        // focus or a step.
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, field](double value) {
            model_.update([&](OrganizerSettings& s) { s.*field = bytesFromGigabytes(value); });
            // Refreshes directly instead of relying on settingsChanged. If 0 is stored and -5 is
            // typed, the stored value stays 0, yet the field must still go back from -5 to 0.
            refresh();
        });
        auto* control = new QWidget;
        auto* line = new QHBoxLayout(control);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(spin);
        auto* unit = plainLabel(QStringLiteral("GB"), design::OrvelFont::ui(12.5), control);
        unit->setRole(design::ColorRole::textMuted);
        line->addWidget(unit);
        space->addRow(labelledRow(title, control, nullptr));
        return spin;
    };
    minFree_ = gbRow(QStringLiteral("Keep free space"), &OrganizerSettings::minFreeBytes);
    largeFile_ = gbRow(QStringLiteral("Large-file threshold"), &OrganizerSettings::largeFileBytes);
    form()->addWidget(space);

    // The blank footnote is replaced by refresh, whose wording depends on the switch below.
    behaviour_ = new design::FormSection(QStringLiteral("Copy behaviour"), QStringLiteral(" "), this);
    keepOriginals_ = switchToggle(QStringLiteral("Keep originals"), nullptr);
    // clicked comes from the user only, so setChecked in refresh does not cause another update.
    connect(keepOriginals_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.update([&](OrganizerSettings& s) { s.keepOriginals = on; }); });
    behaviour_->addRow(switchRow(keepOriginals_));
    // The first string of each pair is an identifier, not display text: it must match the raw name
    // of a TransferMode, because the handler below parses it and refresh selects by it.
    transferMode_ = new design::OrvelSegmented(
        {{QStringLiteral("fastest"), QStringLiteral("Fastest")}, {QStringLiteral("gentle"), QStringLiteral("Gentle")}},
        QStringLiteral("fastest"));
    transferMode_->setObjectName(QStringLiteral("transferSpeed"));
    connect(transferMode_, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& value) {
        const auto mode = platform::fromRaw<core::TransferMode>(value.toString().toStdString());
        // A name that matches no mode is ignored and the stored mode remains.
        if (mode) model_.update([&](OrganizerSettings& s) { s.transferMode = *mode; });
    });
    behaviour_->addRow(labelledRow(QStringLiteral("Transfer speed"), transferMode_, nullptr));
    form()->addWidget(behaviour_);
    form()->addStretch(1);

    connect(&model_, &SettingsModel::settingsChanged, this, &SettingsVaultTab::refresh);
    // Must follow the creation of all controls, since refresh uses every one of them without a
    // null check.
    refresh();
}

void SettingsVaultTab::refresh() {
    const auto& s = model_.settings();
    if (s.vaultPath) {
        const QString path = QString::fromStdString(*s.vaultPath);
        // The path is shortened in the middle to 300 wide, which keeps its start and end readable;
        // the tooltip carries it in full.
        location_->setText(middleElided(location_, path, 300));
        location_->setToolTip(design::plainToolTip(path));
        location_->setRole(design::ColorRole::text);
    } else {
        location_->setText(QStringLiteral("Not chosen yet"));
        location_->setToolTip(QString());
        // Each branch sets text, tooltip and role, so nothing from the other state lingers when a
        // vault is chosen or cleared.
        location_->setRole(design::ColorRole::textMuted);
    }
    for (auto [spin, bytes] : {std::pair{minFree_, s.minFreeBytes}, std::pair{largeFile_, s.largeFileBytes}}) {
        // Setting the value must not count as an edit. 1234567890 bytes show as 1.23, and without
        // the blocker valueChanged could write 1230000000 back and lose the exact figure.
        const QSignalBlocker block(spin);
        spin->setValue(gigabytesFromBytes(bytes));
    }
    keepOriginals_->setChecked(s.keepOriginals);
    const auto raw = platform::rawValue(s.transferMode);
    // The length is passed along, so the raw name need not end in a null character.
    transferMode_->setSelection(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    behaviour_->footnote()->setText(
        s.keepOriginals ? QStringLiteral("Files are copied into the vault; the originals stay where they are.")
                        : QStringLiteral("Files are moved into the vault; the originals no longer stay in the inbox."));
}

} // namespace orvel::app
