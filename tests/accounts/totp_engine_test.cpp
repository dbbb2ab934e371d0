/*
 * Checks the TOTP engine in two layers: the pure functions against published vectors, then the
 * stateful flows of enrolling, verifying, locking, replacing, disabling and recovering. The flows
 * run on a fixture whose fake clock and key store the tests control, so they can move time, make a
 * single read or write fail, and inspect the stored entries directly. Engines made in one test
 * share that store but not their memory, which is how the tests tell persisted state from cached
 * state. Used time steps are kept per account and not per secret, so many tests advance the clock
 * or pick a neighbouring step to get a code that has not been spent.
 */
#include "second_factor_fixture.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace zarn::test {
namespace {

using Engine = ZarnTotpAuthenticatorEngine;
using Status = ZarnTotpVerifyStatus;

// A view without a copy: the array has to outlive the span, so callers pass a named local. The
// size leaves out the terminating zero of QByteArray.
std::span<const std::uint8_t> bytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// The colon and the at sign are deliberate test input: both turn into underscores in the storage
// key checked further down.
const QString kAccount = QStringLiteral("acct:ali@zarn");

// RFC 4226 Appendix D: secret "12345678901234567890", counters 0-9.
TEST(TotpPrimitives, HotpReproducesRfc4226Values)
{
    const QByteArray secret("12345678901234567890");
    const std::vector<QString> expected{"755224", "287082", "359152", "969429", "338314",
                                        "254676", "287922", "162583", "399871", "520489"};
    for (int counter = 0; counter < static_cast<int>(expected.size()); ++counter) {
        SCOPED_TRACE(counter);
        EXPECT_EQ(Engine::_hotp(bytes(secret), counter), expected[static_cast<std::size_t>(counter)]);
    }
}

// RFC 6238 Appendix B (SHA-1), the eight-digit values cut to their last six digits.
TEST(TotpPrimitives, TimeStepsReproduceRfc6238Sha1Values)
{
    struct Case {
        qint64 unixSeconds;
        qint64 step;
        QString code;
    };
    // The step is the Unix time divided by 30, rounded down: 59 gives 1. The second and third
    // cases lie two seconds apart on either side of the boundary at 1111111110, so their steps
    // differ by one. The last time no longer fits in 32 bits.
    const std::vector<Case> cases{{59, 1, "287082"},
                                  {1111111109, 0x23523EC, "081804"},
                                  {1111111111, 0x23523ED, "050471"},
                                  {1234567890, 0x273EF07, "005924"},
                                  {2000000000, 0x3F940AA, "279037"},
                                  {20000000000, 0x27BC86AA, "353130"}};
    const QByteArray secret("12345678901234567890");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unixSeconds);
        // The extra 999 ms must be cut off, not rounded: 59.999 s is still step 1, while 60 s
        // would be step 2.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(c.unixSeconds, Qt::UTC).addMSecs(999);
        EXPECT_EQ(Engine::timeStep(at), c.step);
        EXPECT_EQ(Engine::_hotp(bytes(secret), Engine::timeStep(at)), c.code);
    }
}

