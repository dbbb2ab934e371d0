/*
 * Tests the registration controller from the choice of a name to the finished account, against a
 * fake relay, a fake clock and an in-memory store. A registration reserves the name, shows 24
 * recovery words, asks for three of them and checks an authenticator code; then it registers at
 * the relay, creates the local account and stores the authenticator, in that order. Many tests
 * break one of these stages with a failing write, a relay that is away or a stored record, and
 * then check what the next attempt may reuse and what it must refuse. The helpers submit and
 * reachAuthenticator bring the controller to the stage a test starts from.
 */
#include "signin/onboarding_test_support.h"

#include "accounts/relay/relay_configuration.h"
#include "engine/message_channel.h"
#include "fakes/scripted_local_auth.h"
#include "signin/account_security_controller.h"
#include "signin/account_security_service.h"
#include "signin/ui/account_security_page.h"
#include "support/async.h"
#include "wallet/vault/biometric_gate.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// GoogleTest builds a new fixture object for each test, so the controller and store of one test
// are not seen by the next.
class OnboardingControllerTest : public OnboardingFixture {};

// The stored record must hold progress and nothing that identifies or opens the account: the exact
// key list below has no place for the account id, the username or the recovery words.
TEST_F(OnboardingControllerTest, ReservationStoresOnlyTheStepAndProgressUnderAFreshAccountId)
{
    submit(QStringLiteral("  Deniz_Kaya7 "));

    // The ordered JSON type keeps the keys as they were written, so the comparison below checks
    // their order as well as their names.
    const Json record = Json::parse(stored(ZarnOnboardingController::kPendingKey).toStdString());
    std::vector<std::string> keys;
    for (const auto &item : record.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"email", "step", "emailVerified", "phoneCountryCode", "phoneNumber",
                                              "phoneVerified", "updatedAt"}));
    // Starts as a copy of the record, so updatedAt equals itself here and is checked on its own
    // further down. The other six fields are overwritten with the values a new reservation has to
    // have.
    Json expected = record;
    expected["email"] = "";
    expected["step"] = "mnemonicBackup";
    expected["emailVerified"] = false;
    expected["phoneCountryCode"] = "+90";
    expected["phoneNumber"] = nullptr;
    expected["phoneVerified"] = false;
    EXPECT_EQ(record, expected);
    // Local time of writing, no zone designator, milliseconds.
    EXPECT_EQ(QString::fromStdString(record["updatedAt"].get<std::string>()),
              clock->nowUtc().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));

    // The id is acc_, the clock in microseconds, and a suffix of one to five digits. For example
    // 1772366407000123 divided by 1000 gives the clock's 1772366407000 milliseconds. The \A and \z
    // anchors refuse extra text at either end, even a trailing line break.
    const QString id = controller->accountId().value_or(QString());
    const auto m = QRegularExpression(QStringLiteral("\\Aacc_(\\d+)_(\\d{1,5})\\z")).match(id);
    ASSERT_TRUE(m.hasMatch()) << id.toStdString();
    EXPECT_EQ(m.captured(1).toLongLong() / 1000, clock->nowUtcMs());
    EXPECT_EQ(relay.account(QStringLiteral("deniz_kaya7")), nullptr); // reserved, not registered
    // The surrounding blanks are gone but the capitals stay for display, while the relay lookup
    // above uses the lower-case form.
    EXPECT_EQ(controller->username(), QStringLiteral("Deniz_Kaya7"));
    EXPECT_EQ(controller->step(), ZarnOnboardingStep::mnemonicBackup);
    ASSERT_TRUE(controller->generatedWords());
    EXPECT_EQ(controller->generatedWords()->size(), 24);
    EXPECT_TRUE(ZarnBip39::isValidMnemonic(controller->generatedWords()->join(QLatin1Char(' '))));

}

