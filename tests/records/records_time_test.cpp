/*
 * Checks DemoTime's text form in both directions, the JSON of an activity record, and how the
 * writer follows the time zone. One microsecond instant is written, read back and varied by known
 * differences, so an expected number can be worked out from its text. The fixture's tests run in a
 * pinned zone. The two plain tests set TZ themselves and put it back at the end, because the
 * environment and the C library's zone belong to the whole process.
 */
#include "records/records_test_support.h"
#include "fakes/fake_clock.h"
#include "platform/platform.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// The local expectations depend on the pinned zone being three hours ahead of UTC: 12:34 UTC is
// written as 15:34, without a Z.
class RecordsTime : public ::testing::Test {
protected:
    void SetUp() override { pinTimeZone(); }
};

// 2026-03-01T12:34:56.789123Z
constexpr qint64 kInstantUs = 1772368496789123LL;

// Taking 123 off the instant leaves whole milliseconds, so three digits are written; zero
// milliseconds still give ".000". The value -1 needs rounding down rather than towards zero: it is
// the last microsecond before 1970, not a negative fraction. Each text is also read back, flag
// included.
TEST_F(RecordsTime, WriterShowsMicrosecondsOnlyWhenNotZeroAndZOnlyForUtc)
{
    const struct {
        qint64 us;
        bool utc;
        const char *text;
    } cases[] = {
        {kInstantUs, true, "2026-03-01T12:34:56.789123Z"},
        {kInstantUs, false, "2026-03-01T15:34:56.789123"},
        {kInstantUs - 123, true, "2026-03-01T12:34:56.789Z"},
        {kInstantUs - 789123, false, "2026-03-01T15:34:56.000"},
        {-1, true, "1969-12-31T23:59:59.999999Z"},
        {0, true, "1970-01-01T00:00:00.000Z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DemoTime::fromUs(c.us, c.utc).toIsoString(), QString::fromLatin1(c.text));
        const DemoTime back = DemoTime::parseIso(QString::fromLatin1(c.text));
        EXPECT_EQ(back.usSinceEpoch, c.us);
        EXPECT_EQ(back.utc, c.utc);
    }
}

TEST_F(RecordsTime, ReaderTakesOffsetsAsUtcAndRefusesWhatIsNotADateTime)
{
    const struct {
        const char *text;
        qint64 us;
        bool utc;
    } good[] = {
        {"2026-03-01T15:34:56.789123+03:00", kInstantUs, true},
        {"2026-03-01T10:34:56.789123-0200", kInstantUs, true},
        {"2026-03-01 12:34:56.7891239Z", kInstantUs, true},
        {"2026-03-01T12:34:56.7891Z", kInstantUs - 23, true},
        {"2026-03-01T12:34Z", kInstantUs - 56789123, true},
        {"2026-03-01", 1772312400000000LL, false},
        {"20260301T153456.789123", kInstantUs, false},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.text);
        DemoTime t;
        ASSERT_NO_THROW(t = DemoTime::parseIso(QString::fromLatin1(c.text)));
        EXPECT_EQ(t.usSinceEpoch, c.us);
        EXPECT_EQ(t.utc, c.utc);
    }
    // Nothing is carried over or trimmed: 30 February, hour 24 and minute 60 are refused, and so
    // are a leading space and a trailing newline.
    for (const char *bad : {"", "2026-02-30T00:00:00", "2026-13-01", "2026-03-01T24:00:00", "2026-03-01T12:60",
                            "2026-03-01T12:34:56Z\n", " 2026-03-01", "2026-03-01T12:34:56+25:00", "1772368496"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DemoTime::parseIso(QString::fromLatin1(bad)), RecordFormatError);
    }
}

