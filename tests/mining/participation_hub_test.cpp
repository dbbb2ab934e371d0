/*
 * Drives the participation hub and the Manager QR page as a user would, with fake services behind
 * them, and checks labels, notices, history and the exact calls the node received. The Hub fixture
 * installs a fake clock, telemetry, clipboard and a routed transport in Platform, and points the
 * global Kw6Config at a fake chain; TearDown undoes both. A view starts refreshing when it is
 * built, so fakes must be set up before that and settle() called before labels are read. Time
 * moves only through the fake clock, and language is shared state that a test must put back to
 * Turkish.
 */
#include <gtest/gtest.h>

#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "devnet/services/fake_own_node.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_device_telemetry.h"
#include "frame/kit/kit_buttons.h"
#include "mining/ui/mining_qr_connect_page.h"
#include "mining/ui/participation_hub_view.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/routing_http_transport.h"
#include "support/shown_codes.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/qt_printers.h"
#include "support/screen_check.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "governance_config.h"
#include "wallet/ui/qr_code_view.h"

#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <limits>

using namespace zarn;
using namespace zarn::test;
using namespace std::chrono_literals;

namespace {

// The prefix is in upper case, while the fake chain files its balances under lower-case keys,
// hence the toLower() calls wherever a balance is set.
const QString kWallet = QStringLiteral("ZARN1") + QStringLiteral("0123456789abcdef0123456789abcdef01234567");
// The Turkish text is also the key handed to zarnTr, so it has to match the source text letter for
// letter.
const QString kFailClosed = QString::fromUtf8("Sunucu oturumu doğrulanamadığı için işlem güvenlik nedeniyle engellendi (Fail-Closed).");

// Short waits (retries, sample gaps) pass at once; the 15 s poll waits for the test.
class HubClock final : public Clock {
public:
    QDateTime nowUtc() const override { return inner.nowUtc(); }
    qint64 monotonicMs() const override { return inner.monotonicMs(); }
    qint64 monotonicUs() const override { return inner.monotonicUs(); }
    qint64 suspendAwareMs() const override { return inner.suspendAwareMs(); }
    // A short wait moves the fake time forward by its full length and returns without suspending,
    // so a retry loop finishes at once and still sees time pass. From 15 s on the caller really
    // waits, until a test advances inner far enough.
    QCoro::Task<void> sleep(std::chrono::milliseconds d) override
    {
        // The comparison is strict, so the 15 s poll itself falls on the waiting side. With <= the
        // poll loop would never pause.
        if (d < 15s) {
            inner.advance(d);
            co_return;
        }
        auto wait = inner.sleep(d);
        co_await std::move(wait);
    }
    // Public so that a test can advance the time itself and thereby release the poll.
    FakeClock inner;
};

// Throws on the first call to the own node when armed, then forwards.
class ThrowOnceTransport final : public HttpTransport {
public:
    explicit ThrowOnceTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // This transport wraps the routing one, so it still sees the own node's fixed port 8549,
        // before the route replaces it with the fake's address. Calls to the chain do not match
        // and pass through.
        if (armed && request.url.port() == 8549) {
            // Disarmed before the throw, so that the next refresh gets through and recovery can be
            // tested.
            armed = false;
            throw std::runtime_error("transport blew up");
        }
        auto task = m_inner->send(std::move(request));
        co_return co_await std::move(task);
    }
    bool armed = false;

private:
    std::shared_ptr<HttpTransport> m_inner;
};

