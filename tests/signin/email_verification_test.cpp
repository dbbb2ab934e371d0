/*
 * Tests e-mail verification at two levels: the provider that talks JSON-RPC to a node, and the
 * onboarding controller that puts step order, cooldown, code expiry and an attempt limit in front
 * of it. Requests go to an in-process fake node whose reply style and faults each test can set,
 * and time-outs run on the fake clock. A dispatch gives the provider a session token and a
 * challenge, which later calls send back. The controller tests start from a saved pending
 * registration and count the node's calls to show which refusals are made locally.
 */
#include "signin/onboarding_controller.h"
#include "signin/p5_rpc_email_verification_provider.h"

#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/node/rpc_service.h"
#include "fakes/fake_clock.h"
#include "devnet/services/fake_own_node.h"
#include "fakes/in_memory_secure_store.h"
#include "platform/platform.h"
#include "signin/onboarding_test_support.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

// Answers each request at once with a network error and no response, which stands for having no
// node at all.
class UnreachableTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest) override
    {
        HttpResponse r;
        r.error = HttpError::NetworkError;
        co_return r;
    }
};

// The own test node in-process: its step limits run on the fake clock.
class EmailFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::setClock(clock);
        Platform::setHttp(node.directTransport());
        // State shared between RPC service objects would otherwise carry over from one test into
        // the next, so it is cleared on both sides of a test.
        ZarnRpcService::resetSharedStateForTests();
    }
    void TearDown() override
    {
        ZarnRpcService::resetSharedStateForTests();
        Platform::reset();
    }

    // An index past the received requests gives an empty body, so a request that was not sent
    // shows up as a failed comparison instead of an out-of-range read.
    QByteArray body(std::size_t i) const { return i < node.received().size() ? node.received()[i].body : QByteArray(); }

    // A fixed start time keeps expiry times computed from the clock repeatable.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    FakeOwnNode node;
    ScopedInMemoryStore scoped;
    ZarnP5RpcEmailVerificationProvider provider;
};

TEST_F(EmailFixture, DispatchStartsARegistrationThenAsksAgainWithTheTokenUnderBothNames)
{
    node.emailResendAfterSeconds = 45;
    // With no session token yet, the provider starts a registration. The address goes out trimmed
    // and in lower case.
    const auto first = runTask(provider.sendVerificationCode(QStringLiteral(" Ada@Example.ORG ")));
    EXPECT_EQ(body(0), R"({"jsonrpc":"2.0","id":2401,"method":"zarn_startEmailRegistration","params":{"email":"ada@example.org"}})");
    EXPECT_TRUE(first.success);
    EXPECT_TRUE(first.serviceReached);
    EXPECT_EQ(first.statusCode, QStringLiteral("EMAIL_DISPATCH_ACCEPTED_BY_P5"));
    EXPECT_EQ(first.resendWaitSeconds, 45);
    // A code counts as valid for 300 seconds from the dispatch, given in local time.
    EXPECT_EQ(first.codeExpiry, clock->nowUtc().toLocalTime().addSecs(300));
    EXPECT_EQ(provider.sessionToken(), QStringLiteral("p5-session-1"));
    EXPECT_TRUE(provider.dispatchAccepted());

    // The provider now holds a token, so the same call turns into a request for another code
    // within the running registration.
    runTask(provider.sendVerificationCode(QStringLiteral("ada@example.org")));
    EXPECT_EQ(body(1), R"({"jsonrpc":"2.0","id":2401,"method":"zarn_requestEmailVerification","params":)"
                       R"({"email":"ada@example.org","session_token":"p5-session-1","sessionToken":"p5-session-1"}})");

    // The code is trimmed before it is sent. The challenge is the one from the second dispatch,
    // while the session token is still the first.
    const auto checked = runTask(provider.verifyCode(QStringLiteral(" 482913 "), QStringLiteral("ada@example.org")));
    EXPECT_EQ(body(2), R"({"jsonrpc":"2.0","id":2401,"method":"zarn_confirmEmailVerification","params":{"email":"ada@example.org",)"
                       R"("code":"482913","session_token":"p5-session-1","sessionToken":"p5-session-1",)"
                       R"("challenge_id":"p5-challenge-2","challengeId":"p5-challenge-2"}})");
    EXPECT_TRUE(checked.verified);
    EXPECT_EQ(checked.statusCode, QStringLiteral("EMAIL_VERIFIED_VIA_P5"));
    EXPECT_TRUE(node.emailRegistrations[QStringLiteral("ada@example.org")].verified);
}

