/*
 * Judges a typed recipient by its form alone: trims it, refuses inner whitespace, then tries the
 * patterns of the one network the caller names. An empty optional means the text passed; otherwise
 * the Turkish message to show comes back. Network names are compared exactly, so "btc" ends at the
 * unsupported-network message.
 */
#include "wallet/assets/demo_address_validator.h"

#include "wallet/keys/address_pattern.h"

#include <QRegularExpression>

namespace zarn {

namespace {

bool matches(const char *pattern, const QString &text,
             QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
{
    // Built per call: this check runs on typing, not in a loop.
    const QRegularExpression re(QString::fromLatin1(pattern), options);
    return address_pattern::wholeMatch(re, text);
}

} // namespace

std::optional<QString> DemoAddressValidator::validate(const QString &network, const QString &address)
{
    // Blanks around a pasted address are forgiven; whitespace left inside, tabs and line breaks
    // included, is refused below.
    const QString a = address.trimmed();
    if (a.isEmpty())
        return QStringLiteral("Alıcı adresi boş olamaz.");
    for (const QChar c : a) {
        if (c.isSpace())
            return QStringLiteral("Adres boşluk içeremez.");
    }
    if (network == QLatin1String("ZARN")) {
        // The prefix has 10 characters, so a demo id needs 5 to 70 more: DEMO-ZARN-12345 has 15
        // and passes.
        const bool demoId = a.startsWith(QLatin1String("DEMO-ZARN-")) && a.size() >= 15 && a.size() <= 80;
        if (matches("^ZARN1[0-9a-f]{40}$", a)
            || matches("^zarn1[a-z0-9]{20,64}$", a, QRegularExpression::CaseInsensitiveOption) || demoId)
            return std::nullopt;
        return QStringLiteral("Geçerli bir ZARN1 adresi veya DEMO-ZARN- test kimliği girin.");
    }
    if (network == QLatin1String("BTC")) {
        if ((a == a.toLower() && matches("^(bc1)[ac-hj-np-z02-9]{11,87}$", a))
            || matches("^[13][a-km-zA-HJ-NP-Z1-9]{25,34}$", a))
            return std::nullopt;
        return QStringLiteral("Bitcoin adres biçimi tanınmadı. Bu yalnızca yüzeysel biçim kontrolüdür.");
    }
    if (network == QLatin1String("ETH") || network == QLatin1String("BNB") || network == QLatin1String("USDT")) {
        if (matches("^0x[a-fA-F0-9]{40}$", a))
            return std::nullopt;
        return QStringLiteral("EVM adresi 0x ile başlayan 40 onaltılık karakter içermeli.");
    }
    if (network == QLatin1String("SOL")) {
        if (matches("^[1-9A-HJ-NP-Za-km-z]{32,44}$", a))
            return std::nullopt;
        return QStringLiteral("Solana adres biçimi tanınmadı.");
    }
    return QStringLiteral("Desteklenmeyen ağ.");
}

} // namespace zarn