// Holds the fakes, the callbacks' records and the global settings for one test. GoogleTest builds
// a new fixture for each test, so notices, history and node state start out empty every time.
class Hub : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration is global and useChain() overwrites it below, so the copy has to be
        // taken first.
        saved = Kw6Config::current();
        Platform::setClock(clock);
        Platform::setDeviceTelemetry(telemetry);
        Platform::setClipboard(clipboard);
        // Requests still travel through the Qt transport; only their target changes. The own node
        // is redirected here by a route, while the chain is reached through the configuration.
        auto routing = std::make_shared<RoutingHttpTransport>(std::make_shared<QtHttpTransport>());
        routing->addRoute(QUrl(QStringLiteral("http://127.0.0.1:8549")), node.baseUrl());
        transport = std::make_shared<ThrowOnceTransport>(routing);
        Platform::setHttp(transport);
        useChain(chain.baseUrl().toString());
        // With 100,000,000 units to a coin this is 120 ZARN, the same figure that params() gives
        // as the available balance. The locked balance of 700,000,000 units, which reads as 7.0
        // further down, shows the scale.
        chain.balances[kWallet.toLower()][QStringLiteral("ZARN")] = 12'000'000'000;
    }
    // Restores the configuration and takes the fakes out of Platform, so that tests in the same
    // process do not see them.
    void TearDown() override
    {
        Kw6Config::current() = saved;
        Platform::reset();
    }
    // Leaves exactly one endpoint. The others must be cleared, or a test that makes the chain
    // unreachable could still get an answer from one of them.
    static void useChain(const QString &base)
    {
        auto &c = Kw6Config::current();
        c.loopbackPrimary = base;
        c.loopbackSecondary.clear();
        c.httpsUrl.clear();
        c.tunnelEndpoint.clear();
        c.extraUrl1.clear();
        c.extraUrl2.clear();
    }

    // Builds the hub's dependencies, with callbacks that write into this fixture. They capture it
    // by pointer, so a view must not outlive the test body.
    ZarnParticipationHubController::Params params(bool sessionActive = true)
    {
        ZarnParticipationHubController::Params p;
        p.availableBalance = 120.0;
        p.walletAddress = kWallet;
        p.rpcClient = &client;
        // Keeps each question and answers with approve. Tests read the lists to see whether an
        // approval was asked for and with which figures.
        p.confirm = [this](QString title, QString message) -> QCoro::Task<bool> {
            confirms << title;
            confirmMessages << message;
            co_return approve;
        };
        p.notify = [this](QString m) { notices << m; };
        p.onParticipationRecorded = [this](QString line, double coins) { recorded << qMakePair(line, coins); };
        // The start and stop requests checked below carry the wallet address as their account, not
        // this value.
        p.actingAccount = QStringLiteral(" acct-1 ");
        // The flag is captured by value because the hub calls this long after params() has
        // returned.
        p.sessionCheck = [sessionActive]() -> QCoro::Task<ZarnSingleDeviceSessionCheckResult> {
            co_return sessionActive ? ZarnSingleDeviceSessionCheckResult::confirmed(QStringLiteral("ACTIVE"), 1)
                                    : ZarnSingleDeviceSessionCheckResult::refused(QStringLiteral("SESSION_UNVERIFIED"));
        };
        return p;
    }

    // The view starts its refresh at once; waits for it to settle.
    static void settle(ZarnParticipationHubController *c)
    {
        // A failed ASSERT leaves only this helper, and the test that called it carries on with its
        // next line.
        ASSERT_TRUE(processEventsUntil([c] { return !c->refreshing(); }, 10000));
        // One more round of events lets label updates that were queued by the finished refresh
        // arrive before anything is read.
        QCoreApplication::processEvents();
    }
    static QString status(const QString &label) { return zarnTrf(QString::fromUtf8("Node bağlantı durumu: {0}"), {label}); }
    // A missing label gives a marker text instead of a null pointer, so the comparison fails with
    // the label's name in its message.
    static QString textOf(QWidget *root, const char *name)
    {
        auto *label = root->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }

    Kw6Config saved;
    std::shared_ptr<HubClock> clock = std::make_shared<HubClock>();
    std::shared_ptr<FakeDeviceTelemetry> telemetry = std::make_shared<FakeDeviceTelemetry>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<ThrowOnceTransport> transport;
    FakeAuthoritativeChain chain;
    FakeOwnNode node;
    // Built before SetUp() writes the configuration, so the tests rely on the endpoint being
    // looked up when a call is made.
    ZarnKw6BlockchainRpcClient client;
    bool approve = true;
    QStringList confirms, confirmMessages, notices;
    QList<QPair<QString, double>> recorded;
};

} // namespace

