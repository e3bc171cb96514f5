/*
 * Builds the Settings tab for the profile name and launching at login, both kept in the
 * SettingsModel. User input goes to the model, and the model's change signal brings the stored
 * values back through refresh.
 */
#include "app/shell/settings_tabs.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "app/services/settings_model.h"
#include "app/shell/settings_form.h"
#include "core/organizer_settings.h"
#include "design/form_section.h"
#include "design/orvel_font.h"
#include "design/role_label.h"

namespace orvel::app {

using core::OrganizerSettings;

SettingsGeneralTab::SettingsGeneralTab(AppContext& context, SettingsModel& model, QWidget* parent)
    : SettingsTabBase(context, parent), model_(model) {
    form()->addWidget(new ModelMessage(context_, model_, this));

    auto* profileSection = new design::FormSection(QString(), QStringLiteral("Shown on the Overview page."), this);
    profile_ = new QLineEdit;
    profile_->setPlaceholderText(QStringLiteral("Your name"));
    profile_->setMinimumWidth(260);
    profile_->setAccessibleName(QStringLiteral("Profile name"));
    // textEdited fires for the user's typing but not for setText, so refresh cannot trigger
    // another write to the model.
    connect(profile_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.update([&](OrganizerSettings& s) { s.profileName = text.toStdString(); });
    });
    profileSection->addRow(labelledRow(QStringLiteral("Profile name"), profile_, nullptr));
    form()->addWidget(profileSection);

    auto* launchSection = new design::FormSection(
        QString(), QStringLiteral("Orvel opens quietly in the tray and keeps watching your inboxes."), this);
    launch_ = switchToggle(QStringLiteral("Launch at login"), nullptr);
    // The model records the outcome; the toggle only shows it.
    connect(launch_, &QAbstractButton::clicked, this, [this](bool on) {
        model_.setLaunchAtLogin(on);
        // The click has already flipped the switch, so it is set back to the recorded value here
        // even if the model announces no change.
        refresh();
    });
    launchSection->addRow(switchRow(launch_));
    form()->addWidget(launchSection);
    form()->addStretch(1);

    connect(&model_, &SettingsModel::settingsChanged, this, &SettingsGeneralTab::refresh);
    refresh();
}

void SettingsGeneralTab::refresh() {
    const QString name = QString::fromStdString(model_.settings().profileName);
    // While the user types, the model's signal comes back with the same text; setting it again
    // would move the cursor to the end of the field.
    if (profile_->text() != name) profile_->setText(name);
    launch_->setChecked(model_.settings().launchAtLogin);
}

} // namespace orvel::app
