/*
 * Checks the six-digit website login codes against a second computation that shares no code with
 * the engine. A seeded random source is installed in the platform before each test, and a mirror
 * with the same seed repeats the engine's draws, which lets the tests know secrets the engine
 * keeps to itself. Time is passed in as an argument, so no test waits for a clock. The order of
 * calls matters: an account's secret depends on how many draws came before it.
 */
#include "security/website_login_code_engine.h"

#include "fakes/fake_random.h"
#include "platform/platform.h"
#include "platform/random_source.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <QMessageAuthenticationCode>

#include <gtest/gtest.h>

#include <memory>

namespace zarn::test {
namespace {

using Engine = ZarnTrustWebsiteLoginCodeEngine;

// Milliseconds since the epoch, in UTC, so results don't depend on the machine's time zone.
QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// The code computed apart from the engine: Qt's HMAC and RFC 4226 truncation by hand.
QString referenceCode(const QByteArray &secret, const QString &accountId, qint64 step)
{
    // The account id and step are part of the signed message, so any change to the labels,
    // separators or decimal form of the step changes every code.
    const QByteArray message = QByteArray("ZARN-X|WEBSITE-LOGIN-CODE|V1|ACCOUNT=") + accountId.toUtf8() + "|STEP=" + QByteArray::number(step);
    const QByteArray mac = QMessageAuthenticationCode::hash(message, secret, QCryptographicHash::Sha256);
    // The low four bits of the last of the 32 bytes choose where to read. A last byte of 0x5A
    // gives offset 10 and bytes 10 to 13; the largest offset, 15, ends at byte 18, still inside
    // the digest.
    const int offset = mac.at(31) & 0x0F;
    // The casts to quint8 stop bytes above 0x7F from being sign-extended. Masking the top bit
    // leaves a 31-bit number.
    const quint32 n = (quint32(quint8(mac.at(offset)) & 0x7F) << 24) | (quint32(quint8(mac.at(offset + 1))) << 16)
                      | (quint32(quint8(mac.at(offset + 2))) << 8) | quint32(quint8(mac.at(offset + 3)));
    // Padding restores zeros lost in the number: 2000001234 leaves 1234, which becomes "001234".
    return QString::number(n % 1000000).rightJustified(6, QLatin1Char('0'));
}

class WebsiteLoginCodeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seed 41 is repeated wherever a test builds a mirror; changing it in one place only
        // makes the expected secrets wrong.
        random = std::make_shared<FakeRandomSource>(41);
        Platform::setRandom(random);
    }
    void TearDown() override { Platform::reset(); }

    // The bytes the engine draws for its first secret from a source with this seed.
    static QByteArray firstSecret(std::uint64_t seed)
    {
        // The mirror makes the same calls in the same order as the engine is expected to, a health
        // check and then 32 bytes, so both streams stand at the same place.
        FakeRandomSource mirror(seed);
        EXPECT_TRUE(mirror.healthCheck());
        return mirror.bytes(32);
    }

    // Shared with the platform, so a test can change the source's behaviour after it is installed.
    std::shared_ptr<FakeRandomSource> random;
};

TEST_F(WebsiteLoginCodeEngineTest, FixedLabelsKeepTheirLengths)
{
    // Both labels go into the signed message, so a stray or missing character would change every
    // code.
    EXPECT_EQ(std::strlen(Engine::kDomainLabel), 37u);
    EXPECT_EQ(std::strlen(Engine::kStepSeparator), 6u);
    EXPECT_EQ(&Engine::shared(), &Engine::shared());
}