// The three blocks take sources away one after the other: first the chain answers, then only the
// own node, then neither. Each block builds a new view, because the status is read by the refresh
// that runs at construction.
TEST_F(Hub, NodeStatusFromTheHandshakeOrTheNodeFallback)
{
    {
        // The energy text is compared only in part: section(" · ", 1) drops everything before the
        // first separator, which is the state of the job template, and keeps the text from the
        // battery onwards.
        ZarnParticipationHubView view(params());
        settle(view.controller());
        EXPECT_EQ(textOf(&view, "participation-node-status"), status(zarnTrf(QStringLiteral("Bağlı · {0} · Blok #{1}"), {QStringLiteral("zarn-testnet-lab-1"), QStringLiteral("100")})));
        EXPECT_TRUE(view.controller()->nodeConnected());
        // Beside the test program, for a look by eye.
        view.resize(900, 1300);
        view.controller()->setSelectedTab(0);
        EXPECT_TRUE(view.grab().save(QStringLiteral(ZARN_RUNTIME_DIR "/../tests/participation_hub.png")));
        view.controller()->setSelectedTab(1);
        EXPECT_TRUE(textOf(&view, "wallet-manager-explorer-parity-row").contains(zarnTr(QString::fromUtf8("Doğrulandı (0 Sapma)"))));
        // Desktop readings with PoW off: the PoS-only profile.
        // In words; the profile's code is for support, in the tooltip.
        EXPECT_TRUE(textOf(&view, "mobile-adaptive-energy-pill")
                        .endsWith(zarnTrf(QString::fromUtf8("İş şablonu: {0} · Pil: {1} · Sıcaklık: {2} · PoW işlemci payı: {3} · {4}"),
                                          {zarnTr(QStringLiteral("eşitleniyor")), zarnPercent(100, 0), zarnNumber(32, 1) + QStringLiteral(" °C"),
                                           zarnPercent(0, 0),
                                           zarnTr(QString::fromUtf8("Yalnız PoS: madencilik bu koşullarda kapalı."))})
                                      .section(QStringLiteral(" · "), 1)))
            << textOf(&view, "mobile-adaptive-energy-pill").toStdString();
    }
    // Nothing is expected to listen on port 1, so the chain handshake fails and the hub has to
    // fall back to the node's own label.
    useChain(QStringLiteral("http://127.0.0.1:1"));
    node.participation.nodeUserLabel = QStringLiteral("Bağlı · Yerel düğüm");
    {
        ZarnParticipationHubView view(params());
        settle(view.controller());
        EXPECT_EQ(textOf(&view, "participation-node-status"), status(zarnTr(QString::fromUtf8("Bağlı · Yerel düğüm"))));
        EXPECT_TRUE(view.controller()->nodeConnected());
        // The dot carries the state by colour alone, so its style sheet is checked in addition to
        // the words.
        EXPECT_TRUE(view.findChild<QLabel *>(QStringLiteral("participation-node-dot"))->styleSheet().contains(QStringLiteral("#34D399")));
    }
    // The wildcard makes every method of the own node answer 503. The chain is still pointed at
    // port 1, so no source is left.
    node.setFault(QStringLiteral("*"), {.status = 503});
    {
        ZarnParticipationHubView view(params());
        settle(view.controller());
        EXPECT_EQ(textOf(&view, "participation-node-status"), status(zarnTr(QString::fromUtf8("Bağlantı yok (Testnet node çevrimdışı)"))));
        EXPECT_FALSE(view.controller()->nodeConnected());
    }
}

// A machine without battery or sensor shows "not measured" for them, never the desktop
// values that stand in; the guard's decision stays, and the hub says what it could not
// check. A sensor that is there but reads nothing stops PoW and says so.
TEST_F(Hub, ValuesThatWereNotReadAreSaidSo)
{
    useMergedBundles(QStringLiteral("en"));
    // The guard also runs when an ASSERT leaves the test early. Without it the following tests
    // would compare Turkish texts with an English screen.
    const auto turkishAgain = qScopeGuard([] { useMergedBundles(QStringLiteral("tr")); });
    const auto absent = ZarnTelemetrySource::absent;
    const auto unreadable = ZarnTelemetrySource::unreadable;
    const auto measured = ZarnTelemetrySource::measured;
    // The first four values are fed into the telemetry fake, and the strings are what the screen
    // and the notice must show for them.
    struct Case {
        const char *name;
        ZarnTelemetrySource battery, temperature;
        int percent;
        double celsius;
        QString batteryShown, temperatureShown, note, startNotice;
    };
    const QString started = QStringLiteral("The node reported that PoW mining started; the hash rate is the figure the node reports.");
    const std::vector<Case> cases = {
        {"desktop without battery or sensor", absent, absent, 100, 32.0, QStringLiteral("not measured"), QStringLiteral("not measured"),
         QStringLiteral("No battery or temperature was measured on this device; the protection cannot check them and checks the "
                        "processor load only."),
         started},
        {"desktop with a sensor", absent, measured, 100, 29.5, QStringLiteral("not measured"), QStringLiteral("29.5 °C"),
         QStringLiteral("No battery was measured on this device; the protection assumes it is plugged in."), started},
        {"laptop", measured, measured, 90, 31.0, QStringLiteral("90%"), QStringLiteral("31.0 °C"), QString(), started},
        {"a battery that reads nothing", unreadable, measured, 0, 31.0, QStringLiteral("could not be read"), QStringLiteral("31.0 °C"),
         QString(), QStringLiteral("The battery state could not be read; PoW paused for safety, PoS active.")},
        {"a sensor that reads nothing", absent, unreadable, 100, std::numeric_limits<double>::quiet_NaN(), QStringLiteral("not measured"),
         QStringLiteral("could not be read"), QStringLiteral("No battery was measured on this device; the protection assumes it is plugged in."),
         QStringLiteral("The temperature sensor could not be read; both PoW and PoS were stopped for hardware safety.")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared for each row, so that the last notice read below belongs to this row's start.
        notices.clear();
        telemetry->reading = {};
        telemetry->reading.battery = k.battery;
        telemetry->reading.temperature = k.temperature;
        telemetry->reading.batteryPercent = k.percent;
        // Absent and measured batteries count as charging, so only the unreadable row runs without
        // external power.
        telemetry->reading.charging = k.battery != unreadable;
        telemetry->reading.temperatureC = k.celsius;
        ZarnParticipationHubView view(params());
        settle(view.controller());
        // The telemetry reading arrives separately from the node refresh, so settle() alone does
        // not guarantee that it is there.
        ASSERT_TRUE(processEventsUntil([&] { return view.controller()->telemetry().has_value(); }));
        QCoreApplication::processEvents();
        const QString energy = textOf(&view, "mobile-adaptive-energy-pill");
        // The separator after the value is part of the search, so a longer text that merely begins
        // with the expected value does not pass.
        EXPECT_TRUE(energy.contains(QStringLiteral("Battery: ") + k.batteryShown + QStringLiteral(" ·"))) << energy.toStdString();
        EXPECT_TRUE(energy.contains(QStringLiteral("Temperature: ") + k.temperatureShown + QStringLiteral(" ·"))) << energy.toStdString();
        auto *note = view.findChild<QLabel *>(QStringLiteral("participation-telemetry-note"));
        ASSERT_NE(note, nullptr);
        // The view is never shown in this loop, so isVisible() would be false for every label.
        // isVisibleTo() tells whether the label would appear if the view did.
        EXPECT_EQ(note->isVisibleTo(&view), !k.note.isEmpty());
        EXPECT_EQ(note->text(), k.note);
        // Consent given, hybrid mode: the guard decides as before; its notice names what happened.
        view.controller()->setMode(ZarnMobileMiningMode::hybridPosPow);
        runTask(view.controller()->startPow());
        // value() gives an empty string for index -1, so a start without any notice fails the
        // comparison instead of reading outside the list.
        EXPECT_EQ(notices.value(notices.size() - 1), k.startNotice);
        // Mining is stopped before the view goes away, so the next row finds the node idle.
        if (view.controller()->powActive())
            runTask(view.controller()->stopPow());
    }
    // ZARN_RENDER_DIR set: the desktop case drawn in English and German.
    telemetry->reading = {};
    telemetry->reading.battery = absent;
    telemetry->reading.temperature = absent;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        useMergedBundles(language);
        ZarnParticipationHubView view(params());
        view.resize(900, 700);
        view.show();
        settle(view.controller());
        processEventsUntil([&] { return view.controller()->telemetry().has_value(); });
        settleScreen(&view);
        saveScreenWhenAsked(&view, QStringLiteral("hub_not_measured_") + language);
    }
}

