#include "records/demo_time.h"

#include "platform/clock.h"
#include "records/record_errors.h"

#include <QRegularExpression>

namespace zarn {
namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QString yearText(int year)
{
    if (year >= 0 && year <= 9999)
        return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QStringLiteral("%1").arg(qAbs(year), 6, 10, QLatin1Char('0'));
}

QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString three(int v) { return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0')); }

[[noreturn]] void invalid(const QString &text)
{
    throw RecordFormatError(QStringLiteral("Invalid date format: ") + text.left(64));
}

} // namespace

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
    const int micro = int(usSinceEpoch - ms * 1000);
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
    if (!m.captured(7).isEmpty())
        fractionUs = (m.captured(7) + QStringLiteral("00000")).left(6).toInt();
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        invalid(text);
    const QTime time(hour, minute, second);
    const bool hasZone = !m.captured(8).isEmpty();
    qint64 ms = 0;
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
        ms = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000;
    }
    return {ms * 1000 + fractionUs, hasZone};
}

} // namespace zarn
