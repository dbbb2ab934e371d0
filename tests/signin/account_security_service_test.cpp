/*
 * Tests run the account security service against an in-memory store, a fake node and a hand-moved
 * clock, then check both the profile a call returns and the text left in the store. The service
 * takes a profile, returns a changed copy and saves it, so tests pass the returned profile into
 * the next call; an older copy would undo later changes. Loading is also a write, because it
 * refreshes the current device session. Remote revocation is the path that goes through the node,
 * and its tests swap the transport or the node's answer to show that a failed call changes
 * nothing. The clock, the transport and the RPC state are process-wide, so the fixture sets them
 * before each test and clears them afterwards.
 */
#include "signin/account_security_service.h"

#include "chain/node/rpc_service.h"
#include "devnet/services/fake_own_node.h"
#include "fakes/in_memory_secure_store.h"
#include "platform/clock.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// Wall time with microseconds, which the profile's date-times keep.
class MicroClock final : public Clock {
public:
    // 2026-03-01 12:00 UTC in microseconds. It falls on a whole millisecond, so the first stamps
    // end in .000, and it is public so that a test can move wall time by less than a millisecond.
    qint64 us = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
    // The division drops the last three digits: after adding 123 µs this still gives the old
    // millisecond, and only nowUtcUs shows the change.
    QDateTime nowUtc() const override { return QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC); }
    qint64 nowUtcUs() const override { return us; }
    qint64 monotonicMs() const override { return m_mono; }
    QCoro::Task<void> sleep(std::chrono::milliseconds d) override
    {
        // Sleeping moves both clocks and finishes at once, so waits cost no real time. Changing us
        // directly leaves the monotonic clock where it was.
        m_mono += d.count();
        us += d.count() * 1000;
        co_return;
    }

private:
    qint64 m_mono = 1000;
};

// Stands for an unreachable node: the failure comes back in the response's error field, not as an
// exception, so the caller has to check it.
class DownTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest) override
    {
        HttpResponse r;
        r.error = HttpError::NetworkError;
        co_return r;
    }
};

// The values are untidy on purpose. The padded host name must come out as "workstation-7", and
// only the first line of the OS version may reach the label, giving "LINUX (Debian GNU/Linux 12
// (bookworm))".
ZarnDeviceIdentitySource testDevice()
{
    ZarnDeviceIdentitySource d;
    d.hostName = [] { return QStringLiteral("  workstation-7 "); };
    d.osName = [] { return QStringLiteral("linux"); };
    d.osVersion = [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)\nsecond line"); };
    return d;
}

// Shared setup for tests that need a store, a node and a clock. The helpers work on account
// "acc-1" unless told otherwise.
class AccountSecurityServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Members are built before SetUp runs, so the service already exists when the platform
        // clock and transport are put in place.
        Platform::setClock(clock);
        Platform::setHttp(node.directTransport());
        ZarnRpcService::resetSharedStateForTests();
    }
    void TearDown() override
    {
        // The platform and RPC state outlive the fixture object; without this reset the next test
        // in the process would inherit them.
        ZarnRpcService::resetSharedStateForTests();
        Platform::reset();
    }

    InMemorySecureStore &backend() { return *scoped.store; }
    // An absent key gives nullopt and a key holding empty text gives an empty string, so the two
    // cases stay apart.
    std::optional<QString> stored(const QString &account)
    {
        const QString key = ZarnAccountSecurityService::storageKeyForAccount(account);
        return backend().values.contains(key) ? std::optional(backend().values.value(key)) : std::nullopt;
    }
    // Needs an existing record, since the optional is dereferenced unchecked. Json is the ordered
    // variant, so keys come back in the order they were written.
    Json storedJson(const QString &account) { return Json::parse(stored(account)->toStdString()); }
    // Puts text straight into the map under the service's own key, which lets a test plant records
    // the service would not write itself.
    void store(const QString &account, const QString &text)
    {
        backend().values.insert(ZarnAccountSecurityService::storageKeyForAccount(account), text);
    }
    // Passes false as the biometric flag, and that flag overrides the stored one, so a reload
    // through this helper turns biometricEnabled off.
    ZarnAccountProfile load(const QString &account = QStringLiteral("acc-1"))
    {
        return runTask(service.loadProfile(account, false));
    }
    // Counts the log entries that contain "write:". The number only means something as a
    // difference, so tests take it before and after a call.
    int writes() const { return int(scoped.store->log.filter(QStringLiteral("write:")).size()); }

    std::shared_ptr<MicroClock> clock = std::make_shared<MicroClock>();
    // Declared before the service, so it is built first and destroyed last; the service never
    // outlives its store.
    ScopedInMemoryStore scoped;
    FakeOwnNode node;
    ZarnAccountSecurityService service{SecureKeyValueStore{}, testDevice()};
};

