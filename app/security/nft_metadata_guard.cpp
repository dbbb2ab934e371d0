#include "security/nft_metadata_guard.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace zarn {

namespace {

bool privateIpv4(const QHostAddress &a)
{
    static const char *const kRanges[] = {"0.0.0.0/8",     "10.0.0.0/8",     "100.64.0.0/10", "127.0.0.0/8",
                                          "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16"};
    for (const char *range : kRanges)
        if (a.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(range))))
            return true;
    return false;
}

// Literal addresses in the loopback, private, shared, link-local and unique-local
// ranges, also when written as IPv4-mapped IPv6.
bool privateLiteral(const QString &host)
{
    QHostAddress a;
    if (!a.setAddress(host))
        return false;
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return privateIpv4(a);
    bool mapped = false;
    const quint32 v4 = a.toIPv4Address(&mapped);
    if (mapped)
        return privateIpv4(QHostAddress(v4));
    if (a.isLoopback() || a == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    return a.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("fc00::/7")))
           || a.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("fe80::/10")));
}

} // namespace

bool ZarnNftMetadataGuard::isPrivateOrLocalHost(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = parsed.host().trimmed().toLower();
    if (host.isEmpty() || host == QLatin1String("localhost") || host == QLatin1String("::1") || host == QLatin1String("0.0.0.0")
        || host.endsWith(QLatin1String(".local")) || host.endsWith(QLatin1String(".internal")) || host.startsWith(QLatin1String("127."))
        || host.startsWith(QLatin1String("10.")) || host.startsWith(QLatin1String("192.168.")) || host.startsWith(QLatin1String("169.254.")))
        return true;
    static const QRegularExpression privateB(QStringLiteral(R"(^172\.(\d+)\.)"));
    if (const auto m = privateB.match(host); m.hasMatch()) {
        bool ok = false;
        const qlonglong second = m.captured(1).toLongLong(&ok);
        const qlonglong n = ok ? second : 0; // too long to read counts as 0
        if (n >= 16 && n <= 31)
            return true;
    }
    return privateLiteral(host);
}

} // namespace zarn
