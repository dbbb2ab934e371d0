/*
 * Drives the security runtime facade with a fake clock and a fake random source, so that time and
 * randomness change only when a test says so. Tests call the facade as the app would and then look
 * at three things: the returned value, the state kept in the runtime, and the named call counters
 * that show which guard was consulted. The counters rise for refused requests too. Coroutine
 * results are collected with runTask(), after the fake clock has been moved far enough for their
 * waits to end.
 */
#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "security/runtime/live_security_runtime.h"
#include "platform/platform.h"
#include "support/async.h"

#include <QSignalSpy>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// Hands out the same 32 bytes over and over: never zero, never fresh.
class RepeatingRandomSource final : public RandomSource {
public:
    // Bytes run from 1 to 32 and then start over. The position carries on between calls, so two
    // requests of 32 bytes get identical blocks, while a request of another length would shift
    // where the next one starts.
    bool fill(std::span<std::uint8_t> out) override
    {
        for (auto &b : out)
            b = static_cast<std::uint8_t>(1 + (m_position++ % 32));
        return true;
    }

private:
    std::size_t m_position = 0;
};

// The runtime member is constructed before SetUp() installs the fakes. The tests therefore depend
// on the runtime looking up the clock and the random source when it needs them, not in its
// constructor.
class RuntimeFacade : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock = std::make_shared<FakeClock>();
        m_random = std::make_shared<FakeRandomSource>(7);
        Platform::setClock(m_clock);
        Platform::setRandom(m_random);
    }
    // Runs before the members are destroyed, so the runtime's destructor already sees the platform
    // without these fakes.
    void TearDown() override { Platform::reset(); }

    // The fixture keeps its own references, so a test can move the clock or break the random
    // source after handing them to Platform.
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakeRandomSource> m_random;
    ZarnV24LiveSecurityRuntime m_runtime;
};

// Reads the bytes only after its wait, as an action that derives on a worker would.
QCoro::Task<QByteArray> readAfterWait(std::span<const std::uint8_t> bytes, Clock *clock, std::chrono::milliseconds wait)
{
    co_await clock->sleep(wait);
    // The span does not own its bytes and is read after a suspension, so the buffer behind it must
    // still be alive and unwiped at this point. The result is a copy and may outlive it.
    co_return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace

TEST_F(RuntimeFacade, InitialisationCountsItsGuardsAndNotifies)
{
    // The spy is attached before start-up, since it cannot report a signal sent earlier.
    QSignalSpy changed(&m_runtime, &ZarnV24LiveSecurityRuntime::changed);
    EXPECT_FALSE(m_runtime.initialized());
    m_runtime.initializeAtStartup();
    EXPECT_TRUE(m_runtime.initialized());
    EXPECT_TRUE(m_runtime.secureRandomHealthy());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m_runtime.lastActivityUtc(), m_clock->nowUtc());
    for (const char *name :
         {"ZarnV24LiveSecurityRuntime.initializeAtStartup", "ZarnCsprngAndCryptoAudit.verifySecureRandomHealth",
          "ZarnHardwareKeystorePolicy.evaluate", "ZarnAppIntegrityAndUpdateGuard.verifyRuntimeIntegrity",
          "ZarnSessionAndDeviceLossGuard.recordActivity",
          "ZarnAccessibilityTalkBackVoiceOverPolicy.isTouchTargetCompliant", "ZarnKw4QrDomainCompatibilityAudit"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_runtime.callCount(QString::fromLatin1(name)), 1);
    }
    // Together with the seven names above this leaves no room for an eighth counter, so a guard
    // added to start-up has to be added to the list.
    EXPECT_EQ(m_runtime.callCounters().size(), 7u);
}