// RFC 4648 section 10, written without "=".
TEST(TotpPrimitives, Base32MatchesRfc4648Vectors)
{
    // Lengths from zero to six bytes cover every remainder of the five-byte group that Base32
    // encodes at a time.
    const std::vector<std::pair<QByteArray, QString>> cases{{"", ""},           {"f", "MY"},         {"fo", "MZXQ"},
                                                            {"foo", "MZXW6"},   {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"},
                                                            {"foobar", "MZXW6YTBOI"}};
    for (const auto &[raw, encoded] : cases) {
        SCOPED_TRACE(encoded.toStdString());
        EXPECT_EQ(Engine::_base32Encode(raw), encoded);
        EXPECT_EQ(Engine::_base32Decode(encoded), raw);
        EXPECT_EQ(Engine::_base32Decode(encoded.toLower()), raw);
        // Fills up to a multiple of eight: two characters need six signs. The outer remainder
        // turns 8 into 0 when the text is already a full group or empty.
        const qsizetype padding = (8 - encoded.size() % 8) % 8;
        EXPECT_EQ(Engine::_base32Decode(encoded + QString(padding, QLatin1Char('='))), raw);
        // Puts a blank and a dash after each character, so "MY" becomes "M -Y -"; the decoder has
        // to skip both.
        QString spaced;
        for (const QChar c : encoded)
            spaced += c + QStringLiteral(" -");
        EXPECT_EQ(Engine::_base32Decode(spaced), raw);
    }
    // None of these characters belongs to the alphabet of A-Z and 2-7, so nothing is left to
    // decode.
    EXPECT_EQ(Engine::_base32Decode(QStringLiteral("0189!?")), QByteArray());
    // Twenty bytes are 160 bits, and at five bits per character that is exactly 32 characters with
    // no padding.
    EXPECT_EQ(Engine::_base32Encode(QByteArray(20, '\x5a')).size(), 32);
}

TEST(TotpPrimitives, OtpAuthUriIsExact)
{
    // The issuer, the colon and the account name are encoded as one label, so the colon appears as
    // %3A. Blanks become %20 and not a plus sign.
    EXPECT_EQ(Engine::buildOtpAuthUri(QStringLiteral("ali veli"), QStringLiteral("JBFHX9CSUMMI2IFV")),
              QStringLiteral("otpauth://totp/ZARN%20Wallet%3Aali%20veli?secret=JBFHX9CSUMMI2IFV&issuer=ZARN%20Wallet"
                             "&algorithm=SHA1&digits=6&period=30"));
    // Unreserved marks stay, everything else is percent-encoded as UTF-8.
    EXPECT_EQ(Engine::buildOtpAuthUri(QString::fromUtf8("a-_.!~*'()ş@/"), QStringLiteral("S")),
              QStringLiteral("otpauth://totp/ZARN%20Wallet%3Aa-_.!~*'()%C5%9F%40%2F?secret=S&issuer=ZARN%20Wallet"
                             "&algorithm=SHA1&digits=6&period=30"));
}

// Enrolling happens at some step N and the helper then moves on three steps. Codes for N+1 to N+5
// are now accepted, so the spent step N is out of reach and each offset from -2 to 2 is still
// unused.
class TotpEngineTest : public SecondFactorFixture {
protected:
    // Enrolled and confirmed; returns the secret.
    QString enrolConfirmed(Engine &engine, const QString &account = kAccount)
    {
        // Passing true to verifyCode makes the call confirm the enrolment and not just check a
        // code.
        const ZarnTotpEnrollmentBundle bundle = runTask(engine.startEnrollment(account, QStringLiteral("ali veli")));
        const ZarnTotpVerifyResult r = runTask(engine.verifyCode(account, codeFor(bundle.secretBase32), true));
        EXPECT_EQ(r.status, Status::verified);
        // Out of the accepted window of the enrolment code.
        clock->advance(std::chrono::seconds(90));
        return bundle.secretBase32;
    }

    // A six-digit code that matches none of the five accepted steps.
    QString wrongCode(const QString &secret) const
    {
        // Tries 000000, 111111, 222222 and so on. The five accepted steps can rule out at most
        // five candidates and the first six all differ, so the loop ends by the sixth round.
        for (int n = 0;; ++n) {
            // Padding to six digits matters for n = 0, which would otherwise give "0" and be
            // refused for its length instead of its value.
            const QString candidate = QStringLiteral("%1").arg(n * 111111 % 1000000, 6, 10, QLatin1Char('0'));
            bool matches = false;
            for (int offset = -2; offset <= 2; ++offset)
                matches = matches || codeFor(secret, offset) == candidate;
            if (!matches)
                return candidate;
        }
    }
};

TEST_F(TotpEngineTest, EnrolmentStoresAnEnvelopeAndAVerifiedCodeConfirms)
{
    Engine engine = makeEngine();
    const ZarnTotpEnrollmentBundle bundle = runTask(engine.startEnrollment(kAccount, QStringLiteral("ali veli")));
    EXPECT_EQ(bundle.secretBase32.size(), 32);
    EXPECT_EQ(bundle.otpauthUri, Engine::buildOtpAuthUri(QStringLiteral("ali veli"), bundle.secretBase32));
    EXPECT_FALSE(runTask(engine.isEnrolledAndConfirmed(kAccount)));
    // An unconfirmed enrolment writes the flag as "false" instead of leaving it out.
    EXPECT_EQ(stored(Engine::confirmedKeyFor(kAccount)), QStringLiteral("false"));

    const QString envelopeText = stored(Engine::secretKeyFor(kAccount));
    EXPECT_EQ(Engine::secretKeyFor(kAccount), QStringLiteral("zarn_totp_secret_v1_acct_ali_zarn"));
    EXPECT_FALSE(envelopeText.contains(bundle.secretBase32));
    // ordered_json keeps the members as they were written. The default json type sorts them by
    // name, and the order check below would then say nothing about the stored text.
    const auto envelope = nlohmann::ordered_json::parse(envelopeText.toStdString());
    std::vector<std::string> members;
    for (const auto &item : envelope.items())
        members.push_back(item.key());
    EXPECT_EQ(members, (std::vector<std::string>{"version", "aad_bound", "accountId", "nonce", "ciphertext", "mac"}));
    EXPECT_EQ(envelope["version"], 2);
    EXPECT_EQ(envelope["accountId"], kAccount.toStdString());
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(envelope["mac"].get<std::string>())).size(), 16);
    // The encryption key sits in the same store as Base64 text and decodes to 32 bytes.
    EXPECT_EQ(QByteArray::fromBase64(stored(Engine::kAesKeyStoreKey).toLatin1()).size(), 32);

    const ZarnTotpVerifyResult r = runTask(engine.verifyCode(kAccount, codeFor(bundle.secretBase32), true));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, Engine::kVerifiedMessage);
    EXPECT_TRUE(runTask(engine.isEnrolledAndConfirmed(kAccount)));
    // After one accepted code the list is a single number without a comma, the step of the current
    // time.
    EXPECT_EQ(stored(Engine::usedStepsKeyFor(kAccount)), QString::number(Engine::timeStep(clock->nowUtc())));
}

