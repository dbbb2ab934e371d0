/*
 * Drives the approvals page and its controller against a fake relay, a clock moved by hand and a
 * scripted fingerprint prompt. The page fetches the request lists when it opens and again on a
 * timer, and shows them as cards; a tapped button hands the decision to the controller, which
 * stays busy while it obtains a second factor for an approval and sends the answer. Tests find
 * widgets by object names that end in the request id, then compare the page with what the relay
 * recorded. Because timers follow the fake clock, a test advances it and then processes events
 * before it checks a result.
 */
#include "accounts/factors/totp_authenticator_engine.h"
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/zarn_tr.h"
#include "security/trust_approvals_controller.h"
#include "security/ui/trust_approvals_page.h"
#include "wallet/vault/biometric_gate.h"
#include "wallet/vault/vault_cipher.h"

#include "accounts/relay_test_support.h"
#include "fakes/fake_random.h"
#include "fakes/scripted_local_auth.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

namespace zarn::test {
namespace {

using Controller = ZarnTrustApprovalsController;
using Json = nlohmann::ordered_json;

const QString kAccount = QStringLiteral("acc_trust");

// Text set apart by a first-strong isolate, as outside names and origins are shown.
QString isolated(const QString &text) { return QChar(0x2068) + text + QChar(0x2069); }
// The enrolled authenticator and the relay's currentTotpCode both work from this value, which is
// how a test can compute a code the page will accept.
const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
const QString kPath = QStringLiteral("/api/v51/vault/unlock/requests");
const QString kRespond = QStringLiteral("/api/v51/vault/unlock/respond");

TEST(TrustApprovalsFields, DefaultsNumbersAndLabels)
{
    // An object without fields shows the fallbacks: id and status become empty, while scope and
    // device label get fixed defaults.
    const Json bare = Json::object();
    EXPECT_EQ(Controller::requestId(bare), QString());
    // A numeric id is turned into text, so it can still be matched and used in widget names.
    EXPECT_EQ(Controller::requestId(Json{{"requestId", 42}}), QStringLiteral("42"));
    EXPECT_EQ(Controller::scope(bare), QStringLiteral("SECURE_VAULT_UNLOCK"));
    EXPECT_EQ(Controller::status(bare), QString());
    EXPECT_FALSE(Controller::origin(bare).isEmpty()) << "the product's own origin";
    EXPECT_EQ(Controller::deviceLabel(bare), QStringLiteral("ZARN Web"));
    EXPECT_EQ(Controller::operationSummary(Json{{"operationSummary", "  Giriş  "}}), QString::fromUtf8("Giriş"));

    // Fractions are cut towards zero, so 12.7 gives 12 and -3.9 gives -3. A number sent as text
    // counts as 0. The value 1e300 does not fit a qint64 and is clamped to 9e18, since converting
    // an out-of-range double to an integer is undefined in C++.
    const std::vector<std::pair<Json, qint64>> seconds = {
        {Json::object(), 0}, {Json{{"remainingSeconds", 12.7}}, 12}, {Json{{"remainingSeconds", 30}}, 30},
        {Json{{"remainingSeconds", "12"}}, 0}, {Json{{"remainingSeconds", -3.9}}, -3}, {Json{{"remainingSeconds", 1e300}}, 9'000'000'000'000'000'000},
    };
    for (const auto &[request, expected] : seconds) {
        SCOPED_TRACE(request.dump());
        EXPECT_EQ(Controller::remainingSeconds(request), expected);
    }

    // Statuses are matched in exact case, and an unknown one is shown as it came: "approved" stays
    // "approved".
    const std::vector<std::pair<const char *, const char *>> statuses = {
        {"PENDING_MOBILE_APPROVAL", "Bekliyor"}, {"APPROVED", "Onaylandı"}, {"REJECTED", "Reddedildi"},
        {"EXPIRED", "Süresi Doldu"},         {"approved", "approved"}, {"CANCELLED", "CANCELLED"}};
    for (const auto &[status, label] : statuses) {
        SCOPED_TRACE(status);
        EXPECT_EQ(Controller::statusLabel(QString::fromLatin1(status)), QString::fromUtf8(label));
    }
    // Scopes ignore case, unlike statuses, and an unknown scope falls back to the vault unlock
    // label and icon.
    const std::vector<std::tuple<const char *, const char *, const char *>> scopes = {
        {"web_login", "Web Giriş İsteği", "laptop"}, {"COIN_TRANSFER", "Coin Transfer Onayı", "send"},
        {"Financial_Tx", "Finansal İşlem Onayı", "swap_horiz"}, {"SECURE_VAULT_UNLOCK", "Güvenli Kasa Açma İsteği", "lock_open"},
        {"anything", "Güvenli Kasa Açma İsteği", "lock_open"}};
    for (const auto &[scope, label, icon] : scopes) {
        SCOPED_TRACE(scope);
        EXPECT_EQ(Controller::scopeLabel(QString::fromLatin1(scope)), QString::fromUtf8(label));
        EXPECT_EQ(Controller::scopeIcon(QString::fromLatin1(scope)), QString::fromLatin1(icon));
    }
}

// Holds the answer of one chosen request until the fake clock has moved on.
class DelayingTransport final : public HttpTransport {
public:
    // The clock has to be the one the test advances, otherwise a held answer would not be let go.
    DelayingTransport(std::shared_ptr<HttpTransport> inner, std::shared_ptr<FakeClock> clock)
        : m_inner(std::move(inner)), m_clock(std::move(clock))
    {
    }
    // Arms a single hold for the next request whose path ends in `path`. Call it before that
    // request is sent; a second call before a match replaces the first.
    void holdNext(const QString &path, std::chrono::milliseconds delay)
    {
        m_path = path;
        m_delay = delay;
        m_armed = true;
    }
    // Rises once the inner answer is in and the pause is about to begin, so a test waits for it
    // before moving the clock.
    int held = 0;
    // Rises before the caller receives the response, so tests process events once more before
    // checking what the caller did with it.
    int released = 0;

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Decided before the request is moved away below. The hold is also disarmed before the
        // first await, so a newer request to the same path passes straight through while this one
        // waits.
        const bool hold = m_armed && request.url.path().endsWith(m_path);
        if (hold)
            m_armed = false;
        // The request is forwarded at once and just its answer is delayed. The answer therefore
        // describes the relay as it was at sending time, which is what makes it stale later.
        auto sending = m_inner->send(std::move(request));
        HttpResponse response = co_await std::move(sending);
        if (hold) {
            ++held;
            auto pause = m_clock->sleep(m_delay);
            co_await std::move(pause);
            ++released;
        }
        co_return response;
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
    std::shared_ptr<FakeClock> m_clock;
    QString m_path;
    std::chrono::milliseconds m_delay{0};
    bool m_armed = false;
};

class TrustApprovalsPageTest : public RelayFixture {
protected:
    void SetUp() override
    {
        // Must come first, because the transport and clock wrapped below belong to the base
        // fixture.
        RelayFixture::SetUp();
        Platform::setRandom(std::make_shared<FakeRandomSource>(5));
        // Wraps the fixture's transport rather than replacing it, so loseAnswers and the relay's
        // request log keep working.
        delaying = std::make_shared<DelayingTransport>(transport, clock);
        Platform::setHttp(delaying);
        // Key derivation is replaced by a single SHA-256 of password and salt that ignores the
        // third argument, which keeps enrolment quick.
        totp = std::make_shared<ZarnTotpAuthenticatorEngine>(
            SecureKeyValueStore{}, VaultService(SecureKeyValueStore{}, [](const QByteArray &password, const QByteArray &salt, int) {
                return vault_cipher::sha256(password + salt);
            }));
        // Tests start without biometrics and opt in through fingerprint().
        noBiometrics();
    }