TEST_F(EmailFixture, RepliesAreReadFirstPresentWins)
{
    using Style = FakeOwnNode::EmailReplyStyle;
    struct Case {
        const char *what;
        Style style;
        bool accepted;
        const char *status;
        bool token;
        int wait;
    };
    // The node is set to 45 seconds, but only the camelCase case expects that figure. The other
    // two expect 30, which is also what an empty reply gives.
    const std::vector<Case> cases = {
        {"camelCase", Style::camelCase, true, "EMAIL_DISPATCH_ACCEPTED_BY_P5", true, 45},
        {"dispatched", Style::dispatchedWords, true, "EMAIL_DISPATCH_ACCEPTED_BY_P5", true, 30},
        {"empty object", Style::bare, false, "EMAIL_DISPATCH_REJECTED", false, 30},
    };
    node.emailResendAfterSeconds = 45;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A provider keeps its session token and would then call another method, so each case
        // needs a new one.
        ZarnP5RpcEmailVerificationProvider fresh;
        node.emailReplyStyle = c.style;
        const auto sent = runTask(fresh.sendVerificationCode(QStringLiteral("b@example.org")));
        EXPECT_EQ(sent.success, c.accepted);
        // A refused dispatch reports the service as not reached although a reply came back. A
        // refused code further down does count as reached, even in the case where no token was
        // handed out.
        EXPECT_EQ(sent.serviceReached, c.accepted);
        EXPECT_EQ(sent.statusCode, QString::fromLatin1(c.status));
        EXPECT_EQ(fresh.sessionToken().has_value(), c.token);
        EXPECT_EQ(sent.resendWaitSeconds, c.wait);
        EXPECT_EQ(fresh.dispatchAccepted(), c.accepted);
        EXPECT_EQ(sent.codeExpiry.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(sent.message, QStringLiteral("Sunucu e-posta gönderimini kabul etmedi; kod gönderilmedi."));
        }
        const auto wrong = runTask(fresh.verifyCode(QStringLiteral("000000"), QStringLiteral("b@example.org")));
        EXPECT_FALSE(wrong.verified);
        EXPECT_TRUE(wrong.serviceReached);
    }
    node.emailReplyStyle = Style::camelCase;
    ZarnP5RpcEmailVerificationProvider camel;
    runTask(camel.sendVerificationCode(QStringLiteral("c@example.org")));
    const auto refused = runTask(camel.verifyCode(QStringLiteral("111111"), QStringLiteral("c@example.org")));
    EXPECT_EQ(refused.statusCode, QStringLiteral("EMAIL_CODE_INVALID")); // "status_code" when "error_code" is absent
    EXPECT_EQ(refused.message, QStringLiteral("Doğrulama kodu hatalı."));

    // The fault applies to one call. An error object yields its own message here, not the fixed
    // refusal text of the empty reply.
    node.setFault(QStringLiteral("zarn_startEmailRegistration"), {.body = FakeOwnNode::BodyKind::ErrorObject, .times = 1});
    ZarnP5RpcEmailVerificationProvider errored;
    const auto error = runTask(errored.sendVerificationCode(QStringLiteral("d@example.org")));
    EXPECT_FALSE(error.success);
    EXPECT_EQ(error.message, QStringLiteral("node busy"));
}

