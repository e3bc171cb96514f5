/*
 * Offers a single switch bound both ways to the context's low-space alert setting: a click writes
 * the setting, and the change signal copies the current value back to the switch.
 */
#include "app/shell/settings_tabs.h"

#include <QHBoxLayout>

#include "app/shell/app_context.h"
#include "app/shell/settings_form.h"
#include "design/form_section.h"

namespace orvel::app {

SettingsNotificationsTab::SettingsNotificationsTab(AppContext& context, QWidget* parent)
    : SettingsTabBase(context, parent) {
    auto* section = new design::FormSection(
        QString(),
        QStringLiteral("Orvel posts a notification when free space on this computer runs low. "
                       "Notifications can also be managed in your desktop's notification settings."),
        this);
    alerts_ = switchToggle(QStringLiteral("Low disk space alerts"), nullptr);
    alerts_->setChecked(context_.lowSpaceAlerts());
    // Listens to clicked rather than toggled: setChecked below does not emit clicked, so a value
    // arriving from the context is not written back to it.
    connect(alerts_, &QAbstractButton::clicked, this, [this](bool on) { context_.setLowSpaceAlerts(on); });
    connect(&context_, &AppContext::lowSpaceAlertsChanged, this,
            [this] { alerts_->setChecked(context_.lowSpaceAlerts()); });
    section->addRow(switchRow(alerts_));
    form()->addWidget(section);
    form()->addStretch(1);
}

} // namespace orvel::app
