#include "host/color_scheme_portal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zarn::host {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// A portal that has not answered by then is taken as absent.
constexpr int kReadTimeoutMs = 3000;

} // namespace

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        m_settled = true;
        return;
    }
    // The slot's argument type is looked up by name: it must be known before connecting.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Read is in every version of the interface (ReadOne only in newer ones).
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        m_settled = true;
        if (reply.isError()) {
            Q_EMIT changed();
            return;
        }
        set(fromValue(reply.value().variant()));
        Q_EMIT changed();
    });
}

std::optional<bool> ColorSchemePortal::fromValue(const QVariant &value)
{
    QVariant v = value;
    // Read wraps the value in one more variant than SettingChanged does.
    for (int depth = 0; depth < 3 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    if (v.metaType().id() != QMetaType::UInt)
        return std::nullopt;
    switch (v.toUInt()) {
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
    }
}

void ColorSchemePortal::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != kGroup || key != kKey)
        return;
    const auto next = fromValue(value.variant());
    if (next == m_prefersDark)
        return;
    set(next);
    Q_EMIT changed();
}

void ColorSchemePortal::set(std::optional<bool> prefersDark) { m_prefersDark = prefersDark; }

} // namespace zarn::host
