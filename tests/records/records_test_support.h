/*
 * Builds predictable sample records and gives store tests a fresh in-memory store with a
 * fixed-seed random source. The same index yields an equal record, so a test can rebuild what it
 * saved and compare.
 */
#pragma once

#include "fakes/fake_random.h"
#include "fakes/in_memory_secure_store.h"
#include "platform/platform.h"
#include "records/demo_records.h"
#include "records/encrypted_demo_store.h"
#include "records/record_errors.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>

namespace zarn::test {

// Local times in these tests are Istanbul's (UTC+3 all year since 2016).
inline void pinTimeZone()
{
    // TZ must be set before tzset, which makes the C library read it again.
    qputenv("TZ", "Europe/Istanbul");
    tzset();
}

inline DemoActivity sampleActivity(int i)
{
    DemoActivity a;
    // Each index adds one second and one microsecond, so i = 2 adds 2000002 and neighbours differ
    // in both parts.
    a.time = DemoTime::fromUs(1772368496789000LL + qint64(i) * 1000001, false);
    a.kind = QStringLiteral("Gönder");
    a.coin = QStringLiteral("ZARN");
    a.network = QStringLiteral("zarn-testnet-lab-1");
    a.details = QStringLiteral("kayıt %1").arg(i);
    a.status = QStringLiteral("Demo tamamlandı");
    a.quantity = 1.5 + i;
    a.fee = 0.001;
    return a;
}

inline DemoContact sampleContact(int i)
{
    // Zero-padded to 40 decimal digits: i = 7 gives 39 zeros and a 7.
    return {QStringLiteral("Kişi %1").arg(i), QStringLiteral("ETH"),
            QStringLiteral("0x%1").arg(i, 40, 10, QLatin1Char('0'))};
}

inline QList<DemoActivity> sampleActivities(int n)
{
    QList<DemoActivity> out;
    for (int i = 0; i < n; ++i)
        out.push_back(sampleActivity(i));
    return out;
}

inline QList<DemoContact> sampleContacts(int n)
{
    QList<DemoContact> out;
    for (int i = 0; i < n; ++i)
        out.push_back(sampleContact(i));
    return out;
}

// The message of a RecordError (or a secure-store error) a call throws; "" when it
// succeeds.
inline QString errorOf(const std::function<void()> &call)
{
    // Other exception types pass through and fail the test.
    try {
        call();
    } catch (const RecordError &e) {
        return e.message();
    } catch (const SecureStoreException &e) {
        return e.message();
    }
    return {};
}

class RecordsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinTimeZone();
        random = std::make_shared<FakeRandomSource>(7);
        // The source is set on Platform, not on the fixture, so TearDown must reset it.
        Platform::setRandom(random);
    }
    void TearDown() override { Platform::reset(); }

    std::optional<QString> value(const QString &key) const
    {
        // Tells an absent key from a stored empty string.
        auto it = mem->values.constFind(key);
        return it == mem->values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QStringList writes() const { return mem->log.filter(QStringLiteral("write:")); }

    std::shared_ptr<FakeRandomSource> random;
    // Declared before kv, whose initializer uses it.
    std::shared_ptr<InMemorySecureStore> mem = std::make_shared<InMemorySecureStore>();
    SecureKeyValueStore kv{mem};
};

} // namespace zarn::test
