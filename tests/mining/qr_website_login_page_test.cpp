/*
 * Drives the website login page as a user would, with clicks, clipboard text and dialog buttons,
 * and then compares the widgets, the controller, the coordinator's sessions and what the fake
 * relay received. Widgets are found by object name, so those names are part of what the tests rely
 * on. Time moves only when a test advances the fake clock, which drives the debounce, the
 * countdown and the polling; the Qt event loop has to be run in between for the results to show.
 * Sessions and relay marks are shared and outlive a page, so the fixture clears them before and
 * after each test.
 */
#include "frame/kit/kit_buttons.h"
#include "frame/l10n/locale.h"
#include "frame/l10n/zarn_tr.h"
#include "mining/qr_pairing_coordinator.h"
#include "mining/qr_website_login_controller.h"
#include "mining/ui/qr_website_login_page.h"
#include "security/website_login_code_engine.h"

#include "accounts/relay_test_support.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_random.h"
#include "fakes/scripted_file_picker.h"
#include "frame/ui/navigator.h"
#include "security/trust_approvals_controller.h"
#include "security/ui/trust_approvals_page.h"
#include "support/l10n_support.h"
#include "wallet/ui/qr_code_view.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QProgressBar>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>

namespace zarn::test {
namespace {

using Controller = ZarnQrWebsiteLoginController;
using Json = nlohmann::ordered_json;

const QString kAccount = QStringLiteral("acc_web");

// Text set apart by a first-strong isolate, as outside names are shown.
QString isolated(const QString &text) { return QChar(0x2068) + text + QChar(0x2069); }
// These paths are used to count the requests that arrived and to put a scripted answer in place of
// the relay's own.
const QString kApprovePath = QStringLiteral("/api/v1/qr/approve");
const QString kRevokePath = QStringLiteral("/api/v1/devices/revoke");
const QString kRegisterPath = QStringLiteral("/api/v1/trust-code/register");
const QString kPendingPath = QStringLiteral("/api/v1/trust-code/pending");
const QString kAnswerPath = QStringLiteral("/api/v1/trust-code/approve");

// Gives the public half of a fixed private key in the form a link carries. No test here opens an
// envelope, so the private half is not kept.
QString websiteKey()
{
    const QByteArray priv(32, '\x42');
    EVP_PKEY *k = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(priv.constData()), 32);
    QByteArray out(32, '\0');
    size_t n = 32;
    EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char *>(out.data()), &n);
    EVP_PKEY_free(k);
    return QString::fromLatin1(out.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Refuses every request to one port, as a relay that is not running.
class DownPortTransport final : public HttpTransport {
public:
    DownPortTransport(std::shared_ptr<HttpTransport> inner, int port) : m_inner(std::move(inner)), m_port(port) {}
    // A request to the chosen port is answered here and never reaches the inner transport. The
    // failure is reported in the response's error field and not thrown, so the caller sees an
    // ordinary finished request.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (request.url.port() == m_port) {
            HttpResponse refused;
            refused.error = HttpError::NetworkError;
            refused.errorText = QStringLiteral("connection refused");
            co_return refused;
        }
        // The request is moved into the inner call, so it must not be read after this point; the
        // port is compared before.
        auto sending = m_inner->send(std::move(request));
        co_return co_await std::move(sending);
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
    int m_port;
};

class QrWebsiteLoginPageTest : public RelayFixture {
protected:
    // The base fixture goes first, so nothing it installs can replace the random source and
    // clipboard set here. The relay marks need their own reset because they are not part of a
    // page.
    void SetUp() override
    {
        RelayFixture::SetUp();
        Platform::setRandom(std::make_shared<FakeRandomSource>(9));
        Platform::setClipboard(clipboard);
        ZarnQrPairingCoordinator::shared().reset();
        Controller::resetRelayMarks();
    }
    // The page goes first, as it works with the client and the relay of the base fixture. The wait
    // has a condition that never holds, so it simply runs the event loop for 50 ms before the
    // relay is taken down.
    void TearDown() override
    {
        page.reset();
        // Let answers of requests still on the way arrive while the relay exists.
        processEventsUntil([] { return false; }, 50);
        ZarnQrPairingCoordinator::shared().reset();
        Controller::resetRelayMarks();
        RelayFixture::TearDown();
    }

    // Whole seconds; the division drops the fraction, so moving the clock by less than a second
    // may leave this unchanged.
    qint64 now() const { return clock->nowUtcMs() / 1000; }
    // The link is issued at the current fake time, so it is fresh when built and ages as the clock
    // moves on. Further fields go in extra, for example "&ttl=3" to shorten the lifetime.
    QString qr(const QString &pid, const QString &extra = {}) const
    {
        return QStringLiteral("zarn://pair?pid=") + pid + QStringLiteral("&dev=Firefox&plat=linux&pub=") + websiteKey()
            + QStringLiteral("&iat=") + QString::number(now()) + extra;
    }

    // Returns once the first code has been worked out. A failed ASSERT leaves only this helper,
    // not the test. To open the page again, reset it first: the assignment would otherwise build
    // the new page while the old one still exists.
    void openPage()
    {
        page = std::make_unique<ZarnQrWebsiteLoginPage>(kAccount, QStringLiteral("ayse"), &client);
        page->resize(640, 1100);
        page->show();
        ASSERT_TRUE(processEventsUntil([&] { return page->controller()->code() != Controller::kNoCode; }));
    }

