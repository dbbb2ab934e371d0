#pragma once

#include <QString>

namespace zarn {

// A real number in fixed-point notation with exactly that many decimals (0 to 20).
// Language-neutral: for digests, stored texts and fields the user edits.
QString amount(double value, int decimals = 2);

// Numbers as the active language writes them on screen: its decimal separator and
// where the percent sign goes. Digits stay Latin and there are no group separators,
// so a shown figure reads the same as the one typed into a field.
namespace number_text {

// The decimal separator of a language ("tr" and most European languages: ',').
QChar decimalSeparator(const QString &language);
// `value` with exactly `decimals` places (0 to 20) in that language.
QString number(double value, int decimals, const QString &language);
// "%0,08" in Turkish, "0.08%" in English, "0,08 %" in German.
QString percent(double value, int decimals, const QString &language);
// The places a coin is shown with (ZARN 4, BTC 8, ETH/BNB/SOL 6, USDT 2; others 6).
int coinDecimals(const QString &symbol);
// "12,3456 ZARN" in Turkish, "12.3456 ZARN" in English: the coin's own places.
QString coinAmount(double value, const QString &symbol, const QString &language);
// An exact decimal written with '.' ("0.00001234", a machine value's own text) in that
// language, digit for digit: no rounding on the way. Any other text comes back as it is.
QString decimal(const QString &plain, const QString &language);
// A kept line ("GÖNDER · 1.5000 ZARN -> …") with each decimal number in it written in
// that language. Only a lone "digits.digits" counts: dotted runs (addresses, dates,
// versions) and numbers glued to letters stay as they are.
QString decimalsInLine(const QString &line, const QString &language);

} // namespace number_text

// The same, in the active language of the process-wide language service.
QString zarnNumber(double value, int decimals);
QString zarnPercent(double value, int decimals = 2);
QString zarnCoinAmount(double value, const QString &symbol);
// Without the symbol ("12,3456"), for a line that names the coin elsewhere.
QString zarnCoinNumber(double value, const QString &symbol);
QString zarnDecimal(const QString &plain);
QString zarnDecimalsInLine(const QString &line);

} // namespace zarn