TEST_F(TotpEngineTest, SameCodeTwiceIsAReplayEvenForAnotherEngine)
{
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);
    const QString code = codeFor(secret);
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, code)).ok);
    const ZarnTotpVerifyResult again = runTask(engine.verifyCode(kAccount, code));
    EXPECT_EQ(again.status, Status::codeAlreadyUsedReplayBlocked);
    EXPECT_EQ(again.message, Engine::kReplayMessage);
    // A replay is refused but not counted, so sending the same code twice cannot move an account
    // towards the lock.
    EXPECT_EQ(engine.failureCount(kAccount), 0);

    // A new engine has no steps in memory, so this refusal can only come from the stored list.
    Engine other = makeEngine();
    EXPECT_EQ(runTask(other.verifyCode(kAccount, code)).status, Status::codeAlreadyUsedReplayBlocked);
}

TEST_F(TotpEngineTest, AcceptsTwoStepsEitherSideAndTheCodeWithBlanks)
{
    struct Case {
        int offset;
        bool accepted;
    };
    const std::vector<Case> cases{{0, true}, {-1, true}, {1, true}, {-2, true}, {2, true}, {-3, false}, {3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        // One account per offset, so that the used steps and failures of one case cannot affect
        // the next.
        const QString account = QStringLiteral("window-%1").arg(c.offset);
        Engine engine = makeEngine();
        const QString secret = enrolConfirmed(engine, account);
        const ZarnTotpVerifyResult r = runTask(engine.verifyCode(account, codeFor(secret, c.offset)));
        EXPECT_EQ(r.ok, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(r.status, Status::invalidCode);
        }
    }
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);
    const QString code = codeFor(secret);
    // A blank and a tab in the middle of the code are ignored, as when a code is pasted in two
    // groups.
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, code.left(3) + QStringLiteral(" \t") + code.mid(3))).ok);
}