// "ok" decides when it is there: a refusal beside a "dispatched" or "verified" true is
// still a refusal.
TEST_F(EmailFixture, TheFirstMemberPresentDecidesAcceptanceAndVerification)
{
    struct Case {
        const char *result;
        bool yes;
    };
    // A null "ok" counts as absent, so "dispatched" decides. The string "true" is present but not
    // a boolean true, so it refuses and "dispatched" is not consulted.
    const std::vector<Case> dispatches = {
        {R"({"ok":false,"dispatched":true})", false},
        {R"({"ok":true,"dispatched":false})", true},
        {R"({"dispatched":true})", true},
        {R"({"ok":null,"dispatched":true})", true},
        {R"({"ok":"true","dispatched":true})", false},
    };
    const std::vector<Case> checks = {
        {R"({"ok":false,"verified":true})", false},
        {R"({"ok":true,"verified":false})", true},
        {R"({"verified":true})", true},
        {R"({"ok":0,"verified":true})", false},
    };
    // Wraps a bare result in a JSON-RPC envelope with the same id, 2401, that the provider's
    // requests carry.
    const auto reply = [](const char *result) {
        return QByteArray(R"({"jsonrpc":"2.0","id":2401,"result":)") + result + "}";
    };
    for (const Case &c : dispatches) {
        SCOPED_TRACE(c.result);
        ZarnP5RpcEmailVerificationProvider fresh;
        node.setFault(QStringLiteral("zarn_startEmailRegistration"), {.body = FakeOwnNode::BodyKind::Raw, .raw = reply(c.result), .times = 1});
        const auto sent = runTask(fresh.sendVerificationCode(QStringLiteral("e@example.org")));
        EXPECT_EQ(sent.success, c.yes);
        EXPECT_EQ(fresh.dispatchAccepted(), c.yes);
    }
    for (const Case &c : checks) {
        SCOPED_TRACE(c.result);
        ZarnP5RpcEmailVerificationProvider fresh;
        node.setFault(QStringLiteral("zarn_confirmEmailVerification"), {.body = FakeOwnNode::BodyKind::Raw, .raw = reply(c.result), .times = 1});
        // The provider checks a code without any earlier dispatch; insisting on one is left to the
        // controller.
        const auto checked = runTask(fresh.verifyCode(QStringLiteral("123456"), QStringLiteral("e@example.org")));
        EXPECT_EQ(checked.verified, c.yes);
        EXPECT_EQ(checked.statusCode, c.yes ? QStringLiteral("EMAIL_VERIFIED_VIA_P5") : QStringLiteral("EMAIL_CODE_REJECTED"));
    }
}

TEST_F(EmailFixture, NoAnswerIsUnreachableForADispatchAndACheck)
{
    const QString endpoint = ZarnTestnetEndpointResolver::preferredEndpoint();
    // The ASSERT lines return from this lambda only, so after a fatal failure in one scenario the
    // next ones still run.
    auto expectUnreachable = [&](const char *what) {
        SCOPED_TRACE(what);
        ZarnP5RpcEmailVerificationProvider fresh;
        auto pending = startTask(fresh.sendVerificationCode(QStringLiteral("a@example.org")));
        // Each call gets 4000 ms on the fake clock and must have finished by then, whether it
        // failed early or ran into the limit.
        clock->advance(std::chrono::milliseconds(4000));
        ASSERT_TRUE(pending->has_value());
        EXPECT_FALSE((*pending)->success);
        EXPECT_FALSE((*pending)->serviceReached);
        EXPECT_EQ((*pending)->statusCode, QStringLiteral("P5_EMAIL_RPC_UNREACHABLE"));
        EXPECT_EQ((*pending)->message, QStringLiteral("P5 e-posta doğrulama sunucusuna ulaşılamadı (") + endpoint
                                           + QStringLiteral("). Bağlantınızı kontrol edip tekrar deneyin; kod gönderilmedi."));
        // The flag has to drop after a failure too, or the provider would refuse each later
        // dispatch as already running.
        EXPECT_FALSE(fresh.dispatchInProgress());
        auto check = startTask(fresh.verifyCode(QStringLiteral("482913"), QStringLiteral("a@example.org")));
        clock->advance(std::chrono::milliseconds(4000));
        ASSERT_TRUE(check->has_value());
        EXPECT_FALSE((*check)->serviceReached);
        EXPECT_EQ((*check)->statusCode, QStringLiteral("P5_EMAIL_RPC_UNREACHABLE"));
    };
    // The "*" fault covers every method and has no call limit here, so it hits the dispatch as
    // well as the check until it is cleared.
    node.setFault(QStringLiteral("*"), {.body = FakeOwnNode::BodyKind::ResultMissing});
    expectUnreachable("result missing");
    node.clearFaults();
    // At 4500 ms the answer would come half a second after the 4000 ms limit.
    node.setFault(QStringLiteral("*"), {.headDelayMs = 4500});
    expectUnreachable("answer after 4 s");
    node.clearFaults();
    Platform::setHttp(std::make_shared<UnreachableTransport>());
    expectUnreachable("no node");
}