    void noBiometrics()
    {
        // The support query itself succeeds and answers false, so this stands for a device without
        // biometrics, not for a failing plugin call.
        auth.supported = engine::MethodResult::success(false);
        auth.install(messenger);
    }
    void fingerprint(bool passes)
    {
        // Needs the handler that SetUp already installed. Changing the script is enough, also
        // while a page is open; `passes` is the outcome of the prompt, not of the support query.
        auth.supported = engine::MethodResult::success(true);
        auth.kinds = ScriptedLocalAuth::kindList({QStringLiteral("fingerprint")});
        auth.prompt = engine::MethodResult::success(passes);
    }
    void enrolTotp() { runTask(totp->importConfirmedSecret(kAccount, kSecret)); }

    std::unique_ptr<ZarnTrustApprovalsPage> openPage()
    {
        // The page receives plain pointers to the fixture's client and messenger, so it must be
        // destroyed before the fixture. Tests hold it in a local variable, which ensures that.
        auto page = std::make_unique<ZarnTrustApprovalsPage>(kAccount, QStringLiteral("ayse"), &client, nullptr, totp,
                                                              std::make_shared<VaultBiometricGate>(&messenger, [] { return true; }));
        page->resize(640, 900);
        page->show();
        // Returns with the first load finished, so tests can look for cards at once. EXPECT is
        // used because ASSERT macros cannot appear in a function that returns a value.
        EXPECT_TRUE(processEventsUntil([&] { return !page->controller()->loading(); }));
        return page;
    }