TEST_F(WebsiteLoginCodeEngineTest, StepsRemainingSecondsAndCodesWithinAStep)
{
    const qint64 boundary = 1'767'225'600'000; // 2026-01-01T00:00:00Z, a multiple of 30 s
    struct Case {
        qint64 ms;
        qint64 step;
        int remaining;
    };
    // Steps are 30 seconds long and the remaining time counts whole seconds from 30 down to 1,
    // never 0: at 999 ms it is still 30, at 29,999 ms it is 1. Times before the epoch must round
    // down, so -1 ms is in step -1 and not in step 0.
    const std::vector<Case> cases = {
        {boundary, boundary / 30000, 30},         {boundary + 999, boundary / 30000, 30},
        {boundary + 1000, boundary / 30000, 29}, {boundary + 29'000, boundary / 30000, 1},
        {boundary + 29'999, boundary / 30000, 1}, {boundary - 1, boundary / 30000 - 1, 1},
        {0, 0, 30},                              {-1, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(Engine::step(at(c.ms)), c.step);
        EXPECT_EQ(Engine::remainingSeconds(at(c.ms)), c.remaining);
    }

    Engine engine;
    const QString first = runTask(engine.currentCodeForAccount(QStringLiteral("acct-1"), at(boundary)));
    EXPECT_EQ(runTask(engine.currentCodeForAccount(QStringLiteral("acct-1"), at(boundary + 29'999))), first);
    EXPECT_EQ(first, referenceCode(firstSecret(41), QStringLiteral("acct-1"), boundary / 30000));
    // The next step's code is still checked with the first secret: the secret stays with the
    // account and only the step number moves on.
    const QString next = runTask(engine.currentCodeForAccount(QStringLiteral("acct-1"), at(boundary + 30'000)));
    EXPECT_EQ(next, referenceCode(firstSecret(41), QStringLiteral("acct-1"), boundary / 30000 + 1));
}

TEST_F(WebsiteLoginCodeEngineTest, AccountsHaveIndependentSecretsAndANewEngineANewOne)
{
    const QDateTime now = at(1'767'225'600'000);
    Engine engine;
    // Alice must be asked first, since the mirror below hands out the secrets in that order.
    const QString a = runTask(engine.currentCodeForAccount(QStringLiteral("alice"), now));
    const QString b = runTask(engine.currentCodeForAccount(QStringLiteral("bob"), now));
    EXPECT_TRUE(engine.hasSecretFor(QStringLiteral("alice")));
    EXPECT_FALSE(engine.hasSecretFor(QStringLiteral(" alice"))) << "the id is used as given";
    // Bob's secret is the next draw; a code made under Alice's would be wrong.
    FakeRandomSource mirror(41);
    mirror.healthCheck();
    const QByteArray aliceSecret = mirror.bytes(32);
    mirror.healthCheck();
    const QByteArray bobSecret = mirror.bytes(32);
    EXPECT_EQ(a, referenceCode(aliceSecret, QStringLiteral("alice"), Engine::step(now)));
    EXPECT_EQ(b, referenceCode(bobSecret, QStringLiteral("bob"), Engine::step(now)));

    Engine restarted; // as after a restart: the random source moved on, so a new secret
    EXPECT_NE(runTask(restarted.currentCodeForAccount(QStringLiteral("alice"), now)), a);
}

TEST_F(WebsiteLoginCodeEngineTest, CodesAreSixDigitsWithLeadingZerosKept)
{
    const QByteArray secret = firstSecret(41);
    qint64 lowStep = -1;
    // Searches for a step whose code starts with zero, as about one in ten should, instead of
    // fixing one that would depend on the seed.
    for (qint64 s = 0; s < 5000 && lowStep < 0; ++s)
        if (referenceCode(secret, QStringLiteral("acct-1"), s).startsWith(QLatin1Char('0')))
            lowStep = s;
    ASSERT_GE(lowStep, 0) << "some step below 5000 has a code under 100000";
    Engine engine;
    // Five milliseconds past the start keeps the time inside the step that was found.
    const QString code = runTask(engine.currentCodeForAccount(QStringLiteral("acct-1"), at(lowStep * 30000 + 5)));
    EXPECT_EQ(code.size(), 6);
    EXPECT_TRUE(code.startsWith(QLatin1Char('0'))) << code.toStdString();
    EXPECT_EQ(code, referenceCode(secret, QStringLiteral("acct-1"), lowStep));
}

TEST_F(WebsiteLoginCodeEngineTest, AnUnhealthyRandomSourceMakesNoSecret)
{
    random->setHealthy(false);
    Engine engine;
    EXPECT_THROW(runTask(engine.currentCodeForAccount(QStringLiteral("acct-1"), at(0))), RandomSourceException);
    // A failed draw must leave no entry behind, or later calls would find a secret that was never
    // properly made.
    EXPECT_FALSE(engine.hasSecretFor(QStringLiteral("acct-1")));
    // Health is restored first, so the second failure can only come from the zeros.
    random->setHealthy(true);
    random->setZeros(true);
    EXPECT_THROW(runTask(engine.currentCodeForAccount(QStringLiteral("acct-1"), at(0))), RandomSourceException)
        << "a source that yields zeros fails its health check";
}

} // namespace
} // namespace zarn::test