TEST_F(AccountSecurityServiceTest, StoredRecordKeepsKeyOrderLocalTimesAndTheSanitisedKey)
{
    // The dot and the blank both turn into underscores: "a.b c" is stored under the suffix a_b_c.
    EXPECT_EQ(ZarnAccountSecurityService::storageKeyForAccount(QStringLiteral("a.b c")),
              QStringLiteral("zarn_account_profile_v1_a_b_c"));
    const ZarnAccountProfile p = load(QStringLiteral("a.b c"));
    ASSERT_TRUE(stored(QStringLiteral("a.b c")));

    const Json json = storedJson(QStringLiteral("a.b c"));
    // Joining the keys checks names and order in one comparison. This works because ordered_json
    // keeps insertion order; the default nlohmann type would sort them.
    QStringList keys;
    for (const auto &[k, v] : json.items())
        keys << QString::fromStdString(k);
    EXPECT_EQ(keys.join(','), QStringLiteral("accountId,username,avatarTag,createdAt,email,emailStatus,pendingEmail,"
                                             "phoneCountryCode,phoneNumber,phoneStatus,firstName,lastName,birthDateIso,"
                                             "isDemoSyntheticAccount,biometricEnabled,recoveryBackupConfirmed,"
                                             "securityNotificationsEnabled,twoFactor,sessions,securityHistory,"
                                             "notifications"));
    QStringList twoFactorKeys;
    for (const auto &[k, v] : json["twoFactor"].items())
        twoFactorKeys << QString::fromStdString(k);
    EXPECT_EQ(twoFactorKeys.join(','),
              QStringLiteral("smsProtectionEnabled,totpEnabled,totpSecretBase32,passkeyConfigured,hardwareKeyConfigured"));

    // The time has no zone suffix and at least three fraction digits. With the clock on a whole
    // millisecond and no microseconds to show, the fraction is exactly .000.
    const QRegularExpression wholeMs(QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.000\\z"));
    EXPECT_TRUE(wholeMs.match(QString::fromStdString(json["createdAt"].get<std::string>())).hasMatch())
        << json["createdAt"];
    EXPECT_EQ(json["emailStatus"], "none");
    EXPECT_EQ(json["securityHistory"][0]["type"], "loginSuccess");
    EXPECT_EQ(json["sessions"][0]["deviceName"], "workstation-7");
    EXPECT_EQ(json["sessions"][0]["osName"], "LINUX (Debian GNU/Linux 12 (bookworm))");
    EXPECT_TRUE(p.sessions[0].sessionId.startsWith(QStringLiteral("local-")));
    // The second load finds the saved record and keeps its session id instead of making a new one.
    EXPECT_EQ(load(QStringLiteral("a.b c")).sessions[0].sessionId, p.sessions[0].sessionId) << "same id, same session";

    // 123 µs is below what a QDateTime can hold, so the stamp ends in .000123 only if the service
    // takes its time from nowUtcUs. With microseconds present the fraction grows to six digits.
    clock->us += 123;
    runTask(service.updateNotificationPreference(p, true));
    const QString stamp = QString::fromStdString(storedJson(QStringLiteral("a.b c"))["securityHistory"][0]["timestamp"].get<std::string>());
    EXPECT_TRUE(stamp.endsWith(QStringLiteral(".000123"))) << stamp.toStdString();
    // The text names no zone, so on a machine that is not on UTC this holds only if parseIso reads
    // it as local time, matching how it was written.
    EXPECT_EQ(DemoTime::parseIso(stamp).usSinceEpoch, clock->us) << "microseconds read back";
}

TEST_F(AccountSecurityServiceTest, RecordsThatCannotBeOursAreReplacedByAFreshOne)
{
    // Starts from a default profile, so the fields have the right form and the account id is what
    // disqualifies the record.
    Json foreign = ZarnAccountProfile().toJson();
    foreign["accountId"] = "someone-else";
    foreign["securityHistory"] = Json::array({Json{{"title", "old"}}, Json{{"title", "older"}}});
    // The account id matches here; a string in a boolean field is enough to have the whole record
    // replaced.
    Json wrongType = ZarnAccountProfile().toJson();
    wrongType["accountId"] = "acc-1";
    wrongType["biometricEnabled"] = "yes";
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"foreign account", QString::fromStdString(foreign.dump())},
        {"wrong type", QString::fromStdString(wrongType.dump())},
        {"not JSON", QStringLiteral("{not json")},
        {"a list", QStringLiteral("[1,2]")},
        {"empty", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store(QStringLiteral("acc-1"), c.text);
        const ZarnAccountProfile p = load();
        EXPECT_EQ(p.accountId, QStringLiteral("acc-1"));
        // A fresh record holds a single login event. The foreign record had two entries, so a
        // count of one also shows that none of its history was carried over.
        ASSERT_EQ(p.securityHistory.size(), 1);
        EXPECT_EQ(p.securityHistory[0].type, ZarnSecurityEventType::loginSuccess);
        EXPECT_EQ(p.securityHistory[0].title, QStringLiteral("Hesap oturumu açıldı"));
        ASSERT_EQ(p.sessions.size(), 1);
        EXPECT_TRUE(p.sessions[0].isCurrent);
        EXPECT_FALSE(p.sessions[0].remoteRevocationSupported);
        // Reading the stored text back gives the very profile the call returned, so the
        // replacement was saved and nothing is lost in the round trip.
        EXPECT_EQ(ZarnAccountProfile::fromJson(storedJson(QStringLiteral("acc-1")), {}), p);
    }
}

