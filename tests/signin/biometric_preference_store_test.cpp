/*
 * Checks how biometric preferences of an account become a storage key and a JSON value, and how
 * they are read back and judged. The tests share one in-memory store: they either save through the
 * preference store and inspect the raw value, or plant a raw value and load it. Unusable data or a
 * broken store gives the reader a record with every method off, while a failed save throws. The
 * static switchesBiometricOff then combines the loaded record with whether anything was stored.
 */
#include "signin/biometric_preference_store.h"

#include "fakes/in_memory_secure_store.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

class BiometricPreferenceStoreTest : public ::testing::Test {
protected:
    // Declared before prefs, so it is built first and destroyed last.
    ScopedInMemoryStore scoped;
    ZarnBiometricPreferenceStore prefs;
};

// A dot, a space or a slash becomes an underscore, while underscores and hyphens stay: "a.b c"
// gives "a_b_c". The device part goes through the same step, so "dev/1" gives "dev_1".
TEST_F(BiometricPreferenceStoreTest, KeysSanitiseTheAccountAndKeepTheNamespace)
{
    EXPECT_EQ(prefs.storageKey(QStringLiteral("a.b c")), QStringLiteral("zarn_bio_pref_v1_zarn-local-device-v1_a_b_c"));
    EXPECT_EQ(prefs.storageKey(QStringLiteral("acc_1-2")), QStringLiteral("zarn_bio_pref_v1_zarn-local-device-v1_acc_1-2"));
    EXPECT_EQ(ZarnBiometricPreferenceStore({}, QStringLiteral("dev/1")).storageKey(QStringLiteral("x")),
              QStringLiteral("zarn_bio_pref_v1_dev_1_x"));
}

TEST_F(BiometricPreferenceStoreTest, SavedRecordsRoundTripInFieldOrder)
{
    ZarnAccountBiometricPrefs p;
    p.accountId = QStringLiteral("acc_7");
    p.deviceId = QStringLiteral("zarn-local-device-v1");
    p = p.copyWith(true, false, true);
    runTask(prefs.save(p));
    // The text is compared as a whole, so a changed field order or a renamed key fails here even
    // if load could still read it.
    EXPECT_EQ(scoped.store->values.value(prefs.storageKey(QStringLiteral("acc_7"))),
              QStringLiteral(R"({"accountId":"acc_7","deviceId":"zarn-local-device-v1","fingerprintEnabled":true,)"
                             R"("faceEnabled":false,"unifiedBiometricEnabled":true,"enrollmentInvalidatedRequiresPassword":false})"));
    EXPECT_EQ(runTask(prefs.load(QStringLiteral("acc_7"))), p);
    EXPECT_TRUE(runTask(prefs.hasStoredPreference(QStringLiteral("acc_7"))));
    EXPECT_FALSE(ZarnBiometricPreferenceStore::switchesBiometricOff(true, p));

    runTask(prefs.deleteForAccount(QStringLiteral("acc_7")));
    EXPECT_FALSE(runTask(prefs.hasStoredPreference(QStringLiteral("acc_7"))));
}

TEST_F(BiometricPreferenceStoreTest, UnusableValuesLoadAllOffWhileStillCountingAsStored)
{
    struct Case {
        const char *stored;
        bool counts;
    };
    const std::vector<Case> cases = {
        {R"(["fingerprintEnabled"])", true},
        {"not json", true},
        {R"({"fingerprintEnabled":"yes"})", true},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         true},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        scoped.store->values[prefs.storageKey(QStringLiteral("a.b"))] = QString::fromUtf8(c.stored);
        const auto loaded = runTask(prefs.load(QStringLiteral("a.b")));
        // The fallback carries the account that was asked for, unlike a readable object with
        // missing keys, whose accountId becomes "default".
        ZarnAccountBiometricPrefs fallback;
        fallback.accountId = QStringLiteral("a.b");
        fallback.deviceId = QStringLiteral("zarn-local-device-v1");
        EXPECT_EQ(loaded, fallback);
        const bool stored = runTask(prefs.hasStoredPreference(QStringLiteral("a.b")));
        EXPECT_EQ(stored, c.counts);
        // The loaded record has every method off, so the answer follows the stored flag alone:
        // true for "not json", which is present but unusable.
        EXPECT_EQ(ZarnBiometricPreferenceStore::switchesBiometricOff(stored, loaded), c.counts);
    }
}

TEST_F(BiometricPreferenceStoreTest, MissingKeysTakeTheRecordDefaults)
{
    scoped.store->values[prefs.storageKey(QStringLiteral("acc_1"))] = QStringLiteral(R"({"fingerprintEnabled":true})");
    const auto loaded = runTask(prefs.load(QStringLiteral("acc_1")));
    EXPECT_EQ(loaded.accountId, QStringLiteral("default"));
    EXPECT_EQ(loaded.deviceId, QStringLiteral("local-device"));
    EXPECT_TRUE(loaded.fingerprintEnabled);
    EXPECT_FALSE(loaded.faceEnabled);

    // Security centre records name their device "local_device"; they read as they stand.
    scoped.store->values[prefs.storageKey(QStringLiteral("acc_2"))] =
        QStringLiteral(R"({"accountId":"acc_2","deviceId":"local_device","faceEnabled":true,"enrollmentInvalidatedRequiresPassword":true})");
    const auto centre = runTask(prefs.load(QStringLiteral("acc_2")));
    EXPECT_EQ(centre.deviceId, QStringLiteral("local_device"));
    // Face is enabled in this record, yet the invalidation flag outweighs it.
    EXPECT_TRUE(ZarnBiometricPreferenceStore::switchesBiometricOff(true, centre)); // invalidated
    EXPECT_FALSE(ZarnBiometricPreferenceStore::switchesBiometricOff(false, ZarnAccountBiometricPrefs{}));
}

TEST_F(BiometricPreferenceStoreTest, StoreFailuresReachOnlyTheSaver)
{
    scoped.store->setBroken(true);
    EXPECT_FALSE(runTask(prefs.hasStoredPreference(QStringLiteral("acc_1"))));
    // A failed read also answers with the requested account, not with the record default.
    EXPECT_EQ(runTask(prefs.load(QStringLiteral("acc_1"))).accountId, QStringLiteral("acc_1"));
    EXPECT_NO_THROW(runTask(prefs.deleteForAccount(QStringLiteral("acc_1"))));
    EXPECT_ANY_THROW(runTask(prefs.save(ZarnAccountBiometricPrefs{})));
}

} // namespace
} // namespace zarn::test