// The shape of a code is checked before the used steps are loaded, but a malformed code still
// counts towards the lock.
TEST_F(TotpEngineTest, MalformedCodesCountAsFailuresWithoutReadingUsedSteps)
{
    Engine engine = makeEngine();
    enrolConfirmed(engine);
    // The last one has six Arabic-Indic digits: the right length, but not ASCII digits, so it is
    // malformed too.
    const std::vector<QString> codes{"12345", "1234567", "12a456", "", QString::fromUtf8("١٢٣٤٥٦")};
    int count = 0;
    for (const QString &code : codes) {
        SCOPED_TRACE(code.toStdString());
        // Emptied before each call, so the log check below covers this code alone and not the
        // reads made while enrolling.
        scoped.store->log.clear();
        const ZarnTotpVerifyResult r = runTask(engine.verifyCode(kAccount, code));
        ++count;
        // The fifth failure sets the lock and answers differently, so status and message are
        // compared for the first four only. The log check applies to all five.
        if (count < 5) {
            EXPECT_EQ(r.status, Status::invalidCode);
            EXPECT_EQ(r.message, Engine::invalidCodeMessage(count));
        }
        EXPECT_FALSE(scoped.store->log.contains(QStringLiteral("read:") + Engine::usedStepsKeyFor(kAccount)));
    }
}

TEST_F(TotpEngineTest, FiveWrongCodesLockForThreeHundredSeconds)
{
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);
    const QString wrong = wrongCode(secret);
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        // The same wrong code counts again each time; repeating it is not treated as a replay.
        const ZarnTotpVerifyResult r = runTask(engine.verifyCode(kAccount, wrong));
        EXPECT_EQ(r.status, Status::invalidCode);
        EXPECT_EQ(r.message, QString::fromUtf8("Geçersiz 6 haneli Authenticator kodu (%1/5).").arg(i));
        EXPECT_FALSE(r.lockedUntil);
    }
    // The fake clock moves only when told to, so this is also the time the engine sees in the next
    // call.
    const QDateTime lockedAt = clock->nowUtc();
    const ZarnTotpVerifyResult fifth = runTask(engine.verifyCode(kAccount, wrong));
    EXPECT_EQ(fifth.status, Status::lockedOutTooManyAttempts);
    EXPECT_EQ(fifth.message, Engine::kLockSetMessage);
    ASSERT_TRUE(fifth.lockedUntil);
    EXPECT_EQ(*fifth.lockedUntil, lockedAt.addSecs(300));

    // During the lock even the right code gets the lock answer and nothing is counted.
    clock->advance(std::chrono::seconds(299));
    // One second before the end the lock still holds. The count stays at 5, so attempts made
    // during the lock do not extend it.
    const ZarnTotpVerifyResult during = runTask(engine.verifyCode(kAccount, codeFor(secret)));
    EXPECT_EQ(during.status, Status::lockedOutTooManyAttempts);
    EXPECT_EQ(during.message, Engine::kLockActiveMessage);
    EXPECT_EQ(engine.failureCount(kAccount), 5);

    // After it one more wrong code locks again; a right code resets the count.
    clock->advance(std::chrono::seconds(1));
    // Exactly 300 seconds after the lock was set, attempts are judged again. The count is still 5,
    // so one failure is enough for a new lock. The wrong code is chosen afresh because the window
    // has moved ten steps.
    const ZarnTotpVerifyResult relock = runTask(engine.verifyCode(kAccount, wrongCode(secret)));
    EXPECT_EQ(relock.status, Status::lockedOutTooManyAttempts);
    EXPECT_EQ(*relock.lockedUntil, clock->nowUtc().addSecs(300));
    clock->advance(std::chrono::seconds(300));
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(secret))).ok);
    // Success clears the lock end together with the count; otherwise the next single mistake would
    // lock the account again.
    EXPECT_EQ(engine.failureCount(kAccount), 0);
    EXPECT_FALSE(engine.lockEnd(kAccount));
}

