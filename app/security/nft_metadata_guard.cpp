/*
 * Judges an https address by the text of its host: fixed names and prefixes first, then the 172
 * range, then the network library's check of address literals. This function resolves no host
 * name.
 */
#include "security/nft_metadata_guard.h"

#include "platform/network_library.h"

#include <QRegularExpression>
#include <QUrl>

namespace zarn {

bool ZarnNftMetadataGuard::isPrivateOrLocalHost(const QString &url)
{
    // Strict mode rejects malformed text instead of repairing it.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().toLower() != QLatin1String("https"))
        return false;
    // host() drops the brackets of an IPv6 address, so "[::1]" compares as "::1". A missing host
    // counts as local.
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
    return zarnIsPrivateAddressLiteral(host);
}

} // namespace zarn