TEST_F(RecordsTime, ActivityJsonKeepsKeyOrderAndRealsAndReadsStrictly)
{
    DemoActivity a = sampleActivity(0);
    a.time = DemoTime::fromUs(kInstantUs, true);
    a.quantity = 5;
    a.fee = 0.1;
    EXPECT_EQ(demo_record_json::activityToJson(a).dump(),
              R"({"time":"2026-03-01T12:34:56.789123Z","kind":"Gönder","coin":"ZARN","network":"zarn-testnet-lab-1",)"
              R"("details":"kayıt 0","status":"Demo tamamlandı","quantity":5.0,"fee":0.1})");
    EXPECT_EQ(demo_record_json::activityFromJson(demo_record_json::activityToJson(a)), a);
    for (const char *key : {"time", "kind", "coin", "network", "details", "status", "quantity", "fee"}) {
        SCOPED_TRACE(key);
        // A fresh object for each half of the check, so that one missing key or one null is the
        // sole difference from a record that reads well.
        auto o = demo_record_json::activityToJson(a);
        o.erase(key);
        EXPECT_THROW(demo_record_json::activityFromJson(o), RecordFormatError);
        o = demo_record_json::activityToJson(a);
        o[key] = nullptr;
        EXPECT_THROW(demo_record_json::activityFromJson(o), RecordFormatError);
    }
}

} // namespace

namespace {

// The writer's own calendar and zone reading agree with QDateTime everywhere: across
// daylight-saving changes, half-hour and 45-minute zones, before 1970, far ahead and
// in UTC.
TEST(RecordsTimeWriter, AgreesWithQDateTimeAcrossZonesAndTransitions)
{
    const QByteArray saved = qgetenv("TZ");
    const auto reference = [](qint64 ms, bool utc) {
        const QDateTime dt = utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms);
        return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (utc ? QStringLiteral("Z") : QString());
    };
    std::vector<qint64> instants;
    // Every 17 minutes through March and October 2026 (both European changes), plus far points.
    for (qint64 ms = 1772323200000LL; ms < 1772323200000LL + 31LL * 86400000; ms += 17 * 60000 + 123)
        instants.push_back(ms);
    // Starts the day before the European autumn change and runs on past the one in New York. The
    // odd milliseconds in the step vary the fraction as well.
    for (qint64 ms = 1792800000000LL; ms < 1792800000000LL + 31LL * 86400000; ms += 17 * 60000 + 7)
        instants.push_back(ms);
    // The epoch and its neighbours, 1900, a leap day, both sides of the turn to 2100, and a day
    // near the end of year 9999 that keeps four digits in each zone.
    for (qint64 ms : {0LL, -1LL, -86400001LL, -2208988800000LL, 951782400000LL, 4102444799999LL, 4102444800000LL, 253402128000000LL})
        instants.push_back(ms);
    for (const char *zone : {"Europe/Istanbul", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu", "UTC"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        tzset();
        int mismatches = 0;
        for (qint64 ms : instants) {
            for (bool utc : {false, true}) {
                const QString got = DemoTime::fromUs(ms * 1000, utc).toIsoString();
                const QString want = reference(ms, utc);
                // The count goes on after the third printed mismatch, so a broken zone does not
                // flood the log.
                if (got != want && ++mismatches <= 3)
                    ADD_FAILURE() << ms << (utc ? " UTC: " : " local: ") << got.toStdString() << " != " << want.toStdString();
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    // qgetenv gives a null array for an unset variable, which differs from one set to nothing; the
    // two are restored differently.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

// A zone changed while the app runs (TZ here, the system's zone file alike) is followed
// within a minute of the monotonic clock, without re-reading the zone on every write.
TEST(RecordsTimeWriter, FollowsAZoneChangedWhileRunningWithinAMinute)
{
    const QByteArray saved = qgetenv("TZ");
    auto clock = std::make_shared<zarn::test::FakeClock>();
    Platform::setClock(clock);
    const DemoTime noon = DemoTime::fromUs(1772366400000000LL, false); // 2026-03-01 12:00 UTC
    qputenv("TZ", "Europe/Istanbul"); // the zone the app started in
    tzset();
    clock->advance(std::chrono::hours(1'000'000)); // past any earlier reading of the zone
    EXPECT_EQ(noon.toIsoString(), QStringLiteral("2026-03-01T15:00:00.000"));
    qputenv("TZ", "America/New_York"); // no tzset(): as the system changed it
    clock->advance(std::chrono::seconds(30));
    EXPECT_EQ(noon.toIsoString(), QStringLiteral("2026-03-01T15:00:00.000")) << "read again at most once a minute";
    // 30 and 31 seconds make 61, just past the minute. Noon UTC then reads 07:00, as New York is
    // still on winter time.
    clock->advance(std::chrono::seconds(31));
    EXPECT_EQ(noon.toIsoString(), QStringLiteral("2026-03-01T07:00:00.000")) << "the new zone within the minute";
    Platform::reset();
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

} // namespace