    template<typename T>
    static T *find(QWidget *root, const QString &name)
    {
        // The search covers nested children and fails on a wrong widget type as well as on an
        // unknown name. It records a failure but still returns null, so the test goes on.
        T *w = root->findChild<T *>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    static void tap(ZarnKitButton *button)
    {
        // On null this leaves tap() alone; the calling test continues with the failure recorded.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool settled(ZarnTrustApprovalsPage &page)
    {
        // Covers the decision alone. The refreshed lists may arrive later, so tests wait
        // separately for the cards they expect.
        return processEventsUntil([&] { return !page.controller()->busy(); });
    }
    // Counts since the start of the test, not since the last tap.
    int responds() const { return static_cast<int>(relay.requestsTo(kRespond).size()); }
    // Reads the relay's own record, not the page. The id must have been added before, as the
    // result is dereferenced without a check.
    QString status(const QString &id) const { return relay.vaultUnlockRequest(id)->status; }

    std::shared_ptr<DelayingTransport> delaying;
    std::shared_ptr<ZarnTotpAuthenticatorEngine> totp;
    // Declared before `auth`, so it is destroyed after the handler that was installed on it.
    engine::BinaryMessenger messenger;
    ScriptedLocalAuth auth;
    ScopedInMemoryStore scoped;
};

TEST_F(TrustApprovalsPageTest, ShowsPendingAndPastRequestsWithTheirFields)
{
    // A fixed answer replaces the relay's own lists, which allows malformed entries: a request
    // without an id and an entry that is plain text.
    relay.route("GET", kPath, [](const RecordedRequest &) {
        return FakeResponse::orderedJson(Json{
            {"ok", true},
            {"pending", Json::array({Json{{"requestId", "r1"}, {"scope", "web_login"}, {"origin", "https://shop.example"},
                                          {"deviceLabel", "Firefox"}, {"operationSummary", "  Giriş  "}, {"remainingSeconds", 12.7}},
                                     Json{{"origin", "https://noid.example"}}, "not a map"})},
            {"history", Json::array({Json{{"requestId", "h1"}, {"status", "APPROVED"}}, Json{{"requestId", "h2"}, {"status", "lost"}}})}});
    });
    auto page = openPage();
    // The 12.7 seconds in the answer are shown as 12.
    EXPECT_EQ(find<QLabel>(page.get(), "vault-approval-remaining-r1")->text(), zarnTrf(QString::fromUtf8("Kalan süre: {0}s"), {QStringLiteral("12")}));
    // Without an id the widget name simply ends in the dash, and the missing time reads as 0.
    EXPECT_EQ(find<QLabel>(page.get(), "vault-approval-remaining-")->text(), zarnTrf(QString::fromUtf8("Kalan süre: {0}s"), {QStringLiteral("0")}));
    EXPECT_EQ(find<QLabel>(page.get(), "vault-approval-summary-r1")->text(), QString::fromUtf8("Giriş"));
    EXPECT_EQ(find<QLabel>(page.get(), "vault-approval-source-r1")->text(),
              zarnTrf(QString::fromUtf8("Kaynak cihaz: {0} · {1}"), {isolated(QStringLiteral("Firefox")), isolated(QStringLiteral("https://shop.example"))}));
    EXPECT_EQ(page->controller()->pending().size(), 2u) << "entries that are not maps are skipped";
    EXPECT_FALSE(find<QLabel>(page.get(), "trust-approvals-empty-pending")->isVisible());
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("vault-approval-history-card-h1")), nullptr);
    // An unknown status reaches the page unchanged.
    EXPECT_EQ(find<QLabel>(page.get(), "vault-approval-history-status-h2")->text(), QStringLiteral("lost"));
    EXPECT_FALSE(find<QLabel>(page.get(), "trust-approvals-result-banner")->isVisible());
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("trust-approvals-security-notice")), nullptr);

