#pragma once
// The Settings window's working copy of the organizer settings. Every real change
// is saved at once; a failure is kept as a message for the window to show.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "core/organizer_settings.h"

namespace orvel::app {

class LaunchAtLoginService;

class SettingsModel : public QObject {
    Q_OBJECT
public:
    // Loads the settings file (defaults when missing or unreadable); the login
    // item's flag is shown as stored, the system is not asked.
    SettingsModel(std::function<void()> onSaved, LaunchAtLoginService& loginItem, QObject* parent = nullptr);

    const core::OrganizerSettings& settings() const { return settings_; }
    // Saves exactly when the value differs from the one it replaces.
    void setSettings(const core::OrganizerSettings& settings);
    // Edits one field of the working copy through setSettings.
    void update(const std::function<void(core::OrganizerSettings&)>& edit);

    const std::optional<QString>& message() const { return message_; }
    void setMessage(const std::optional<QString>& message);

    void setOnSaved(std::function<void()> onSaved) { onSaved_ = std::move(onSaved); }

    void addSource(const QString& folderPath);
    void removeSource(const QString& path);
    void setSource(const QString& path, bool enabled);
    void setLaunchAtLogin(bool on);

signals:
    void settingsChanged();
    void messageChanged();

private:
    void persist();

    core::OrganizerSettings settings_;
    std::optional<QString> message_;
    std::function<void()> onSaved_;
    LaunchAtLoginService& loginItem_;
};

} // namespace orvel::app
