/*
 * Converts between microsecond instants and ISO-8601 text. Writing first tries plain integer
 * arithmetic for UTC or the C library for local time, filling a fixed buffer, and falls back to
 * QDateTime when that gives no usable result. Parsing matches one pattern, checks the ranges and
 * lets QDateTime resolve the date to an instant. The microseconds are carried separately from the
 * milliseconds on both paths, because QDateTime would lose them. The only shared state is the time
 * of the last zone refresh.
 */
#include "records/demo_time.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "records/record_errors.h"

#include <QRegularExpression>

#include <atomic>
#include <ctime>
#include <limits>
#include <optional>

namespace zarn {
namespace {

// Rounds toward negative infinity, where C++ division rounds toward zero. For -1 / 1000 the
// quotient 0 becomes -1, which leaves a remainder of 999 and not -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Years of 0 to 9999 take four digits; others take a sign and six, so 12345 gives "+012345" and -5
// gives "-000005".
QString yearText(int year)
{
    if (year >= 0 && year <= 9999)
        return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
}

QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString three(int v) { return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0')); }

struct CivilTime {
    qint64 year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
};

// Proleptic Gregorian date of a UTC instant, without QDateTime (days-from-civil inverse).
CivilTime utcCivil(qint64 ms)
{
    // Flooring keeps the time of day non-negative before 1970: ms = -1 gives day -1 and rest
    // 86399999, which is 23:59:59.999.
    const qint64 days = floorDiv(ms, 86400000);
    qint64 rest = ms - days * 86400000;
    // Shifts day 0 to 1 March of year 0, so the leap day falls at the end of a counted year. For
    // days = 0, era is 4, doe 135080, yoe 369, doy 306 and mp 10, which comes out as 1 January
    // 1970.
    const qint64 z = days + 719468;
    // Floor division by hand: z = -1 becomes -146097 / 146097 = -1, where plain division would
    // give era 0.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.hour = int(rest / 3600000);
    rest %= 3600000;
    c.minute = int(rest / 60000);
    rest %= 60000;
    c.second = int(rest / 1000);
    c.ms = int(rest % 1000);
    return c;
}

// The C library reads the zone once, and again only on tzset(), which re-reads the
// zone file: once a minute of the monotonic clock, not on every write, so a zone
// changed while the app runs is followed within a minute.
void refreshZoneEachMinute()
{
    static std::atomic<qint64> lastMs{std::numeric_limits<qint64>::min()};
    const qint64 now = Platform::clock().monotonicMs();
    qint64 last = lastMs.load(std::memory_order_relaxed);
    // The test for the minimum value must come first, because now - last would overflow with it. A
    // clock that steps back also causes a refresh.
    if (last != std::numeric_limits<qint64>::min() && now - last < 60'000 && now >= last)
        return;
    // Of several threads that saw the same old value, one wins the exchange and calls tzset(); the
    // others carry on without it.
    if (lastMs.compare_exchange_strong(last, now, std::memory_order_relaxed))
        tzset();
}

// Local wall time from the C library, as QDateTime reads it on this platform; only
// between 1970 and 2100, where both agree. Nothing outside that range or on a leap second.
std::optional<CivilTime> localCivil(qint64 ms)
{
    const qint64 secs = floorDiv(ms, 1000);
    // The upper bound is 2100-01-01 in UTC seconds. An empty result sends toIsoString to
    // QDateTime.
    if (secs < 0 || secs >= 4102444800LL)
        return std::nullopt;
    // Must come before localtime_r, which is not required to pick up a zone change by itself.
    refreshZoneEachMinute();
    const time_t t = time_t(secs);
    struct tm tm = {};
    if (!localtime_r(&t, &tm) || tm.tm_sec > 59)
        return std::nullopt;
    CivilTime c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    c.ms = int(ms - secs * 1000);
    return c;
}

// Writes exactly width digits from the right and moves p past them. v must not be negative, and
// digits beyond the width are dropped, hence the year check in toIsoString.
void digits(char *&p, qint64 v, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + v % 10);
        v /= 10;
    }
    p += width;
}

[[noreturn]] void invalid(const QString &text)
{
    throw RecordFormatError(QStringLiteral("Invalid date format: ") + text.left(64));
}

} // namespace

// A QDateTime with a fixed offset keeps its instant but becomes a local time, as only Qt::UTC sets
// the flag.
DemoTime DemoTime::fromDateTime(const QDateTime &dt)
{
    return {dt.toMSecsSinceEpoch() * 1000, dt.timeSpec() == Qt::UTC};
}

DemoTime DemoTime::nowLocal(const Clock &clock) { return {clock.nowUtcUs(), false}; }

qint64 DemoTime::msSinceEpoch() const { return floorDiv(usSinceEpoch, 1000); }

QDateTime DemoTime::toDateTime() const
{
    return utc ? QDateTime::fromMSecsSinceEpoch(msSinceEpoch(), Qt::UTC)
               : QDateTime::fromMSecsSinceEpoch(msSinceEpoch());
}

QString DemoTime::toIsoString() const
{
    const qint64 ms = msSinceEpoch();
    // In the range 0 to 999 even before 1970: -1 microsecond gives ms = -1 and micro = 999.
    const int micro = int(usSinceEpoch - ms * 1000);
    // The common case without QDateTime and QString::arg: exports write thousands of these.
    std::optional<CivilTime> civil = utc ? std::optional<CivilTime>(utcCivil(ms)) : localCivil(ms);
    if (civil && civil->year >= 0 && civil->year <= 9999) {
        // The longest text, with microseconds and "Z", takes 27 characters. No terminator is
        // written, as the length is passed along.
        char buf[32];
        char *p = buf;
        digits(p, civil->year, 4);
        *p++ = '-';
        digits(p, civil->month, 2);
        *p++ = '-';
        digits(p, civil->day, 2);
        *p++ = 'T';
        digits(p, civil->hour, 2);
        *p++ = ':';
        digits(p, civil->minute, 2);
        *p++ = ':';
        digits(p, civil->second, 2);
        *p++ = '.';
        digits(p, civil->ms, 3);
        if (micro != 0)
            digits(p, micro, 3);
        if (utc)
            *p++ = 'Z';
        return QString::fromLatin1(buf, qsizetype(p - buf));
    }
    // Must give the same layout as the buffer path, since readers cannot know which one wrote a
    // text.
    const QDateTime dt = toDateTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out = yearText(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day())
        + QLatin1Char('T') + two(t.hour()) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second())
        + QLatin1Char('.') + three(t.msec());
    if (micro != 0)
        out += three(micro);
    if (utc)
        out += QLatin1Char('Z');
    return out;
}

