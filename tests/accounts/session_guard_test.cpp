/*
 * Runs the single-device session guard against the fake relay, from sign-in through validation,
 * refresh and revocation to the restore after a restart. The client derives a password verifier,
 * the guard opens a session with it and a TOTP code, and the result is written to the secure store
 * as a device id and a JSON state. Later checks send the stored tokens to the relay and turn its
 * answer into a result code. Guards over the same store act as one device before and after a
 * restart, guards over different stores as two devices. A restore has to succeed before the guard
 * writes anything, and the failure tests depend on that order.
 */
#include "accounts/relay_test_support.h"
#include "support/hostile_json.h"

#include "shell/startup/startup_steps.h"
#include "platform/module_assets.h"

#include <QRegularExpression>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;
using Action = ZarnSingleDeviceAction;

const QString kPassword = QStringLiteral("Parola-77");
// The device id has an entry of its own and is also repeated inside the JSON state, so the two can
// disagree; the restore tests plant such cases.
const QString kIdKey = QString::fromLatin1(ZarnSingleDeviceSessionGuard::kDeviceIdKey);
const QString kStateKey = QString::fromLatin1(ZarnSingleDeviceSessionGuard::kSessionStateKey);

// Starts each test with one registered account at the relay and no session. The name is registered
// as "Ayşe", while the tests also sign in as "ayşe" and "AYŞE" to show that letter case does not
// matter.
class SessionGuardTest : public RelayFixture {
protected:
    void SetUp() override
    {
        // Has to come first: it points the configuration and the transport at the fake relay,
        // which the registration on the next line already uses.
        RelayFixture::SetUp();
        secret = registerAccount(QStringLiteral("acc_a"), QStringLiteral("Ayşe"), kPassword);
    }
    // Reads the state as it was written, not as a guard holds it in memory. Parsing throws, and so
    // fails the test, if no state was persisted yet.
    static Json stored(const std::shared_ptr<InMemorySecureStore> &store) { return Json::parse(store->values.value(kStateKey).toStdString()); }

    QString secret;
    // Each store plays the storage of one device. Building another guard over the same store
    // simulates a restart of the application.
    std::shared_ptr<InMemorySecureStore> store1 = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<InMemorySecureStore> store2 = std::make_shared<InMemorySecureStore>();
};

