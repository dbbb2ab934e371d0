/*
 * Builds the text of a receive request for the test chain: a scheme, the address and a query
 * describing the native asset. buildUri takes the asset's values from the canonical asset entry
 * and passes each key and value through encodeQueryComponent.
 */
#include "wallet/assets/testnet_receive_qr.h"

#include "wallet/assets/canonical_chain_asset.h"

#include <utility>

namespace zarn {

QString ZarnTestnetReceiveQr::encodeQueryComponent(const QString &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    // Worst case, where every byte becomes three characters.
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // char may be signed; without the cast a byte from 0x80 up would be negative and index
        // outside kHex. For example, ü is C3 BC in UTF-8 and becomes %C3%BC.
        const auto b = static_cast<unsigned char>(ch);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
                                || b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += QLatin1Char(static_cast<char>(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 0x0F]);
        }
    }
    return out;
}

// The address is only trimmed, neither checked nor encoded, so the caller must pass one in its
// final form. Parameters appear in array order.
QString ZarnTestnetReceiveQr::buildUri(const QString &address)
{
    const ZarnCanonicalChainAsset &native = ZarnCanonicalChainAsset::nativeFor(ZarnSupportedTestChain::zarnTestnet);
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("asset"), native.assetId()},
        {QStringLiteral("display"), native.symbol()},
        {QStringLiteral("chain"), chains::chainId(native.chain())},
        {QStringLiteral("decimals"), QString::number(native.decimals())},
    };
    QString query;
    for (const auto &[key, value] : pairs) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += encodeQueryComponent(key) + QLatin1Char('=') + encodeQueryComponent(value);
    }
    return QStringLiteral("zarn-testnet:") + address.trimmed() + QLatin1Char('?') + query;
}

} // namespace zarn