// First a refused session, then an accepted one whose mining is paused by the guard. Both views
// use the same fake node, so the records are cleared in between.
TEST_F(Hub, PowStartsOnlyWithAnActiveSessionAndConsentAndTheGuardStopsTheNodeToo)
{
    {
        ZarnParticipationHubView refused(params(false));
        settle(refused.controller());
        runTask(refused.controller()->startPow());
        EXPECT_EQ(notices.value(0), zarnTr(kFailClosed));
        // No question was asked, which shows that the session is checked before the user's
        // approval.
        EXPECT_TRUE(confirms.isEmpty());
        EXPECT_EQ(node.callsOf(QStringLiteral("zarn_startPowMining")), 0);
    }
    notices.clear();
    node.clearReceived();
    ZarnParticipationHubView view(params());
    settle(view.controller());
    runTask(view.controller()->startPow());
    ASSERT_TRUE(view.controller()->powActive());
    ASSERT_EQ(node.callsOf(QStringLiteral("zarn_startPowMining")), 1);
    // The count of 1 asserted above guarantees that this loop meets the request. The body is
    // compared byte for byte, so the order of the JSON fields matters too.
    for (const auto &r : node.received())
        if (r.rpcMethod == QLatin1String("zarn_startPowMining")) {
            // It names the wallet the node is to pay.
            EXPECT_EQ(r.body, QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_startPowMining","params":{"user_explicit_consent":true,"account":")")
                                  + kWallet.toLatin1() + R"("}})");
        }
    EXPECT_EQ(notices.last(), zarnTr(QString::fromUtf8("Düğüm PoW madenciliğinin başladığını bildirdi; hash gücü düğümün bildirdiği değerdir.")));
    EXPECT_FALSE(view.findChild<ZarnGlowButton *>(QStringLiteral("pow-start-button"))->isEnabled());

    // The default mode is PoS first: the next safety poll pauses PoW, on the node too.
    clock->inner.advance(15s);
    // The poll continues through the event loop after the clock has moved, so the stop call is
    // awaited rather than expected at once.
    ASSERT_TRUE(processEventsUntil([&] { return node.callsOf(QStringLiteral("zarn_stopPowMining")) == 1; }));
    EXPECT_FALSE(view.controller()->powActive());
    // The newest history line comes first, and this one carries the guard's code unchanged as its
    // argument.
    EXPECT_EQ(view.controller()->history().first(), zarnTrf(QString::fromUtf8("PoW otomatik duraklatıldı: {0}"), {QStringLiteral("MOBILE_POS_PRIMARY_LOW_ENERGY")}));
    // Checks the node's own state as well: a hub that only cleared its flag would leave the node
    // mining.
    EXPECT_FALSE(node.participation.powActive);
    const QByteArray stop = QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"zarn_stopPowMining","params":{"account":")") + kWallet.toLatin1() + R"("}})";
    // The stop request names the same account as the start but carries no consent field.
    for (const auto &r : node.received()) {
        if (r.rpcMethod == QLatin1String("zarn_stopPowMining")) {
            EXPECT_EQ(r.body, stop);
        }
    }
}