TEST_F(AccountSecurityServiceTest, AStoredRecordKeepsItsHistoryAndGainsOrRefreshesTheCurrentSession)
{
    // Only three keys are present. Missing fields take defaults and do not count as damage, unlike
    // a field with the wrong type.
    Json record = Json::object();
    record["accountId"] = "acc-1";
    // Two tolerated oddities: an unknown type name is read as securitySettingChanged, and the bare
    // 7 is dropped. Neither causes the record to be rebuilt, so "kept" survives.
    record["securityHistory"] = Json::array({Json{{"title", "kept"}, {"type", "noSuchType"}}, 7});
    record["sessions"] = Json::array({Json{{"sessionId", "other"}, {"remoteRevocationSupported", true}}});
    store(QStringLiteral("acc-1"), QString::fromStdString(record.dump()));
    ZarnAccountProfile p = runTask(service.loadProfile(QStringLiteral("acc-1"), true));
    ASSERT_EQ(p.securityHistory.size(), 1) << "a non-object element is skipped";
    EXPECT_EQ(p.securityHistory[0].title, QStringLiteral("kept"));
    EXPECT_EQ(p.securityHistory[0].type, ZarnSecurityEventType::securitySettingChanged);
    ASSERT_EQ(p.sessions.size(), 2);
    // The record had no current session, so one is added in front of the existing entry, under the
    // id "local-current".
    EXPECT_EQ(p.sessions[0].sessionId, QStringLiteral("local-current"));
    EXPECT_EQ(p.sessions[1].sessionId, QStringLiteral("other"));
    EXPECT_TRUE(p.biometricEnabled) << "the caller's flag wins";

    // A current session stays where it is; it is refreshed and reopened.
    QList<ZarnDeviceSession> sessions = p.sessions;
    // Puts the current session second and closes it, so that the next load has to find it by
    // something other than its position and must open it again.
    std::swap(sessions[0], sessions[1]);
    sessions[1] = sessions[1].copyWith(false);
    ZarnAccountProfile::Changes changes;
    changes.sessions = sessions;
    runTask(service.saveProfile(p.copyWith(changes)));
    // Five seconds pass, so lastSeenAt can only equal the clock if this load renewed it.
    clock->us += 5'000'000;
    p = load();
    ASSERT_EQ(p.sessions.size(), 2);
    EXPECT_EQ(p.sessions[1].sessionId, QStringLiteral("local-current"));
    EXPECT_TRUE(p.sessions[1].active);
    EXPECT_EQ(p.sessions[1].lastSeenAt.usSinceEpoch, clock->us);
    EXPECT_FALSE(p.biometricEnabled);
}