// Each case breaks one rule and keeps the others, so the message shows which check refused it. A
// refusal has to come before the reservation request and before the first write to the store.
TEST_F(OnboardingControllerTest, SubmissionRefusalsReserveNothing)
{
    struct Case {
        const char *name;
        QString confirmation;
        QString password;
        bool terms;
        const char *error;
    };
    const QString weak = QStringLiteral("password1");
    // "ab_12" has the five characters the message asks for but just two letters. "password1" is
    // long enough but lacks a capital and a special character. The third case differs by one
    // trailing blank, which shows that passwords are compared without trimming.
    const std::vector<Case> cases = {
        {"ab_12", password(), password(), true, "Kullanıcı adı en az 5 harf içermeli (5-32 karakter, yalnızca harf, rakam ve _)."},
        {"Deniz_Kaya", weak, weak, true, "Şifre en az 8 karakter olmalı; büyük/küçük harf, rakam ve özel işaret içermelidir."},
        {"Deniz_Kaya", password() + QStringLiteral(" "), password(), true, "Şifreler eşleşmiyor."},
        {"Deniz_Kaya", password(), password(), false, "Kullanım koşullarını ve gizlilik politikasını onaylamalısınız."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const auto r = runTask(controller->submitUsernameRegistration(c.confirmation, c.password, QString::fromUtf8(c.name), c.terms));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.value_or(QString()), QString::fromUtf8(c.error));
    }
    EXPECT_EQ(transport->sentTo(QStringLiteral("/api/v1/account/reserve")), 0);
    EXPECT_FALSE(controller->accountId());
    EXPECT_TRUE(scoped.store->values.isEmpty());
}

// A record has no recovery words, so a registration stopped at the words or later cannot go on
// from there and returns to the credentials. The e-mail and telephone steps need no words and
// resume in place.
TEST_F(OnboardingControllerTest, RestoredRecordsResumeWhereTheyCanFinish)
{
    struct Case {
        const char *json;
        bool readable;
        ZarnOnboardingStep step;
    };
    // An unknown step name is still a readable record and falls back to the credentials. A value
    // of the wrong type, such as the number 7 as step or "yes" for a boolean, makes the whole
    // record unreadable, as does an array or text that is not JSON.
    const std::vector<Case> cases = {
        {R"({"email":"","step":"mnemonicBackup","emailVerified":false,"phoneCountryCode":"+90","phoneNumber":null,"phoneVerified":false,"updatedAt":"2026-03-01T13:00:07.000"})",
         true, ZarnOnboardingStep::credentials},
        {R"({"step":"mnemonicConfirm"})", true, ZarnOnboardingStep::credentials},
        {R"({"step":"noSuchStep"})", true, ZarnOnboardingStep::credentials},
        {R"({"step":"authenticatorSetup"})", true, ZarnOnboardingStep::credentials},
        {R"({"step":"completed"})", true, ZarnOnboardingStep::credentials},
        {R"({"email":"a@b.org","step":"emailVerification"})", true, ZarnOnboardingStep::emailVerification},
        {R"({"email":"a@b.org","step":"phoneVerification","emailVerified":true,"phoneNumber":"5551234"})", true,
         ZarnOnboardingStep::phoneVerification},
        {R"({"step":"phoneVerification","emailVerified":"yes"})", false, ZarnOnboardingStep::mnemonicBackup},
        {R"({"step":7})", false, ZarnOnboardingStep::mnemonicBackup},
        {R"(["phoneVerification"])", false, ZarnOnboardingStep::mnemonicBackup},
        {R"(not json)", false, ZarnOnboardingStep::mnemonicBackup},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        controller->resetForFreshRegistration();
        // A step no record can leave behind shows that an unreadable record changes nothing.
        scoped.store->values.clear();
        // The index of the case makes the name unique, from Restore_Probe0 upwards, because the
        // relay may still hold the reservations of earlier rounds. The submission also writes a
        // pending record of its own, so the case's record has to be stored after it.
        submit(QStringLiteral("Restore_Probe") + QString::number(&c - cases.data()));
        scoped.store->values[ZarnOnboardingController::kPendingKey] = QString::fromUtf8(c.json);
        const auto record = runTask(controller->loadPendingRegistration());
        EXPECT_EQ(record.has_value(), c.readable);
        EXPECT_EQ(controller->step(), c.step);
    }
    // Nothing stored: no record, nothing changes.
    scoped.store->values.clear();
    EXPECT_FALSE(runTask(controller->loadPendingRegistration()));
    // A store that fails to read counts as having no record; the error must not come out of the
    // call as an exception.
    scoped.store->failNextRead(QStringLiteral("locked"));
    EXPECT_FALSE(runTask(controller->loadPendingRegistration()));
}

