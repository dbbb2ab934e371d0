/*
 * Parses host strings as address literals with QHostAddress and tests them against fixed ranges.
 * No name is looked up: text that does not parse gives false from each of the three public checks.
 */
#include "plugins/network/host_literals.h"

#include <QHostAddress>

namespace zarn::net {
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

} // namespace

bool isLoopbackAddress(const QString &host)
{
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

bool isLanPairingAddress(const QString &host)
{
    QHostAddress address;
    // The round trip through toString() refuses other spellings that parse to the same address.
    return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol
        && address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16) && address.toString() == host;
}

bool isPrivateLiteral(const QString &host)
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

} // namespace zarn::net
