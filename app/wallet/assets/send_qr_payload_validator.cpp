/*
 * Turns a scanned or pasted payment code into a recipient and an optional amount, or into one
 * translated refusal. validate runs its gates in order: raw content guard, login codes, web links,
 * the split of a URI into scheme, address and query, then address kind, fit with the selected coin
 * and likeness to recent recipients. The first gate that fails ends the run, and no result is kept
 * between calls. Amounts stay decimal text and have their point shifted within the digits, so no
 * floating-point rounding enters.
 */
#include "wallet/assets/send_qr_payload_validator.h"

#include "frame/l10n/zarn_tr.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/address_pattern.h"
#include "wallet/assets/address_poisoning_and_qr_guard.h"
#include "platform/decimal_text.h"

#include <QRegularExpression>
#include <QUrl>

namespace zarn {

namespace {

using Kind = ZarnSendQrPayloadValidator::AddressKind;

// Exponents beyond this would only build absurd digit strings; no coin has more
// than 18 decimals.
constexpr int kMaxDecimalExponent = 64;

struct Patterns {
    QRegularExpression username{QStringLiteral("^@[a-zA-Z0-9_]{3,32}$")};
    QRegularExpression zarnTest{QStringLiteral("^zarn1[a-z0-9_]{12,80}$"), QRegularExpression::CaseInsensitiveOption};
    QRegularExpression evm{QStringLiteral("^0x[a-fA-F0-9]{40}$")};
    QRegularExpression btc{
        QStringLiteral("^(?:tb1[a-z0-9]{20,87}|bc1[a-z0-9]{20,87}|[13mn2][a-km-zA-HJ-NP-Z1-9]{25,34})$")};
    QRegularExpression sol{QStringLiteral("^[1-9A-HJ-NP-Za-km-z]{32,44}$")};
    // The groups are whole digits, fraction digits and exponent. No minus is allowed before the
    // number, so negatives never match; an exponent has at most four digits, which toInt can hold.
    QRegularExpression decimal{QStringLiteral("^\\+?([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]{1,4}))?$")};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

bool is(const QRegularExpression &re, const QString &text) { return address_pattern::wholeMatch(re, text); }

// Translates here, so callers pass the Turkish source; ok stays false and address empty.
ZarnSendQrScanResult refusal(const QString &turkish)
{
    ZarnSendQrScanResult r;
    r.error = zarnTr(turkish);
    return r;
}

QString invalidQr() { return QStringLiteral("Geçersiz QR kodu. Lütfen geçerli bir cüzdan adresi QR kodu okutun."); }

// The first match wins and the order matters: a 34-character Base58 address starting with 1 fits
// both btc and sol and is taken as btc, so sol comes last.
std::optional<Kind> kindOf(const QString &address)
{
    const Patterns &p = patterns();
    if (is(p.username, address))
        return Kind::username;
    if (ZarnAddressEngine::isValidCanonicalAddress(address) || is(p.zarnTest, address))
        return Kind::zarn;
    if (is(p.evm, address))
        return Kind::evm;
    if (is(p.btc, address))
        return Kind::btc;
    if (is(p.sol, address))
        return Kind::sol;
    return std::nullopt;
}

// Value of the first "amount", else the first "value", in a URI query.
QString amountFromQuery(const QString &query)
{
    QString amount;
    QString value;
    bool haveAmount = false;
    bool haveValue = false;
    // Split before decoding, so an encoded & or = inside a value does not cut it.
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        auto decode = [](QString part) {
            // Plus signs go first: after percent decoding, a real plus written as %2B would become
            // a space as well.
            part.replace(QLatin1Char('+'), QLatin1Char(' '));
            return QUrl::fromPercentEncoding(part.toUtf8());
        };
        const QString key = decode(eq < 0 ? pair : pair.left(eq));
        const QString val = eq < 0 ? QString() : decode(pair.mid(eq + 1));
        if (key == QLatin1String("amount") && !haveAmount) {
            amount = val;
            haveAmount = true;
        } else if (key == QLatin1String("value") && !haveValue) {
            value = val;
            haveValue = true;
        }
    }
    // The first amount wins even when empty: amount=&value=5 gives empty text and hence no amount.
    return haveAmount ? amount : (haveValue ? value : QString());
}

} // namespace

bool ZarnSendQrPayloadValidator::isTrustLoginQr(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return false;
    // Only the form with slashes is a login link; zarn: directly followed by an address is a
    // payment code.
    for (const char *prefix : {"zarn://", "zarn-qr://", "zarn-trust://"}) {
        if (t.startsWith(QLatin1String(prefix)))
            return true;
    }
    for (const char *marker : {"trust-login", "web-qr-login", "pairing_id=", "pairingid", "trustcode", "sessionid"}) {
        if (t.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

// Scheme and address kind must both fit the coin: an ethereum: code is refused for BNB, though the
// same bare 0x address passes. Expects the coin in upper case and the scheme in lower case, as
// validate passes them.
bool ZarnSendQrPayloadValidator::_isCompatible(AddressKind kind, const QString &coin,
                                               const std::optional<QString> &scheme)
{
    // A username has no chain format to compare, so it fits any coin and skips the scheme test
    // too.
    if (kind == Kind::username)
        return true;
    if (scheme) {
        const QString &s = *scheme;
        if (s == QLatin1String("bitcoin") && coin != QLatin1String("BTC"))
            return false;
        if (s == QLatin1String("ethereum") && coin != QLatin1String("ETH") && coin != QLatin1String("USDT"))
            return false;
        if (s == QLatin1String("solana") && coin != QLatin1String("SOL") && coin != QLatin1String("USDT"))
            return false;
        if (s == QLatin1String("zarn") && coin != QLatin1String("ZARN") && coin != QLatin1String("USDT"))
            return false;
    }
    if (coin == QLatin1String("ZARN"))
        return kind == Kind::zarn;
    if (coin == QLatin1String("BTC"))
        return kind == Kind::btc;
    if (coin == QLatin1String("ETH") || coin == QLatin1String("BNB"))
        return kind == Kind::evm;
    if (coin == QLatin1String("SOL"))
        return kind == Kind::sol;
    if (coin == QLatin1String("USDT"))
        return kind == Kind::evm || kind == Kind::zarn || kind == Kind::sol;
    // A coin without a rule above is not restricted by address kind.
    return true;
}

ZarnSendQrScanResult ZarnSendQrPayloadValidator::validate(const QString &rawPayload,
                                                          const QStringList &recentRecipients,
                                                          const QString &selectedCoin)
{
    const QString text = rawPayload.trimmed();
    if (text.isEmpty())
        return refusal(invalidQr());
    const ZarnRawQrPayloadCheck raw = ZarnAddressPoisoningAndQrGuard::validateRawQrPayload(text);
    if (!raw.safe)
        return refusal(QStringLiteral("Zararlı veya geçersiz QR içeriği engellendi (") + raw.code + QStringLiteral(")."));
    if (isTrustLoginQr(text)) {
        return refusal(QStringLiteral("Bu bir ZARN TRUST giriş QR kodudur, para alma adresi değildir. Siteye giriş için "
                                      "ZARN TRUST menüsünü kullanın."));
    }
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return refusal(invalidQr());

    QString address = text;
    std::optional<QString> scheme;
    std::optional<QString> amount;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // With an unlisted scheme the whole text, colon included, goes on to kindOf, where no pattern
    // has room for a colon.
    if (colon >= 1 && colon <= 15 && !text.startsWith(QLatin1Char('@'))) {
        static const QStringList kSchemes = {"zarn", "bitcoin", "ethereum", "bnb", "bsc", "solana", "usdt", "tron"};
        const QString candidate = text.left(colon).toLower();
        if (kSchemes.contains(candidate)) {
            scheme = candidate;
            const QString rest = text.mid(colon + 1);
            const qsizetype q = rest.indexOf(QLatin1Char('?'));
            address = (q < 0 ? rest : rest.left(q)).trimmed();
            // A zero or malformed amount is dropped while the address still counts; amount=0.50
            // becomes 0.5.
            if (q >= 0)
                amount = normalizePositiveDecimal(amountFromQuery(rest.mid(q + 1)).trimmed());
        }
    }

    const auto kind = kindOf(address);
    if (!kind)
        return refusal(invalidQr());
    if (!_isCompatible(*kind, selectedCoin.trimmed().toUpper(), scheme)) {
        return refusal(
            QStringLiteral("Okutulan adres seçili coin/ağ ile uyumlu değil. Yanlış ağa transfer engellendi."));
    }
    // Compares the bare address, without scheme and query, since those would hide a likeness.
    if (!recentRecipients.isEmpty() && *kind != Kind::username
        && ZarnAddressPoisoningAndQrGuard::detectLookalikeAddressPoisoning(address, recentRecipients).blocked) {
        return refusal(QStringLiteral("Adres zehirleme saldırısı şüphesi tespit edildi: okutulan adres son kullanılan "
                                      "bir adresi taklit ediyor."));
    }
    ZarnSendQrScanResult ok;
    ok.ok = true;
    ok.address = address;
    ok.amount = amount;
    return ok;
}

std::optional<QString> ZarnSendQrPayloadValidator::normalizePositiveDecimal(const QString &text)
{
    const QRegularExpressionMatch m = patterns().decimal.match(text);
    // The $ also matches before a final line break, so the length check is what refuses a 5
    // followed by one.
    if (!m.hasMatch() || m.capturedLength() != text.size())
        return std::nullopt;
    QString whole = m.captured(1);
    QString fraction = m.captured(2);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt; // ".", "+", "e5"
    const int exponent = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (exponent > kMaxDecimalExponent || exponent < -kMaxDecimalExponent)
        return std::nullopt;
    // Shift the decimal point in the digit string; nothing is rounded.
    QString digits = whole + fraction;
    // Position of the decimal point within digits. For 1e-8 it is 1 - 8 = -7: seven zeros go in
    // front, giving 00000001 with the point at 0, so 0.00000001. For 1.5e3 it is 1 + 3 = 4: 15 is
    // padded to 1500.
    qsizetype point = whole.size() + exponent;
    if (point < 0) {
        digits.prepend(QString(-point, QLatin1Char('0')));
        point = 0;
    } else if (point > digits.size()) {
        digits.append(QString(point - digits.size(), QLatin1Char('0')));
    }
    whole = digits.left(point);
    fraction = digits.mid(point);
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    if (whole.isEmpty() || whole == QLatin1String("0"))
        whole = QStringLiteral("0");
    // Must run before the zero test, or 0.00 would pass as an amount.
    while (!fraction.isEmpty() && fraction.back() == QLatin1Char('0'))
        fraction.chop(1);
    if (whole == QLatin1String("0") && fraction.isEmpty())
        return std::nullopt; // zero is no amount
    return fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
}

std::optional<boost::multiprecision::cpp_int> ZarnSendQrPayloadValidator::decimalToUnits(const QString &decimalText,
                                                                                          int decimals)
{
    return parseDecimalUnits(decimalText, decimals);
}

std::optional<boost::multiprecision::cpp_int> ZarnSendQrScanResult::amountUnits(int decimals) const
{
    // A refused scan or a code without an amount gives nothing, not zero.
    if (!ok || !amount)
        return std::nullopt;
    return ZarnSendQrPayloadValidator::decimalToUnits(*amount, decimals);
}

} // namespace zarn