TEST_F(OnboardingControllerTest, TelephoneStepLeadsToTheCredentialsAndKeepsTheEmailProgress)
{
    // This record has neither phoneNumber nor updatedAt. It must load all the same, and the
    // missing time has to be filled with a valid one.
    scoped.store->values[ZarnOnboardingController::kPendingKey] =
        QStringLiteral(R"({"email":"a@b.org","step":"phoneVerification","emailVerified":true})");
    const auto record = runTask(controller->loadPendingRegistration());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->updatedAt.isValid(), true);
    controller->returnToCredentials();
    EXPECT_EQ(controller->step(), ZarnOnboardingStep::credentials);
    EXPECT_TRUE(controller->emailVerified());
    EXPECT_EQ(controller->email(), QStringLiteral("a@b.org"));
    // From there the registration finishes as any other.
    reachAuthenticator(QStringLiteral("Phone_Resume"));
    const auto done = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode()));
    EXPECT_TRUE(done.ok) << done.error.value_or(QString()).toStdString();
}

// Names are compared in a folded form, so that one person's name cannot be taken twice on a device
// through another spelling of the same letters.
TEST_F(OnboardingControllerTest, LocalNameVariantsCountAsRegisteredOnThisDevice)
{
    runTask(cheapVault().createAccount(QStringLiteral("Şule_Ilgaz"), password(),
                                       ZarnBip39::generateMnemonic(*random, 24), std::nullopt, QStringLiteral("acc_local_1")));
    const std::vector<QString> variants = {
        QStringLiteral("şule_ılgaz"),               // case and dotless i
        QStringLiteral("ŞULE_İLGAZ"),               // dotted capital I
        QStringLiteral("S\u0327ule_I\u0307lgaz"),   // combining cedilla and dot above
        QStringLiteral("Şu\u200Ble_Ilgaz"),         // zero-width space
        QStringLiteral("\uFEFF Şule_Ilgaz\u0007 "), // byte-order mark, control character, blanks
    };
    for (const QString &name : variants) {
        SCOPED_TRACE(name.toStdString());
        const auto r = runTask(controller->checkUsernameAvailabilityAuthoritative(name));
        EXPECT_TRUE(r.alreadyTaken);
        EXPECT_FALSE(r.available);
        EXPECT_FALSE(r.offlineUnreachable);
        EXPECT_EQ(r.error.value_or(QString()),
                  QStringLiteral("Bu kullanıcı adı bu cihazda zaten kayıtlı. Mevcut hesabınızla giriş yapın."));
    }
    // The local accounts settle the matter, so none of the five variants may cause a request to
    // the relay.
    EXPECT_EQ(transport->sentTo(QStringLiteral("/api/v1/account/available")), 0);

    // A zero-width space, a blank and a control character leave an empty name, which is refused as
    // invalid and not reported as free.
    const auto blank = runTask(controller->checkUsernameAvailabilityAuthoritative(QStringLiteral("\u200B \u0001")));
    EXPECT_EQ(blank.error.value_or(QString()), QStringLiteral("Geçersiz kullanıcı adı."));
    const auto free = runTask(controller->checkUsernameAvailabilityAuthoritative(QStringLiteral("Sule_Ilgaz")));
    EXPECT_TRUE(free.available); // "s" without the cedilla is another name
    // This account exists at the relay and not on this device. It is found in spite of other
    // capitals, and the message speaks of another device.
    registerAccount(QStringLiteral("acc_remote"), QStringLiteral("Remote_Name"), password());
    const auto remote = runTask(controller->checkUsernameAvailabilityAuthoritative(QStringLiteral("REMOTE_name")));
    EXPECT_TRUE(remote.alreadyTaken);
    EXPECT_EQ(remote.error.value_or(QString()),
              QStringLiteral("Bu kullanıcı adı başka bir cihazda zaten alınmış. Mevcut hesabınızla giriş yapın."));
}