TEST_F(RuntimeFacade, BrokenRandomSourceRefusesKeyAndPhraseGeneration)
{
    struct Case {
        const char *name;
        std::function<std::shared_ptr<RandomSource>()> make;
        bool healthy;
    };
    // Each row holds a factory, so a source is created for its own run and carries no state over.
    // The last one reports success and contains no zero byte, which means that failure checks and
    // zero checks pass it; it is caught by its repetition.
    const std::vector<Case> cases = {
        {"healthy", [] { return std::make_shared<FakeRandomSource>(3); }, true},
        {"reports unhealthy",
         [] {
             auto r = std::make_shared<FakeRandomSource>(3);
             r->setHealthy(false);
             return r;
         },
         false},
        {"hands back zeros",
         [] {
             auto r = std::make_shared<FakeRandomSource>(3);
             r->setZeros(true);
             return r;
         },
         false},
        {"fails to fill",
         [] {
             auto r = std::make_shared<FakeRandomSource>(3);
             r->setFailing(true);
             return r;
         },
         false},
        {"repeats itself", [] { return std::make_shared<RepeatingRandomSource>(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The source must be in place before the runtime starts up, because start-up is what runs
        // the health check read below.
        Platform::setRandom(c.make());
        ZarnV24LiveSecurityRuntime runtime;
        runtime.initializeAtStartup();
        // Start-up goes on either way; generation does not.
        EXPECT_TRUE(runtime.initialized());
        EXPECT_EQ(runtime.secureRandomHealthy(), c.healthy);
        if (c.healthy)
            EXPECT_NO_THROW(runtime.requireHealthySecureRandom());
        else
            EXPECT_THROW(runtime.requireHealthySecureRandom(), KeyStateError);
    }
}

TEST_F(RuntimeFacade, RandomSourceThatRecoversIsAcceptedAgainOnlyAfterAFreshCheck)
{
    m_random->setZeros(true);
    m_runtime.initializeAtStartup();
    EXPECT_THROW(m_runtime.requireHealthySecureRandom(), KeyStateError);
    m_random->setZeros(false);
    // No start-up lies between this call and the refusal above, so the method has to test the
    // source again instead of repeating a stored verdict. The same holds the other way round: a
    // source that turns bad later is refused as well.
    EXPECT_NO_THROW(m_runtime.requireHealthySecureRandom());
    m_random->setHealthy(false);
    EXPECT_THROW(m_runtime.requireHealthySecureRandom(), KeyStateError);
    // The failed check also updates the stored verdict, so readers of secureRandomHealthy() see
    // the change.
    EXPECT_FALSE(m_runtime.secureRandomHealthy());
}

TEST_F(RuntimeFacade, IdleLockAfterThreeHundredSecondsAndBackgroundLockStay)
{
    EXPECT_FALSE(m_runtime.checkIdleLock()); // nothing recorded yet
    m_runtime.initializeAtStartup();
    // The limit is inclusive: 299 seconds of idleness do not lock, and one more second, making
    // exactly 300, does.
    m_clock->advance(299s);
    EXPECT_FALSE(m_runtime.checkIdleLock());
    m_clock->advance(1s);
    EXPECT_TRUE(m_runtime.checkIdleLock());
    m_runtime.initializeAtStartup(); // stamps activity again, but a lock stays
    EXPECT_TRUE(m_runtime.checkIdleLock());
    // The four are the call before start-up, the ones at 299 and 300 seconds, and the one after
    // the second start-up. A call with nothing recorded is counted like the others.
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnSessionAndDeviceLossGuard.evaluateIdleLock")), 4);

    // Turning the wall clock back an hour does not reset the idle time.
    ZarnV24LiveSecurityRuntime rewound;
    rewound.initializeAtStartup();
    // After this the wall clock reads 3600 - 300 = 3300 seconds earlier than at start-up once the
    // clock has advanced. A lock based on wall time would see negative idleness; elapsed time
    // gives 300 seconds and locks.
    m_clock->setWallClock(m_clock->nowUtc().addSecs(-3600));
    m_clock->advance(300s);
    EXPECT_TRUE(rewound.checkIdleLock());

    ZarnV24LiveSecurityRuntime other;
    QSignalSpy changed(&other, &ZarnV24LiveSecurityRuntime::changed);
    // This runtime was never initialised: going to the background locks regardless of recorded
    // activity. The change signal comes once, so asking about the lock afterwards sends nothing.
    other.onAppBackgrounded();
    EXPECT_TRUE(other.locked());
    EXPECT_TRUE(other.checkIdleLock());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(RuntimeFacade, StaleReasonIsRedactedAndFreshClearsIt)
{
    QSignalSpy changed(&m_runtime, &ZarnV24LiveSecurityRuntime::changed);
    m_runtime.markBalanceStale(QStringLiteral("RPC_HTTP_401 Authorization: bearer s3cr3t.token"));
    EXPECT_TRUE(m_runtime.balanceStale());
    // The text around the token survives, so the reason stays useful, and the scheme word comes
    // out as "Bearer" whatever its case was. What is stored is already redacted; readers of
    // staleReason() need no further step.
    EXPECT_EQ(m_runtime.staleReason(), QStringLiteral("RPC_HTTP_401 Authorization: Bearer [REDACTED]"));
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnSensitiveLogRedactor.redact")), 1);
    m_runtime.markBalanceFresh();
    EXPECT_FALSE(m_runtime.balanceStale());
    EXPECT_FALSE(m_runtime.staleReason().has_value());
    // One signal for becoming stale and one for becoming fresh.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(RuntimeFacade, EndpointGateAnswersWithThePolicyAndCountsEachCall)
{
    const auto loopback = m_runtime.validateOutboundRpcEndpoint(QStringLiteral("http://127.0.0.1:8549/rpc"));
    EXPECT_TRUE(loopback.allowed);
    EXPECT_EQ(loopback.acceptedCode, QStringLiteral("ISOLATED_LAB_LOOPBACK"));
    // No pins have been set in this test, so https by itself is not enough to be let through,
    // whereas cleartext to the loopback address is.
    const auto tls = m_runtime.validateOutboundRpcEndpoint(QStringLiteral("https://node.example.org/rpc"));
    EXPECT_FALSE(tls.allowed);
    EXPECT_EQ(tls.rejectionCode, QStringLiteral("UNPINNED_HOST_REJECTED"));
    // Both questions count, the refused one included.
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnTlsCertificatePinningPolicy.verifyConnection")), 2);
    // The handshake hook of an unpinned https host accepts nothing.
    const auto check = m_runtime.endpointCertificateCheck(QStringLiteral("https://node.example.org/rpc"));
    // Calling an empty function object would throw, so its presence is asserted first. For an
    // unpinned host the hook exists and refuses; it is not simply left out.
    ASSERT_TRUE(check);
    EXPECT_FALSE(check({}));
}

TEST_F(RuntimeFacade, GatedRequestCarriesTheHandshakeCheckOfItsHost)
{
    ZarnCertificatePinTable pins;
    // The pin is a placeholder of 32 bytes, the length of a SHA-256 digest.
    pins[QStringLiteral("node.example.org")] = {{ZarnCertificatePinEntry::Kind::SubjectPublicKeyInfoSha256,
                                                  QByteArray(32, '\x01')}};
    m_runtime.setPinningPolicy({ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback, pins});

    HttpRequest pinned;
    pinned.url = QUrl(QStringLiteral("https://node.example.org/rpc"));
    // The gate takes the request by reference and writes the handshake check into it. Being
    // allowed here just means that the host has a pin; the certificate itself is judged later,
    // when the connection calls that check.
    EXPECT_TRUE(m_runtime.gateOutboundRpcRequest(pinned).allowed);
    ASSERT_TRUE(pinned.certificateCheck);
    EXPECT_FALSE(pinned.certificateCheck({})); // no leaf, no match

    HttpRequest unpinned;
    unpinned.url = QUrl(QStringLiteral("https://other.example.org/rpc"));
    EXPECT_EQ(m_runtime.gateOutboundRpcRequest(unpinned).rejectionCode, QStringLiteral("UNPINNED_HOST_REJECTED"));
    // A refused request gets no check, and neither does the allowed loopback request below. An
    // absent check therefore says nothing about permission, and callers have to look at the
    // returned decision.
    EXPECT_FALSE(unpinned.certificateCheck);

    HttpRequest loopback;
    loopback.url = QUrl(QStringLiteral("http://127.0.0.1:8549/rpc"));
    EXPECT_TRUE(m_runtime.gateOutboundRpcRequest(loopback).allowed);
    EXPECT_FALSE(loopback.certificateCheck); // cleartext: nothing to check
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnTlsCertificatePinningPolicy.verifyConnection")), 3);
}

TEST_F(RuntimeFacade, SecretStaysReadableUntilTheActionHasFinished)
{
    // Two secrets in flight at once, each read only after a wait: each action must
    // see its own bytes, not zeros and not the other's.
    const QByteArray first = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const std::uint8_t second[] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    // The task starts running at the call and suspends in the fake clock's sleep. Both actions are
    // thus waiting with their secrets open before the clock is moved.
    auto a = m_runtime.withZeroizableSecret(first, [this](std::span<const std::uint8_t> bytes) {
        return readAfterWait(bytes, m_clock.get(), 20ms);
    });
    auto b = m_runtime.withZeroizableSecret(std::span<const std::uint8_t>(second), [&](std::span<const std::uint8_t> bytes) {
        // Pointer comparison shows that the action works on separate memory, which can be wiped
        // without touching the caller's array.
        EXPECT_NE(bytes.data(), second); // a private copy
        return readAfterWait(bytes, m_clock.get(), 10ms);
    });
    // One step ends both waits. The second action is due at 10 ms and the first at 20 ms, so a
    // buffer shared between them or wiped early would spoil at least one result.
    m_clock->advance(20ms);
    EXPECT_EQ(runTask(std::move(a)), first);
    EXPECT_EQ(runTask(std::move(b)), QByteArray(reinterpret_cast<const char *>(second), sizeof second));
    // The caller's own bytes are not touched.
    EXPECT_EQ(first, QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(second[0], 9);

    // A plain action works too, and a failing one reaches the awaiting caller.
    EXPECT_EQ(runTask(m_runtime.withZeroizableSecret(first, [](std::span<const std::uint8_t> bytes) {
                  return int(bytes.size());
              })),
              16);
    // The action throws straight away, but the exception has to stay inside the returned task and
    // surface in runTask(). If it escaped from this call, the test would abort here.
    auto failing = m_runtime.withZeroizableSecret(first, [](std::span<const std::uint8_t>) -> int {
        throw std::runtime_error("boom");
    });
    EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
    // Two waiting actions, the plain one and the failing one make four, so an action that throws
    // is counted too.
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnZeroizableSecret.useAndWipe")), 4);
}

TEST_F(RuntimeFacade, KeystoreAssessmentIsHeldAfterStartUpAndReplacedOnRequest)
{
    EXPECT_FALSE(m_runtime.keystoreAssessment().has_value());
    m_runtime.initializeAtStartup();
    EXPECT_TRUE(m_runtime.keystoreAssessment().has_value());
    m_runtime.evaluateHardwareKeystore(true, false, true);
    EXPECT_TRUE(m_runtime.keystoreAssessment().has_value());
    // One evaluation came from start-up and one from the explicit call.
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnHardwareKeystorePolicy.evaluate")), 2);
}

TEST_F(RuntimeFacade, MasksPhrasesAndKeepsTheSensitiveScreenRegistry)
{
    const QString bullets = QStringLiteral("\u2022\u2022\u2022\u2022");
    EXPECT_EQ(m_runtime.maskRecoveryPhrase(QStringLiteral("   ")), QString());
    // Each word becomes four bullets whatever its length, so the masked text does not give away
    // word lengths. Runs of blanks and the newline act as one separator, and blank input yields an
    // empty string.
    EXPECT_EQ(m_runtime.maskRecoveryPhrase(QStringLiteral(" alpha   beta\ngamma ")),
              QStringList({bullets, bullets, bullets}).join(QLatin1Char(' ')));

    EXPECT_TRUE(runTask(m_runtime.enterSensitiveScreen(QStringLiteral("tx_signing_confirm"))));
    // Entering an ordinary screen also answers true but is not recorded, so the set below holds
    // just the signing screen.
    EXPECT_TRUE(runTask(m_runtime.enterSensitiveScreen(QStringLiteral("settings"))));
    EXPECT_EQ(m_runtime.openSensitiveScreens(), QSet<QString>{QStringLiteral("tx_signing_confirm")});
    EXPECT_TRUE(runTask(m_runtime.leaveSensitiveScreen(QStringLiteral("tx_signing_confirm"))));
    // Leaving a screen that is no longer open is accepted and changes nothing.
    EXPECT_TRUE(runTask(m_runtime.leaveSensitiveScreen(QStringLiteral("tx_signing_confirm"))));
    EXPECT_TRUE(m_runtime.openSensitiveScreens().isEmpty());
}

TEST_F(RuntimeFacade, PricingRefusesWhatItCannotPriceExactly)
{
    struct Case {
        const char *amount;
        const char *symbol;
        bool swap;
        bool authorized;
        const char *atomic;
        const char *commission;
        const char *errorCode;
    };
    // Commission is charged on swaps alone, and from 10000 atomic units upwards: 10000 gives 10000
    // * 8 / 10000 = 8, while 9999 gives 0 although the bare formula would round down to 7. A swap
    // of zero is authorised with commission 0, even though computeFixed008FeeAtomic() refuses a
    // zero amount.
    const Case cases[] = {
        {"1.50000000", "ZARN", false, true, "150000000", "0", ""},
        {"0.00009999", "ZARN", true, true, "9999", "0", ""},
        {"0.00010000", "ZARN", true, true, "10000", "8", ""},
        {"0.00010000", "ZARN", false, true, "10000", "0", ""},
        {"2.000000", " usdt", true, true, "2000000", "1600", ""},
        {"0.00000000", "TZARN", true, true, "0", "0", ""},
        {"1.00000000", "DOGE", false, false, "", "", "UNKNOWN_ASSET_PRECISION:DOGE"},
        // A 6-decimal coin formatted with 8 decimals.
        {"1.00000000", "TRX", true, false, "", "", "PRECISION_OVERFLOW:max=6,got=8"},
        {"1e3", "ZARN", false, false, "", "", "INVALID_DECIMAL_AMOUNT:1e3"},
    };
    // Counts the accepted rows so far. All rows share one runtime, so its history must have
    // exactly this length after each row, including those that were refused.
    std::size_t authorizedCount = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + c.symbol);
        const auto r = m_runtime.authorizeAndPriceTransaction(QString::fromLatin1(c.amount),
                                                              QString::fromLatin1(c.symbol), 12.5, c.swap);
        EXPECT_EQ(r.authorized, c.authorized);
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_EQ(r.errorCode, QString::fromLatin1(c.errorCode));
        if (c.authorized) {
            ++authorizedCount;
            ASSERT_TRUE(r.atomicAmount.has_value());
            EXPECT_EQ(atomicToString(*r.atomicAmount), QString::fromLatin1(c.atomic));
            EXPECT_EQ(atomicToString(r.commissionAtomic), QString::fromLatin1(c.commission));
            EXPECT_EQ(r.message, QStringLiteral("İşlem güvenlik politikasına uygun olarak doğrulandı."));
        } else {
            // No amount is offered on refusal; a caller has to check before dereferencing the
            // optional.
            EXPECT_FALSE(r.atomicAmount.has_value());
        }
        // Only authorised transactions reach the history.
        EXPECT_EQ(m_runtime.history().size(), authorizedCount);
    }
    // Every row is counted by both guards, even one with an unknown symbol or unreadable amount,
    // so refusals leave a trace in the counters although not in the history.
    const int calls = int(std::size(cases));
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnRollingWindow100UsdPolicyGuard.evaluateWithSplitDetection")), calls);
    EXPECT_EQ(m_runtime.callCount(QStringLiteral("ZarnCanonicalPrecisionAccountingBridge.toAtomicExact")), calls);
}