TEST_F(AccountSecurityServiceTest, AFailedWriteReachesTheCallerAndLeavesTheStoredTextAlone)
{
    ZarnAccountProfile p = load();
    // Gives the record a name that a fresh one would not have, so a silent rebuild would show up
    // in the later comparisons.
    p = runTask(service.updateBasicProfile(p, QStringLiteral("Ayşe")));
    const QString before = *stored(QStringLiteral("acc-1"));

    // A load saves the refreshed session, so it runs into the armed failure. The exception must
    // reach the caller and must not be taken for a damaged record.
    backend().failNextWrite(QStringLiteral("disk full"));
    EXPECT_THROW(load(), SecureStoreException);
    EXPECT_EQ(*stored(QStringLiteral("acc-1")), before) << "a good record is not rebuilt over a failed save";

    backend().failNextWrite(QStringLiteral("disk full"));
    EXPECT_THROW(runTask(service.updateBasicProfile(p, QStringLiteral("Fatma"))), SecureStoreException);
    EXPECT_EQ(*stored(QStringLiteral("acc-1")), before);
    // The failed update did not assign p, so the name is read back from the store; this also shows
    // the injected failure applied to one write only.
    EXPECT_EQ(load().username, QStringLiteral("Ayşe"));

    // A store that cannot be read differs from a record that cannot be parsed: the first throws,
    // the second is replaced. Mixing them up would overwrite good data while the store is locked.
    backend().failNextRead(QStringLiteral("locked"));
    EXPECT_THROW(load(), SecureStoreException);
    EXPECT_EQ(*stored(QStringLiteral("acc-1")), before);
}

TEST_F(AccountSecurityServiceTest, HistoryAndNotificationsKeepTheNewestAndNotificationsFollowTheSwitch)
{
    ZarnAccountProfile p = load();
    // The login event plus 100 changes make 101 events. History is cut to 100 and notifications to
    // 50, with the newest at index 0.
    for (int i = 0; i < 100; ++i)
        p = runTask(service.recordBiometricChange(p, i % 2 == 0));
    ASSERT_EQ(p.securityHistory.size(), 100);
    EXPECT_NE(p.securityHistory.last().title, QStringLiteral("Hesap oturumu açıldı")) << "the 101st drops the oldest";
    EXPECT_EQ(p.notifications.size(), 50);
    const QString newestNotification = p.notifications.first().id;
    // One more entry shifts the rest by one: index 48 becomes 49, the last of 50, and the former
    // index 49 falls out.
    const QString oldestKept = p.notifications.at(48).id;
    p = runTask(service.recordRecoveryViewed(p));
    EXPECT_EQ(p.notifications.size(), 50);
    EXPECT_EQ(p.notifications.at(1).id, newestNotification);
    EXPECT_EQ(p.notifications.last().id, oldestKept);
    EXPECT_EQ(p.notifications.first().category, QStringLiteral("recovery"));
    EXPECT_EQ(p.notifications.first().message,
              QStringLiteral("Kurtarma kelimeleri görüntülendi: Güçlü doğrulama ile yerel cihazda görüntülendi "
                             "(sunucuya gönderilmedi)."));

    p = runTask(service.updateNotificationPreference(p, false));
    EXPECT_EQ(p.securityHistory.first().title, QStringLiteral("Güvenlik bildirimleri kapatıldı"));
    // Taken after the switch is off, so the comparison covers only the biometric change that
    // follows. That change still reaches the history, which stays at 100.
    const auto notificationsBefore = p.notifications;
    p = runTask(service.recordBiometricChange(p, true));
    EXPECT_EQ(p.notifications, notificationsBefore) << "switched off: events only";
    EXPECT_EQ(p.securityHistory.first().title, QStringLiteral("Biyometrik koruma etkinleştirildi"));
    EXPECT_EQ(p.securityHistory.size(), 100);
}