// A node that has no signed-in account to pay refuses the start with a code; the hub
// starts nothing and says why in the active language.
TEST_F(Hub, AStartTheNodeCannotPayShowsWhyAndMinesNothing)
{
    // The error_code inside data is what sets this refusal apart from the general one tried at the
    // end.
    const QByteArray refusal =
        R"({"jsonrpc":"2.0","id":1,"error":{"code":-32003,"message":"no account to pay","data":{"error_code":"MINING_PAYOUT_ACCOUNT_UNKNOWN"}}})";
    // Both sentences are written out instead of being fetched with zarnTr, so a missing or changed
    // translation fails here.
    const QString turkish = QString::fromUtf8(
        "PoW başlatılmadı: ödülün gideceği adres bu ağda oturumu açık bir hesaba ait değil. Yeniden giriş yapıp tekrar deneyin.");
    const QString english = QStringLiteral(
        "PoW was not started: the address the reward would go to does not belong to an account signed in on this network. Sign in again and try again.");
    ZarnParticipationHubView view(params());
    settle(view.controller());
    view.controller()->setMode(ZarnMobileMiningMode::hybridPosPow);
    view.controller()->setSelectedTab(0);
    // The same view goes through both languages, so the text must be looked up when the refusal
    // arrives and not when the view is built.
    for (const auto &[language, shown] : {std::pair{QStringLiteral("tr"), turkish}, std::pair{QStringLiteral("en"), english}}) {
        SCOPED_TRACE(language.toStdString());
        useMergedBundles(language);
        // The fault is used up by one call, so it has to be set again in each round.
        node.setFault(QStringLiteral("zarn_startPowMining"), {.body = FakeOwnNode::BodyKind::Raw, .raw = refusal, .times = 1});
        runTask(view.controller()->startPow());
        EXPECT_FALSE(view.controller()->powActive());
        EXPECT_EQ(notices.last(), shown);
        // The refusal must appear in three places with the same words: the notice, the first
        // history entry and the line drawn from that entry.
        EXPECT_EQ(view.controller()->history().first(), shown);
        EXPECT_EQ(textOf(&view, "participation-history-line-0"), QStringLiteral("• ") + shown);
        // The button has to stay usable, since the message asks the user to sign in and try again.
        EXPECT_TRUE(view.findChild<ZarnGlowButton *>(QStringLiteral("pow-start-button"))->isEnabled());
        // Beside the test program, for a look by eye.
        view.resize(900, 1300);
        view.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(view.grab().save(QStringLiteral(ZARN_RUNTIME_DIR "/../tests/participation_hub_refused_%1.png").arg(language)));
    }
    // Puts Turkish back for the last part and for later tests, as no scope guard does it here.
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
    // Any other refusal still reads as a node that does not mine for the app.
    node.setFault(QStringLiteral("zarn_startPowMining"), {.body = FakeOwnNode::BodyKind::ErrorObject, .times = 1});
    runTask(view.controller()->startPow());
    EXPECT_FALSE(view.controller()->powActive());
    // Only a part of the sentence is checked: it must point the user to the Manager QR as the
    // other way to mine.
    EXPECT_TRUE(notices.last().contains(QStringLiteral("Manager QR"))) << notices.last().toStdString();
}