    // No request id: both buttons do nothing.
    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-"));
    tap(find<ZarnKitButton>(page.get(), "vault-approval-reject-btn-"));
    EXPECT_FALSE(page->controller()->busy());
    EXPECT_EQ(page->codeDialog(), nullptr);
    EXPECT_EQ(responds(), 0);

    EXPECT_TRUE(find<QWidget>(page.get(), "vault-approval-pending-card-r1")->isVisible());
    EXPECT_TRUE(find<QWidget>(page.get(), "vault-approval-history-card-h1")->isVisible());
    // Saves a picture just when the environment variable names a folder; the test result does not
    // depend on it.
    if (const QByteArray out = qgetenv("ZARN_SCREENSHOT_DIR"); !out.isEmpty())
        page->grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/trust_approvals_page.png"));
}

// The label and origin are the requesting site's own text: a control or direction
// character in them is shown as a replacement mark, and each is set apart, so the
// label cannot turn how the origin beside it reads.
TEST_F(TrustApprovalsPageTest, ALabelCannotReorderTheOriginBesideIt)
{
    // The label holds a right-to-left override (U+202E), a line feed and an escape character; the
    // one in the history ends in an isolate character (U+2066).
    relay.route("GET", kPath, [](const RecordedRequest &) {
        return FakeResponse::orderedJson(Json{
            {"ok", true},
            {"pending", Json::array({Json{{"requestId", "r1"}, {"scope", "web_login"}, {"origin", "https://shop.example"},
                                          {"deviceLabel", "Firefox \u202Elpmaxe.live//:sptth\n\x1B[2J"}}})},
            {"history", Json::array({Json{{"requestId", "h1"}, {"status", "APPROVED"}, {"origin", "https://shop.example"},
                                          {"deviceLabel", "Edge\u2066"}}})}});
    });
    auto page = openPage();
    // One mark stands for one replaced character: the override becomes one, the line feed and
    // escape two more. The "[2J" after them is printable and stays.
    const QString replaced(QChar::ReplacementCharacter);
    EXPECT_EQ(find<QLabel>(page.get(), "vault-approval-source-r1")->text(),
              zarnTrf(QString::fromUtf8("Kaynak cihaz: {0} · {1}"),
                      {isolated(QStringLiteral("Firefox ") + replaced + QStringLiteral("lpmaxe.live//:sptth") + replaced + replaced
                                + QStringLiteral("[2J")),
                       isolated(QStringLiteral("https://shop.example"))}));
    // The history text is searched among the card's labels instead of by name. It puts the origin
    // before the device label, the reverse of a pending card.
    const auto *card = find<QWidget>(page.get(), "vault-approval-history-card-h1");
    ASSERT_NE(card, nullptr);
    QStringList texts;
    for (const auto *label : card->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(isolated(QStringLiteral("https://shop.example")) + QString::fromUtf8(" · ") + isolated(QStringLiteral("Edge") + replaced)))
        << texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(TrustApprovalsPageTest, EmptyListsAndPollingEveryTwoSecondsUntilClosed)
{
    auto page = openPage();
    EXPECT_TRUE(find<QLabel>(page.get(), "trust-approvals-empty-pending")->isVisible());
    EXPECT_TRUE(find<QLabel>(page.get(), "trust-approvals-empty-history")->isVisible());
    EXPECT_FALSE(find<QProgressBar>(page.get(), "trust-approvals-loading")->isVisible());
    const auto fetches = [&] { return relay.requestsTo(kPath).size(); };
    // Opening the page makes exactly one request; the timer has not fired yet.
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(relay.requestsTo(kPath)[0].query.queryItemValue(QStringLiteral("username")), QStringLiteral("ayse"));

    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u1"), QStringLiteral("https://a.example"));
    // One millisecond short of the interval no request may go out. Processing events gives a poll
    // that fires too early the chance to show up in the count.
    clock->advance(std::chrono::milliseconds(1999));
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches(), 1u);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(processEventsUntil([&] { return page->findChild<QWidget *>(QStringLiteral("vault-approval-pending-card-u1")); }));
    EXPECT_EQ(fetches(), 2u);

    // An answer that arrives after the page closed is dropped.
    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u2"), QStringLiteral("https://b.example"));
    // Armed before the refresh, so this request is the one that gets held.
    delaying->holdNext(kPath, std::chrono::milliseconds(10));
    // Sends the third request directly, without moving the clock.
    page->controller()->refresh(false);
    ASSERT_TRUE(processEventsUntil([&] { return delaying->held == 1; }));
    // The relay has already answered with u2 in the list, but the answer is still held when the
    // page closes.
    page->close();
    clock->advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(processEventsUntil([&] { return delaying->released == 1; }));
    QCoreApplication::processEvents();
    // Still the one request from the earlier poll; the late list with u2 was not taken over.
    EXPECT_EQ(page->controller()->pending().size(), 1u);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("vault-approval-pending-card-u2")), nullptr);

    // Five polling intervals pass. The count stays at three: the opening, one poll and the manual
    // refresh.
    clock->advance(std::chrono::milliseconds(10'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(fetches(), 3u) << "the poll stops on close";
}

TEST_F(TrustApprovalsPageTest, RejectIsOneTapAndDisablesEveryButtonWhileSending)
{
    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u1"), QStringLiteral("https://a.example"));
    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u2"), QStringLiteral("https://b.example"));
    auto page = openPage();
    tap(find<ZarnKitButton>(page.get(), "vault-approval-reject-btn-u1"));
    // Checked right after the click with no events processed, so the busy state has to be set
    // within the click itself. Otherwise a fast second tap could start another decision.
    ASSERT_TRUE(page->controller()->busy());
    // The buttons of the other request are locked too, because the busy state belongs to the
    // controller and not to one card.
    for (const char *name : {"vault-approval-reject-btn-u1", "vault-approval-approve-btn-u1", "vault-approval-reject-btn-u2",
                             "vault-approval-approve-btn-u2"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(find<ZarnKitButton>(page.get(), QString::fromLatin1(name))->isEnabled());
    }
    page->controller()->handleDecision(Json{{"requestId", "u2"}}, false); // a second decision meanwhile is ignored
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(responds(), 1);
    EXPECT_EQ(status(QStringLiteral("u1")), QStringLiteral("REJECTED"));
    EXPECT_EQ(status(QStringLiteral("u2")), QStringLiteral("PENDING_MOBILE_APPROVAL"));
    // A rejection asks for no second factor, and it says so to the relay.
    EXPECT_EQ(relay.requestsTo(kRespond)[0].json()["authenticatorOrBiometricVerified"], false);
    EXPECT_EQ(page->controller()->resultMessage(), Controller::kRejectedMessage);
    EXPECT_FALSE(page->controller()->resultIsError());
    // The card moves to the history with the refreshed list, which can come after the busy state
    // has ended.
    ASSERT_TRUE(processEventsUntil([&] { return page->findChild<QWidget *>(QStringLiteral("vault-approval-history-card-u1")); }));
    EXPECT_TRUE(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u2")->isEnabled());
}

TEST_F(TrustApprovalsPageTest, AnExpiredRequestAndAnUnreachableRelayGiveErrorBanners)
{
    FakeSyncRelay::VaultUnlockRequestSpec shortLived;
    // One second of life, while the wall clock later jumps by five, so the relay finds the request
    // expired when the rejection arrives.
    shortLived.lifetimeMs = 1000;
    relay.addVaultUnlockRequest(kAccount, QStringLiteral("old"), QStringLiteral("https://a.example"), shortLived);
    auto page = openPage();
    clock->setWallClock(clock->nowUtc().addSecs(5)); // expires at the relay; no poll has run
    tap(find<ZarnKitButton>(page.get(), "vault-approval-reject-btn-old"));
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(page->controller()->resultMessage(), Controller::kExpiredMessage);
    EXPECT_TRUE(page->controller()->resultIsError());
    EXPECT_EQ(find<QLabel>(page.get(), "trust-approvals-result-banner")->text(), zarnTr(Controller::kExpiredMessage));
    // The failed decision also refreshes the lists: the request leaves the pending list and
    // appears as expired in the history.
    ASSERT_TRUE(processEventsUntil([&] { return page->controller()->pending().empty(); }));
    EXPECT_EQ(Controller::status(page->controller()->history().at(0)), QStringLiteral("EXPIRED"));

    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u2"), QStringLiteral("https://a.example"));
    page->controller()->refresh(false);
    ASSERT_TRUE(processEventsUntil([&] { return page->controller()->pending().size() == 1; }));
    // Drops one answer on the respond path, so the controller cannot confirm delivery and must
    // report an error.
    transport->loseAnswers(kRespond, 1);
    tap(find<ZarnKitButton>(page.get(), "vault-approval-reject-btn-u2"));
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(page->controller()->resultMessage(), Controller::kNotDeliveredMessage);
    EXPECT_TRUE(page->controller()->resultIsError());
}

TEST_F(TrustApprovalsPageTest, ApprovalAsksTheAuthenticatorCodeAndSendsOnlyAfterARightOne)
{
    // Biometrics are off from SetUp, so the enrolled authenticator is the factor that gets asked.
    enrolTotp();
    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u1"), QStringLiteral("https://a.example"));
    auto page = openPage();

    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1"));
    // The prompt appears after asynchronous checks, so it has to be waited for.
    ASSERT_TRUE(processEventsUntil([&] { return page->codeDialog() != nullptr; }));
    EXPECT_TRUE(page->controller()->busy()) << "decisions wait while the code is asked";
    // Taken once and typed again in the third attempt; the test does not move the fake clock in
    // between.
    const QString right = FakeSyncRelay::currentTotpCode(kSecret);
    // If the right code happens to be 000000, 111111 is used, so the wrong code is never right by
    // chance.
    const QString wrong = right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    QTest::keyClicks(find<QLineEdit>(page->codeDialog(), "vault-approval-code-input"), wrong);
    tap(find<ZarnKitButton>(page->codeDialog(), "vault-approval-code-confirm-btn"));
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(responds(), 0) << "a wrong code sends nothing";
    EXPECT_TRUE(page->controller()->resultIsError());
    // A wrong code leaves the request pending, so the same card can be tried again below.
    EXPECT_EQ(status(QStringLiteral("u1")), QStringLiteral("PENDING_MOBILE_APPROVAL"));

    // Cancelling the prompt sends nothing either.
    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1"));
    ASSERT_TRUE(processEventsUntil([&] { return page->codeDialog() != nullptr; }));
    tap(find<ZarnKitButton>(page->codeDialog(), "vault-approval-code-cancel-btn"));
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(responds(), 0);

    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1"));
    ASSERT_TRUE(processEventsUntil([&] { return page->codeDialog() != nullptr; }));
    QTest::keyClicks(find<QLineEdit>(page->codeDialog(), "vault-approval-code-input"), right);
    tap(find<ZarnKitButton>(page->codeDialog(), "vault-approval-code-confirm-btn"));
    // The relay records the request before the controller has handled the answer, so both
    // conditions are needed before the message is checked.
    ASSERT_TRUE(processEventsUntil([&] { return responds() == 1 && !page->controller()->busy(); }));
    EXPECT_EQ(status(QStringLiteral("u1")), QStringLiteral("APPROVED"));
    const auto body = relay.requestsTo(kRespond)[0].json();
    EXPECT_EQ(body["approved"], true);
    // The same flag is sent whether a code or a fingerprint confirmed the approval.
    EXPECT_EQ(body["authenticatorOrBiometricVerified"], true);
    EXPECT_EQ(body["accountId"], kAccount.toStdString());
    EXPECT_EQ(page->controller()->resultMessage(), Controller::kApprovedMessage);
}

TEST_F(TrustApprovalsPageTest, BiometricsFirstAndNoSecondFactorRefusesClearly)
{
    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u1"), QStringLiteral("https://a.example"));
    auto page = openPage();

    // Neither an authenticator nor biometrics is set up, so the approval is refused before
    // anything is sent.
    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1"));
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(page->controller()->resultMessage(), Controller::kNoSecondFactorMessage);
    EXPECT_EQ(responds(), 0);

    enrolTotp(); // biometrics, when present, come first
    fingerprint(false);
    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1"));
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(page->controller()->resultMessage(), Controller::kBiometricFailedMessage);
    // A failed fingerprint does not fall back to the code prompt, although an authenticator is
    // enrolled.
    EXPECT_EQ(page->codeDialog(), nullptr);
    EXPECT_EQ(responds(), 0);
    // The system prompt must be given a text that tells the user what is being confirmed.
    EXPECT_EQ(auth.promptArgs.value(QStringLiteral("localizedReason")).toString().isEmpty(), false);

    fingerprint(true);
    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1"));
    ASSERT_TRUE(processEventsUntil([&] { return responds() == 1 && !page->controller()->busy(); }));
    EXPECT_EQ(status(QStringLiteral("u1")), QStringLiteral("APPROVED"));
    EXPECT_EQ(relay.requestsTo(kRespond)[0].json()["authenticatorOrBiometricVerified"], true);
}

TEST_F(TrustApprovalsPageTest, APollKeepsTheFocusedAndThePressedButton)
{
    struct Case {
        const char *name;
        bool fixedAnswer; // the relay answers the very same lists every time
    };
    const std::vector<Case> cases = {{"the same answer", true}, {"the countdown moves", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture. Without this the fixed answer of the first case would hide
        // the request added in the second.
        relay.clearRoutes();
        if (c.fixedAnswer) {
            relay.route("GET", kPath, [](const RecordedRequest &) {
                return FakeResponse::orderedJson(Json{
                    {"ok", true},
                    {"pending", Json::array({Json{{"requestId", "u1"}, {"status", "PENDING_MOBILE_APPROVAL"}, {"remainingSeconds", 90}}})},
                    {"history", Json::array({Json{{"requestId", "h1"}, {"status", "APPROVED"}}})}});
            });
        } else {
            relay.addVaultUnlockRequest(kAccount, QStringLiteral("u1"), QStringLiteral("https://a.example"));
        }
        auto page = openPage();
        // The relay keeps the first case's requests, so the second case has to count from here.
        const int respondsBefore = responds();
        const auto fetches = [&] { return relay.requestsTo(kPath).size(); };
        // Runs one poll to its end: it moves the clock by one interval, waits until the relay has
        // logged the fetch, then processes events so that the page can take in the answer.
        const auto poll = [&] {
            const auto before = fetches();
            clock->advance(std::chrono::milliseconds(Controller::kPollMs));
            ASSERT_TRUE(processEventsUntil([&] { return fetches() > before; }));
            QCoreApplication::processEvents();
        };
        const QString remainingName = QStringLiteral("vault-approval-remaining-u1");
        const QString before = find<QLabel>(page.get(), remainingName)->text();

        // A QPointer turns null when its widget is deleted, so a card that was rebuilt is noticed
        // without touching freed memory.
        QPointer<ZarnKitButton> approve = find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1");
        QPointer<QWidget> card = find<QWidget>(page.get(), "vault-approval-pending-card-u1");
        ASSERT_TRUE(approve && card);
        approve->setFocus();
        QSignalSpy changes(page->controller(), &Controller::changed);
        poll();
        // An identical answer must not signal a change. A new countdown signals once, and the
        // widgets must survive that update as well.
        EXPECT_EQ(changes.count(), c.fixedAnswer ? 0 : 1);
        EXPECT_EQ(page->findChild<ZarnKitButton *>(QStringLiteral("vault-approval-approve-btn-u1")), approve.data());
        EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("vault-approval-pending-card-u1")), card.data());
        ASSERT_TRUE(approve);
        EXPECT_EQ(page->focusWidget(), approve.data()) << "the focus stays on the button";
        EXPECT_TRUE(approve->isVisible() && approve->isEnabled());
        if (!c.fixedAnswer) {
            EXPECT_NE(find<QLabel>(page.get(), remainingName)->text(), before) << "the countdown is shown in place";
        }

        // A press that spans a poll is still a click, and it sends once.
        QPointer<ZarnKitButton> reject = find<ZarnKitButton>(page.get(), "vault-approval-reject-btn-u1");
        ASSERT_TRUE(reject);
        // Press and release are sent apart with a poll between them. If the poll replaced the
        // button, the release would not complete a click.
        QTest::mousePress(reject, Qt::LeftButton);
        poll();
        ASSERT_TRUE(reject);
        QTest::mouseRelease(reject, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return responds() > respondsBefore; }));
        ASSERT_TRUE(settled(*page));
        QCoreApplication::processEvents();
        // Checks the sending alone, because in the fixed-answer case the relay has no record of u1
        // whose status could be compared.
        EXPECT_EQ(responds(), respondsBefore + 1);
        EXPECT_EQ(relay.requestsTo(kRespond).back().json()["requestId"], "u1");
    }
}