// Signs in on two devices in turn. The second session raises the epoch from 1 to 2 and ends the
// first one, which the older device learns from its next validation. The block on biometric unlock
// then has to last until password and TOTP are given again.
TEST_F(SessionGuardTest, NewDeviceRevokesTheOlderOneAndTheBlockSurvivesARestart)
{
    auto device1 = newGuard(store1);
    auto device2 = newGuard(store2);
    const auto first = signIn(*device1, QStringLiteral("ayşe"), kPassword, secret);
    ASSERT_EQ(first.code(), QStringLiteral("SINGLE_DEVICE_SESSION_ESTABLISHED"));
    EXPECT_EQ(first.sessionEpoch(), 1);
    const auto establish = relay.requestsTo(QStringLiteral("/api/v1/session/establish"))[0].json();
    // The account is sent under its lower-case name, not under the id "acc_a" it was registered
    // with.
    EXPECT_EQ(establish["accountId"], "ayşe");
    EXPECT_EQ(establish["platform"], "linux");
    EXPECT_EQ(establish["deviceLabel"], "ZARN-LINUX");
    EXPECT_EQ(establish["deviceId"], device1->deviceId().toStdString());
    EXPECT_EQ(establish["totpCode"].get<std::string>().size(), 6u);

    // An epoch of 2 also proves that the upper-case spelling reached the same account; a separate
    // one would start at 1.
    ASSERT_EQ(signIn(*device2, QStringLiteral("AYŞE"), kPassword, secret).sessionEpoch(), 2);

    const auto check = runTask(device1->validateAction(Action::heartbeat));
    EXPECT_TRUE(check.revoked());
    EXPECT_FALSE(check.allowed());
    EXPECT_EQ(check.code(), QStringLiteral("SESSION_REVOKED_BY_NEW_DEVICE"));
    EXPECT_EQ(check.message(), relay.revocationNotice);
    EXPECT_TRUE(relay.requestsTo(QStringLiteral("/api/v1/session/refresh")).empty()) << "a revocation is not refreshed";
    // Session id and both tokens are dropped together, but the account id stays.
    EXPECT_FALSE(device1->sessionId() || device1->accessToken() || device1->refreshToken());
    EXPECT_EQ(device1->accountId(), std::optional<QString>(QStringLiteral("ayşe")));
    EXPECT_TRUE(device1->isBiometricBlockedForAccount(QStringLiteral("AYŞE")));

    // Looks at the stored JSON because a restarted guard knows nothing else; a block kept only in
    // memory would vanish with the process.
    const Json persisted = stored(store1);
    EXPECT_TRUE(persisted["sessionId"].is_null());
    EXPECT_TRUE(persisted["accessToken"].is_null());
    EXPECT_EQ(persisted["biometricBlocked"], Json::array({"ayşe"}));

    // Restart: a new guard over the same store.
    auto restarted = newGuard(store1);
    const auto biometric = runTask(restarted->validateBiometricUnlockForAccount(QStringLiteral("Ayşe")));
    EXPECT_TRUE(biometric.revoked());
    EXPECT_EQ(biometric.code(), QStringLiteral("BIOMETRIC_BLOCKED_AFTER_REVOCATION"));
    // The relay's own notice text comes back after the restart, so it must have been persisted
    // along with the block.
    EXPECT_EQ(biometric.message(), relay.revocationNotice);
    EXPECT_EQ(restarted->deviceId(), device1->deviceId());
    // Without a session the financial action is refused as such; the earlier revocation does not
    // change the code.
    EXPECT_EQ(runTask(restarted->requireActiveSessionFailClosed(Action::sendFunds, QStringLiteral("ayşe"))).code(),
              QStringLiteral("NO_ACTIVE_SESSION_FAIL_CLOSED"));

    // The newer device keeps working, so the revocation hit only the older session.
    EXPECT_EQ(runTask(device2->validateAction(Action::sendFunds)).code(), QStringLiteral("SESSION_ACTIVE"));

    // Password and TOTP again: the block and the notice go.
    ASSERT_TRUE(signIn(*restarted, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    EXPECT_FALSE(restarted->isBiometricBlockedForAccount(QStringLiteral("ayşe")));
    EXPECT_FALSE(restarted->lastRevocationNotice());
    EXPECT_EQ(runTask(restarted->validateBiometricUnlockForAccount(QStringLiteral("AYŞE"))).code(), QStringLiteral("SESSION_ACTIVE"));
}

TEST_F(SessionGuardTest, ExpiredAccessTokenIsRefreshedOnceThenActive)
{
    auto guard = newGuard(store1);
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    const QString oldToken = *guard->accessToken();
    // Only the relay's side changes. The guard still holds the old token and finds out from the
    // answer to its next validation.
    relay.expireAccessToken(*guard->sessionId());

    // One call runs the whole sequence: the first validation is answered as expired, the token is
    // refreshed, and the validation is repeated. That makes two validations and one refresh in the
    // relay's log.
    const auto check = runTask(guard->requireActiveSessionFailClosed(Action::dexTrade, QStringLiteral("Ayşe")));
    EXPECT_TRUE(check.mayProceed());
    EXPECT_EQ(check.code(), QStringLiteral("SESSION_ACTIVE"));
    // A refresh renews the token inside the same session, so the epoch does not move.
    EXPECT_EQ(check.sessionEpoch(), 1);
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v1/session/refresh")).size(), 1u);
    const auto validations = relay.requestsTo(QStringLiteral("/api/v1/session/validate"));
    ASSERT_EQ(validations.size(), 2u);
    // The repeated validation has to carry the new token; sending the old one again would just be
    // answered as expired a second time.
    EXPECT_EQ(validations[1].json()["accessToken"], guard->accessToken()->toStdString());
    EXPECT_EQ(validations[1].json()["action"], "DEX_TRADE");
    EXPECT_NE(*guard->accessToken(), oldToken);
    // The new token is persisted too, otherwise a restart would bring back the expired one.
    EXPECT_EQ(stored(store1)["accessToken"], guard->accessToken()->toStdString());
}

TEST_F(SessionGuardTest, ValidationAnswersMapToResults)
{
    auto guard = newGuard(store1);
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    // The last field is true in all rows: none of these answers is a revocation, so none may cost
    // the user the session, although each one denies the action.
    struct Case {
        const char *name;
        FakeResponse answer;
        QString code;
        bool keepsSession;
    };
    // A 503 or 429 is reported as transient with its status in the code. Text that is not JSON
    // counts as if no relay had answered, while valid JSON that is not an object is an invalid
    // response. A status of 200 is not enough either: without an active session it yields
    // SESSION_VALIDATION_HTTP_200. A code sent by the relay, such as ACCOUNT_FROZEN, is passed on
    // unchanged.
    const std::vector<Case> cases = {
        {"unavailable", FakeResponse::json({{"code", "X"}}, 503), QStringLiteral("SESSION_VALIDATION_TRANSIENT_HTTP_503"), true},
        {"rate limited", FakeResponse::json({{"code", "X"}}, 429), QStringLiteral("SESSION_VALIDATION_TRANSIENT_HTTP_429"), true},
        {"not an object", FakeResponse::text("[true]", 200, "application/json"), QStringLiteral("SESSION_VALIDATION_INVALID_RESPONSE"), true},
        {"not JSON", FakeResponse::html(), QStringLiteral("SESSION_VALIDATION_NETWORK_ERROR"), true},
        // Refused before a tree is built, like any text that is no JSON.
        {"100,000 levels deep", FakeResponse::text(deepJsonMember("active"), 200, "application/json"),
         QStringLiteral("SESSION_VALIDATION_NETWORK_ERROR"), true},
        {"inactive", FakeResponse::json({{"active", false}}), QStringLiteral("SESSION_VALIDATION_HTTP_200"), true},
        {"own code", FakeResponse::json({{"code", "ACCOUNT_FROZEN"}}, 423), QStringLiteral("ACCOUNT_FROZEN"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row replaces the route of the one before. The answer is captured by value because
        // the route stays in the relay, which outlives this table.
        relay.route("POST", QStringLiteral("/api/v1/session/validate"), [answer = c.answer](const RecordedRequest &) { return answer; });
        const auto r = runTask(guard->validateAction(Action::heartbeat));
        EXPECT_FALSE(r.allowed());
        EXPECT_FALSE(r.revoked());
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(guard->sessionId().has_value(), c.keepsSession);
    }
    // No relay at all.
    relay.clearRoutes();
    // Points at a loopback port where no relay is expected to listen, so the connection fails
    // without leaving the machine.
    configure([](RelayConfiguration &config) {
        config.relayBaseUrl = QStringLiteral("http://127.0.0.1:1");
        config.loopbackRelayUrl = QStringLiteral("http://127.0.0.1:1");
    });
    // Takes its session from the store on first use. An unreachable relay denies the action but
    // must not delete that session.
    auto offline = newGuard(store1);
    EXPECT_EQ(runTask(offline->validateAction(Action::heartbeat)).code(), QStringLiteral("SESSION_VALIDATION_NETWORK_ERROR"));
    EXPECT_TRUE(offline->sessionId());
}

TEST_F(SessionGuardTest, RefusedRefreshRevokesTheSession)
{
    auto guard = newGuard(store1);
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    relay.expireAccessToken(*guard->sessionId());
    relay.routeJson("POST", QStringLiteral("/api/v1/session/refresh"), {{"ok", false}, {"code", "REFRESH_TOKEN_REVOKED"}}, 401);
    // The real relay reports the expired token, the stub then refuses the refresh, and the guard
    // treats that refusal as a revocation.
    const auto r = runTask(guard->validateAction(Action::sendFunds));
    EXPECT_TRUE(r.revoked());
    EXPECT_EQ(r.code(), QStringLiteral("ACCESS_TOKEN_EXPIRED")) << "the first answer's code";
    EXPECT_EQ(r.message(), QStringLiteral("Hesabınıza başka bir cihazdan giriş yapıldığı için bu cihazdaki oturumunuz güvenlik nedeniyle sonlandırıldı."));
    EXPECT_FALSE(guard->accessToken());
    // The tokens are gone, so a second refresh has nothing to send and ends at once.
    EXPECT_EQ(runTask(guard->refreshAccessToken()).code(), QStringLiteral("NO_ACTIVE_SESSION"));
}

// A check for one account must not pass on another account's stored session.
TEST_F(SessionGuardTest, FailClosedCheckBelongsToTheActingAccount)
{
    // Bora exists at the relay, so a refusal below cannot be blamed on an unknown account.
    registerAccount(QStringLiteral("acc_b"), QStringLiteral("Bora"), kPassword);
    auto guard = newGuard(store1);
    const auto none = runTask(guard->requireActiveSessionFailClosed(Action::sendFunds, QStringLiteral("ayşe")));
    EXPECT_EQ(none.code(), QStringLiteral("NO_ACTIVE_SESSION_FAIL_CLOSED"));
    EXPECT_EQ(none.message(), QStringLiteral("Sunucu doğrulamalı aktif oturum bulunamadı; finansal işlem güvenlik nedeniyle engellendi (Fail-Closed). "
                                             "Lütfen şifre ve TOTP ile yeniden giriş yapın."));
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    // Taken after the sign-in, so that the count further down covers the table alone.
    const auto validationsBefore = relay.requestsTo(QStringLiteral("/api/v1/session/validate")).size();

    struct Case {
        QString acting;
        QString code;
    };
    // The session belongs to the signed-in name: "acc_a" is the same person's registration id and
    // is still refused. " AYŞE " passes because blanks and letter case are ignored.
    const std::vector<Case> cases = {
        {QStringLiteral("bora"), QStringLiteral("NO_ACTIVE_SESSION_FAIL_CLOSED")},
        {QStringLiteral(""), QStringLiteral("NO_ACTIVE_SESSION_FAIL_CLOSED")},
        {QStringLiteral("acc_a"), QStringLiteral("NO_ACTIVE_SESSION_FAIL_CLOSED")},
        {QStringLiteral(" AYŞE "), QStringLiteral("SESSION_ACTIVE")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.acting.toStdString());
        const auto r = runTask(guard->requireActiveSessionFailClosed(Action::sendFunds, c.acting));
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.mayProceed(), c.code == QLatin1String("SESSION_ACTIVE"));
    }
    // One of the four rows matches the session and reaches the relay; the other three are turned
    // down locally.
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v1/session/validate")).size(), validationsBefore + 1) << "refusals send nothing";
    // With a foreign account the plain check answers NO_ACTIVE_SESSION, without the fail-closed
    // ending that requireActiveSessionFailClosed gives. The biometric check has codes of its own,
    // and a name of blanks counts there as no account at all.
    EXPECT_EQ(runTask(guard->validateAction(Action::heartbeat, QStringLiteral("bora"))).code(), QStringLiteral("NO_ACTIVE_SESSION"));
    EXPECT_EQ(runTask(guard->validateBiometricUnlockForAccount(QStringLiteral("bora"))).code(), QStringLiteral("BIOMETRIC_SERVER_SESSION_REQUIRED"));
    EXPECT_EQ(runTask(guard->validateBiometricUnlockForAccount(QStringLiteral(" "))).code(), QStringLiteral("BIOMETRIC_ACCOUNT_KEY_REQUIRED"));
}

TEST_F(SessionGuardTest, RefusedEstablishKeepsTheEarlierSession)
{
    auto guard = newGuard(store1);
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    const auto sessionBefore = guard->sessionId();
    const auto verifier = runTask(client.derivePasswordVerifierForRemoteAccount(kPassword, QStringLiteral("ayşe")));
    // Picks a code that is certain to differ from the current one: normally "000000", but "111111"
    // in the rare case that "000000" is the valid code.
    const QString wrong = FakeSyncRelay::currentTotpCode(secret) == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    const auto r = runTask(guard->establishAfterPasswordAndTotp(QStringLiteral("ayşe"), verifier.passwordVerifierB64, wrong));
    EXPECT_FALSE(r.allowed());
    EXPECT_EQ(r.code(), QStringLiteral("TOTP_CODE_REJECTED"));
    EXPECT_EQ(r.message(), QStringLiteral("Authenticator kodu geçersiz."));
    // The earlier session is replaced only once the relay has accepted a new one, so a mistyped
    // code does not sign the user out.
    EXPECT_EQ(guard->sessionId(), sessionBefore);
    // The name is a single zero-width space, which ordinary trimming leaves in place. The guard
    // still treats it as no name and refuses it.
    EXPECT_EQ(runTask(guard->establishAfterPasswordAndTotp(QStringLiteral("\u200B"), {}, {})).code(), QStringLiteral("ACCOUNT_ID_REQUIRED"));
    // The old session is still valid at the relay as well, so the failed attempt did not revoke it
    // there.
    EXPECT_TRUE(runTask(guard->validateAction(Action::accountManagement)).mayProceed());
}

TEST_F(SessionGuardTest, DeviceIdIsMadeOnceAndThePersistedOneWins)
{
    auto first = newGuard(store1);
    // The store is empty, so this restore creates the id and writes it at once; the second guard
    // over the same store has to find it.
    runTask(first->restorePersistedState());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dev_linux_[0-9a-f]{24}$")).match(first->deviceId()).hasMatch()) << first->deviceId().toStdString();
    EXPECT_EQ(store1->values.value(kIdKey), first->deviceId());
    auto second = newGuard(store1);
    runTask(second->restorePersistedState());
    EXPECT_EQ(second->deviceId(), first->deviceId());

    struct Case {
        const char *name;
        QString persistedId;
        QString stateDeviceId;
        QString expected;
    };
    const QString idA = QStringLiteral("dev_linux_") + QString(24, QLatin1Char('a'));
    const QString idB = QStringLiteral("dev_linux_") + QString(24, QLatin1Char('b'));
    // When both places hold an id, the separate entry beats the copy in the state. When the entry
    // is missing, the id from the state is adopted and written back to it, which the check on the
    // stored value confirms.
    const std::vector<Case> cases = {
        {"persisted id wins", idA, idB, idA},
        {"state id adopted", QString(), idB, idB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<InMemorySecureStore>();
        // The key is left out when the row has no id, so the guard meets a store that never had
        // the entry.
        if (!c.persistedId.isEmpty())
            store->values.insert(kIdKey, c.persistedId);
        // The values are deliberately untidy. "Ayşe " loses its blank but keeps its capital. Of
        // the blocked names, "BORA" becomes "bora", the empty one is dropped and the number 7
        // turns into the text "7".
        store->values.insert(kStateKey, QString::fromStdString(Json{{"deviceId", c.stateDeviceId.toStdString()},
                                                                    {"accountId", "Ayşe "},
                                                                    {"sessionEpoch", 4},
                                                                    {"biometricBlocked", Json::array({"BORA", "", 7})}}
                                                                   .dump()));
        auto guard = newGuard(store);
        runTask(guard->restorePersistedState());
        EXPECT_EQ(guard->deviceId(), c.expected);
        EXPECT_EQ(store->values.value(kIdKey), c.expected);
        EXPECT_EQ(guard->accountId(), std::optional<QString>(QStringLiteral("Ayşe")));
        EXPECT_EQ(guard->sessionEpoch(), 4);
        EXPECT_EQ(guard->biometricBlocked(), (QSet<QString>{QStringLiteral("bora"), QStringLiteral("7")}));
    }
}

// Fills the store with the state of an older session of another account. Its values differ from
// those a new sign-in as "ayşe" produces, so a test can tell which source each restored value came
// from.
class SessionRestoreFailureTest : public SessionGuardTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, since the sign-ins in these tests need the registered
        // account.
        SessionGuardTest::SetUp();
        store1->values.insert(kIdKey, kOldDevice);
        store1->values.insert(kStateKey, QString::fromStdString(Json{{"deviceId", kOldDevice.toStdString()},
                                                                     {"accountId", "bora"},
                                                                     {"sessionId", "sess_old"},
                                                                     {"accessToken", "at_old"},
                                                                     {"refreshToken", "rt_old"},
                                                                     {"sessionEpoch", 9},
                                                                     {"lastRevocationNotice", "eski uyarı"},
                                                                     {"biometricBlocked", Json::array({"carol", "ayşe"})}}
                                                                    .dump()));
    }
    // Initialized with the fixture object, so it is ready when SetUp uses it.
    const QString kOldDevice = QStringLiteral("dev_linux_") + QString(24, QLatin1Char('0'));
};

TEST_F(SessionRestoreFailureTest, ATransientReadFailureIsRetriedAndOverwritesNothing)
{
    const auto before = store1->values;
    // Fails a single read of the device id; the next attempt succeeds.
    store1->failNextRead(QStringLiteral("locked by another process"), kIdKey);
    auto guard = newGuard(store1);
    runTask(guard->restorePersistedState());
    EXPECT_FALSE(guard->restoreSucceeded());
    // A failed read must not be mistaken for an empty store. Otherwise the guard would make a new
    // device id and write it over the existing one.
    EXPECT_EQ(store1->values, before);

    // The sign-in's own call reads again, so the session is opened with the stored device id.
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    EXPECT_TRUE(guard->restoreSucceeded());
    EXPECT_EQ(guard->deviceId(), kOldDevice);
    EXPECT_EQ(relay.requestsTo(QStringLiteral("/api/v1/session/establish"))[0].json()["deviceId"], kOldDevice.toStdString());
    const Json persisted = stored(store1);
    // Before the sign-in both "carol" and "ayşe" were blocked. Keeping carol shows that the stored
    // list was read before the state was written again.
    EXPECT_EQ(persisted["biometricBlocked"], Json::array({"carol"})) << "the new sign-in lifted its own block only";
    EXPECT_EQ(store1->values.value(kIdKey), kOldDevice);
}

TEST_F(SessionRestoreFailureTest, SessionOpenedWhileTheStoreIsUnreadableIsMergedOnceItReadsAgain)
{
    const auto before = store1->values;
    store1->setBroken(true);
    auto guard = newGuard(store1);
    // Made in memory, as the stored id cannot be read. The session is opened under this id.
    const QString freshDevice = guard->deviceId();
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    EXPECT_EQ(store1->values, before) << "nothing is persisted before a restore succeeded";
    // The log shows that no write was even attempted, which the comparison of the values alone
    // could not tell from a write that failed.
    EXPECT_FALSE(store1->log.filter(QStringLiteral("write:")).size());

    store1->setBroken(false);
    // The store reads again, so this call restores and merges before it validates. Account,
    // session, epoch, cleared notice and device id come from the running session; the stored state
    // adds only the block on "carol", since the sign-in lifted the one on "ayşe".
    const auto check = runTask(guard->validateAction(Action::heartbeat));
    EXPECT_EQ(check.code(), QStringLiteral("SESSION_ACTIVE")) << "the session keeps the device id it was opened with";
    EXPECT_EQ(guard->deviceId(), freshDevice);
    EXPECT_EQ(guard->accountId(), std::optional<QString>(QStringLiteral("ayşe")));
    EXPECT_EQ(guard->sessionEpoch(), 1) << "the stored epoch does not overwrite the new session's";
    EXPECT_FALSE(guard->lastRevocationNotice()) << "the sign-in cleared the notice";
    EXPECT_EQ(guard->biometricBlocked(), QSet<QString>{QStringLiteral("carol")});

    const Json persisted = stored(store1);
    EXPECT_EQ(persisted["accountId"], "ayşe");
    EXPECT_EQ(persisted["sessionId"], guard->sessionId()->toStdString());
    EXPECT_EQ(persisted["sessionEpoch"], 1);
    EXPECT_EQ(persisted["biometricBlocked"], Json::array({"carol"}));
    // The reverse of the usual rule that the persisted id wins: the relay knows the running
    // session by the fresh id, so that id replaces the old one in the store.
    EXPECT_EQ(store1->values.value(kIdKey), freshDevice);
}

TEST_F(SessionRestoreFailureTest, StartUpStepRestoresTheSharedGuard)
{
    // The shared guard is not handed a store by the test, so the prepared values are copied into
    // the platform's one.
    ScopedInMemoryStore platformStore;
    platformStore.store->values = store1->values;
    const auto step = ZarnStartupSteps::step(ZarnStartupStep::SessionGuardRestore);
    ASSERT_TRUE(step);
    step();
    // The step returns before the restore has finished, so the event loop has to run until the
    // guard reports success.
    ASSERT_TRUE(processEventsUntil([] { return ZarnSingleDeviceSessionGuard::shared().restoreSucceeded(); }));
    EXPECT_EQ(ZarnSingleDeviceSessionGuard::shared().deviceId(), kOldDevice);
    // No sign-in took place here, so the stored epoch is taken over as it is, unlike in the merge
    // above.
    EXPECT_EQ(ZarnSingleDeviceSessionGuard::shared().sessionEpoch(), 9);
}

} // namespace
} // namespace zarn::test

