#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

namespace orvel::design {

class ThemeStore;

// Whether the desktop prefers a dark appearance, and when that changes.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isDark() const = 0;

signals:
    void darkChanged(bool dark);
};

// The desktop's preference from the freedesktop appearance portal
// (org.freedesktop.appearance color-scheme), following its change signal.
// Without a portal it judges by the lightness of the application palette.
class DesktopAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit DesktopAppearance(QObject* parent = nullptr);
    bool isDark() const override { return dark_; }
    bool usesPortal() const { return portal_; }

    // The portal's color-scheme value (possibly wrapped in D-Bus variants):
    // 1 prefers dark; 0 (no preference) and 2 prefer light. None when unreadable.
    static std::optional<bool> darkFromColorScheme(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setDark(bool dark);
    static bool paletteIsDark();

    bool dark_ = false;
    bool portal_ = false;
};

// Reports the appearance into the store now and at every change.
void followSystemAppearance(ThemeStore& store, SystemAppearance& appearance);

} // namespace orvel::design
