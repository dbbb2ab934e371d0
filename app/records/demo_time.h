#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace zarn {

class Clock;

// An instant with microsecond precision (QDateTime keeps only milliseconds) and
// whether it is shown as UTC or in the local zone. Local times are written without
// an offset, UTC times with "Z"; both name the same instant on this machine.
struct DemoTime {
    qint64 usSinceEpoch = 0;
    bool utc = false;

    static DemoTime fromUs(qint64 us, bool isUtc) { return {us, isUtc}; }
    static DemoTime fromDateTime(const QDateTime &dt);
    // The current local time from the clock seam.
    static DemoTime nowLocal(const Clock &clock);

    DemoTime toUtc() const { return {usSinceEpoch, true}; }
    DemoTime toLocal() const { return {usSinceEpoch, false}; }
    qint64 msSinceEpoch() const;
    // Milliseconds only, in the time's own zone.
    QDateTime toDateTime() const;

    // "yyyy-MM-ddTHH:mm:ss.mmm", three more digits when the microseconds are not
    // zero, "Z" for UTC.
    QString toIsoString() const;
    // ISO-8601 date-time; an explicit offset gives a UTC time of the same instant.
    // Throws RecordFormatError for anything else.
    static DemoTime parseIso(const QString &text);

    friend bool operator==(const DemoTime &, const DemoTime &) = default;
};

} // namespace zarn