    template<typename T>
    T *find(const QString &name) const
    {
        QObject *root = page.get();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (T *w = top->findChild<T *>(name); w && w->isVisible())
                return w;
        return root->findChild<T *>(name);
    }
    // Waits up to 2000 ms, because a dialog appears only once the event loop has run. On a timeout
    // the result is null, so check it before use. Only visible windows count, which keeps an
    // earlier, already hidden dialog of the same name out.
    QDialog *dialog(const char *name) const
    {
        QDialog *found = nullptr;
        processEventsUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String(name) && top->isVisible())
                    found = qobject_cast<QDialog *>(top);
            return found != nullptr;
        }, 2000);
        return found;
    }
    static bool shown(QDialog *d) { return d && d->isVisible(); }
    // A null or disabled button is a failure, so each tap also proves that the button could be
    // used. The ASSERT ends only this helper, and the test itself goes on.
    static void tap(QWidget *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void tapIn(QDialog *d, const char *name)
    {
        ASSERT_NE(d, nullptr);
        auto *b = d->findChild<ZarnKitButton *>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        tap(b);
    }
    // False means the wait timed out while the controller was still busy, so callers assert the
    // result before they look at anything the approval has changed.
    bool idle() const
    {
        return processEventsUntil([&] { return !page->controller()->busy(); });
    }
    // Reads what is on the screen: a missing or hidden label gives an empty string, the same as no
    // banner.
    QString banner() const
    {
        auto *b = page->findChild<QLabel *>(QStringLiteral("qr-website-login-status-banner"));
        return b && b->isVisible() ? b->text() : QString();
    }
    // Whether it is an error is read from the controller, as the label's text does not tell.
    bool bannerIsError() const { return page->controller()->banner() && page->controller()->banner()->isError; }
    // Takes the user's way through the button, so it fails while the page has that button
    // disabled.
    void paste(const QString &text)
    {
        clipboard->setText(text);
        tap(page->findChild<ZarnKitButton *>(QStringLiteral("web-qr-paste-clipboard-btn")));
    }
    // Expected texts go through the same lookup as the page's own, so a comparison holds in
    // whichever language is set.
    static QString tr(const QString &text, const QStringList &args = {}) { return zarnTrf(text, args); }
    // Does nothing unless the environment variable names a folder, so ordinary runs write no
    // pictures.
    void screenshot(const QString &name) const
    {
        if (const QByteArray out = qgetenv("ZARN_SCREENSHOT_DIR"); !out.isEmpty())
            page->grab().save(QString::fromLocal8Bit(out) + QLatin1Char('/') + name);
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::unique_ptr<ZarnQrWebsiteLoginPage> page;
};

TEST_F(QrWebsiteLoginPageTest, PastedQrIsApprovedInTheDialogSentToTheRelayAndUsedOnce)
{
    openPage();
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("qr-desktop-camera-fallback")));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("connected-devices-heading"))->text(), tr(QString::fromUtf8("Bağlı Cihazlar ({0} aktif)"), {QStringLiteral("0")}));
    EXPECT_TRUE(page->findChild<QLabel *>(QStringLiteral("connected-devices-empty")));

    const QString text = qr(QStringLiteral("p1"));
    // Blanks and the line break around the link must be gone by the time the field shows it.
    paste(QStringLiteral("  ") + text + QStringLiteral("\n"));
    QDialog *ask = dialog("qr-website-login-approval-dialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("qr-manual-uri-field"))->text(), text);
    // From the moment the dialog is open the controller counts as busy and the button is disabled,
    // so no second QR can be started beside it.
    EXPECT_TRUE(page->controller()->busy());
    EXPECT_FALSE(page->findChild<ZarnKitButton *>(QStringLiteral("web-qr-paste-clipboard-btn"))->isEnabled());
    const QString origin = ZarnWebsiteQrConfig::current().webOrigin();
    EXPECT_EQ(ask->findChild<QLabel *>(QStringLiteral("qr-website-login-approval-dialog-line-0"))->text(), tr(QStringLiteral("Site: {0}"), {origin}));
    // Device and platform come from the QR, so each is set apart on its own; otherwise the
    // direction of one name could change how the text beside it reads. The origin in the line
    // above is shown without this.
    EXPECT_EQ(ask->findChild<QLabel *>(QStringLiteral("qr-website-login-approval-dialog-line-1"))->text(),
              tr(QStringLiteral("Cihaz: {0} ({1})"), {isolated(QStringLiteral("Firefox")), isolated(QStringLiteral("linux"))}));
    // The full 60 seconds are left because the link was issued at the current fake time and the
    // clock has not moved since.
    EXPECT_EQ(ask->findChild<QLabel *>(QStringLiteral("qr-website-login-approval-dialog-line-2"))->text(),
              tr(QString::fromUtf8("Hesap: {0} · Kalan süre: {1}s (tek kullanımlık)"), {QStringLiteral("ayse"), QStringLiteral("60")}));
    if (const QByteArray out = qgetenv("ZARN_SCREENSHOT_DIR"); !out.isEmpty())
        ask->grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/qr_website_login_dialog.png"));
    tapIn(ask, "qr-website-login-confirm-button");
    ASSERT_TRUE(idle());

    ASSERT_EQ(relay.qrApprovals().size(), 1u);
    const Json &sent = relay.qrApprovals()[0];
    const auto sessions = ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount);
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_TRUE(sent["encryptedTrustEnvelopeJson"].is_string()) << "the envelope travels as text, not as an object";
    // The relay gets the same text that is kept with the local session, character for character,
    // and not a version written out anew.
    EXPECT_EQ(QString::fromStdString(sent["encryptedTrustEnvelopeJson"].get<std::string>()), sessions[0].envelopeJson);
    EXPECT_EQ(sent["pairingId"], "p1");
    EXPECT_EQ(QString::fromStdString(sent["sessionId"].get<std::string>()), sessions[0].sessionId);
    EXPECT_EQ(sent["accountId"], "acc_web");
    EXPECT_EQ(sent["username"], "ayse");
    EXPECT_EQ(sent["deviceLabel"], "Firefox");
    EXPECT_EQ(QString::fromStdString(sent["origin"].get<std::string>()), origin);
    EXPECT_EQ(banner(), tr(Controller::kApprovedSent, {origin}));
    EXPECT_FALSE(bannerIsError());
    EXPECT_TRUE(page->findChild<QLineEdit *>(QStringLiteral("qr-manual-uri-field"))->text().isEmpty()) << "cleared after an approval";
    const QString id = sessions[0].sessionId;
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("website-session-status-") + id)->text(),
              tr(QStringLiteral("Aktif · Transfer Yetkisi: KAPALI")));
    // The remark about the relay exists only for a session with something to report; a delivered
    // one has no such label at all.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("website-session-relay-") + id), nullptr);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("connected-devices-heading"))->text(), tr(QString::fromUtf8("Bağlı Cihazlar ({0} aktif)"), {QStringLiteral("1")}));
    screenshot(QStringLiteral("qr_website_login_page.png"));

    // The same QR again, once the debounce has passed: refused after the dialog.
    clock->advance(std::chrono::milliseconds(1200));
    // The dialog opens again, since a used id is found out only on approval. The refusal happens
    // on this device, so the relay's count stays at one.
    paste(text);
    ask = dialog("qr-website-login-approval-dialog");
    tapIn(ask, "qr-website-login-confirm-button");
    ASSERT_TRUE(idle());
    EXPECT_EQ(banner(), tr(Controller::kAlreadyUsed));
    EXPECT_TRUE(bannerIsError());
    EXPECT_EQ(relay.qrApprovals().size(), 1u);
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("qr-manual-uri-field"))->text(), text) << "kept after a failure";
}