TEST_F(OnboardingControllerTest, UnreachableRelayFailsTheCheckWithinSixSecondsAndReservesNothing)
{
    const QString offline =
        QStringLiteral("Yetkili hesap sunucusuna ulaşılamadı; kullanıcı adı doğrulanmadan çevrimdışı yeni hesap açılamaz.");
    // The first way to be offline: the request fails at once. The second, below, is a relay that
    // stays silent, and both have to give the same message.
    relayDown();
    const auto refused = runTask(controller->checkUsernameAvailabilityAuthoritative(QStringLiteral("Deniz_Kaya")));
    EXPECT_TRUE(refused.offlineUnreachable);
    EXPECT_EQ(refused.error.value_or(QString()), offline);

    // A relay that takes the request and never answers is cut off by the 6 s bound.
    auto silent = std::make_shared<SilentTransport>();
    Platform::setHttp(silent);
    // The baseline counts waits that are already on the clock, so that the two new ones can be
    // recognised. Moving the clock before both are there would start the six seconds too late.
    const std::size_t before = clock->sleeperCount();
    auto pending = startTask(controller->checkUsernameAvailabilityAuthoritative(QStringLiteral("Deniz_Kaya")));
    // The local accounts are read first; then the request and the bound wait on the clock.
    ASSERT_TRUE(processEventsUntil([&] { return clock->sleeperCount() >= before + 2; }));
    // The bound is exact: after 5999 ms the check is still open, and one more millisecond ends it.
    // No events are processed in between, so the timeout has to finish the check from within
    // advance.
    clock->advance(std::chrono::milliseconds(5999));
    EXPECT_FALSE(pending->has_value());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(pending->has_value());
    EXPECT_TRUE((*pending)->offlineUnreachable);

    // Counted anew, because the silent request of the first check may still be waiting on the
    // clock.
    const std::size_t sleeping = clock->sleeperCount();
    auto submitted = startTask(controller->submitUsernameRegistration(password(), password(), QStringLiteral("Deniz_Kaya"), true));
    ASSERT_TRUE(processEventsUntil([&] { return clock->sleeperCount() >= sleeping + 2; }));
    clock->advance(std::chrono::milliseconds(6000));
    ASSERT_TRUE(submitted->has_value());
    EXPECT_EQ((*submitted)->error.value_or(QString()), offline);
    for (const auto &s : transport->sent())
        EXPECT_FALSE(s.url.path().endsWith(QStringLiteral("/reserve")));
    EXPECT_FALSE(controller->accountId());
}