TEST_F(AccountSecurityServiceTest, SanitizeMasksLongHexAndStandAloneSixDigitCodes)
{
    // The pairs sit on either side of the limits: 16 hex digits after 0x are masked and 15 are
    // not; six digits are masked while five, seven, or six glued to a letter are left alone.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"key 0x0123456789abcdef end", "key [REDACTED_HEX] end"},
        {"0x0123456789ABCDEF0123", "[REDACTED_HEX]"},
        {"short 0x0123456789abcde", "short 0x0123456789abcde"},
        {"code 123456.", "code [REDACTED_CODE]."},
        {"five 12345 seven 1234567", "five 12345 seven 1234567"},
        {"glued a123456", "glued a123456"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ZarnAccountSecurityService::sanitizeForLog(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
    // The summary of a failed password check contains a count, here 1, which must stay readable
    // and not be masked as a code.
    ZarnAccountProfile p = load();
    p = runTask(service.recordPasswordChangeResult(p, false));
    EXPECT_FALSE(p.securityHistory.first().summary.contains(QStringLiteral("REDACTED")));
}

TEST_F(AccountSecurityServiceTest, TotpFollowsTheRfcVectorWithOneStepEitherSide)
{
    // RFC 6238's SHA-1 secret "12345678901234567890".
    const QString secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    // With 30-second steps, second 59 lies in step 1 (59 / 30 rounded down). The lower-case secret
    // must give the same code.
    const QDateTime t59 = QDateTime::fromSecsSinceEpoch(59, Qt::UTC);
    EXPECT_EQ(ZarnAccountSecurityService::computeTotpCode(secret, t59), QStringLiteral("287082"));
    EXPECT_EQ(ZarnAccountSecurityService::computeTotpCode(secret.toLower(), t59), QStringLiteral("287082"));

    // 12:00:10 is ten seconds into a step. Shifting by 30 lands at 12:00:40 or 11:59:40, the
    // neighbouring steps, which pass; shifting by 60 lands two steps away and is refused. The code
    // stays that of 12:00:10 throughout.
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 10), Qt::UTC);
    const QString code = ZarnAccountSecurityService::computeTotpCode(secret, now);
    const struct {
        const char *name;
        QString typed;
        qint64 shift;
        bool accepted;
    } cases[] = {
        {"same step", code, 0, true},
        {"30 s later", code, 30, true},
        {"30 s earlier", code, -30, true},
        {"60 s later", code, 60, false},
        {"60 s earlier", code, -60, false},
        {"blanks around", QStringLiteral("  ") + code + QStringLiteral(" \t"), 0, true},
        {"five digits", code.left(5), 0, false},
        {"seven digits", code + QStringLiteral("0"), 0, false},
        {"a letter", code.left(5) + QStringLiteral("a"), 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZarnAccountSecurityService::verifyTotpCode(secret, c.typed, now.addSecs(c.shift)), c.accepted);
    }
    // The same code was accepted in the loop already. Verification is a static call that takes the
    // secret, the code and the time, and accepting a code does not use it up.
    EXPECT_TRUE(ZarnAccountSecurityService::verifyTotpCode(secret, code, now)) << "no replay block";

    const QString fresh = service.generateTotpSecretBase32();
    // 32 base32 characters of 5 bits each make a 160-bit secret, with no padding characters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[A-Z2-7]{32}\\z")).match(fresh).hasMatch()) << fresh.toStdString();
}

TEST_F(AccountSecurityServiceTest, TotpEnableChecksTheCodeAndDisableClearsTheSecret)
{
    ZarnAccountProfile p = load();
    const QString secret = service.generateTotpSecretBase32();
    const int before = writes();
    try {
        // The secret is generated, so its code is not known beforehand. If 000000 happens to be
        // the current code, 111111 is typed instead.
        runTask(service.enableTotp(p, secret, QStringLiteral("000000") == ZarnAccountSecurityService::computeTotpCode(secret, clock->nowUtc()) ? QStringLiteral("111111") : QStringLiteral("000000")));
        FAIL() << "a wrong code is refused";
    } catch (const ZarnAccountSecurityError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TOTP doğrulama kodu geçersiz."));
    }
    // The code is checked before any save, so a refusal leaves the write count as it was.
    EXPECT_EQ(writes(), before) << "nothing saved";

    // The clock stands still between computing and checking, so both fall in the same step.
    p = runTask(service.enableTotp(p, secret, ZarnAccountSecurityService::computeTotpCode(secret, clock->nowUtc())));
    EXPECT_TRUE(p.twoFactor.totpEnabled);
    EXPECT_EQ(p.twoFactor.totpSecretBase32, secret);
    EXPECT_EQ(p.notifications.first().category, QStringLiteral("2fa"));
    p = runTask(service.disableTotp(p));
    EXPECT_FALSE(p.twoFactor.totpEnabled);
    EXPECT_EQ(p.twoFactor.totpSecretBase32, std::nullopt);
    EXPECT_EQ(storedJson(QStringLiteral("acc-1"))["twoFactor"]["totpSecretBase32"], nullptr);
}