TEST_F(Hub, LeavingTheTabWhileMiningStopsTheNode)
{
    // German, where the amounts' decimal comma shows the language's number form.
    useMergedBundles(QStringLiteral("de"));
    const auto turkishAgain = qScopeGuard([] { useMergedBundles(QStringLiteral("tr")); });
    // Held by pointer so that the test can destroy the view in the middle, which is what leaving
    // the tab amounts to.
    auto view = std::make_unique<ZarnParticipationHubView>(params());
    settle(view->controller());
    // In the default mode the guard would pause PoW at its next poll, and the stop counted at the
    // end could come from there.
    view->controller()->setMode(ZarnMobileMiningMode::hybridPosPow);
    runTask(view->controller()->startPow());
    ASSERT_TRUE(node.participation.powActive);
    // The start alone does not bring the figures up to date, so a refresh is run before the labels
    // are read.
    runTask(view->controller()->refreshFromNode());
    // Mining allowed at desktop values: the full low-power profile.
    EXPECT_TRUE(textOf(view.get(), "mobile-adaptive-energy-pill").endsWith(zarnTr(QString::fromUtf8("Şarjda: madencilik tam payında."))));
    // The words first, the profile's code after them as the detail.
    const QString energy = textOf(view.get(), "mobile-adaptive-energy-pill");
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("mobile-adaptive-energy-pill"))->toolTip(),
              zarnWithCode(energy, QStringLiteral("MOBILE_CHARGING_OPTIMAL")));
    // Amounts in the active language's number form.
    for (const char *row : {"pow-confirmed-pending-row", "pos-confirmed-pending-row"}) {
        SCOPED_TRACE(row);
        const QString shown = textOf(view.get(), row);
        // Two patterns are needed. "12,5000 ZARN" passes both, while a row that mixed in "0.2500"
        // beside a correct amount would pass the first and fail the second.
        EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("\\d,\\d{4} ZARN")))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("\\d\\.\\d")))) << shown.toStdString();
    }
    const QString parity = view->findChild<QLabel *>(QStringLiteral("wallet-manager-explorer-parity-row"))->toolTip();
    EXPECT_EQ(parity, zarnWithCode(textOf(view.get(), "wallet-manager-explorer-parity-row"), QStringLiteral("parity_zero_drift")));
    // Joining the list means a failure prints the offending tooltips, not just how many there are.
    EXPECT_EQ(bareCodeTooltips(view.get()).join(QLatin1Char('\n')).toStdString(), std::string());
    // From here on the controller is gone, so the outcome can be seen only on the node. The stop
    // request must still go out although its view no longer exists.
    view.reset();
    ASSERT_TRUE(processEventsUntil([&] { return node.callsOf(QStringLiteral("zarn_stopPowMining")) == 1; }));
    EXPECT_FALSE(node.participation.powActive);
}

// Covers two limits of the history: how much of it is drawn, and that a refresh ended by an
// exception neither blocks the next one nor leaves old lines behind.
TEST_F(Hub, HistoryShowsAtMostEightLinesAndARefreshRecoversFromAnError)
{
    // With the chain out of reach the hub turns to its own node, which is the connection
    // ThrowOnceTransport can break.
    useChain(QStringLiteral("http://127.0.0.1:1"));
    for (int i = 0; i < 10; ++i)
        node.participation.history.push_back(QStringLiteral("line %1").arg(i));
    ZarnParticipationHubView view(params());
    settle(view.controller());
    // The controller keeps all ten lines and only the drawing is limited. Labels count from 0, so
    // line-7 is the eighth and line-8 must not exist.
    EXPECT_EQ(view.controller()->history().size(), 10);
    EXPECT_NE(view.findChild<QLabel *>(QStringLiteral("participation-history-line-7")), nullptr);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("participation-history-line-8")), nullptr);

    transport->armed = true;
    // The exception is passed on to the caller and not swallowed.
    EXPECT_ANY_THROW(runTask(view.controller()->refreshFromNode()));
    // The flag must be cleared on the error path too, or settle() would wait in vain and the hub
    // would look busy for good.
    EXPECT_FALSE(view.controller()->refreshing());
    node.participation.history = {QStringLiteral("fresh")};
    runTask(view.controller()->refreshFromNode());
    // The new list replaces the ten old lines; it is not added to them.
    EXPECT_EQ(view.controller()->history(), QStringList{QStringLiteral("fresh")});
}