TEST_F(OnboardingControllerTest, ConfirmPositionsAreThreeAscendingDistinctWordsAndNameTheFirstMismatch)
{
    bool sawSeven = false;
    // The error text checked below names position 7, so new registrations are made until 7 is
    // among the three positions. With an even draw that is 3 in 24, or one in eight, per attempt,
    // and 60 misses in a row are very unlikely. Each attempt uses its own name, since the earlier
    // ones are reserved.
    for (int attempt = 0; attempt < 60 && !sawSeven; ++attempt) {
        controller->resetForFreshRegistration();
        submit(QStringLiteral("Positions_") + QString::number(attempt));
        const QList<int> p = controller->confirmPositions();
        ASSERT_EQ(p.size(), 3);
        EXPECT_TRUE(p[0] >= 1 && p[0] < p[1] && p[1] < p[2] && p[2] <= 24) << p[0] << " " << p[1] << " " << p[2];
        sawSeven = p.contains(7);
    }
    ASSERT_TRUE(sawSeven);
    controller->proceedToMnemonicConfirmation();
    QMap<int, QString> answers = rightAnswers();
    for (auto it = answers.begin(); it != answers.end(); ++it)
        it.value() = QStringLiteral("  ") + it.value().toUpper() + QStringLiteral(" "); // case and blanks do not matter
    // The other two answers stay right, so the message has to name position 7. The step must not
    // change, so that the user can correct the word.
    answers[7] = QStringLiteral("zzz");
    const auto wrong = controller->confirmMnemonicAndProceedToAuthenticator(answers);
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.error.value_or(QString()), QStringLiteral("7. kurtarma kelimesi eşleşmedi. Lütfen tekrar kontrol edin."));
    EXPECT_EQ(controller->step(), ZarnOnboardingStep::mnemonicConfirm);

    // Positions count from 1 and the word list from 0, so word 7 is at index 6.
    answers[7] = controller->generatedWords()->at(6);
    const auto right = controller->confirmMnemonicAndProceedToAuthenticator(answers);
    ASSERT_TRUE(right.ok);
    EXPECT_EQ(controller->step(), ZarnOnboardingStep::authenticatorSetup);
    // 32 Base32 characters of 5 bits each make a secret of 160 bits, or 20 bytes.
    EXPECT_EQ(right.secretBase32->size(), 32);
    // In the label the blank is encoded as %20 and the colon after the issuer as %3A.
    EXPECT_TRUE(right.otpAuthUri->startsWith(QStringLiteral("otpauth://totp/ZARN%20Wallet%3A")));
}

TEST_F(OnboardingControllerTest, CodesOfTwoStepsEitherSideAreAcceptedAndAReleasedStepCanBeUsedAgain)
{
    reachAuthenticator(QStringLiteral("Window_Check"));
    const QString wrongCode = QStringLiteral("Hatalı veya süresi dolmuş Authenticator kodu. Lütfen güncel 6 haneli kodu girin.");
    const QString relayOffline =
        QStringLiteral("Yetkili hesap sunucusuna ulaşılamadı; çevrimdışı yeni hesap kaydı güvenlik nedeniyle engellendi.");
    // With the relay away a matched code reaches the registration (and is released again);
    // an unmatched one stops at the window.
    relayDown();
    // Offsets -2 to 2 lie in the window, which is up to 60 seconds either way, and fail at the
    // relay. Offsets -3 and 3 are turned down as wrong codes before the relay matters.
    for (int offset = -3; offset <= 3; ++offset) {
        SCOPED_TRACE(offset);
        const auto r = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode(offset)));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.value_or(QString()), std::abs(offset) <= 2 ? relayOffline : wrongCode);
        // A step stays used once the registration has got past the relay. Here it did not, so the
        // step must be free again; otherwise the code for offset 0 could not succeed further down.
        EXPECT_TRUE(controller->usedTimeSteps().empty());
    }
    // Without its blanks this is 12345, five digits, so it fails the format check with a message
    // of its own and is not compared with the window.
    EXPECT_EQ(runTask(controller->verifyAuthenticatorAndFinalizeRegistration(QStringLiteral("12 34 5"))).error.value_or(QString()),
              QStringLiteral("Geçerli 6 haneli kimlik doğrulama uygulaması (TOTP) kodu girin."));

    // Points both addresses at the running fake relay again, so the same registration can now be
    // finished.
    configure([this](RelayConfiguration &c) {
        c.relayBaseUrl = relay.baseUrl().toString();
        c.loopbackRelayUrl = relay.baseUrl().toString();
    });
    const QString code = currentCode();
    // Typed as " 123 456" a code counts as 123456: blanks before and inside it are ignored.
    const auto done = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(QStringLiteral(" ") + code.left(3)
                                                                                     + QStringLiteral(" ") + code.mid(3)));
    ASSERT_TRUE(done.ok) << done.error.value_or(QString()).toStdString();
    ASSERT_TRUE(done.account);
    EXPECT_EQ(done.account->username, QStringLiteral("Window_Check"));
    EXPECT_EQ(controller->step(), ZarnOnboardingStep::completed);
    // Success clears the words, the secret, the account id and the pending record, so no recovery
    // data stays in the controller and no finished registration is offered for resuming.
    EXPECT_FALSE(controller->generatedWords());
    EXPECT_FALSE(controller->authenticatorSecret());
    EXPECT_FALSE(controller->accountId());
    EXPECT_FALSE(scoped.store->values.contains(ZarnOnboardingController::kPendingKey));
    const auto *remote = relay.account(QStringLiteral("window_check"));
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->accountId, done.account->accountId);
    EXPECT_TRUE(runTask(totp->isEnrolledAndConfirmed(done.account->accountId)));
    // No biometric envelope: the gate decides that after the success card.
    EXPECT_FALSE(runTask(cheapVault().isBiometricEnrolledForAccount(done.account->accountId)));
    // Completed is final until a reset.
    EXPECT_FALSE(runTask(controller->verifyAuthenticatorAndFinalizeRegistration(code)).ok);
}

