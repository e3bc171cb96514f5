/*
 * Funnels edits of the settings through one path: the source and login methods call update, which
 * edits a copy and hands it to setSettings, which compares, stores, persists and signals. An edit
 * that changes nothing therefore ends before the disk. Exceptions from saving or from the login
 * item are caught and become the message.
 */
#include "app/services/settings_model.h"

#include <algorithm>
#include <exception>

#include "app/services/launch_at_login.h"

namespace orvel::app {
namespace {

// Same text, with canonically equivalent Unicode counting as equal.
bool samePath(const std::string& stored, const QString& path) {
    // An é stored as one code point matches an e followed by a combining accent; a difference in
    // case still makes two paths.
    return QString::fromStdString(stored).normalized(QString::NormalizationForm_C) ==
           path.normalized(QString::NormalizationForm_C);
}

} // namespace

SettingsModel::SettingsModel(std::function<void()> onSaved, LaunchAtLoginService& loginItem, QObject* parent)
    : QObject(parent), settings_(core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL())),
      onSaved_(std::move(onSaved)), loginItem_(loginItem) {}

void SettingsModel::setSettings(const core::OrganizerSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    // Saved first: a view that rebuilds on the signal must find the change on disk.
    persist();
    emit settingsChanged();
}

void SettingsModel::update(const std::function<void(core::OrganizerSettings&)>& edit) {
    core::OrganizerSettings copy = settings_;
    edit(copy);
    setSettings(copy);
}

void SettingsModel::setMessage(const std::optional<QString>& message) {
    if (message == message_) return;
    message_ = message;
    emit messageChanged();
}

// A failed save skips onSaved_ but leaves the new value in settings_, and setSettings still emits
// its signal.
void SettingsModel::persist() {
    const core::OrganizerSettings copy = settings_;
    try {
        copy.save(core::OrganizerSettings::defaultFileURL());
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Couldn't save settings: ") + QString::fromUtf8(error.what()));
        return;
    }
    if (onSaved_) onSaved_();
}

void SettingsModel::addSource(const QString& folderPath) {
    const auto& sources = settings_.sources;
    // A folder already listed keeps its place and its enabled flag, even when it is switched off.
    if (std::any_of(sources.begin(), sources.end(),
                    [&](const core::SourceFolder& source) { return samePath(source.path, folderPath); })) {
        return;
    }
    update([&](core::OrganizerSettings& s) { s.sources.push_back({folderPath.toStdString(), true}); });
}

void SettingsModel::removeSource(const QString& path) {
    update([&](core::OrganizerSettings& s) {
        std::erase_if(s.sources, [&](const core::SourceFolder& source) { return samePath(source.path, path); });
    });
}

void SettingsModel::setSource(const QString& path, bool enabled) {
    update([&](core::OrganizerSettings& s) {
        auto it = std::find_if(s.sources.begin(), s.sources.end(),
                               [&](const core::SourceFolder& source) { return samePath(source.path, path); });
        // An unknown path leaves the copy equal to the original, so setSettings neither saves nor
        // signals.
        if (it != s.sources.end()) it->enabled = enabled;
    });
}

void SettingsModel::setLaunchAtLogin(bool on) {
    try {
        if (on) {
            loginItem_.registerItem();
        } else {
            loginItem_.unregisterItem();
        }
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("Couldn't change launch at login: ") + QString::fromUtf8(error.what()));
        // The stored flag follows the status read after the failure, not the request: if switching
        // on throws and the item is not enabled, false is stored.
        const bool enabled = loginItem_.status() == LaunchAtLoginStatus::enabled;
        update([&](core::OrganizerSettings& s) { s.launchAtLogin = enabled; });
        return;
    }
    // Cleared before update, so that a save failure inside it leaves its own message standing.
    setMessage(std::nullopt);
    update([&](core::OrganizerSettings& s) { s.launchAtLogin = on; });
}

} // namespace orvel::app