TEST_F(TotpEngineTest, EnvelopeOpensOnlyForItsOwnAccount)
{
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);
    const QString other = QStringLiteral("acct:veli@zarn");
    // The same envelope under another account's key (its readable "accountId" edited too).
    QString moved = stored(Engine::secretKeyFor(kAccount));
    // With the readable account name changed to match, comparing that member would find nothing
    // wrong. The refusal has to come from the encrypted part being tied to the first account.
    moved.replace(kAccount, other);
    scoped.store->values[Engine::secretKeyFor(other)] = moved;
    // The flag is set so that the enrolment check below fails because of the envelope and not
    // because a confirmation is absent.
    scoped.store->values[Engine::confirmedKeyFor(other)] = QStringLiteral("true");
    EXPECT_EQ(runTask(engine.verifyCode(other, codeFor(secret))).status, Status::storageError);
    EXPECT_FALSE(runTask(engine.isEnrolledAndConfirmed(other)));
    // The owner still opens it.
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(secret))).ok);
}

TEST_F(TotpEngineTest, StorageFaultsFailClosed)
{
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);

    // Without the used steps a replay cannot be ruled out, so even a right code is refused. The
    // fault applies to one read of this key only.
    scoped.store->failNextRead(QStringLiteral("io"), Engine::usedStepsKeyFor(kAccount));
    const ZarnTotpVerifyResult steps = runTask(engine.verifyCode(kAccount, codeFor(secret)));
    EXPECT_EQ(steps.status, Status::storageError);
    EXPECT_EQ(steps.message, Engine::kUsedStepsUnreadableMessage);

    // A code may be accepted only once its step is saved; otherwise another engine could accept it
    // again.
    scoped.store->failNextWrite(QStringLiteral("io"), Engine::usedStepsKeyFor(kAccount));
    const ZarnTotpVerifyResult write = runTask(engine.verifyCode(kAccount, codeFor(secret)));
    EXPECT_EQ(write.status, Status::storageError);
    EXPECT_EQ(write.message, Engine::kNotWritableMessage);
    // The step was not kept, so the same code verifies once the store works again.
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(secret))).ok);

    // The current code was just spent. The next step gives a fresh one, so the failure below is
    // due to the missing key and not to a replay.
    clock->advance(std::chrono::seconds(30));
    scoped.store->values.remove(Engine::kAesKeyStoreKey);
    const ZarnTotpVerifyResult key = runTask(engine.verifyCode(kAccount, codeFor(secret)));
    EXPECT_EQ(key.status, Status::storageError);
    EXPECT_EQ(key.message, Engine::kSecretUnreadableMessage);
    // The stored flag still says "true", but a secret that cannot be opened does not count as
    // enrolled.
    EXPECT_FALSE(runTask(engine.isEnrolledAndConfirmed(kAccount)));
}

TEST_F(TotpEngineTest, BrokenRandomSourceMakesNoSecret)
{
    Engine engine = makeEngine();
    random->setZeros(true);
    EXPECT_THROW(runTask(engine.startEnrollment(kAccount, QStringLiteral("a"))), RandomSourceException);
    EXPECT_THROW(engine.generateBase32Secret(), RandomSourceException);
    // The exception comes before anything is written, so neither an encryption key nor half an
    // enrolment stays behind.
    EXPECT_TRUE(scoped.store->values.isEmpty());
}

