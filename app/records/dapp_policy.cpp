/*
 * Decides whether a site may connect to the demo wallet and whether a message may go on to
 * signing. Both entry points gather refusal texts in a DemoDappDecision, and an empty list means
 * allowed. Each first puts the origin text through canonicalOrigin; connect then screens the
 * result with suspiciousOrigin, while messagePreview compares it with the session origin. The
 * caller holds the session and passes in the vault state, so no call here changes a session.
 */
#include "records/dapp_policy.h"

#include <QUrl>

namespace zarn {
namespace {

// An allowlist, so an unforeseen character is refused by default. An empty host passes, which is
// why canonicalOrigin tests for emptiness earlier.
bool asciiHostCharacters(const QString &host)
{
    for (QChar c : host) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

// The host as written (ASCII-compatible form), lower case; empty when the text is no URL.
QString hostOf(const QUrl &url) { return url.host(QUrl::FullyEncoded).toLower(); }

} // namespace

const QStringList &DemoDappPolicy::allowedNetworks()
{
    static const QStringList networks{QStringLiteral("ZARN"), QStringLiteral("BTC"), QStringLiteral("ETH"),
                                      QStringLiteral("BNB"), QStringLiteral("SOL")};
    return networks;
}

const QStringList &DemoDappPolicy::lookalikeNames()
{
    static const QStringList names{QStringLiteral("metamask"), QStringLiteral("binance"), QStringLiteral("pancakeswap"),
                                   QStringLiteral("uniswap"), QStringLiteral("zarn-x")};
    return names;
}

std::optional<QString> DemoDappPolicy::canonicalOrigin(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    const QString host = hostOf(url);
    // The authority test also looks for a bare '@' whose user info is empty.
    if (host.isEmpty() || !url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')))
        return std::nullopt;
    // QUrl reports -1 when the text names no port.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    if (host.endsWith(QLatin1Char('.')) || host.contains(QLatin1String("..")) || host == QLatin1String("localhost")
        || host.endsWith(QLatin1String(".local")))
        return std::nullopt;
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return std::nullopt;
    for (const QString &label : labels)
        if (label.isEmpty())
            return std::nullopt;
    if (host.contains(QLatin1Char('_')) || host.contains(QLatin1String("xn--")))
        return std::nullopt;
    if (!asciiHostCharacters(host))
        return std::nullopt;
    return QStringLiteral("https://") + host;
}

// True also for an origin that cannot be parsed, so doubt counts as suspicion. Hyphens are removed
// on both sides: "meta-mask-app.example" is compared as "metamaskapp", which contains "metamask",
// and the listed "zarn-x" is compared as "zarnx".
bool DemoDappPolicy::suspiciousOrigin(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    const QString host = hostOf(url);
    if (!url.isValid() || host.isEmpty())
        return true;
    if (host.contains(QLatin1String("xn--")))
        return true;
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return true;
    // Only the first label counts; hyphens cannot hide a name.
    const QString first = QString(labels.first()).remove(QLatin1Char('-'));
    for (const QString &name : lookalikeNames())
        if (first.contains(QString(name).remove(QLatin1Char('-'))))
            return true;
    return false;
}

// The checks do not stop at the first failure, so the user sees every reason at once. The
// lookalike check needs a canonical origin and is skipped without one. Networks are matched
// exactly, so "eth" is refused.
DemoDappDecision DemoDappPolicy::connect(const QString &network, const QString &origin, bool explicitApproval,
                                         bool vaultUnlocked)
{
    DemoDappDecision d;
    const std::optional<QString> canonical = canonicalOrigin(origin);
    if (!canonical)
        d.reasons << QStringLiteral("Geçerli HTTPS site kimliği gerekli");
    else if (suspiciousOrigin(*canonical))
        d.reasons << QStringLiteral("Taklit site şüphesi");
    if (!allowedNetworks().contains(network))
        d.reasons << QStringLiteral("İzin verilmeyen ağ");
    if (!vaultUnlocked)
        d.reasons << QStringLiteral("Kasa kilitli");
    if (!explicitApproval)
        d.reasons << QStringLiteral("Açık bağlantı onayı gerekli");
    return d;
}

DemoDappDecision DemoDappPolicy::messagePreview(const QString &sessionNetwork, const QString &sessionOrigin,
                                                bool connected, const QString &message, const QString &selectedNetwork,
                                                const QString &originField, bool vaultUnlocked)
{
    DemoDappDecision d;
    if (!connected || !vaultUnlocked)
        d.reasons << QStringLiteral("Etkin bağlantı ve açık kasa gerekli");
    const std::optional<QString> canonical = canonicalOrigin(originField);
    // The session origin must already be canonical, because only the field's text is normalised
    // here.
    if (!canonical || *canonical != sessionOrigin)
        d.reasons << QStringLiteral("Site kimliği değişmiş");
    if (selectedNetwork != sessionNetwork)
        d.reasons << QStringLiteral("İzin verilen ağ değişmiş");
    // A message of exactly 2000 UTF-16 units passes and 2001 is refused. Several causes still add
    // a single reason.
    bool blind = message.trimmed().isEmpty() || message.size() > kMaxMessageLength
        || message.contains(QLatin1String("0x")) || message.contains(QLatin1Char('{')) || message.contains(QLatin1Char('}'));
    for (QChar c : message) {
        if (c.unicode() < 32 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            blind = true;
    }
    if (blind)
        d.reasons << QStringLiteral("Kör/karmaşık imza talebi engellendi");
    return d;
}

} // namespace zarn