TEST_F(QrWebsiteLoginPageTest, RejectedDialogLeavesTheQrUsableAndTheDebounceHoldsForOnePointTwoSeconds)
{
    openPage();
    const QString text = qr(QStringLiteral("p2"));
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("qr-manual-uri-field"));
    field->setText(text);
    tap(page->findChild<ZarnKitButton *>(QStringLiteral("qr-manual-verify-button")));
    // A rejection must not use up the pairing id: the same link is approved further down in this
    // test.
    tapIn(dialog("qr-website-login-approval-dialog"), "qr-website-login-reject-button");
    ASSERT_TRUE(idle());
    EXPECT_EQ(banner(), tr(Controller::kRejected));
    EXPECT_FALSE(bannerIsError());
    EXPECT_TRUE(relay.qrApprovals().empty());

    // 1.199999 s later: still ignored.
    clock->advanceUs(1'199'999);
    // The text differs from the first one, so the debounce is seen to go by time alone and not by
    // comparing texts.
    runTask(page->controller()->processScannedQr(text + QStringLiteral("&x=1")));
    EXPECT_FALSE(shown(page->qrDialog()));
    EXPECT_FALSE(page->controller()->busy());
    // The last microsecond makes exactly 1,200,000, and at the limit itself a scan is taken again.
    // The field still holds the link from before the rejection, so the button alone is enough.
    clock->advanceUs(1);
    tap(page->findChild<ZarnKitButton *>(QStringLiteral("qr-manual-verify-button")));
    tapIn(dialog("qr-website-login-approval-dialog"), "qr-website-login-confirm-button");
    ASSERT_TRUE(idle());
    EXPECT_EQ(banner(), tr(Controller::kApprovedSent, {ZarnWebsiteQrConfig::current().webOrigin()}));
    EXPECT_EQ(relay.qrApprovals().size(), 1u);
}