TEST_F(Hub, StakesAreLocalRecordsAndNeedTenCoinsWithinTheBalance)
{
    // Set before the view is built, because its first refresh reads it. 700,000,000 units are 7
    // coins.
    chain.lockedUnits[kWallet.toLower()] = 700'000'000;
    ZarnParticipationHubView view(params());
    settle(view.controller());
    auto *c = view.controller();
    EXPECT_DOUBLE_EQ(c->lockedBalance(), 7.0);
    const QString minimum = zarnTr(QString::fromUtf8("PoS katılımı için en az 10 ZARN gereklidir."));
    const QString tooMuch = zarnTr(QString::fromUtf8("Stake miktarı kullanılabilir ZARN bakiyesinden büyük."));
    const QString recordedNotice = zarnTr(QString::fromUtf8("PoS katılımı kaydedildi."));
    // The staked figure is the running total after the row and not the row's own amount, so the
    // order of the rows matters.
    struct Case {
        const char *text;
        QString notice;
        double staked;
    };
    // "9.99999999" is one unit below the minimum and "120.00000001" one unit above the balance.
    // "1e1" and nine decimals are not taken as amounts and get the minimum notice. The accepted
    // rows add up: 10, then 10 + 10.5 = 20.5, then 20.5 + 120 = 140.5. The last one is allowed
    // because an amount is compared with the full balance of 120, which earlier records do not
    // reduce.
    const std::vector<Case> cases = {
        {"9.99999999", minimum, 0}, {"1e1", minimum, 0}, {"-10", minimum, 0}, {"10.123456789", minimum, 0},
        {"10", recordedNotice, 10}, {"10,5", recordedNotice, 20.5},
        {"120.00000001", tooMuch, 20.5}, {"120", recordedNotice, 140.5},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        view.findChild<QLineEdit *>(QStringLiteral("pos-stake-amount-input"))->setText(QString::fromLatin1(k.text));
        runTask(c->startPos());
        EXPECT_EQ(notices.last(), k.notice);
        EXPECT_DOUBLE_EQ(c->stakedAmount(), k.staked);
        // Nothing was locked on chain, so the locked figure stays the chain's.
        EXPECT_DOUBLE_EQ(c->lockedBalance(), 7.0);
    }
    // Three of the eight rows were accepted, and only those reach the callback.
    ASSERT_EQ(recorded.size(), 3);
    // The line handed to the callback uses a point and two decimals, although the amount was typed
    // as "10,5".
    EXPECT_EQ(recorded[1].first, zarnTrf(QString::fromUtf8("PoS katılımı: {0} ZARN"), {QStringLiteral("10.50")}));
    EXPECT_TRUE(view.findChild<ZarnGlassButton *>(QStringLiteral("pos-stop-button"))->isEnabled());
    // Stopping drops the whole total at once, not just the latest record.
    runTask(c->stopPos());
    EXPECT_DOUBLE_EQ(c->stakedAmount(), 0);
    EXPECT_FALSE(c->posActive());
}

// The hub's figures as the language writes numbers: the stake typed in the language's
// form, the stake, the locked balance, the reward and the node's hash rate, the stake's
// approval and its history line; the Manager QR page's rewards too.
TEST_F(Hub, FiguresAreWrittenAsTheLanguageWritesNumbers)
{
    const TurkishAgainAfterwards reset;
    chain.lockedUnits[kWallet.toLower()] = 700'000'000;
    // The stake is what gets typed; the other strings are the figures expected on the screen for
    // that language.
    struct Case {
        const char *language;
        const char *stake, *staked, *locked, *reward, *rate, *confirmed, *pending;
    };
    // The third row types a point under German. It must be read as 10.5 and not as 105, and is
    // then shown as "10,50". The locked 700,000,000 units appear as 7 with two decimals, while
    // rewards have four.
    const std::vector<Case> cases = {
        {"de", "10,5", "10,50", "7,00", "0,0000", "1,25 kH/s", "12,5000", "0,2500"},
        {"en", "10.5", "10.50", "7.00", "0.0000", "1.25 kH/s", "12.5000", "0.2500"},
        {"de", "10.5", "10,50", "7,00", "0,0000", "1,25 kH/s", "12,5000", "0,2500"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.language);
        useMergedBundles(QString::fromLatin1(k.language));
        ZarnParticipationHubView view(params());
        settle(view.controller());
        auto *c = view.controller();
        // The hash rate is shown from a running node, so PoW has to be started first, in a mode
        // the guard does not pause.
        c->setMode(ZarnMobileMiningMode::hybridPosPow);
        runTask(c->startPow());
        ASSERT_TRUE(c->powActive());
        // Removes anything the PoW start asked, so that exactly one message, the stake's approval,
        // is counted below.
        confirmMessages.clear();
        view.findChild<QLineEdit *>(QStringLiteral("pos-stake-amount-input"))->setText(QString::fromLatin1(k.stake));
        runTask(c->startPos());
        ASSERT_DOUBLE_EQ(c->stakedAmount(), 10.5);
        QCoreApplication::processEvents();
        const auto zarn = [](const char *figure) { return QString::fromLatin1(figure) + QStringLiteral(" ZARN"); };
        EXPECT_EQ(textOf(&view, "pos-staked-amount"), zarnTrf(QStringLiteral("Stake Miktarı: {0}"), {zarn(k.staked)}));
        EXPECT_EQ(textOf(&view, "pos-locked-balance"), zarnTrf(QStringLiteral("Kilitli Bakiye: {0}"), {zarn(k.locked)}));
        EXPECT_EQ(textOf(&view, "pos-verified-reward"), zarnTrf(QString::fromUtf8("Doğrulanmış Ödül: {0}"), {zarn(k.reward)}));
        EXPECT_EQ(textOf(&view, "pow-hashrate"),
                  zarnTrf(QString::fromUtf8("Düğümün bildirdiği hash gücü: {0}"), {QString::fromLatin1(k.rate)}));
        ASSERT_EQ(confirmMessages.size(), 1);
        EXPECT_TRUE(confirmMessages.front().contains(zarn(k.staked))) << confirmMessages.front().toStdString();
        EXPECT_EQ(textOf(&view, "participation-history-line-0"),
                  QStringLiteral("• ") + zarnTrf(QStringLiteral("PoS katılımı yerel olarak kaydedildi: {0} ZARN"), {QString::fromLatin1(k.staked)}));
        // The node outlives this round's view, so it is stopped here and the next language starts
        // from an idle node.
        runTask(c->stopPow());

        // The page receives its two amounts directly, without chain or node: 12.5 confirmed and
        // 0.25 pending.
        ZarnMiningQrConnectPage page(kWallet, 12.5, 0.25, [](QString) {});
        EXPECT_EQ(textOf(&page, "mining-onchain-pow-balance"),
                  zarnTrf(QStringLiteral("Kesinleşen (Harcanabilir): {0} ZARN"), {QString::fromLatin1(k.confirmed)}));
        EXPECT_EQ(textOf(&page, "mining-pending-reward"),
                  zarnTrf(QString::fromUtf8("Bekleyen (Henüz Kesinleşmedi · Harcanamaz): {0} ZARN"), {QString::fromLatin1(k.pending)}));
    }
}