TEST_F(AccountSecurityServiceTest, ProfileFieldsAreValidatedBeforeAnythingIsSaved)
{
    ZarnAccountProfile p = load();
    // Blanks are trimmed before the length check: "  Ab " counts as two characters, the shortest
    // name allowed.
    p = runTask(service.updateBasicProfile(p, QStringLiteral("  Ab "), QStringLiteral("fox")));
    EXPECT_EQ(p.username, QStringLiteral("Ab"));
    EXPECT_EQ(p.avatarTag, QStringLiteral("fox"));
    EXPECT_EQ(runTask(service.updateBasicProfile(p, QStringLiteral("Abc"))).avatarTag, QStringLiteral("fox"))
        << "no new tag keeps the old one";
    // An omitted tag means "keep", so clearing needs the extra true argument. These two results
    // are not assigned, so p still holds "Ab" and "fox" for the next save.
    EXPECT_EQ(runTask(service.updateBasicProfile(p, QStringLiteral("Abc"), std::nullopt, true)).avatarTag, std::nullopt);

    p = runTask(service.updateOptionalPersonalInfo(p, QStringLiteral("1990-02-03"), QString(60, QLatin1Char('x')),
                                                   QStringLiteral("Yılmaz")));
    EXPECT_EQ(p.firstName->size(), 60);
    // Taken after the last accepted update; every refusal below has to leave exactly this text in
    // the store.
    const QString before = *stored(QStringLiteral("acc-1"));

    // Each value is one step past a limit: " A " trims to one character, 41 exceeds 40, and 61
    // exceeds 60 for the first and the last name separately.
    const struct {
        const char *name;
        std::function<void()> call;
        const char *message;
    } refusals[] = {
        {"one letter", [&] { runTask(service.updateBasicProfile(p, QStringLiteral(" A "))); },
         "Kullanıcı adı 2-40 karakter olmalıdır."},
        {"41 letters", [&] { runTask(service.updateBasicProfile(p, QString(41, QLatin1Char('a')))); },
         "Kullanıcı adı 2-40 karakter olmalıdır."},
        {"61-character first name",
         [&] { runTask(service.updateOptionalPersonalInfo(p, std::nullopt, QString(61, QLatin1Char('x')), QString())); },
         "Ad ve soyad en fazla 60 karakter olabilir."},
        {"61-character last name",
         [&] { runTask(service.updateOptionalPersonalInfo(p, std::nullopt, QString(), QString(61, QLatin1Char('y')))); },
         "Ad ve soyad en fazla 60 karakter olabilir."},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            r.call();
            ADD_FAILURE() << "accepted";
        } catch (const ZarnAccountSecurityError &e) {
            EXPECT_EQ(e.kind(), ZarnAccountSecurityError::Kind::InvalidArgument);
            EXPECT_EQ(e.message(), QString::fromUtf8(r.message)) << "no prefix before the message";
        }
        EXPECT_EQ(*stored(QStringLiteral("acc-1")), before);
    }

    // Unlike the avatar tag, a missing birth date erases the stored 1990-02-03, so callers must
    // pass every personal field again to keep it. A last name of blanks counts as none.
    p = runTask(service.updateOptionalPersonalInfo(p, std::nullopt, QStringLiteral("Ayşe"), QStringLiteral("  ")));
    EXPECT_EQ(p.lastName, std::nullopt);
    EXPECT_EQ(p.birthDateIso, std::nullopt);
    EXPECT_EQ(storedJson(QStringLiteral("acc-1"))["lastName"], nullptr);
}