TEST_F(QrWebsiteLoginPageTest, ExpiredInvalidAndEmptyInputGetTheirBanner)
{
    openPage();
    struct Case {
        QString text;
        QString banner;
    };
    // The links are built before the loop, which then moves the clock by 1.3 s per row. The last
    // one is 9.1 s old when its turn comes, well inside its 60 s, so it fails for its network and
    // not for its age. The second row was issued 120 s ago and is long over.
    const std::vector<Case> cases = {
        {qr(QStringLiteral("old"), QStringLiteral("&ttl=0")), Controller::kExpiredBeforeDialog},
        {QStringLiteral("zarn://pair?pid=a&iat=") + QString::number(now() - 120) + QStringLiteral("&pub=") + websiteKey(),
         Controller::kExpiredBeforeDialog},
        {QStringLiteral("hello"), Controller::kInvalidQr},
        {qr(QStringLiteral("s1"), QStringLiteral("&seed=abc")), Controller::kInvalidQr},
        {QStringLiteral("{\"pid\": \"p\", "), Controller::kInvalidQr},
        {QStringLiteral("{\"pid\": \"p\"} x}"), Controller::kInvalidQr},
        {qr(QStringLiteral("m"), QStringLiteral("&net=mainnet")), Controller::kInvalidQr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // More than the 1200 ms of the debounce. With less, the input would be ignored and the
        // banner of the row before would still be standing.
        clock->advance(std::chrono::milliseconds(1300));
        // Waiting for the whole call works only because none of these rows opens a dialog that
        // would need an answer.
        runTask(page->controller()->processScannedQr(c.text));
        EXPECT_FALSE(shown(page->qrDialog()));
        EXPECT_EQ(banner(), tr(c.banner));
        EXPECT_TRUE(bannerIsError());
        EXPECT_FALSE(page->controller()->busy());
    }

    // A device name that would turn how the origin beside it reads: refused with its
    // reason before any dialog asks.
    clock->advance(std::chrono::milliseconds(1300));
    // Written out by hand because qr() has a fixed device name. The paste button returns before
    // the work is done, hence the events run on the next line.
    paste(QStringLiteral("zarn://pair?pid=u1&dev=Firefox%E2%80%AEmoc.live&pub=") + websiteKey() + QStringLiteral("&iat=") + QString::number(now()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(page->qrDialog()));
    EXPECT_EQ(banner(), tr(Controller::kUnsafeQrText));
    EXPECT_TRUE(bannerIsError());
    screenshot(QStringLiteral("qr_website_login_unsafe_name.png"));
    EXPECT_TRUE(ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount).isEmpty());

    // A clipboard with nothing but blanks is told as empty, not as an invalid QR.
    clipboard->setText(QStringLiteral("   "));
    clock->advance(std::chrono::milliseconds(1300));
    tap(page->findChild<ZarnKitButton *>(QStringLiteral("web-qr-paste-clipboard-btn")));
    EXPECT_EQ(banner(), tr(Controller::kClipboardEmpty));

    // A QR that runs out while its dialog is open is refused after the approval.
    clock->advance(std::chrono::milliseconds(1300));
    paste(qr(QStringLiteral("short"), QStringLiteral("&ttl=3")));
    QDialog *ask = dialog("qr-website-login-approval-dialog");
    ASSERT_NE(ask, nullptr);
    // The lifetime is 3 s and the clock moves by 4 s with the dialog open, so the time has to be
    // checked again on approval. The banner is not the one for links that had run out before the
    // dialog, and neither a session nor a request may remain.
    clock->advance(std::chrono::milliseconds(4000));
    tapIn(ask, "qr-website-login-confirm-button");
    ASSERT_TRUE(idle());
    EXPECT_EQ(banner(), tr(Controller::kExpired));
    EXPECT_TRUE(relay.qrApprovals().empty());
    EXPECT_TRUE(ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount).isEmpty());
}

TEST_F(QrWebsiteLoginPageTest, ApprovalTheRelayNeverGotIsListedAsNotDelivered)
{
    // With the other two addresses cleared, the loopback relay is the only one left and nothing
    // can stand in for it.
    configure([](RelayConfiguration &c) {
        c.relayBaseUrl.clear();
        c.extraRelayUrl.clear();
        c.loopbackRelayUrl = QStringLiteral("http://127.0.0.1:8549");
    });
    // Wraps the fixture's transport and is installed before the page opens, so its very first
    // request is refused as well.
    Platform::setHttp(std::make_shared<DownPortTransport>(transport, 8549));
    openPage();
    paste(qr(QStringLiteral("down")));
    tapIn(dialog("qr-website-login-approval-dialog"), "qr-website-login-confirm-button");
    ASSERT_TRUE(idle());
    EXPECT_EQ(banner(), tr(Controller::kApprovedNotSent, {QStringLiteral("http://127.0.0.1:8549")}));
    // Looks for the address itself too: the comparison above would also hold if both sides had
    // lost their argument.
    EXPECT_TRUE(banner().contains(QStringLiteral("http://127.0.0.1:8549")));
    EXPECT_TRUE(bannerIsError());
    // Passing false leaves out closed sessions. The failed delivery does not undo the approval, so
    // the session is there and can be closed from its row.
    const auto sessions = ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount, false);
    ASSERT_EQ(sessions.size(), 1) << "still an active local session";
    const QString id = sessions[0].sessionId;
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("website-session-status-") + id)->text(), tr(QStringLiteral("Aktif · Transfer Yetkisi: KAPALI")));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("website-session-relay-") + id)->text(), tr(QStringLiteral("Sunucuya iletilmedi")));
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("revoke-session-") + id), nullptr);

    // The mark outlives the page.
    page.reset();
    // The old page is gone before the new one is built. The session comes back from the
    // coordinator and its mark from what the controllers share.
    openPage();
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("website-session-relay-") + id)->text(), tr(QStringLiteral("Sunucuya iletilmedi")));
}