TEST_F(TotpEngineTest, PlainBase32SecretsAndNotEnrolledAccounts)
{
    Engine engine = makeEngine();
    EXPECT_EQ(runTask(engine.verifyCode(kAccount, QStringLiteral("123456"))).status, Status::notEnrolled);
    // A bare secret without an envelope is accepted, even in lower case with blanks, dashes and
    // padding. No confirmation flag is stored here, so verifying a code does not depend on it.
    scoped.store->values[Engine::secretKeyFor(kAccount)] = QStringLiteral("  jbsw y3dp-ehpk3pxp==  ");
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(QStringLiteral("JBFHX9CSUMMI2IFV")))).ok);
}

TEST_F(TotpEngineTest, StoredStepListKeepsTheSixtyFourHighest)
{
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);
    const qint64 first = Engine::timeStep(clock->nowUtc());
    // Each round spends the current code and moves to the next step, using the steps from first to
    // first + 68. With the enrolment code, 70 steps have been used.
    for (int i = 0; i < 69; ++i) {
        ASSERT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(secret))).ok);
        clock->advance(std::chrono::seconds(30));
    }
    const QStringList steps = stored(Engine::usedStepsKeyFor(kAccount)).split(QLatin1Char(','));
    ASSERT_EQ(steps.size(), 64);
    EXPECT_EQ(steps.last().toLongLong(), first + 68);
    // The stored list is in ascending order and holds 64 steps, from first + 5 to first + 68. The
    // six lowest were dropped from it, while the engine's memory still has all 70.
    EXPECT_EQ(steps.first().toLongLong(), first + 68 - 63);
    EXPECT_EQ(engine.usedStepsInMemory(kAccount).size(), 70u);
}

TEST_F(TotpEngineTest, DisablingNeedsTheCurrentCode)
{
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);
    // Stages a replacement, so that disabling has a pending secret to delete besides the working
    // one.
    runTask(engine.startEnrollment(kAccount, QStringLiteral("staged")));
    const ZarnTotpVerifyResult empty = runTask(engine.disableAuthenticator(kAccount, QString()));
    EXPECT_EQ(empty.status, Status::invalidCode);
    EXPECT_TRUE(runTask(engine.isEnrolledAndConfirmed(kAccount)));

    // The code comes from the working secret; the staged one has not been confirmed.
    const ZarnTotpVerifyResult done = runTask(engine.disableAuthenticator(kAccount, codeFor(secret)));
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(done.message, Engine::kDisabledMessage);
    EXPECT_FALSE(has(Engine::secretKeyFor(kAccount)));
    EXPECT_FALSE(has(Engine::pendingSecretKeyFor(kAccount)));
    EXPECT_FALSE(has(Engine::usedStepsKeyFor(kAccount)));
    EXPECT_EQ(stored(Engine::confirmedKeyFor(kAccount)), QStringLiteral("false"));
    // The empty code had counted as one failure, and disabling clears it.
    EXPECT_EQ(engine.failureCount(kAccount), 0);
}

TEST_F(TotpEngineTest, ReEnrolmentKeepsTheOldSecretUntilTheNewOneVerifies)
{
    Engine engine = makeEngine();
    const QString oldSecret = enrolConfirmed(engine);
    const QString oldEnvelope = stored(Engine::secretKeyFor(kAccount));

    const ZarnTotpEnrollmentBundle fresh = runTask(engine.startEnrollment(kAccount, QStringLiteral("ali veli")));
    // Until it is confirmed, the new secret is stored under a key of its own, which is why the
    // envelope compared below stays the same.
    EXPECT_NE(fresh.secretBase32, oldSecret);
    // Leaving the page now loses nothing: the working secret, its confirmation and
    // the sign-in check are as before.
    EXPECT_EQ(stored(Engine::secretKeyFor(kAccount)), oldEnvelope);
    EXPECT_TRUE(runTask(engine.isEnrolledAndConfirmed(kAccount)));
    EXPECT_TRUE(runTask(engine.hasPendingReplacement(kAccount)));
    // A separate engine stands for a sign-in elsewhere: it knows of the replacement only what the
    // store tells it.
    Engine signIn = makeEngine();
    EXPECT_TRUE(runTask(signIn.verifyCode(kAccount, codeFor(oldSecret))).ok);
    // Uses the next step, since the current one was just spent. The refusal is therefore about the
    // secret and not a replay.
    EXPECT_FALSE(runTask(signIn.verifyCode(kAccount, codeFor(fresh.secretBase32, 1))).ok);

    // Confirming takes only a code of the new secret.
    EXPECT_EQ(runTask(engine.verifyCode(kAccount, codeFor(oldSecret, 1), true)).status, Status::invalidCode);
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(fresh.secretBase32, 1), true)).ok);
    EXPECT_FALSE(runTask(engine.hasPendingReplacement(kAccount)));
    EXPECT_TRUE(runTask(engine.isEnrolledAndConfirmed(kAccount)));

    clock->advance(std::chrono::seconds(90));
    Engine later = makeEngine();
    // After confirmation the old secret is gone from the store as well: a new engine refuses its
    // code and takes one from the new secret.
    EXPECT_FALSE(runTask(later.verifyCode(kAccount, codeFor(oldSecret))).ok);
    EXPECT_TRUE(runTask(later.verifyCode(kAccount, codeFor(fresh.secretBase32))).ok);
}

