/*
 * Writes contacts and activities as CSV text and doubles as their shortest round-trip decimal.
 * Each cell is quoted, so commas and line breaks inside a text need no further care. Contacts are
 * built row by row from lists, while activities are appended to one growing string, so quoting
 * exists twice, in csvCell and appendCell, and the two must stay in step.
 */
#include "records/record_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace zarn::record_csv {
namespace {

// The cell written in place: no copy of the text unless it holds a quote.
void appendCell(QString &out, QStringView text)
{
    out += QLatin1Char('"');
    // Both branches give what csvCell gives: a"b becomes "a""b", and an empty text becomes "".
    if (!text.contains(QLatin1Char('"'))) {
        out += text;
    } else {
        for (const QChar ch : text) {
            out += ch;
            if (ch == QLatin1Char('"'))
                out += ch;
        }
    }
    out += QLatin1Char('"');
}

// The row carries no line end; the callers put CR LF between rows.
QString row(const QStringList &cells)
{
    QStringList quoted;
    quoted.reserve(cells.size());
    for (const QString &c : cells)
        quoted.push_back(csvCell(c));
    return quoted.join(QLatin1Char(','));
}

} // namespace

QString csvCell(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

// An empty list gives the heading row alone.
QString contactsCsv(const QList<DemoContact> &contacts)
{
    QStringList rows{row({QStringLiteral("Ad"), QStringLiteral("Ağ"), QStringLiteral("Adres")})};
    for (const DemoContact &c : contacts)
        rows.push_back(row({c.name, c.network, c.address}));
    return rows.join(QStringLiteral("\r\n"));
}

// The cells appended below must keep the order of these eight headings, since nothing else ties a
// value to its column.
QString activitiesCsv(const QList<DemoActivity> &activities)
{
    // One text grown in place: the export of 10,000 records stays close to joining its cells.
    QString out = row({QStringLiteral("Tarih"), QStringLiteral("Tür"), QStringLiteral("Coin"), QStringLiteral("Ağ"),
                       QStringLiteral("Miktar"), QStringLiteral("Ücret (USDT)"), QStringLiteral("Açıklama"), QStringLiteral("Durum")});
    qsizetype estimate = out.size();
    for (const DemoActivity &a : activities)
        estimate += 64 + a.kind.size() + a.coin.size() + a.network.size() + a.details.size() + a.status.size();
    out.reserve(estimate);
    for (const DemoActivity &a : activities) {
        out += QLatin1String("\r\n");
        appendCell(out, a.time.toIsoString());
        out += QLatin1Char(',');
        appendCell(out, a.kind);
        out += QLatin1Char(',');
        appendCell(out, a.coin);
        out += QLatin1Char(',');
        appendCell(out, a.network);
        out += QLatin1Char(',');
        appendCell(out, shortestReal(a.quantity));
        out += QLatin1Char(',');
        appendCell(out, shortestReal(a.fee));
        out += QLatin1Char(',');
        appendCell(out, a.details);
        out += QLatin1Char(',');
        appendCell(out, a.status);
    }
    return out;
}

QString shortestReal(double value)
{
    // NaN and the infinities leave first because their text has no exponent for the parsing below.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    if (value == 0)
        return QStringLiteral("0.0"); // -0.0 too: a zero written "-0.0" reads as a debit

    // Shortest round-trip digits d1..dk and exponent n with value = 0.d1..dk × 10^n.
    char buf[64];
    // The sign is added later, so the digits are taken from the absolute value. At most 17 digits,
    // a point and an exponent such as e-308 make 23 characters, well within the buffer.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int k = int(digits.size());
    // One is added because the point moves from behind the first digit to before it: 1234.5 is
    // 1.2345e+03, so the digits are 12345, k is 5 and n is 4.
    const int n = std::stoi(sci.substr(e + 1)) + 1;

    std::string out = value < 0 ? "-" : "";
    // No digit is left for the fraction, so zeros fill up to the point: 100 has digits "1" and n 3
    // and becomes "100.0".
    if (k <= n && n <= 21) {
        out += digits + std::string(size_t(n - k), '0') + ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12345 with n 4 gives "1234.5".
        out += digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        // Here -n zeros follow the point: 0.001 has n -2 and gives "0.001". The smallest power of
        // ten written this way is 0.000001, with n -5.
        out += "0." + std::string(size_t(-n), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        // Back to the exponent for a point behind the first digit: 1.5e-7 has n -6, so the
        // exponent is -7.
        const int exp = n - 1;
        out += exp < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exp));
    }
    return QString::fromStdString(out);
}

} // namespace zarn::record_csv