TEST_F(QrWebsiteLoginPageTest, ClosingASessionWaitsForTheRelayAndKeepsTheRowWhenItFails)
{
    openPage();
    paste(qr(QStringLiteral("rv")));
    tapIn(dialog("qr-website-login-approval-dialog"), "qr-website-login-confirm-button");
    ASSERT_TRUE(idle());
    const QString id = ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount)[0].sessionId;
    const QString revoke = QStringLiteral("revoke-session-") + id;
    const QString origin = ZarnWebsiteQrConfig::current().webOrigin();

    // The scripted 500 stands in for the relay's own handling of this path until the routes are
    // cleared, so the relay does not record the session as revoked.
    relay.routeJson("POST", kRevokePath, {{"ok", false}, {"error_code", "INTERNAL"}}, 500);
    tap(page->findChild<ZarnKitButton *>(revoke));
    // Waits for the request and for the state that follows it, as the request is counted before
    // its answer is back at the page. The events run afterwards let the row and the banner catch
    // up.
    ASSERT_TRUE(processEventsUntil([&] { return relay.requestsTo(kRevokePath).size() == 1 && page->controller()->relayState(id) == Controller::SessionRelayState::closeFailed; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(banner(), tr(Controller::kSessionCloseFailed, {isolated(QStringLiteral("Firefox")), origin}));
    EXPECT_TRUE(bannerIsError());
    // The relay has to agree before anything is closed locally. Otherwise the row would say closed
    // while the website still had its session.
    EXPECT_EQ(ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount, false).size(), 1) << "not closed here either";
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("website-session-status-") + id)->text(), tr(QStringLiteral("Aktif · Transfer Yetkisi: KAPALI")));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("website-session-relay-") + id)->text(), tr(QString::fromUtf8("Sunucuda kapatılamadı")));
    auto *retry = page->findChild<ZarnKitButton *>(revoke);
    ASSERT_NE(retry, nullptr);
    // Compares the label before translation. The button keeps its object name and only the text on
    // it changes.
    EXPECT_EQ(retry->sourceLabel(), QStringLiteral("Tekrar Dene"));
    screenshot(QStringLiteral("qr_website_login_close_failed.png"));

    relay.clearRoutes();
    tap(retry);
    // Both conditions are needed: the relay notes the id before its answer arrives, and the old
    // error banner stands until then.
    ASSERT_TRUE(processEventsUntil([&] { return relay.revokedWebsiteSessions().contains(id) && !page->controller()->banner()->isError; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(banner(), tr(Controller::kSessionClosed, {isolated(QStringLiteral("Firefox")), origin}));
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("website-session-status-") + id)->text(), tr(QStringLiteral("Oturum kapatıldı")));
    EXPECT_EQ(page->findChild<QWidget *>(revoke), nullptr) << "a closed row has no button";
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("website-session-relay-") + id), nullptr);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("connected-devices-heading"))->text(), tr(QString::fromUtf8("Bağlı Cihazlar ({0} aktif)"), {QStringLiteral("0")}));
    EXPECT_EQ(ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount).size(), 1) << "the closed row stays listed";
}

// The approval dialog, the session rows and the banners after each step read in the
// user's language: a session's status line was shown in Turkish.
TEST_F(QrWebsiteLoginPageTest, DialogSessionRowsAndBannersReadInTheLanguage)
{
    // Has a name so that it lives to the end of the test, past a failed ASSERT too.
    const TurkishAgainAfterwards reset;
    int n = 0;
    for (const char *language : {"en", "de", "ar"}) {
        SCOPED_TRACE(language);
        // Empties the list for each language, so the first session found further down is the one
        // approved in this round.
        ZarnQrPairingCoordinator::shared().reset();
        MissedTexts missed;
        // These are a user's and a device's own names, which no language file translates. They
        // appear both bare and inside isolates, so both forms are left out of the check.
        for (const char *data : {"ayse", "Firefox", "linux"}) {
            missed.ignore(QString::fromLatin1(data));
            missed.ignore(isolated(QString::fromLatin1(data)));
        }
        // Has to come before the page is opened, so that its first texts are already looked up in
        // this language.
        useMergedBundles(QString::fromLatin1(language));
        openPage();
        // Goes over every visible window, so an open dialog is checked along with the page. It is
        // called after each step because a banner or a row's state is gone again one step later.
        const auto look = [&] {
            QCoreApplication::processEvents();
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible())
                    missed.checkScreen(top);
        };
        look();
        clock->advance(std::chrono::milliseconds(1300));
        paste(QStringLiteral("hello"));
        look();
        clock->advance(std::chrono::milliseconds(1300));
        paste(qr(QStringLiteral("lang") + QString::number(++n)));
        QDialog *ask = dialog("qr-website-login-approval-dialog");
        ASSERT_NE(ask, nullptr);
        look();
        tapIn(ask, "qr-website-login-confirm-button");
        ASSERT_TRUE(idle());
        look();
        const QString id = ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount)[0].sessionId;
        // The close is made to fail once and then to succeed, so that the texts for both outcomes
        // come onto the screen.
        relay.routeJson("POST", kRevokePath, {{"ok", false}, {"error_code", "INTERNAL"}}, 500);
        tap(page->findChild<ZarnKitButton *>(QStringLiteral("revoke-session-") + id));
        ASSERT_TRUE(processEventsUntil([&] { return page->controller()->relayState(id) == Controller::SessionRelayState::closeFailed; }));
        look();
        relay.clearRoutes();
        tap(page->findChild<ZarnKitButton *>(QStringLiteral("revoke-session-") + id));
        ASSERT_TRUE(processEventsUntil([&] { return relay.revokedWebsiteSessions().contains(id); }));
        ASSERT_TRUE(idle());
        look();
        // The checks come at the end of a round, so one failure lists everything found for that
        // language.
        EXPECT_TRUE(missed.turkish().isEmpty()) << missed.turkish().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(missed.texts().isEmpty()) << missed.report().toStdString();
        page.reset();
    }
}