TEST_F(TotpEngineTest, FailedReplacementWriteKeepsTheWorkingSecret)
{
    Engine engine = makeEngine();
    const QString oldSecret = enrolConfirmed(engine);
    const QString oldEnvelope = stored(Engine::secretKeyFor(kAccount));
    const ZarnTotpEnrollmentBundle fresh = runTask(engine.startEnrollment(kAccount, QStringLiteral("ali veli")));

    // Breaks the write that would put the new secret in place of the old one, after its code has
    // already been accepted.
    scoped.store->failNextWrite(QStringLiteral("disk full"), Engine::secretKeyFor(kAccount));
    const ZarnTotpVerifyResult failed = runTask(engine.verifyCode(kAccount, codeFor(fresh.secretBase32), true));
    EXPECT_EQ(failed.status, Status::storageError);
    EXPECT_EQ(stored(Engine::secretKeyFor(kAccount)), oldEnvelope);
    // The new secret stays staged, so the user can retry without scanning another QR code.
    EXPECT_TRUE(runTask(engine.hasPendingReplacement(kAccount)));
    // Takes the step before the current one, because the failed attempt already marked the current
    // step as used for this account, whichever secret the code came from.
    EXPECT_TRUE(runTask(makeEngine().verifyCode(kAccount, codeFor(oldSecret, -1))).ok);

    // The step list was already written, so the retry takes the next code.
    clock->advance(std::chrono::seconds(30));
    const ZarnTotpVerifyResult retry = runTask(engine.verifyCode(kAccount, codeFor(fresh.secretBase32), true));
    EXPECT_TRUE(retry.ok) << retry.message.toStdString();
    EXPECT_FALSE(runTask(engine.hasPendingReplacement(kAccount)));
}

TEST_F(TotpEngineTest, EnrolmentOnAnUnconfirmedAccountReplacesTheSecret)
{
    Engine engine = makeEngine();
    const ZarnTotpEnrollmentBundle first = runTask(engine.startEnrollment(kAccount, QStringLiteral("a")));
    const ZarnTotpEnrollmentBundle second = runTask(engine.startEnrollment(kAccount, QStringLiteral("a")));
    // With no confirmed secret to protect, the second enrolment overwrites the first directly and
    // nothing is staged. Codes from the first QR code stop working.
    EXPECT_FALSE(runTask(engine.hasPendingReplacement(kAccount)));
    EXPECT_FALSE(runTask(engine.verifyCode(kAccount, codeFor(first.secretBase32))).ok);
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(second.secretBase32))).ok);
}

