/*
 * Picks the first tab from the command line, then from the start address, with the wallet as the
 * fallback. Arguments are compared whole, after trimming and lower-casing, and one that names no
 * tab is passed over. The address is consulted only if no argument decided.
 */
#include "shell/startup/initial_tab.h"

#include <QUrlQuery>

namespace zarn {
namespace {

// Form-style query value: "+" is a space, the last occurrence of a key counts.
std::optional<QString> queryValue(const QUrl &url, const QString &key)
{
    QString raw = url.query(QUrl::FullyEncoded);
    // Done while the text is still encoded, so a real plus, written %2B, is kept: "a%2Bb+c"
    // becomes "a+b c".
    raw.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery query(raw);
    // Keeps constLast off an empty list, and tells an absent key from one with an empty value.
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.allQueryItemValues(key, QUrl::FullyDecoded).constLast();
}

} // namespace

int resolveZarnInitialTabIndex(const QStringList &arguments, const std::optional<QUrl> &startAddress)
{
    for (const QString &argument : arguments) {
        const QString a = argument.trimmed().toLower();
        if (a == QLatin1String("--initial-tab=exchange") || a == QLatin1String("--initial-tab=borsa") || a == QLatin1String("--exchange")
            || a == QLatin1String("--borsa"))
            return kZarnExchangeTab;
        // The wallet is also the default, but naming it here returns at once and so overrides an
        // address that points to the exchange.
        if (a == QLatin1String("--initial-tab=wallet") || a == QLatin1String("--initial-tab=cuzdan") || a == QLatin1String("--wallet")
            || a == QLatin1String("--cuzdan"))
            return kZarnWalletTab;
    }
    if (!startAddress || !startAddress->isValid())
        return kZarnWalletTab;
    const QUrl &url = *startAddress;
    // An empty "tab" still counts as present: "?tab=&screen=exchange" yields an empty name and
    // "screen" is ignored.
    const QString tab = queryValue(url, QStringLiteral("tab")).value_or(queryValue(url, QStringLiteral("screen")).value_or(QString()))
                            .trimmed()
                            .toLower();
    const QString fragment = url.fragment(QUrl::FullyDecoded).trimmed().toLower();
    const QString path = url.path(QUrl::FullyDecoded).trimmed().toLower();
    const QString host = url.host(QUrl::FullyDecoded).trimmed().toLower();
    if (tab == QLatin1String("exchange") || tab == QLatin1String("borsa"))
        return kZarnExchangeTab;
    // A match anywhere is enough, so a routed fragment such as "#/exchange?x=1" counts.
    if (fragment.contains(QLatin1String("exchange")) || fragment.contains(QLatin1String("borsa")))
        return kZarnExchangeTab;
    // The slash demands a whole last segment: "/app/exchange" matches, "/myexchange" does not.
    if (path.endsWith(QLatin1String("/exchange")) || path.endsWith(QLatin1String("/borsa")))
        return kZarnExchangeTab;
    if (host == QLatin1String("exchange") || host == QLatin1String("borsa"))
        return kZarnExchangeTab;
    return kZarnWalletTab;
}

} // namespace zarn