TEST_F(AccountSecurityServiceTest, FailedPasswordChecksAreCountedUntilASuccess)
{
    ZarnAccountProfile p = load();
    // The count lives in the service object and not in the profile, so it builds up across calls
    // on the same service: three failures give 3 in the summary.
    for (int i = 0; i < 3; ++i)
        p = runTask(service.recordPasswordChangeResult(p, false));
    EXPECT_EQ(service.failedPasswordChecks(), 3);
    EXPECT_EQ(p.securityHistory.first().summary,
              QStringLiteral("Başarısız deneme sayısı: 3 (şifre açık metin saklanmaz)."));
    EXPECT_EQ(p.securityHistory.first().type, ZarnSecurityEventType::loginFailed);
    p = runTask(service.recordPasswordChangeResult(p, true));
    EXPECT_EQ(service.failedPasswordChecks(), 0);
    EXPECT_EQ(p.securityHistory.first().type, ZarnSecurityEventType::passwordChanged);
    // The success in between set the count to zero, so the next failure is number 1 again and not
    // 4.
    p = runTask(service.recordPasswordChangeResult(p, false));
    EXPECT_EQ(p.securityHistory.first().summary,
              QStringLiteral("Başarısız deneme sayısı: 1 (şifre açık metin saklanmaz)."));
    EXPECT_EQ(p.notifications.first().category, QStringLiteral("password"));
}

// Adds a second device session to the profile, plus a check that a refused revocation leaves no
// trace in the store.
class RevokeTest : public AccountSecurityServiceTest {
protected:
    ZarnAccountProfile withRemoteSession(bool supported = true)
    {
        ZarnAccountProfile p = load();
        ZarnDeviceSession other;
        other.sessionId = QStringLiteral("tablet-1");
        other.deviceName = QStringLiteral("Tablet");
        other.remoteRevocationSupported = supported;
        QList<ZarnDeviceSession> sessions = p.sessions;
        // Appended after the current session, so tests reach the tablet with last() and this
        // device with first(). Saving it puts it in the stored record as well as in the returned
        // profile.
        sessions.append(other);
        ZarnAccountProfile::Changes changes;
        changes.sessions = sessions;
        p = p.copyWith(changes);
        runTask(service.saveProfile(p));
        return p;
    }
    // Needs a profile whose tablet session supports revocation, because otherwise the service
    // returns without throwing. The write count catches a save of identical text, which comparing
    // the text alone would miss.
    void expectRefusedAndUnchanged(const ZarnAccountProfile &p)
    {
        const QString before = *stored(QStringLiteral("acc-1"));
        const int writesBefore = writes();
        try {
            runTask(service.revokeRemoteSession(p, QStringLiteral("tablet-1")));
            ADD_FAILURE() << "reported as closed";
        } catch (const ZarnAccountSecurityError &e) {
            EXPECT_EQ(e.kind(), ZarnAccountSecurityError::Kind::RemoteRevokeFailed);
            EXPECT_EQ(e.message(), QStringLiteral("Uzak oturum kapatılamadı; oturum açık kaldı."));
        }
        EXPECT_EQ(writes(), writesBefore);
        EXPECT_EQ(*stored(QStringLiteral("acc-1")), before);
    }
};

TEST_F(RevokeTest, TheNodesYesClosesTheSessionAndRecordsIt)
{
    // The node has to know the session, otherwise it answers with an error object.
    node.deviceSessions[QStringLiteral("acc-1")] = {QStringLiteral("tablet-1")};
    const ZarnAccountProfile p = withRemoteSession();
    const ZarnAccountProfile next = runTask(service.revokeRemoteSession(p, QStringLiteral("tablet-1")));

    // One request in total, so loading and saving the profile did not contact the node. The body
    // is compared byte for byte, which fixes key order and id too.
    ASSERT_EQ(node.received().size(), 1u);
    EXPECT_EQ(node.received()[0].body,
              QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_revokeDeviceSession","params":{"account_id":"acc-1","session_id":"tablet-1"}})"));
    EXPECT_FALSE(next.sessions.last().active);
    EXPECT_TRUE(next.sessions.first().active);
    EXPECT_EQ(next.securityHistory.first().title, QStringLiteral("Uzak oturum kapatıldı"));
    EXPECT_EQ(next.securityHistory.first().summary,
              QStringLiteral("Tablet oturumu kapatıldı. Not: Oturum kapatmak özel anahtarı iptal etmez."));
    EXPECT_EQ(next.notifications.first().category, QStringLiteral("session"));
    // Reads the record again, because the closed state in the returned profile alone would not
    // prove that it was saved.
    EXPECT_EQ(load().sessions.last().active, false) << "saved";
}