TEST_F(EmailFixture, ASecondDispatchWhileOneRunsIsRefusedWithoutARequest)
{
    // The delay keeps the first dispatch open, since the fake clock does not move until the
    // advance below.
    node.setFault(QStringLiteral("zarn_startEmailRegistration"), {.headDelayMs = 1000, .times = 1});
    auto first = startTask(provider.sendVerificationCode(QStringLiteral("a@example.org")));
    ASSERT_FALSE(first->has_value());
    const auto second = runTask(provider.sendVerificationCode(QStringLiteral("a@example.org")));
    EXPECT_EQ(second.statusCode, QStringLiteral("DISPATCH_ALREADY_IN_PROGRESS"));
    // Reported as reached although no request went out; the call count of 1 proves that the
    // refusal is local.
    EXPECT_TRUE(second.serviceReached);
    EXPECT_EQ(node.callsOf(QStringLiteral("zarn_startEmailRegistration")), 1);
    clock->advance(std::chrono::milliseconds(1000));
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE((*first)->success);
    EXPECT_FALSE(provider.dispatchInProgress());
}

// Places a controller directly at the e-mail step. It gets a provider of its own, so the one
// inherited from the base fixture plays no part in these tests.
class EmailStepTest : public EmailFixture {
protected:
    void SetUp() override
    {
        // Runs first so that the fake clock and the node's transport are in place before the
        // controller is built and used.
        EmailFixture::SetUp();
        emailProvider = std::make_shared<ZarnP5RpcEmailVerificationProvider>();
        controller = std::make_unique<ZarnOnboardingController>(emailProvider, nullptr, nullptr,
                                                                cheapVault());
        // Planting a pending record lets loadPendingRegistration resume at the e-mail step without
        // walking through the earlier ones. If an ASSERT here fails, the test body does not run.
        scoped.store->values[ZarnOnboardingController::kPendingKey] =
            QStringLiteral(R"({"email":"ada@example.org","step":"emailVerification"})");
        ASSERT_TRUE(runTask(controller->loadPendingRegistration()));
        ASSERT_EQ(controller->step(), ZarnOnboardingStep::emailVerification);
    }
    std::shared_ptr<ZarnP5RpcEmailVerificationProvider> emailProvider;
    std::unique_ptr<ZarnOnboardingController> controller;
};

TEST_F(EmailStepTest, ResendWaitsThirtySecondsAfterAnAcceptedDispatch)
{
    // Before any accepted dispatch there is no code to compare with, so the check is refused and
    // does not use up an attempt.
    EXPECT_EQ(runTask(controller->verifyEmailCode(QStringLiteral("482913"))).statusCode,
              QStringLiteral("REAL_EMAIL_PROVIDER_NOT_CONNECTED"));
    EXPECT_EQ(controller->failedEmailAttempts(), 0);

    node.emailReplyStyle = FakeOwnNode::EmailReplyStyle::bare;
    EXPECT_FALSE(runTask(controller->sendEmailCode()).success);
    EXPECT_EQ(controller->emailResendRemainingSeconds(), 0); // refused dispatch: no cooldown

    node.emailReplyStyle = FakeOwnNode::EmailReplyStyle::snakeCase;
    ASSERT_TRUE(runTask(controller->sendEmailCode()).success);
    EXPECT_EQ(controller->emailResendRemainingSeconds(), 30);
    // The cooldown is 30 seconds, so after 29 one second is left, and both the message and
    // resendWaitSeconds say so.
    clock->advance(std::chrono::seconds(29));
    const auto early = runTask(controller->sendEmailCode());
    EXPECT_EQ(early.statusCode, QStringLiteral("RESEND_COOLDOWN_ACTIVE"));
    EXPECT_EQ(early.message, QStringLiteral("Yeni kod istemek için 1 saniye bekleyin."));
    EXPECT_EQ(early.resendWaitSeconds, 1);
    EXPECT_TRUE(early.serviceReached);
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(runTask(controller->sendEmailCode()).success);
    // The refused and the first accepted dispatch both started a registration, as no token existed
    // yet. Only the last one used the token, and the early call sent nothing, which leaves a count
    // of 1.
    EXPECT_EQ(node.callsOf(QStringLiteral("zarn_requestEmailVerification")), 1);
}