TEST_F(TotpEngineTest, VerifiedSecretEnrolmentConfirmsOrLeavesNothing)
{
    Engine engine = makeEngine();
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    const ZarnTotpVerifyResult bad =
        runTask(engine.enrollAndConfirmWithVerifiedSecret(kAccount, secret, clock->nowUtc(), QStringLiteral("000001")));
    EXPECT_FALSE(bad.ok);
    // A wrong code leaves no secret behind, so the account is not left half enrolled.
    EXPECT_FALSE(has(Engine::secretKeyFor(kAccount)));
    const ZarnTotpVerifyResult good =
        runTask(engine.enrollAndConfirmWithVerifiedSecret(kAccount, secret.toLower(), clock->nowUtc(), codeFor(secret)));
    EXPECT_TRUE(good.ok);
    EXPECT_TRUE(runTask(engine.isEnrolledAndConfirmed(kAccount)));

    // Importing takes no code and marks the secret as confirmed at once.
    runTask(engine.importConfirmedSecret(QStringLiteral("other"), secret));
    EXPECT_TRUE(runTask(engine.isEnrolledAndConfirmed(QStringLiteral("other"))));
}

TEST_F(TotpEngineTest, RecoveryNeedsTheAccountsOwnPhraseAndChangesNothingOtherwise)
{
    const QString own = phrase(101);
    createAccount(kAccount, own);
    Engine engine = makeEngine();
    const QString secret = enrolConfirmed(engine);
    ZarnSecureVerificationClient client(SecureKeyValueStore{}, cheapVault());
    // Fetched before the snapshot, so that any entry this call creates is already part of it.
    const QString deviceKey = runTask(client.getDevicePublicKeyHex(kAccount));
    const auto before = scoped.store->values;

    struct Case {
        const char *name;
        QString phrase;
    };
    // Covers a valid phrase of someone else, the account's own phrase without its last word, and
    // plain text. All three get the same message, so the answer does not tell which check failed.
    const std::vector<Case> refused{{"another valid phrase", phrase(202)},
                                    {"23 words", own.section(QLatin1Char(' '), 0, 22)},
                                    {"garbage", QStringLiteral("not a phrase")}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const ZarnTotpRecoveryResult r = runTask(engine.recoverLostAuthenticator(kAccount, QStringLiteral("ali"), c.phrase));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, Engine::kRecoveryFailureMessage);
        EXPECT_FALSE(r.enrollment);
        // Compares the whole store, so a refused attempt may not revoke the device key, touch the
        // secret or leave any new entry.
        EXPECT_EQ(scoped.store->values, before);
    }

    // Upper case and line breaks are fine for the right words.
    QString typed = own.toUpper();
    // Each blank becomes a line break plus a blank, so the words are separated by two whitespace
    // characters, as in text pasted from a list.
    typed.replace(QLatin1Char(' '), QStringLiteral("\n "));
    const ZarnTotpRecoveryResult ok = runTask(engine.recoverLostAuthenticator(kAccount, QStringLiteral("ali"), typed));
    ASSERT_TRUE(ok.ok);
    EXPECT_EQ(ok.message, Engine::kRecoverySuccessMessage);
    EXPECT_EQ(ok.revokedDevicePublicKeyHex, deviceKey);
    ASSERT_TRUE(ok.enrollment);
    // The lost authenticator is gone at once; the new one waits for its code.
    EXPECT_FALSE(runTask(engine.isEnrolledAndConfirmed(kAccount)));
    // Unlike an ordinary re-enrolment, recovery does not stage the new secret beside the old one,
    // since the old authenticator is the one that was lost.
    EXPECT_FALSE(runTask(engine.hasPendingReplacement(kAccount)));
    EXPECT_FALSE(runTask(engine.verifyCode(kAccount, codeFor(secret))).ok);
    EXPECT_TRUE(runTask(engine.verifyCode(kAccount, codeFor(ok.enrollment->secretBase32, 1), true)).ok);
    // Exactly one entry: the successful recovery revoked the device key once, and the refused
    // attempts added nothing.
    EXPECT_EQ(runTask(client.getRevokedDevicePublicKeys(kAccount)), QStringList{deviceKey});
}

} // namespace
} // namespace zarn::test
