/*
 * Checks one asset for a blocked contract, bait wording, look-alike characters and an unverified
 * contract, and gathers a finding for each hit. The checks do not stop at the first hit, so one
 * asset can carry several findings. Being unverified does not block by itself; it blocks only
 * together with a protected ticker.
 */
#include "security/token_security_check.h"

#include <QRegularExpression>

namespace zarn {

namespace {

const QRegularExpression &spamBaitPattern()
{
    // The pattern is not anchored and ignores case, so bait is found anywhere in the text:
    // "MyAirdrop2" matches. It is compiled once, on first use.
    static const QRegularExpression re(
        QStringLiteral(R"((claim|airdrop|visit|http://|https://|\.com|\.xyz|\.io/|free\s+reward|bonus\s+voucher))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &nonAsciiHomoglyph()
{
    // Matches anything outside the range from space to tilde, so a Cyrillic letter that looks like
    // a Latin one is caught, and so is a control character.
    static const QRegularExpression re(QStringLiteral(R"([^\x20-\x7E])"));
    return re;
}

constexpr const char *kProtectedTickers[] = {"ZARN", "TZARN", "USDT", "TUSDT", "BTC", "ETH", "BNB", "SOL", "TRX"};

bool isProtectedTicker(const QString &symbol)
{
    // Trimming and upper-casing make " usdt " match "USDT".
    const QString s = symbol.trimmed().toUpper();
    for (const char *t : kProtectedTickers)
        if (s == QLatin1String(t))
            return true;
    return false;
}

} // namespace

ZarnTokenInspectionResult ZarnTokenSecurityInspector::inspect(const ZarnCanonicalChainAsset &asset)
{
    // Native assets have no contract to verify, so they never count as unverified.
    const bool unverified = !asset.isNative() && !asset.verified();
    bool blocked = false;
    QStringList findings;
    const auto &contract = asset.contractAddress();
    // The address may appear in the asset id or in the optional contract field, so both are
    // tested.
    if (ZarnCanonicalChainAsset::isBlockedRealMainnetUsdt(asset.assetId())
        || (contract && ZarnCanonicalChainAsset::isBlockedRealMainnetUsdt(*contract))) {
        findings << QString::fromUtf8("MAINNET_BLOCKED: Gerçek Mainnet USDT sözleşmesi Testnet ortamında engellendi.");
        blocked = true;
    }
    if (spamBaitPattern().match(asset.displayName()).hasMatch() || spamBaitPattern().match(asset.symbol()).hasMatch()) {
        findings << QString::fromUtf8("SPAM_TOKEN_DETECTED: Airdrop/oltalama amaçlı şüpheli token adı veya sembolü tespit edildi.");
        blocked = true;
    }
    if (nonAsciiHomoglyph().match(asset.symbol()).hasMatch()) {
        findings << QString::fromUtf8("HOMOGLYPH_IMPERSONATION: Token sembolünde görünüş taklidi (non-ASCII/Unicode) karakter tespit edildi.");
        blocked = true;
    }
    if (unverified) {
        findings << QString::fromUtf8("UNVERIFIED_CONTRACT: Token sözleşmesi doğrulanmamış (")
                        + (contract ? *contract : QString::fromUtf8("bilinmiyor")) + QStringLiteral(").");
        // An unverified "FOO" is reported but not blocked, while an unverified "USDT" gets both
        // findings and is blocked.
        if (isProtectedTicker(asset.symbol())) {
            findings << QString::fromUtf8("FAKE_TICKER_IMPERSONATION: Doğrulanmamış sözleşme korunan \"") + asset.symbol()
                            + QString::fromUtf8("\" sembolünü taklit ediyor.");
            blocked = true;
        }
    }
    return {blocked, unverified, findings};
}

} // namespace zarn