TEST_F(EmailStepTest, ACodeOlderThanFiveMinutesIsExpiredWithoutCountingAFailure)
{
    ASSERT_TRUE(runTask(controller->sendEmailCode()).success);
    // One second beyond the 300 second lifetime. The controller decides this itself: the node sees
    // no check, and the attempt counter stays at 0.
    clock->advance(std::chrono::seconds(301));
    const auto expired = runTask(controller->verifyEmailCode(QStringLiteral("482913")));
    EXPECT_EQ(expired.statusCode, QStringLiteral("CODE_EXPIRED"));
    EXPECT_TRUE(expired.serviceReached);
    EXPECT_EQ(controller->failedEmailAttempts(), 0);
    EXPECT_EQ(node.callsOf(QStringLiteral("zarn_confirmEmailVerification")), 0);
}

TEST_F(EmailStepTest, TheFifthFailureLocksDispatchAndCheck)
{
    ASSERT_TRUE(runTask(controller->sendEmailCode()).success);
    // The first three have a wrong length or a letter and fail without a request. The last two are
    // well formed and go to the node, hence the two confirm calls counted below. All five use up
    // an attempt.
    const std::vector<QString> bad = {QStringLiteral("48291"), QStringLiteral("1234567"), QStringLiteral("12a456"),
                                      QStringLiteral("000000"), QStringLiteral("111111")};
    for (const QString &code : bad) {
        SCOPED_TRACE(code.toStdString());
        EXPECT_FALSE(runTask(controller->verifyEmailCode(code)).verified);
    }
    // A sixth try meets the lock and no longer raises the counter.
    EXPECT_EQ(runTask(controller->verifyEmailCode(QStringLiteral("48291"))).statusCode, QStringLiteral("MAX_FAILED_ATTEMPTS_REACHED"));
    EXPECT_EQ(controller->failedEmailAttempts(), 5);
    // Even the code that the node would accept is refused once the lock is set.
    const auto locked = runTask(controller->verifyEmailCode(QStringLiteral("482913")));
    EXPECT_EQ(locked.message, QStringLiteral("Maksimum başarısız deneme sınırına (5) ulaşıldı."));
    // 60 seconds is past the 30 second cooldown but within the code's 300, so the refusal that
    // follows can only come from the lock.
    clock->advance(std::chrono::seconds(60));
    const auto dispatch = runTask(controller->sendEmailCode());
    EXPECT_EQ(dispatch.statusCode, QStringLiteral("MAX_FAILED_ATTEMPTS_REACHED"));
    EXPECT_EQ(dispatch.message, QStringLiteral("Çok fazla başarısız deneme (5/5). İşlem geçici olarak kilitlendi."));
    EXPECT_EQ(node.callsOf(QStringLiteral("zarn_confirmEmailVerification")), 2);

    // The reset clears the counter and also leaves the e-mail step, so both calls now fail on step
    // order instead of on the lock.
    controller->resetForFreshRegistration();
    EXPECT_EQ(controller->failedEmailAttempts(), 0);
    EXPECT_EQ(runTask(controller->sendEmailCode()).statusCode, QStringLiteral("INVALID_STEP_ORDER"));
    EXPECT_EQ(runTask(controller->verifyEmailCode(QStringLiteral("482913"))).statusCode, QStringLiteral("INVALID_STEP_ORDER"));
}

TEST_F(EmailStepTest, AVerifiedCodeMovesToTheTelephoneStepAndSavesIt)
{
    ASSERT_TRUE(runTask(controller->sendEmailCode()).success);
    const auto verified = runTask(controller->verifyEmailCode(QStringLiteral(" 482913 ")));
    EXPECT_TRUE(verified.verified);
    EXPECT_EQ(controller->step(), ZarnOnboardingStep::phoneVerification);
    // Reads the raw stored record to show that the new step was saved, not just changed in memory.
    // A missing value would be an empty string, on which parse throws and the test fails.
    const Json record = Json::parse(scoped.store->values.value(ZarnOnboardingController::kPendingKey).toStdString());
    EXPECT_EQ(record["step"], "phoneVerification");
    EXPECT_EQ(record["emailVerified"], true);
    EXPECT_EQ(record["email"], "ada@example.org");
}

} // namespace
} // namespace zarn::test