TEST_F(RevokeTest, AnyOtherAnswerKeepsTheSessionOpenAndSavesNothing)
{
    const ZarnAccountProfile p = withRemoteSession();
    {
        SCOPED_TRACE("unknown to the node: an error object");
        expectRefusedAndUnchanged(p);
        // The request did go out, exactly once: the refusal is the node's answer and it is not
        // retried.
        EXPECT_EQ(node.callsOf(QStringLiteral("zarn_revokeDeviceSession")), 1);
    }
    {
        SCOPED_TRACE("node down");
        // The node now knows the session, so the transport is the only reason left for this
        // refusal.
        node.deviceSessions[QStringLiteral("acc-1")] = {QStringLiteral("tablet-1")};
        Platform::setHttp(std::make_shared<DownTransport>());
        expectRefusedAndUnchanged(p);
        // Without putting the node's transport back, the cases below would fail for lack of a
        // connection and never test the answers.
        Platform::setHttp(node.directTransport());
    }
    // Only a result object whose ok is the JSON boolean true closes a session. The text "true" and
    // a bare true as the result are both refused.
    const struct {
        const char *name;
        QByteArray body;
    } answers[] = {
        {"ok false", R"({"jsonrpc":"2.0","id":1,"result":{"ok":false}})"},
        {"ok as text", R"({"jsonrpc":"2.0","id":1,"result":{"ok":"true"}})"},
        {"result not an object", R"({"jsonrpc":"2.0","id":1,"result":true})"},
    };
    for (const auto &a : answers) {
        SCOPED_TRACE(a.name);
        FakeOwnNode::Fault fault;
        fault.body = FakeOwnNode::BodyKind::Raw;
        fault.raw = a.body;
        // The fault covers a single call, so it is set again on each pass. The node would
        // otherwise accept, since it still lists the tablet.
        fault.times = 1;
        node.setFault(QStringLiteral("zarn_revokeDeviceSession"), fault);
        expectRefusedAndUnchanged(p);
    }
}

TEST_F(RevokeTest, SessionsThatCannotBeClosedFromHereSendNothing)
{
    const ZarnAccountProfile unsupported = withRemoteSession(false);
    const int before = writes();
    // Three reasons to stay silent: the session does not support revocation, the id is unknown, or
    // it is this device's own session. The profile comes back unchanged and no exception is
    // thrown, so a caller must compare the session's state to learn that nothing was closed.
    for (const QString &id : {QStringLiteral("tablet-1"), QStringLiteral("nope"), unsupported.sessions.first().sessionId}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(runTask(service.revokeRemoteSession(unsupported, id)), unsupported);
    }
    EXPECT_TRUE(node.received().empty());
    EXPECT_EQ(writes(), before);
}

// Runs without the fixture, because these calls use only the device identity source and need no
// store, clock or node.
TEST(AccountSecurityDevice, NameAndSystemFallBackToFixedTexts)
{
    ZarnDeviceIdentitySource broken;
    // A source that throws is treated like one with nothing to report: the service catches the
    // exception and uses its fixed text.
    broken.hostName = []() -> QString { throw std::runtime_error("no host"); };
    broken.osName = []() -> QString { throw std::runtime_error("no os"); };
    broken.osVersion = [] { return QString(); };
    const ZarnAccountSecurityService service(SecureKeyValueStore{}, broken);
    EXPECT_EQ(service.currentDeviceName(), QStringLiteral("Bu ZARN Cihazı"));
    EXPECT_EQ(service.currentOsLabel(), QStringLiteral("ZARN Platform"));

    ZarnDeviceIdentitySource blank = testDevice();
    blank.hostName = [] { return QStringLiteral("   "); };
    EXPECT_EQ(ZarnAccountSecurityService(SecureKeyValueStore{}, blank).currentDeviceName(), QStringLiteral("Bu ZARN Cihazı"));
    // A default-built service asks the real machine, so this expectation holds on a Linux host
    // that reports a version.
    EXPECT_TRUE(ZarnAccountSecurityService().currentOsLabel().startsWith(QStringLiteral("LINUX (")));
}

} // namespace
} // namespace zarn::test