// What the registration verified is what the security centre shows: the authenticator
// it confirmed and the recovery words the user typed back.
TEST_F(OnboardingControllerTest, TheSecurityCentreShowsTheFactorsTheRegistrationVerified)
{
    reachAuthenticator(QStringLiteral("Centre_Check"));
    const auto done = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode()));
    ASSERT_TRUE(done.ok) << done.error.value_or(QString()).toStdString();

    engine::BinaryMessenger messenger;
    ScriptedLocalAuth auth;
    auth.install(messenger);
    VaultBiometricGate gate{&messenger, [] { return true; }};
    // A vault object of its own, which knows the account through the store alone. It is declared
    // before the page, as are gate and service, because the page keeps using them and has to be
    // destroyed first.
    VaultService vault = cheapVault();
    ZarnAccountSecurityService service;
    // Answers no to any confirmation, so the page cannot change the account while it is being
    // read.
    const ZarnAccountSecurityPage::Confirm confirm = [](QString, QString) -> QCoro::Task<bool> { co_return false; };
    ZarnAccountSecurityPage page(done.account->accountId, &vault, &gate, &service, confirm, {}, {}, 1);
    page.show();
    ASSERT_TRUE(processEventsUntil([&] { return !page.controller()->loading(); }));
    QCoreApplication::processEvents();
    struct Case {
        const char *key;
        QString expected;
    };
    // The keys are the object names of the labels, by which findChild looks them up; the texts are
    // those shown for a confirmed authenticator and for verified recovery words.
    for (const Case &c : {Case{"security-status-totp", QStringLiteral("Etkin (RFC 6238)")},
                          Case{"security-status-recovery", QStringLiteral("Doğrulandı")}}) {
        SCOPED_TRACE(c.key);
        auto *label = page.findChild<QLabel *>(QString::fromLatin1(c.key));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.expected);
    }
    EXPECT_EQ(page.controller()->profile()->username, QStringLiteral("Centre_Check"));
}

TEST_F(OnboardingControllerTest, ACodeIsAcceptedOnceAndAFailedLocalCreationKeepsItUsed)
{
    reachAuthenticator(QStringLiteral("Replay_Check"));
    const QString code = currentCode();
    // No key is given, so the next write of any kind fails. The account found at the relay
    // afterwards shows that this write comes after the registration there.
    scoped.store->failNextWrite(QStringLiteral("disk full"));
    EXPECT_ANY_THROW(runTask(controller->verifyAuthenticatorAndFinalizeRegistration(code)));
    ASSERT_NE(relay.account(QStringLiteral("replay_check")), nullptr); // the relay came first

    // The relay has accepted this code, so its step stays used although the local part failed.
    // This differs from an unreachable relay, where the step is released.
    const auto replay = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(code));
    EXPECT_EQ(replay.error.value_or(QString()),
              QStringLiteral("Bu doğrulama kodu daha önce kullanıldı. Yeni 30 saniyelik kodu bekleyin."));
    // The code of the following step is inside the window already, so the clock need not move. The
    // controller remembers the registration at the relay and does just the missing local part.
    const auto next = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode(1)));
    ASSERT_TRUE(next.ok) << next.error.value_or(QString()).toStdString();
    EXPECT_EQ(transport->sentTo(QStringLiteral("/api/v1/account/register")), 1); // once, before the failure
}