TEST_F(QrWebsiteLoginPageTest, CodeTicksOnTheClockAndEachWindowIsRegisteredOnce)
{
    // 12:00:07 at the start: 23 s left in the window.
    openPage();
    const QString code = page->controller()->code();
    ASSERT_EQ(code.size(), 6);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("zarn-trust-6digit-code"))->text(), code.left(3) + QLatin1Char(' ') + code.right(3));
    // 7 seconds into a window of 30 leaves 23; the bar's value is the same number.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("zarn-trust-countdown"))->text(),
              tr(QString::fromUtf8("Kalan süre: {0} sn (30 saniyede bir yenilenir)"), {QStringLiteral("23")}));
    EXPECT_EQ(page->findChild<QProgressBar *>(QStringLiteral("zarn-trust-countdown-progress"))->value(), 23);
    // A text that is not six characters long is returned unchanged, without the gap.
    EXPECT_EQ(Controller::displayCode(QStringLiteral("12345")), QStringLiteral("12345"));

    // One second at a time with events in between, so the page's tick can wake up and go back to
    // sleep before the clock moves on.
    for (int i = 0; i < 65; ++i) {
        clock->advance(std::chrono::milliseconds(1000));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(processEventsUntil([&] { return relay.registeredTrustCodes().size() == 3; }));
    // Gives a surplus registration another 100 ms to arrive; without this, the exact count below
    // could pass too early.
    processEventsUntil([] { return false; }, 100);
    const auto &registered = relay.registeredTrustCodes();
    ASSERT_EQ(registered.size(), 3u) << "12:00:07 .. 12:01:12 touches three windows";
    // Must be the time at which the fixture's clock starts, as the steps of all three windows are
    // counted from here.
    const qint64 firstStep = ZarnTrustWebsiteLoginCodeEngine::step(QDateTime(QDate(2026, 3, 1), QTime(12, 0, 7), Qt::UTC));
    for (std::size_t i = 0; i < registered.size(); ++i) {
        SCOPED_TRACE(i);
        const qint64 step = firstStep + qint64(i);
        EXPECT_EQ(registered[i]["timeStep"].get<qint64>(), step);
        // A step counts windows of 30 seconds, so step * 30 is when its window begins and the
        // added 30 is its end.
        EXPECT_EQ(registered[i]["expiresAt"].get<qint64>(), step * 30 + 30);
        EXPECT_EQ(registered[i]["accountId"], "acc_web");
        EXPECT_EQ(registered[i]["username"], "ayse");
        EXPECT_EQ(QString::fromStdString(registered[i]["code"].get<std::string>()),
                  ZarnTrustWebsiteLoginCodeEngine::shared()._computeCodeForStep(kAccount, step));
    }
    EXPECT_EQ(page->controller()->registeredStep(), firstStep + 2);
    // Polled on even remaining seconds: about every 2 s.
    const auto polls = relay.requestsTo(kPendingPath).size();
    // The count of seconds left is even at 1, 3, 5 and so on up to 65 seconds after the start,
    // which makes 33 polls. One more or less is allowed.
    EXPECT_GE(polls, 32u);
    EXPECT_LE(polls, 34u);

    page->findChild<ZarnKitButton *>(QStringLiteral("zarn-trust-copy-code-button"))->click();
    EXPECT_EQ(clipboard->text(), page->controller()->code()) << "without the display space";
    EXPECT_EQ(banner(), tr(Controller::kCodeCopied));

    page->close();
    // Taken after the close, so the 40 seconds that follow must add nothing, although they run
    // past the start of another window at 12:01:30. No sleeper may be left waiting on the clock
    // either.
    const auto registers = relay.requestsTo(kRegisterPath).size();
    for (int i = 0; i < 40; ++i)
        clock->advance(std::chrono::milliseconds(1000));
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(relay.requestsTo(kRegisterPath).size(), registers) << "the tick stops with the page";
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST_F(QrWebsiteLoginPageTest, APendingCodeSignInIsShownOnceAndAnswered)
{
    openPage();
    const auto tick = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock->advance(std::chrono::milliseconds(1000));
            QCoreApplication::processEvents();
        }
    };
    relay.addTrustCodeRequest(kAccount, QStringLiteral("t1"), QStringLiteral("https://shop.zarn-x.example"));
    relay.addTrustCodeRequest(kAccount, QStringLiteral("t2"), QString());
    // Two seconds always include one with an even number left, which is when the page polls.
    tick(2);
    QDialog *ask = dialog("trust-code-approval-dialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(page->controller()->approvalOpen());
    EXPECT_EQ(ask->findChild<QLabel *>(QStringLiteral("trust-code-approval-dialog-line-0"))->text(),
              tr(QString::fromUtf8("{0} sitesinden 6 haneli ZARN TRUST kodunuzla giriş isteği geldi.\n\nHesap: {1}\n"
                                   "Para transferi yetkisi VERİLMEZ. Onaylıyor musunuz?"),
                 {QStringLiteral("https://shop.zarn-x.example"), QStringLiteral("ayse")}));
    const auto pollsWhileOpen = relay.requestsTo(kPendingPath).size();
    tick(6);
    // Six seconds would otherwise bring three polls, so an unchanged count cannot be chance.
    EXPECT_EQ(relay.requestsTo(kPendingPath).size(), pollsWhileOpen) << "no polling while a code approval is open";
    tapIn(ask, "trust-code-approve-confirm-btn");
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->approvalOpen(); }));
    EXPECT_EQ(relay.trustCodeRequest(QStringLiteral("t1"))->status, QStringLiteral("APPROVED"));
    EXPECT_EQ(banner(), tr(Controller::kCodeApproved, {QStringLiteral("https://shop.zarn-x.example")}));

    // The second, without an origin, comes next; its answer does not reach the relay,
    // so it stays pending there but is not shown again on this page.
    relay.routeJson("POST", kAnswerPath, {{"ok", false}}, 503);
    tick(2);
    ask = dialog("trust-code-approval-dialog");
    ASSERT_NE(ask, nullptr);
    // A request that names no origin is shown with the configured website's.
    EXPECT_TRUE(ask->findChild<QLabel *>(QStringLiteral("trust-code-approval-dialog-line-0"))->text().startsWith(ZarnWebsiteQrConfig::current().webOrigin()));
    tapIn(ask, "trust-code-approve-confirm-btn");
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->approvalOpen(); }));
    EXPECT_EQ(banner(), tr(Controller::kCodeNotSent));
    EXPECT_TRUE(bannerIsError());
    tick(6);
    processEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(shown(page->codeDialog()));
    EXPECT_EQ(relay.trustCodeRequest(QStringLiteral("t2"))->status, QStringLiteral("PENDING"));
    // Requests that got the scripted 503 are counted too: one answer for t1 and one for t2. The
    // failed one was not sent again during the six seconds.
    EXPECT_EQ(relay.requestsTo(kAnswerPath).size(), 2u);

    // One behind the handled first one waits.
    relay.clearRoutes();
    relay.addTrustCodeRequest(kAccount, QStringLiteral("t3"), QString());
    tick(4);
    processEventsUntil([] { return false; }, 50);
    // The relay still lists t2 first, and this page has already dealt with it. The page does not
    // pass over it to t3, so no dialog may open.
    EXPECT_FALSE(shown(page->codeDialog()));

    // On the next opening the still pending one is shown again; a rejection is reported.
    page.reset();
    // Which requests were already shown is remembered by the page alone, so a new page asks about
    // t2 again.
    openPage();
    tick(2);
    ask = dialog("trust-code-approval-dialog");
    ASSERT_NE(ask, nullptr);
    tapIn(ask, "trust-code-reject-btn");
    // Also waits for a banner, as the new page starts without one. That t2 is the one denied shows
    // that the dialog was for it and not for t3.
    ASSERT_TRUE(processEventsUntil([&] { return !page->controller()->approvalOpen() && page->controller()->banner(); }));
    EXPECT_EQ(banner(), tr(Controller::kCodeRejected));
    EXPECT_EQ(relay.trustCodeRequest(QStringLiteral("t2"))->status, QStringLiteral("DENIED"));
}

