#pragma once

#include <QString>

namespace zarn::net {

// An address literal (IPv4 or IPv6) in the loopback range.
bool isLoopbackAddress(const QString &host);
// 192.168.0.0/16 as an IPv4 literal in its canonical form, never a name that merely
// starts with it.
bool isLanPairingAddress(const QString &host);
// Literal addresses in the loopback, private, shared, link-local and unique-local
// ranges, also when written as IPv4-mapped IPv6.
bool isPrivateLiteral(const QString &host);

} // namespace zarn::net
