/*
 * Pins the CSV export down to the character: the header rows, the quoting, the line ends, the time
 * format and the text form of real numbers. The exporters are called directly on small lists and
 * their whole output, or one row of it, is compared with a literal.
 */
#include "records/records_test_support.h"

#include "records/record_csv.h"

#include <limits>

using namespace zarn;
using namespace zarn::test;

namespace {

TEST(RecordsCsv, AddressBookIsByteExact)
{
    // An empty list still gives the header, and no line break follows it: CRLF separates rows and
    // does not end them.
    EXPECT_EQ(record_csv::contactsCsv({}), QStringLiteral("\"Ad\",\"Ağ\",\"Adres\""));
    const QList<DemoContact> book = {
        {QStringLiteral("Ali \"Kripto\" Veli"), QStringLiteral("ETH"), QStringLiteral("0xabc")},
        {QStringLiteral("Ayşe, Fatma\r\nikinci satır"), QStringLiteral("BTC"), QStringLiteral("bc1q")},
    };
    // Quotes inside a field are doubled, while commas and line breaks stay as they are because the
    // field is quoted.
    EXPECT_EQ(record_csv::contactsCsv(book),
              QStringLiteral("\"Ad\",\"Ağ\",\"Adres\"\r\n"
                             "\"Ali \"\"Kripto\"\" Veli\",\"ETH\",\"0xabc\"\r\n"
                             "\"Ayşe, Fatma\r\nikinci satır\",\"BTC\",\"bc1q\""));
}

TEST(RecordsCsv, HistoryRowsCarryIsoTimesAndShortestReals)
{
    pinTimeZone();
    EXPECT_EQ(record_csv::activitiesCsv({}),
              QStringLiteral("\"Tarih\",\"Tür\",\"Coin\",\"Ağ\",\"Miktar\",\"Ücret (USDT)\",\"Açıklama\",\"Durum\""));
    DemoActivity a = sampleActivity(0);
    // These microseconds since 1970 are 12:34:56.789123 UTC on 1 March 2026, which the row shows
    // with a Z.
    a.time = DemoTime::fromUs(1772368496789123LL, true);
    a.quantity = 5;
    a.fee = 1e-7;
    a.details = QStringLiteral("say \"hi\", then\nleave");
    // Splitting on CRLF keeps this row whole because its details contain only a lone line feed.
    EXPECT_EQ(record_csv::activitiesCsv({a}).split(QStringLiteral("\r\n")).value(1),
              QStringLiteral("\"2026-03-01T12:34:56.789123Z\",\"Gönder\",\"ZARN\",\"zarn-testnet-lab-1\",\"5.0\",\"1e-7\","
                             "\"say \"\"hi\"\", then\nleave\",\"Demo tamamlandı\""));
}

TEST(RecordsCsv, ShortestRealsFollowTheNumberToTextRule)
{
    // Plain digits are used from 0.000001 up to below 1e21, with ".0" added to whole numbers.
    // Outside that range the exponent form appears, without ".0".
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {5, "5.0"},
        {0.1, "0.1"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {1.5e-7, "1.5e-7"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.2345e22, "1.2345e+22"},
        {123.456, "123.456"},
        {-75.5, "-75.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {50, "50.0"},
        {0, "0.0"},
        {-0.0, "0.0"}, // a zero fee or quantity has no sign in the text
        {-5e-324, "-5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(record_csv::shortestReal(c.value), QString::fromLatin1(c.text));
    }
}

} // namespace