TEST_F(OnboardingControllerTest, ASecondAttemptAfterTheLocalAccountExistsReturnsItWithoutRegisteringAgain)
{
    reachAuthenticator(QStringLiteral("Second_Try"));
    const QString id = controller->accountId().value_or(QString());
    // The authenticator cannot be stored after the local account was made.
    scoped.store->failNextWrite(QStringLiteral("locked"), ZarnTotpAuthenticatorEngine::secretKeyFor(id));
    EXPECT_ANY_THROW(runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode())));
    ASSERT_EQ(runTask(cheapVault().listAccounts()).size(), 1);

    // Uses the next step's code, as the current one is spent. The attempt has to find the existing
    // account, return it under the same id and add neither a second local account nor a second
    // registration.
    const auto second = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode(1)));
    ASSERT_TRUE(second.ok) << second.error.value_or(QString()).toStdString();
    EXPECT_EQ(second.account->accountId, id);
    EXPECT_EQ(transport->sentTo(QStringLiteral("/api/v1/account/register")), 1);
    EXPECT_EQ(runTask(cheapVault().listAccounts()).size(), 1);
}

TEST_F(OnboardingControllerTest, AResetAfterAFailurePastTheRelayRegistersTheNewNameAtTheRelay)
{
    reachAuthenticator(QStringLiteral("First_Name"));
    const QString firstId = controller->accountId().value_or(QString());
    scoped.store->failNextWrite(QStringLiteral("disk full"));
    EXPECT_ANY_THROW(runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode())));
    // This remembered id is what lets a retry skip the relay. It belongs to the first name, so a
    // reset that kept it would leave the second name without an account at the relay.
    ASSERT_EQ(controller->relayRegisteredId().value_or(QString()), firstId);

    controller->resetForFreshRegistration();
    EXPECT_FALSE(controller->accountId());
    EXPECT_FALSE(controller->relayRegisteredId());
    // Moves on by one step, so the next current code differs from the spent one whether or not the
    // reset forgets used steps.
    clock->advance(std::chrono::seconds(30));
    reachAuthenticator(QStringLiteral("Other_Name"));
    const auto done = runTask(controller->verifyAuthenticatorAndFinalizeRegistration(currentCode()));
    ASSERT_TRUE(done.ok) << done.error.value_or(QString()).toStdString();
    EXPECT_NE(done.account->accountId, firstId);
    const auto *remote = relay.account(QStringLiteral("other_name"));
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->accountId, done.account->accountId);
    // The relay's credentials are the ones of this registration.
    const auto login = runTask(client.verifyCrossDeviceLogin(password(), QStringLiteral("Other_Name")));
    EXPECT_TRUE(login.ok) << login.message.value_or(QString()).toStdString();
}

// Nothing has been submitted here. Moving on to the confirmation throws, as it is a plain call
// with no result to carry an error, while the other two steps return their refusal as text.
TEST_F(OnboardingControllerTest, StepsCalledOutOfOrderAreRefused)
{
    EXPECT_THROW(controller->proceedToMnemonicConfirmation(), ZarnOnboardingStateError);
    EXPECT_EQ(controller->confirmMnemonicAndProceedToAuthenticator({}).error.value_or(QString()),
              QStringLiteral("Önce 24 kurtarma kelimesi oluşturulmalıdır."));
    // The code has six digits, so it is well formed and the refusal can only be about the missing
    // earlier steps.
    EXPECT_EQ(runTask(controller->verifyAuthenticatorAndFinalizeRegistration(QStringLiteral("123456"))).error.value_or(QString()),
              QStringLiteral("Önce kullanıcı bilgileri ve 24 kurtarma kelimesi doğrulanmalıdır."));
}

} // namespace
} // namespace zarn::test