// Follows the page from a typed request to its verdict, then checks the address it offers, both as
// copied text and as a QR code.
TEST_F(Hub, ManagerQrPageVerifiesRequestsAndShowsTheAddressQr)
{
    const QString lab = QString::fromLatin1(build::kGovernanceLabGenesisHash);
    // The blanks around the address must be gone from everything the page hands out; the clipboard
    // and the decoded QR code are compared with the bare kWallet below.
    ZarnMiningQrConnectPage page(QStringLiteral(" ") + kWallet + QStringLiteral(" "), 12.5, 0.25, [this](QString m) { notices << m; });
    auto *input = page.findChild<QLineEdit *>(QStringLiteral("mining-qr-uri-input"));
    auto *summary = page.findChild<QLabel *>(QStringLiteral("mining-qr-verified-summary"));
    auto *status = page.findChild<QLabel *>(QStringLiteral("mining-qr-status"));
    // All three pointers are used without a further check, so the test has to stop here if one is
    // missing.
    ASSERT_TRUE(input && summary && status);
    EXPECT_EQ(textOf(&page, "mining-onchain-pow-balance"), zarnTrf(QString::fromUtf8("Kesinleşen (Harcanabilir): {0} ZARN"), {zarnNumber(12.5, 4)}));

    // The hash is given in upper case and must still match the pinned one. No manager_name is
    // sent, so the summary names the manager by its id, m1.
    input->setText(QStringLiteral("zarn://mining/pair?challenge_id=c1&manager_id=m1&chain_id=zarn-testnet-lab-1&genesis_hash=") + lab.toUpper()
                   + QStringLiteral("&nonce=x1"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(summary->text(), QString::fromUtf8("Manager: m1 · Chain: zarn-testnet-lab-1 · Challenge: c1"));
    // This link is well formed and carries the right lab hash, so only the chain name can be the
    // reason for the refusal.
    input->setText(QStringLiteral("zarn://mining/pair?challenge_id=c1&manager_id=m1&chain_id=zarn-MainNet&genesis_hash=") + lab + QStringLiteral("&nonce=x"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(status->text(), zarnTr(QString::fromUtf8("Yetkisiz zincir veya Mainnet bağlantısı engellendi (GENESIS_MERGE=FORBIDDEN, MAINNET=BLOCKED).")));
    EXPECT_TRUE(page.controller()->statusIsError());

    auto *copy = page.findChild<ZarnGlassButton *>(QStringLiteral("copy-public-zarn1-address-btn"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(clipboard->text(), kWallet);

    auto *qr = page.findChild<ZarnQrCodeView *>(QStringLiteral("mining-iso-18004-qr"));
    ASSERT_NE(qr, nullptr);
    // Reading the code back needs an external program. Where it is not installed this part is
    // skipped and the test can still pass.
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (!zbarimg.isEmpty()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qr.png"));
        ASSERT_TRUE(qr->renderImage(220).save(path));
        QProcess p;
        // With --raw the program prints the content without the name of the code type in front,
        // and trimmed() below removes the line end, so the output can be compared directly with
        // the address.
        p.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), kWallet);
    }

    // The length is right but the 40 letters are capitals, so this is not a valid address. The
    // page must then offer neither a QR code nor a copy button, instead of passing on an address
    // that cannot be paid.
    ZarnMiningQrConnectPage invalid(QStringLiteral("ZARN1") + QString(40, QLatin1Char('A')), 0, 0);
    EXPECT_EQ(invalid.findChild<ZarnQrCodeView *>(QStringLiteral("mining-iso-18004-qr")), nullptr);
    EXPECT_EQ(invalid.findChild<ZarnGlassButton *>(QStringLiteral("copy-public-zarn1-address-btn")), nullptr);
}