TEST_F(TrustApprovalsPageTest, ALateOlderPollNeverRevivesADecidedRequest)
{
    // A passing fingerprint lets the approval finish without a dialog.
    fingerprint(true);
    relay.addVaultUnlockRequest(kAccount, QStringLiteral("u1"), QStringLiteral("https://a.example"));
    auto page = openPage();
    ASSERT_EQ(page->controller()->pending().size(), 1u);

    // Must be armed before the clock moves, as the poll goes out during that step.
    delaying->holdNext(kPath, std::chrono::milliseconds(1000));
    clock->advance(std::chrono::milliseconds(2000)); // the poll goes out; its answer (still pending) is held
    ASSERT_TRUE(processEventsUntil([&] { return delaying->held == 1; }));

    tap(find<ZarnKitButton>(page.get(), "vault-approval-approve-btn-u1"));
    // The list fetched after the decision is not held, because the hold was used up by the older
    // poll. It shows the request as decided while the older answer still waits.
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->busy() && page->controller()->pending().empty(); }));
    EXPECT_EQ(status(QStringLiteral("u1")), QStringLiteral("APPROVED"));

    clock->advance(std::chrono::milliseconds(1000)); // the older answer arrives now
    ASSERT_TRUE(processEventsUntil([&] { return delaying->released == 1; }));
    // Gives the controller the chance to process the late answer, so the checks below would notice
    // if it were applied.
    QCoreApplication::processEvents();
    // The late answer still lists u1 as pending. It must be dropped because its request was sent
    // before the newer one, even though it arrives last.
    EXPECT_TRUE(page->controller()->pending().empty());
    ASSERT_EQ(page->controller()->history().size(), 1u);
    EXPECT_EQ(Controller::status(page->controller()->history()[0]), QStringLiteral("APPROVED"));
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("vault-approval-pending-card-u1")), nullptr);
}

} // namespace
} // namespace zarn::test
