/*
 * Converts decimal amount texts to atomic integers and back, and computes a proportional fee on an
 * atomic amount. A caller first resolves a symbol to its number of decimals and then passes that
 * number on, since the conversions themselves know nothing about symbols. Input is checked before
 * any arithmetic, so a text that has no exact atomic value ends in an exception and not in a
 * rounded number. The only shared data is the decimals table, which is built on first use and then
 * only read.
 */
#include "security/runtime/canonical_precision_accounting_bridge.h"

#include <QHash>

#include <algorithm>
#include <cstdint>

namespace zarn {
namespace {

const QHash<QString, int> &decimalsTable()
{
    // Keys must be upper case: the lookup upper-cases the symbol, so a lower-case key would never
    // be found.
    static const QHash<QString, int> table{
        {QStringLiteral("ZARN"), 8}, {QStringLiteral("TZARN"), 8},      {QStringLiteral("BTC"), 8},
        {QStringLiteral("TBTC"), 8}, {QStringLiteral("ETH"), 18},       {QStringLiteral("SEPOLIAETH"), 18},
        {QStringLiteral("BNB"), 18}, {QStringLiteral("TBNB"), 18},      {QStringLiteral("SOL"), 9},
        {QStringLiteral("TSOL"), 9}, {QStringLiteral("TRX"), 6},        {QStringLiteral("TTRX"), 6},
        {QStringLiteral("USDT"), 6}, {QStringLiteral("TUSDT"), 6},
    };
    return table;
}

bool asciiDigits(QStringView text)
{
    // Refusing empty text here is what makes toAtomicExact reject both ".5" and "5.".
    if (text.isEmpty())
        return false;
    // The ASCII range is compared directly because digits of other scripts would break the
    // subtraction of '0' in parseDecimalDigits.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

ZarnAtomicAmount powerOfTen(int decimals)
{
    ZarnAtomicAmount p = 1;
    for (int i = 0; i < decimals; ++i)
        p *= 10;
    return p;
}

// Decimal digits only. (cpp_int's own text constructor reads a leading 0 as octal.)
ZarnAtomicAmount parseDecimalDigits(QStringView digits)
{
    ZarnAtomicAmount value = 0;
    qsizetype i = 0;
    while (i < digits.size()) {
        // Up to 18 digits fit a 64-bit word: part stays below 10^18 and scale reaches at most
        // 10^18. A 20-digit text is read as 18 digits and then 2, the second step multiplying the
        // value by 100.
        const qsizetype chunk = std::min<qsizetype>(18, digits.size() - i);
        std::uint64_t part = 0;
        std::uint64_t scale = 1;
        for (qsizetype k = 0; k < chunk; ++k, ++i) {
            part = part * 10 + static_cast<std::uint64_t>(digits[i].unicode() - u'0');
            scale *= 10;
        }
        value = value * scale + part;
    }
    return value;
}

void requireDecimals(int decimals)
{
    // Without this check powerOfTen would skip its loop for a negative count and return 1, as if
    // the asset had no decimals.
    if (decimals < 0)
        throw ZarnPrecisionArgumentException(QStringLiteral("INVALID_DECIMALS:%1").arg(decimals));
}

} // namespace

QString atomicToString(const ZarnAtomicAmount &atomic) { return QString::fromStdString(atomic.str()); }

int ZarnCanonicalPrecisionAccountingBridge::tryDecimalsForSymbol(const QString &symbol)
{
    return decimalsTable().value(symbol.trimmed().toUpper(), -1);
}

int ZarnCanonicalPrecisionAccountingBridge::decimalsForSymbol(const QString &symbol)
{
    const int decimals = tryDecimalsForSymbol(symbol);
    if (decimals < 0)
        throw ZarnPrecisionArgumentException(QStringLiteral("UNKNOWN_ASSET_PRECISION:") + symbol);
    return decimals;
}

ZarnAtomicAmount ZarnCanonicalPrecisionAccountingBridge::toAtomicExact(const QString &amount, int decimals)
{
    requireDecimals(decimals);
    const QString text = amount.trimmed();
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QStringView whole = point < 0 ? QStringView(text) : QStringView(text).left(point);
    const QStringView fraction = point < 0 ? QStringView() : QStringView(text).mid(point + 1);
    // Signs, exponents, group separators and inner spaces all fail here. A second point ends up in
    // the fraction and fails there.
    if (!asciiDigits(whole) || (point >= 0 && !asciiDigits(fraction)))
        throw ZarnPrecisionFormatException(QStringLiteral("INVALID_DECIMAL_AMOUNT:") + amount);
    // The length is counted as written, trailing zeros included: "1.000000000" with 8 decimals is
    // refused although its value would fit.
    if (fraction.size() > decimals)
        throw ZarnPrecisionFormatException(
            QStringLiteral("PRECISION_OVERFLOW:max=%1,got=%2").arg(decimals).arg(fraction.size()));

    // "1.5" with 8 decimals gives 1 * 10^8 plus 5 * 10^7, which is 150000000. An empty fraction
    // parses to 0 and adds nothing.
    ZarnAtomicAmount result = parseDecimalDigits(whole) * powerOfTen(decimals);
    if (decimals > 0)
        result += parseDecimalDigits(fraction) * powerOfTen(decimals - int(fraction.size()));
    return result;
}

QString ZarnCanonicalPrecisionAccountingBridge::fromAtomicExact(const ZarnAtomicAmount &atomic, int decimals)
{
    requireDecimals(decimals);
    if (decimals == 0)
        return atomicToString(atomic);
    // The sign is taken off first and written separately, because a quotient of zero would lose
    // it: -5 with 8 decimals becomes "-0.00000005".
    const ZarnAtomicAmount magnitude = atomic < 0 ? ZarnAtomicAmount(-atomic) : atomic;
    const ZarnAtomicAmount scale = powerOfTen(decimals);
    QString remainder = atomicToString(magnitude % scale);
    // The remainder is smaller than scale, so it has at most that many digits and the padding
    // count cannot go negative. Trailing zeros stay: 150000000 becomes "1.50000000".
    remainder.prepend(QString(decimals - remainder.size(), QLatin1Char('0')));
    return (atomic < 0 ? QStringLiteral("-") : QString()) + atomicToString(magnitude / scale) + QLatin1Char('.') +
           remainder;
}

ZarnAtomicAmount ZarnCanonicalPrecisionAccountingBridge::computeFixed008FeeAtomic(const ZarnAtomicAmount &atomic)
{
    if (atomic <= 0)
        throw ZarnPrecisionStateException(QStringLiteral("INVALID_NOTIONAL_ATOMIC"));
    // Multiplying before dividing keeps the precision: 19999 gives 159992 / 10000 = 15, while
    // dividing first would give 8. Amounts below 1250 give 0.
    return atomic * 8 / 10000;
}

} // namespace zarn
