#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

namespace zarn::host {

// The desktop's light or dark preference from the settings portal: the
// org.freedesktop.appearance "color-scheme" value, read once at start and followed
// through SettingChanged. 1 asks for dark, 2 for light; 0 (no preference), any other
// value, no bus or no portal give nothing. Nothing is waited for.
class ColorSchemePortal final : public QObject {
    Q_OBJECT
public:
    explicit ColorSchemePortal(QDBusConnection bus, QObject *parent = nullptr);

    std::optional<bool> prefersDark() const { return m_prefersDark; }
    // The first read has been answered (or refused).
    bool settled() const { return m_settled; }
    // A color-scheme value as the portal sends it (variants inside variants unwrapped).
    static std::optional<bool> fromValue(const QVariant &value);

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void set(std::optional<bool> prefersDark);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
    bool m_settled = false;
};

} // namespace zarn::host