DemoTime DemoTime::parseIso(const QString &text)
{
    // Date, optional time with seconds and fraction, optional "Z" or offset; the
    // basic form without separators is read too, as other ISO-8601 writers use it.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?)")));
    const auto m = re.match(text);
    if (!m.hasMatch())
        invalid(text);
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int fractionUs = 0;
    // Pads on the right and cuts to six digits: "5" becomes 500000 microseconds, and "1234567"
    // becomes 123456 without rounding.
    if (!m.captured(7).isEmpty())
        fractionUs = (m.captured(7) + QStringLiteral("00000")).left(6).toInt();
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        invalid(text);
    const QTime time(hour, minute, second);
    const bool hasZone = !m.captured(8).isEmpty();
    qint64 ms = 0;
    // Without a zone the text is read in this machine's current one, so the same text can name
    // another instant elsewhere.
    if (!hasZone) {
        ms = QDateTime(date, time).toMSecsSinceEpoch();
    } else {
        int offsetSeconds = 0;
        if (!m.captured(9).isEmpty()) {
            const int oh = m.captured(10).toInt();
            const int om = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
            if (oh > 23 || om > 59)
                invalid(text);
            offsetSeconds = (oh * 3600 + om * 60) * (m.captured(9) == QLatin1String("-") ? -1 : 1);
        }
        // The offset is subtracted to reach UTC: 12:00+02:00 has offsetSeconds = 7200 and becomes
        // 10:00Z.
        ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000;
    }
    return {ms * 1000 + fractionUs, hasZone};
}

} // namespace zarn