namespace zarn::test {
namespace {

// Every Turkish text the relay client and the session guard hand to a screen has its
// English in the fragment (composed ones through their templates).
TEST_F(SessionGuardTest, EnglishFragmentCoversTheProducedTexts)
{
    const auto bytes = ModuleAssets::read(QStringLiteral("l10n/src/en/relay.json"));
    ASSERT_TRUE(bytes.has_value());
    const auto fragment = nlohmann::json::parse(bytes->toStdString());
    QStringList produced;
    auto guard = newGuard(store1);
    // Has to run before the sign-in: the first and third call give their texts only while there is
    // no session, and the second complains about a blank account name.
    produced << runTask(guard->requireActiveSessionFailClosed(Action::sendFunds, QStringLiteral("ayşe"))).message()
             << runTask(guard->validateBiometricUnlockForAccount(QStringLiteral(" "))).message()
             << runTask(guard->validateBiometricUnlockForAccount(QStringLiteral("ayşe"))).message();
    ASSERT_TRUE(signIn(*guard, QStringLiteral("ayşe"), kPassword, secret).mayProceed());
    // The revocation carries no notice, so the guard has to supply its own text, and that is the
    // one a screen would show.
    relay.routeJson("POST", QStringLiteral("/api/v1/session/validate"), {{"revoked", true}}, 401);
    produced << runTask(guard->validateAction(Action::heartbeat)).message();
    // Asked after the revocation, so it yields the text for blocked biometric unlock instead of
    // the one for a missing session.
    produced << runTask(guard->validateBiometricUnlockForAccount(QStringLiteral("ayşe"))).message();
    // Removes the stub so that the relay answers for itself again. The calls below then fail for a
    // wrong password, an empty one, an unknown user, a name already taken and a blank name.
    relay.clearRoutes();
    produced << runTask(client.verifyCrossDeviceLogin(QStringLiteral("yanlış"), QStringLiteral("ayşe"))).message.value_or(QString())
             << runTask(client.verifyCrossDeviceLogin({}, QStringLiteral("ayşe"))).message.value_or(QString())
             << runTask(client.verifyCrossDeviceLogin(kPassword, QStringLiteral("yok"))).message.value_or(QString())
             << runTask(client.reserveUsernameAtomically(QStringLiteral("acc_x"), QStringLiteral("ayşe"))).error.value_or(QString())
             << runTask(client.reserveUsernameAtomically(QStringLiteral("acc_x"), QStringLiteral(" "))).error.value_or(QString())
             << relayTokenTransmissionForbidden().message();
    // These messages have a status or a code filled in, so the finished text differs from case to
    // case and only the form with {0} can be looked up.
    const QStringList templates = {QStringLiteral("Hesap eşitleme hatası (HTTP {0})."), QStringLiteral("Eşitleme sunucusu hatası ({0})."),
                                   QStringLiteral("Doğrulama hatası ({0}).")};
    for (const QString &t : templates)
        EXPECT_TRUE(fragment.contains(t.toStdString())) << t.toStdString();
    for (const QString &text : produced) {
        // An empty text means that a call returned no message at all, for instance because it
        // succeeded against expectation; it would make the lookup pointless.
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(fragment.contains(text.toStdString())) << text.toStdString();
    }
    // Covers the entries that no call above produced, so a blank or non-text translation is caught
    // there too.
    for (const auto &[key, value] : fragment.items())
        EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << key;
}

} // namespace
} // namespace zarn::test