TEST_F(QrWebsiteLoginPageTest, ClosingThePageDuringTheDialogSendsNothing)
{
    openPage();
    paste(qr(QStringLiteral("gone")));
    QDialog *ask = dialog("qr-website-login-approval-dialog");
    ASSERT_NE(ask, nullptr);
    // Turns null when the dialog is deleted, so it can be asked safely after the close, when the
    // plain pointer may no longer be valid.
    QPointer<QDialog> watch(ask);
    page->close();
    processEventsUntil([&] { return watch.isNull(); }, 500);
    // Deleted or merely hidden are both accepted. The short wait that follows lets a request sent
    // by mistake arrive before the relay is checked.
    EXPECT_TRUE(watch.isNull() || !watch->isVisible());
    processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(relay.qrApprovals().empty());
    EXPECT_TRUE(ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount).isEmpty());
    EXPECT_TRUE(page->findChild<QLineEdit *>(QStringLiteral("qr-manual-uri-field"))->text().isEmpty()) << "released on close";
}

TEST_F(QrWebsiteLoginPageTest, AQrImageFileTakesThePasteWayAndBadFilesAreTold)
{
    openPage();
    engine::BinaryMessenger messenger;
    ScriptedFilePicker picker;
    picker.install(messenger);
    // Has to be set before the button is pressed, so that the scripted picker answers and no real
    // file window opens.
    page->controller()->setFilePickerMessenger(&messenger);
    QTemporaryDir dir;

    const QString text = qr(QStringLiteral("img"));
    ZarnQrCodeView view;
    view.setText(text);
    const QString png = dir.filePath(QStringLiteral("site.png"));
    // The code is drawn by the program's own view and scaled up threefold, from 320 to 960, so the
    // reader is tested on a picture saved to disk.
    ASSERT_TRUE(view.renderImage(320).scaled(960, 960).save(png));
    picker.pick = ScriptedFilePicker::picked(png);
    tap(page->findChild<ZarnKitButton *>(QStringLiteral("web-qr-image-file-btn")));
    QDialog *ask = dialog("qr-website-login-approval-dialog");
    ASSERT_NE(ask, nullptr);
    // The picker offers only kinds of picture this program can read.
    ASSERT_FALSE(picker.calls.isEmpty());
    const QStringList offered = picker.calls.front().arguments.toMap().value(QStringLiteral("allowedExtensions")).toStringList();
    EXPECT_FALSE(offered.isEmpty());
    // Which formats can be read depends on the image plugins present at run time, so the offered
    // list is compared with Qt's own and not with a fixed one.
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    for (const QString &extension : offered)
        EXPECT_TRUE(readable.contains(extension.toLatin1())) << extension.toStdString() << " is offered but cannot be read";
    EXPECT_EQ(page->findChild<QLineEdit *>(QStringLiteral("qr-manual-uri-field"))->text(), text);
    tapIn(ask, "qr-website-login-confirm-button");
    ASSERT_TRUE(idle());
    ASSERT_EQ(relay.qrApprovals().size(), 1u);
    EXPECT_EQ(relay.qrApprovals()[0]["pairingId"], "img");
    ASSERT_EQ(picker.calls.size(), 1);
    EXPECT_EQ(picker.calls[0].method, QLatin1String(engine::channels::kPickFiles));

    struct Case {
        const char *what;
        engine::MethodResult pick;
        QString banner; // empty: none
    };
    // Holds a valid link as plain text under a picture's name. It has to fail as an unreadable
    // picture, and the link inside must not be used.
    const QString note = dir.filePath(QStringLiteral("note.png"));
    {
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString empty = dir.filePath(QStringLiteral("blank.png"));
    ASSERT_TRUE(blank.save(empty));
    // The cancelled pick stands last on purpose for its check: the row before it leaves an error
    // banner, so an empty banner shows that the old one was taken away.
    const std::vector<Case> cases = {
        {"text named .png", ScriptedFilePicker::picked(note), QString::fromUtf8("Görüntü okunamadı.")},
        {"no code", ScriptedFilePicker::picked(empty), QString::fromUtf8("Görüntüde QR kod bulunamadı.")},
        {"picker failed", engine::MethodResult::error(QStringLiteral("E"), QStringLiteral("broken")), QString::fromUtf8("Görüntü okunamadı.")},
        {"cancelled", engine::MethodResult::success(QVariant()), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clock->advance(std::chrono::milliseconds(1300));
        picker.pick = c.pick;
        runTask(page->controller()->processImageFile());
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown(page->qrDialog()));
        EXPECT_EQ(banner(), c.banner.isEmpty() ? QString() : tr(c.banner));
        // The flag has to be cleared on each way out, failure and cancelling included, or the
        // button would stay disabled.
        EXPECT_FALSE(page->controller()->readingImage());
        EXPECT_TRUE(page->findChild<ZarnKitButton *>(QStringLiteral("web-qr-image-file-btn"))->isEnabled());
    }
    EXPECT_EQ(relay.qrApprovals().size(), 1u);
}

TEST_F(QrWebsiteLoginPageTest, TrustApprovalsOpenOnTheStackAndOutsideTextStaysText)
{
    ZarnNavigator navigator;
    navigator.resize(640, 1100);
    // The fixture's own page stays empty in this test, so helpers that reach through it, such as
    // paste, banner and idle, cannot be used; the steps are written out on login instead.
    auto *login = new ZarnQrWebsiteLoginPage(kAccount, QStringLiteral("ayse"), &client);
    navigator.push(login);
    navigator.show();
    ASSERT_TRUE(processEventsUntil([&] { return login->controller()->code() != Controller::kNoCode; }));
    auto *approvals = login->findChild<QWidget *>(QStringLiteral("open-zarn-trust-approvals-btn"));
    ASSERT_NE(approvals, nullptr);
    EXPECT_EQ(approvals->toolTip(), tr(QStringLiteral("ZARN TRUST Onay İstekleri")));
    QTest::mouseClick(approvals, Qt::LeftButton);
    ASSERT_EQ(navigator.depth(), 2);
    auto *trust = qobject_cast<ZarnTrustApprovalsPage *>(navigator.top());
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(trust->controller()->accountId(), kAccount);
    EXPECT_EQ(trust->controller()->username(), QStringLiteral("ayse"));
    // Compares addresses: it has to be the same client object, not one with equal settings.
    EXPECT_EQ(&trust->controller()->client(), &client) << "the page's relay client is shared";
    navigator.pop();

    // A device label with markup from the QR is shown as it stands, set apart from the
    // origin beside it.
    ASSERT_TRUE(navigator.top() == login);
    // The device name decodes to <b>Bold</b>. No plat field is given, so the dialog line shows
    // "web" in its place.
    clipboard->setText(QStringLiteral("zarn://pair?pid=m1&dev=%3Cb%3EBold%3C%2Fb%3E&pub=") + websiteKey() + QStringLiteral("&iat=")
                       + QString::number(now()));
    QTest::mouseClick(login->findChild<ZarnKitButton *>(QStringLiteral("web-qr-paste-clipboard-btn")), Qt::LeftButton);
    QDialog *ask = dialog("qr-website-login-approval-dialog");
    ASSERT_NE(ask, nullptr);
    auto *line = ask->findChild<QLabel *>(QStringLiteral("qr-website-login-approval-dialog-line-1"));
    // A label left to guess the format by itself would take the tags for markup and show bold
    // text.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_EQ(line->text(), tr(QStringLiteral("Cihaz: {0} ({1})"), {isolated(QStringLiteral("<b>Bold</b>")), isolated(QStringLiteral("web"))}));
    tapIn(ask, "qr-website-login-confirm-button");
    ASSERT_TRUE(processEventsUntil([&] { return !login->controller()->busy(); }));
    const QString id = ZarnQrPairingCoordinator::shared().listConnectedWebsiteSessions(kAccount)[0].sessionId;
    auto *row = login->findChild<QFrame *>(QStringLiteral("website-session-row-") + id);
    ASSERT_NE(row, nullptr);
    bool literal = false;
    // The row's labels are gone through one by one, and one of them must both be set to plain text
    // and begin with the isolated name; either condition alone would not prove that the tags are
    // shown as typed.
    for (auto *label : row->findChildren<QLabel *>())
        literal = literal || (label->textFormat() == Qt::PlainText && label->text().startsWith(isolated(QStringLiteral("<b>Bold</b>")) + QStringLiteral(" · ")));
    EXPECT_TRUE(literal);
    // The login page is the only one left, and popping it changes nothing: the depth stays at 1.
    navigator.pop();
    EXPECT_EQ(navigator.depth(), 1);
}

} // namespace
} // namespace zarn::test
