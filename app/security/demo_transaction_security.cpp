/*
 * Builds the Turkish texts shown while sending and compares entered details with confirmed ones.
 * The functions share no state and depend on their arguments alone; the paste warning shortens
 * both addresses through fingerprint().
 */
#include "security/demo_transaction_security.h"

namespace zarn {

namespace {

// Head, ellipsis and tail make 10 + 1 + 8 = 19 characters, so cutting a shorter address would not
// shorten it.
constexpr qsizetype kWholeBelow = 19;
constexpr qsizetype kHead = 10;
constexpr qsizetype kTail = 8;

} // namespace

QString DemoTransactionSecurity::fingerprint(const QString &address)
{
    const QString a = address.trimmed();
    if (a.size() < kWholeBelow)
        return a;
    // A 42-character 0x address keeps "0x" and its first 8 digits, then the ellipsis and the last
    // 8 digits.
    return a.left(kHead) + QChar(0x2026) + a.right(kTail);
}

std::optional<QString> DemoTransactionSecurity::clipboardWarning(const QString &currentRecipient, const QString &pastedText)
{
    const QString current = currentRecipient.trimmed();
    // The comparison is case-sensitive, so the same 0x address in other letter case still brings
    // the warning.
    if (current.isEmpty() || current == pastedText.trimmed())
        return std::nullopt;
    return QString::fromUtf8("Pano adresi mevcut adresten farklı. Önce: ") + fingerprint(currentRecipient)
           + QString::fromUtf8(" · Yeni: ") + fingerprint(pastedText) + QString::fromUtf8(". Bağımsız kaynaktan doğrulayın.");
}

QStringList DemoTransactionSecurity::tokenWarnings(const QString &coin, const QString &network)
{
    QStringList out;
    // Coin and network are compared as plain codes. USDT on "ETH" collects all three sentences,
    // ZARN on "ZARN" only the last.
    if (coin != network)
        out << QString::fromUtf8("Seçilen varlık ve ağ uyuşmuyor.");
    if (coin == QLatin1String("USDT"))
        out << QString::fromUtf8("USDT birden çok ağda bulunur. Burada yalnız ERC-20 örnek ağı temsil edilir.");
    // Added without a condition, so the list is never empty.
    out << QString::fromUtf8("Token adı ve sembolü taklit edilebilir. Bu sürümde sözleşme adresi, doğrulanmış token listesi, "
                             "likidite veya honeypot kontrolü YOK.");
    return out;
}

bool DemoTransactionSecurity::unchanged(const QString &recipient, const QString &coin, const QString &network,
                                        const QString &amountText, const QString &confirmedRecipient,
                                        const QString &confirmedCoin, const QString &confirmedNetwork,
                                        const QString &confirmedAmountText)
{
    // No trimming or number parsing takes place: "1.0" confirmed and "1.00" now counts as a
    // change.
    return recipient == confirmedRecipient && network == confirmedNetwork && coin == confirmedCoin
           && amountText == confirmedAmountText;
}

QString DemoMultiChainSecurity::networkCaution(const QString &network)
{
    if (network == QLatin1String("ETH") || network == QLatin1String("BNB"))
        return QString::fromUtf8("Ethereum ve BNB Chain aynı 0x adres biçimini kullanır. Biçim eşleşmesi doğru yatırma ağını "
                                 "KANITLAMAZ.");
    if (network == QLatin1String("ZARN"))
        return QString::fromUtf8("Mainnet kapalıdır; işlemler yalnızca yetkili ZARN Testnet (zarn-testnet-lab-1) üzerinde "
                                 "gerçekleştirilir.");
    // Codes match exactly, so "eth" in lower case also ends here.
    return QString::fromUtf8("Adres biçimi, alıcının bu ağı desteklediğini veya adresin sahibini doğrulamaz.");
}

} // namespace zarn
