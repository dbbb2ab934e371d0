// The product as a new user meets it, offscreen, against zarn_devnet as a process: two
// accounts registered through the screens, a sign-in with password and authenticator
// code, the faucet's grant in the wallet, a transfer from one to the other, and a kill
// of the devnet that loses none of it. Every wait is bounded; only the devnet's ports
// on 127.0.0.1 are reachable.
#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "accounts/factors/totp_authenticator_engine.h"
#include "accounts/ui/password_entry.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/endpoints/testnet_endpoint_resolver.h"
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "chain/node/rpc_service.h"
#include "devnet_process.h"
#include "fakes/fake_app_lifecycle.h"
#include "fakes/in_memory_secure_store.h"
#include "frame/l10n/locale.h"
#include "security/runtime/live_security_runtime.h"
#include "shell/ui/x_app.h"
#include "home/home_state.h"
#include "frame/l10n/number_format.h"
#include "frame/l10n/zarn_tr.h"
#include "frame/ui/navigator.h"
#include "home/ui/home.h"
#include "home/send_flow.h"
#include "home/home_records.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "records/ui/history_page.h"
#include "records/ui/secure_vault_page.h"
#include "signin/onboarding_controller.h"
#include "signin/ui/registration_flow_view.h"
#include "signin/ui/vault_gate.h"
#include "signin/vault_gate_controller.h"
#include "signin/vault_gate_notifiers.h"
#include "support/async.h"
#include "support/l10n_support.h"
#include "support/qt_printers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kStepMs = 20000;
constexpr qint64 kCoin = 100000000LL;
// The own node's built-in loopback port.
int builtInNodePort() { return QUrl(QString::fromLatin1(ZarnTestnetEndpointResolver::kLoopbackEndpoint)).port(); }

// This machine's devnet ports only: every other service the app would reach fails at
// once, as on a machine without a network.
class DevnetOnlyTransport final : public HttpTransport {
public:
    std::set<int> ports;
    // The own node's built-in loopback port, as this run's devnet listens elsewhere.
    int nodePort = 0;
    // Sees every answer before the app does (a test may stop the devnet right there).
    std::function<void(const HttpRequest &, const HttpResponse &)> answered;
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (nodePort && request.url.host() == QLatin1String("127.0.0.1") && request.url.port() == builtInNodePort())
            request.url.setPort(nodePort);
        if (request.url.host() != QLatin1String("127.0.0.1") || !ports.count(request.url.port())) {
            HttpResponse refused;
            refused.error = HttpError::NetworkError;
            refused.errorText = QStringLiteral("Host unreachable");
            co_return refused;
        }
        const HttpRequest sent = request;
        auto inner = m_inner.send(std::move(request));
        HttpResponse response = co_await std::move(inner);
        if (answered)
            answered(sent, response);
        co_return response;
    }

private:
    QtHttpTransport m_inner;
};

class DevnetUiWalk : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ZarnLocale::instance().setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
        runTask(ZarnLocale::instance().load());
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        Platform::setLifecycle(m_lifecycle);
        Platform::setHttp(m_transport);
        auto &runtime = ZarnV24LiveSecurityRuntime::shared();
        runtime.setPinningPolicy(ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback));
        runtime.markBalanceFresh();
        ZarnRpcService::resetSharedStateForTests();
        VaultGateNotifiers::syncedAccountStateNotifier().set(std::nullopt);
    }
    void TearDown() override
    {
        delete m_app;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VaultGate::navigationKey().attach(nullptr);
        RelayConfiguration::reset();
        Kw6Config::current() = Kw6Config::builtIn();
        ZarnRpcService::resetSharedStateForTests();
        Platform::reset();
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("devnet")); }

    // The app's runtime configuration: this devnet and nothing else.
    void pointAppAt(const DevnetProcess &devnet)
    {
        m_transport->ports = {devnet.port(), devnet.chainPort()};
        m_transport->nodePort = devnet.port();
        pointClientsAtDevnet(devnet);
    }

    // Widgets of the root and of the dialogs it opened, by their keys.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The one on screen first: a page or home that was left may wait for its deletion.
        T *hidden = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto *w = top->objectName() == name ? qobject_cast<T *>(top) : nullptr)
                return w;
            for (T *w : top->findChildren<T *>(name)) {
                if (w->isVisible())
                    return w;
                hidden = hidden ? hidden : w;
            }
        }
        return hidden;
    }
    bool waitFor(const QString &name, int ms = kStepMs) const { return processEventsUntil([&] { return find(name) != nullptr; }, ms); }
    void click(const QString &name)
    {
        auto *w = find<QAbstractButton>(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        ASSERT_TRUE(w->isEnabled()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void type(const QString &name, const QString &text)
    {
        auto *field = find<QLineEdit>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        QTest::keyClicks(field, text);
    }
    ZarnRegistrationFlowView *wizard() const { return m_app->findChild<ZarnRegistrationFlowView *>(); }
    bool at(ZarnOnboardingStep step) const { return wizard() && wizard()->cardStep() == step; }
    VaultGateController *gate() const { return m_app->findChild<VaultGate *>()->controller(); }
    // The home on screen; a locked one may still wait for its deletion.
    ZarnHome *home() const
    {
        for (ZarnHome *h : m_app->findChildren<ZarnHome *>())
            if (h->isVisible())
                return h;
        return nullptr;
    }
    static qint64 stepNow() { return ZarnTotpAuthenticatorEngine::timeStep(QDateTime::currentDateTimeUtc()); }
    static QString codeFor(const QString &secret, qint64 step)
    {
        const QByteArray key = ZarnTotpAuthenticatorEngine::_base32Decode(secret);
        return ZarnTotpAuthenticatorEngine::_hotp(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size())), step);
    }
    // A code no earlier step of this account used: an authenticator shows a new one
    // every 30 s, and both the app and the relay take the neighbouring steps too.
    QString freshCode(const QString &secret)
    {
        std::set<qint64> &used = m_usedSteps[secret];
        const qint64 now = stepNow();
        for (const qint64 step : {now, now + 1, now - 1}) {
            if (!used.count(step)) {
                used.insert(step);
                return codeFor(secret, step);
            }
        }
        ADD_FAILURE() << "no unused authenticator step";
        return {};
    }

    // The wizard from its first card to its last; the authenticator secret it showed.
    void registerThroughTheWizard(const QString &name, const QString &password, QString *secret)
    {
        ASSERT_TRUE(processEventsUntil([&] { return wizard() != nullptr; }, kStepMs));
        type(QStringLiteral("reg-username-field"), name);
        type(QStringLiteral("reg-password-field"), password);
        type(QStringLiteral("reg-password-confirm-field"), password);
        find<QCheckBox>(QStringLiteral("reg-terms-checkbox"))->setChecked(true);
        click(QStringLiteral("reg-step1-continue-button"));
        ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::mnemonicBackup); }, kStepMs)) << name.toStdString();

        QStringList words;
        for (int i = 1; i <= 24; ++i)
            words << find<QLabel>(QStringLiteral("reg-mnemonic-word-%1").arg(i))->property("fullText").toString().section(QLatin1Char(' '), 1);
        click(QStringLiteral("reg-saved-mnemonic-button"));
        ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::mnemonicConfirm); }, kStepMs));
        for (auto *field : m_app->findChildren<QLineEdit *>()) {
            const QString key = field->objectName();
            if (key.startsWith(QStringLiteral("reg-confirm-word-")) && !key.contains(QStringLiteral("label")))
                QTest::keyClicks(field, words[key.section(QLatin1Char('-'), 3).toInt() - 1]);
        }
        click(QStringLiteral("reg-confirm-words-submit-button"));
        ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::authenticatorSetup); }, kStepMs));

        // The code comes from the secret on the card, as an authenticator app reads it.
        *secret = find<QLabel>(QStringLiteral("reg-totp-secret-text"))->text().remove(QLatin1Char(' '));
        type(QStringLiteral("reg-totp-code-input"), freshCode(*secret));
        click(QStringLiteral("reg-totp-verify-submit-button"));
        ASSERT_TRUE(processEventsUntil([&] { return at(ZarnOnboardingStep::completed); }, kStepMs));
        click(QStringLiteral("reg-enter-zarn-button"));
        ASSERT_TRUE(waitFor(QStringLiteral("login-submit-button")));
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("login-username-field"))->text(), name);
        m_accountIds.insert(name, gate()->selectedAccountId());
    }

    // On the sign-in screen: name, password, then the authenticator code; done once
    // the home of the account is up.
    void signIn(const QString &name, const QString &password, const QString &secret)
    {
        ASSERT_TRUE(waitFor(QStringLiteral("login-submit-button")));
        auto *user = find<QLineEdit>(QStringLiteral("login-username-field"));
        ASSERT_NE(user, nullptr);
        if (user->text() != name) {
            user->clear();
            QTest::keyClicks(user, name);
        }
        auto *pass = find<PasswordEntry>(QStringLiteral("login-password-field"));
        ASSERT_NE(pass, nullptr);
        pass->lineEdit()->clear();
        QTest::keyClicks(pass->lineEdit(), password);
        QTest::keyClick(pass->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(processEventsUntil(
            [&] { return find(QStringLiteral("post-login-totp-input")) || gate()->unlocked() || (!gate()->busy() && !gate()->error().isEmpty()); },
            kStepMs))
            << gate()->error().toStdString();
        if (find(QStringLiteral("post-login-totp-input"))) {
            type(QStringLiteral("post-login-totp-input"), freshCode(secret));
            click(QStringLiteral("post-login-totp-confirm-btn"));
        }
        ASSERT_TRUE(processEventsUntil([&] { return home() != nullptr; }, kStepMs)) << gate()->error().toStdString();
        EXPECT_EQ(gate()->selectedAccountId(), m_accountIds.value(name)) << name.toStdString();
    }
    // The lock in the home's app bar back to the sign-in screen.
    void lock()
    {
        click(QStringLiteral("appbar-lock-btn"));
        ASSERT_TRUE(processEventsUntil([&] { return !gate()->unlocked() && home() == nullptr && find(QStringLiteral("login-submit-button")) != nullptr; }, kStepMs));
    }

    // The wallet tab once its ZARN card reads `coins` (the home refreshes every 5 s).
    // The send flow checks the per-asset balance the same refresh brings a moment
    // later, so that is waited for too.
    bool walletShows(double coins, int ms = kStepMs)
    {
        if (home() && home()->state().tab() != 0)
            click(QStringLiteral("home-rail-dest-0"));
        const QString expected = zarnCoinAmount(coins, QStringLiteral("ZARN"));
        return processEventsUntil(
            [&] {
                auto *shown = find<QLabel>(QStringLiteral("wallet-zarn-onchain-balance"));
                return shown && shown->text() == expected
                       && std::abs(home()->state().balances().value(QStringLiteral("ZARN")) - coins) < 1e-9;
            },
            ms);
    }
    QString walletText() const
    {
        auto *shown = find<QLabel>(QStringLiteral("wallet-zarn-onchain-balance"));
        return shown ? shown->text() : QStringLiteral("(no ZARN card)");
    }

    // The send tab by its keys: recipient, amount, the check box and "Devam Et"; then
    // "Demo onayla" on every approval the send asks for, until the home's history
    // names the transfer.
    void sendThroughTheTab(const QString &to, const QString &amount)
    {
        click(QStringLiteral("home-rail-dest-2"));
        ASSERT_TRUE(waitFor(QStringLiteral("send-tab")));
        m_spendable = find<QLabel>(QStringLiteral("send-spendable-balance-text"))->text();
        auto *recipient = find<QLineEdit>(QStringLiteral("send-recipient-field"));
        auto *amountField = find<QLineEdit>(QStringLiteral("send-amount-field"));
        ASSERT_TRUE(recipient && amountField);
        recipient->clear();
        QTest::keyClicks(recipient, to);
        amountField->clear();
        QTest::keyClicks(amountField, amount);
        QCoreApplication::processEvents();
        auto *checked = find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"));
        ASSERT_NE(checked, nullptr);
        // On the box itself: a wide check box takes clicks only on its box and text.
        QTest::mouseClick(checked, Qt::LeftButton, {}, QPoint(8, checked->height() / 2));
        QCoreApplication::processEvents();
        ASSERT_TRUE(find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"))->isChecked());

        ZarnHomeState &state = home()->state();
        const auto listening = QObject::connect(&state, &ZarnHomeState::noticeRequested, &state,
                                                [this](const QString &text) { m_notices << text; });
        const auto stop = qScopeGuard([&] { QObject::disconnect(listening); });
        const qsizetype before = state.history().size();
        m_notices.clear();
        click(QStringLiteral("send-continue-button"));
        ASSERT_TRUE(processEventsUntil(
            [&] {
                if (auto *confirm = find<QAbstractButton>(QStringLiteral("vault-approval-confirm")); confirm && confirm->isEnabled())
                    QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
                return state.history().size() > before;
            },
            kStepMs))
            << m_notices.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(find<QLineEdit>(QStringLiteral("send-recipient-field"))->text().isEmpty()) << "a sent form is cleared";
    }

    qint64 zarnUnits(const QString &address)
    {
        ZarnKw6BlockchainRpcClient chain;
        const auto doc = runTask(chain.fetchAuthoritativeBalance(address));
        if (!doc || !doc->contains("zarnAtomic") || !(*doc)["zarnAtomic"].is_number_integer())
            return -1;
        return (*doc)["zarnAtomic"].get<qint64>();
    }
    // The row of a transfer in the chain's history of an address; null when absent.
    Json historyRow(const QString &address, const QString &txId)
    {
        ZarnKw6BlockchainRpcClient chain;
        const auto history = runTask(chain.fetchTxHistory(address));
        Json found;
        int seen = 0;
        if (history)
            for (const Json &row : (*history)["transactions"])
                if (row.value("tx_id", std::string()) == txId.toStdString()) {
                    found = row;
                    ++seen;
                }
        return seen == 1 ? found : Json();
    }
    QString addressOf(const QString &name)
    {
        ZarnCrossDeviceAccountClient relay;
        const auto directory = runTask(relay.fetchAddressDirectory());
        if (directory)
            for (const Json &row : (*directory)["addresses"])
                if (QString::fromStdString(row.value("username", std::string())).compare(name, Qt::CaseInsensitive) == 0)
                    return QString::fromStdString(row.value("zarnAddress", std::string()));
        return {};
    }

    // With ZARN_WALK_SCREENSHOT set, the window as the screen shows it (under Xvfb: the
    // X server's own pixels).
    void screenshot()
    {
        const QString path = qEnvironmentVariable("ZARN_WALK_SCREENSHOT");
        if (path.isEmpty())
            return;
        // Without the last transient notice over the coin list (it goes after a few seconds).
        processEventsUntil([&] { return find(QStringLiteral("zarn-transient-notice")) == nullptr; }, 10000);
        for (int i = 0; i < 30; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QPixmap shot;
        if (QScreen *screen = m_app->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb"))
            shot = screen->grabWindow(m_app->winId());
        if (shot.isNull())
            shot = m_app->grab();
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }

    // With ZARN_RENDER_DIR set, the window as it is now, as walk_<language>_<name>.png.
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("ZARN_RENDER_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QPixmap picture;
        if (QScreen *screen = m_app->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb"))
            picture = screen->grabWindow(m_app->winId());
        if (picture.isNull())
            picture = m_app->grab();
        const QString file = QStringLiteral("%1/walk_%2_%3.png").arg(dir, ZarnLocale::instance().active(), name);
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
    }
    // A row of the settings tab, and the page it pushes.
    QWidget *openFromSettings(const QString &row, const QString &page)
    {
        click(QStringLiteral("home-rail-dest-5"));
        EXPECT_TRUE(waitFor(row)) << row.toStdString();
        QWidget *w = find(row);
        if (!w || !home())
            return nullptr;
        m_pageNavigator = home()->navigator();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        EXPECT_TRUE(waitFor(page)) << page.toStdString();
        return find(page);
    }
    void back()
    {
        // The home is hidden under the page: the navigator it pushed onto.
        ZarnNavigator *nav = m_pageNavigator.data();
        ASSERT_NE(nav, nullptr);
        const int depth = nav->depth();
        nav->pop();
        ASSERT_TRUE(processEventsUntil([&] { return nav->depth() < depth; }, kStepMs));
    }
    // The history page of the signed-in account: its own address and, final, a
    // receipt of every amount given (incoming when positive, outgoing when negative).
    void historyShows(const QString &address, const std::vector<qint64> &amounts)
    {
        auto *page = qobject_cast<DemoHistoryPage *>(openFromSettings(QStringLiteral("settings-history-row"), QStringLiteral("history-page")));
        ASSERT_NE(page, nullptr);
        QElapsedTimer sinceRefresh;
        sinceRefresh.start();
        const auto holds = [&] {
            const auto &report = page->state()->report();
            if (!report || !report->connected || report->address != address)
                return false;
            for (const qint64 amount : amounts) {
                const bool incoming = amount > 0;
                const bool found = std::any_of(report->completed.begin(), report->completed.end(), [&](const ZarnTestnetTxReceipt &r) {
                    const QString &own = incoming ? r.recipient : r.sender;
                    return r.amountUnits == std::llabs(amount) && own.compare(address, Qt::CaseInsensitive) == 0;
                });
                if (!found)
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(processEventsUntil(
            [&] {
                if (holds())
                    return true;
                // Blocks seal every few hundred ms: read again until they are final.
                if (!page->state()->loading() && sinceRefresh.elapsed() > 700) {
                    sinceRefresh.restart();
                    page->state()->loadTestnetHistory();
                }
                return false;
            },
            kStepMs))
            << (page->state()->report() ? page->state()->report()->address.toStdString() : std::string("no report"));
        QCoreApplication::processEvents();
        EXPECT_EQ(find<QLabel>(QStringLiteral("history-address"))->text(), zarnTrf(QStringLiteral("Adres: {0}"), {address}));
        EXPECT_GE(int(page->findChildren<QLabel *>(QStringLiteral("history-receipt-party")).size()), int(amounts.size()));
        shot(QStringLiteral("history"));
        ASSERT_NO_FATAL_FAILURE(back());
    }
    // A dialog of the backup page by its key, once shown.
    QDialog *dialog(const QString &name)
    {
        QDialog *found = nullptr;
        processEventsUntil(
            [&] {
                found = find<QDialog>(name);
                return found && found->isVisible();
            },
            kStepMs);
        return found && found->isVisible() ? found : nullptr;
    }
    void typeIn(QDialog *d, const QString &name, const QString &text)
    {
        auto *field = d->findChild<QLineEdit *>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        field->setText(text);
    }
    void press(QWidget *within, const QString &name)
    {
        auto *b = within->findChild<QAbstractButton *>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        ASSERT_TRUE(processEventsUntil([&] { return b->isEnabled(); }, kStepMs)) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    QString backupMessage() const
    {
        auto *m = find<QLabel>(QStringLiteral("backup-message"));
        return m ? m->text() : QString();
    }
    // The account made by the registration backs up its records (no file picker here:
    // through the clipboard) and restores them from that text.
    void backupAndRestore()
    {
        QWidget *page = openFromSettings(QStringLiteral("settings-backup-row"), QStringLiteral("backup-page"));
        ASSERT_NE(page, nullptr);
        shot(QStringLiteral("backup"));
        const QString password = QStringLiteral("walk-backup-password-1");
        press(page, QStringLiteral("backup-create"));
        QDialog *ask = dialog(QStringLiteral("backup-password-dialog"));
        ASSERT_NE(ask, nullptr);
        typeIn(ask, QStringLiteral("backup-password-field"), password);
        typeIn(ask, QStringLiteral("backup-password-repeat"), password);
        press(ask, QStringLiteral("backup-password-continue"));
        QDialog *copy = dialog(QStringLiteral("records-confirm-dialog"));
        ASSERT_NE(copy, nullptr) << backupMessage().toStdString();
        press(copy, QStringLiteral("records-confirm-ok"));
        ASSERT_TRUE(processEventsUntil(
            [&] { return backupMessage() == zarnTr(QStringLiteral("Şifreli yedek metni panoya kopyalandı. Dosyaya kaydedin.")); }, kStepMs))
            << backupMessage().toStdString();

        press(page, QStringLiteral("backup-restore"));
        QDialog *fromClipboard = dialog(QStringLiteral("records-confirm-dialog"));
        ASSERT_NE(fromClipboard, nullptr);
        press(fromClipboard, QStringLiteral("records-confirm-ok"));
        QDialog *again = dialog(QStringLiteral("backup-password-dialog"));
        ASSERT_NE(again, nullptr) << backupMessage().toStdString();
        typeIn(again, QStringLiteral("backup-password-field"), password);
        press(again, QStringLiteral("backup-password-continue"));
        QDialog *preview = dialog(QStringLiteral("records-confirm-dialog"));
        ASSERT_NE(preview, nullptr) << backupMessage().toStdString();
        press(preview, QStringLiteral("records-confirm-ok"));
        ASSERT_TRUE(processEventsUntil(
            [&] { return backupMessage() == zarnTr(QStringLiteral("Şifreli demo yedeği geri yüklendi ve cihazda kaydedildi.")); }, kStepMs))
            << backupMessage().toStdString();
        shot(QStringLiteral("backup_restored"));
        ASSERT_NO_FATAL_FAILURE(back());
    }
    // The security centre shows the authenticator and the recovery words the
    // registration verified.
    void securityCentreShowsTheRegistrationsFactors()
    {
        QWidget *page = openFromSettings(QStringLiteral("settings-security-center-row"), QStringLiteral("account-security-page"));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(processEventsUntil(
            [&] {
                auto *totp = find<QLabel>(QStringLiteral("security-status-totp"));
                return totp && totp->text() == QStringLiteral("Etkin (RFC 6238)");
            },
            kStepMs));
        EXPECT_EQ(find<QLabel>(QStringLiteral("security-status-recovery"))->text(), QStringLiteral("Doğrulandı"));
        shot(QStringLiteral("security_centre"));
        ASSERT_NO_FATAL_FAILURE(back());
    }

    QPointer<ZarnNavigator> m_pageNavigator;
    QTemporaryDir m_dir;
    ScopedInMemoryStore m_store;
    std::shared_ptr<FakeAppLifecycle> m_lifecycle = std::make_shared<FakeAppLifecycle>();
    std::shared_ptr<DevnetOnlyTransport> m_transport = std::make_shared<DevnetOnlyTransport>();
    ZarnXApp *m_app = nullptr;
    QStringList m_notices;
    QString m_spendable; // as the send tab showed it last
    std::map<QString, std::set<qint64>> m_usedSteps;
    QMap<QString, QString> m_accountIds;
};

TEST_F(DevnetUiWalk, TwoAccountsRegisterTheFundedOneSendsAndAKilledDevnetKeepsEverything)
{
    auto devnet = std::make_unique<DevnetProcess>(folder());
    ASSERT_TRUE(devnet->start({}, 300)) << devnet->errors().toStdString();
    pointAppAt(*devnet);

    m_app = new ZarnXApp(0);
    m_app->resize(1180, 860);
    m_app->show();
    ASSERT_TRUE(waitFor(QStringLiteral("welcome-register-button")));

    // A: registered from the welcome screen, signed in; the devnet funds the address
    // the home registers with the relay.
    const QString nameA = QStringLiteral("Ayla_Devnet"), passwordA = QStringLiteral("Ayla-Sifre-17!");
    const QString nameB = QStringLiteral("Bora_Devnet"), passwordB = QStringLiteral("Bora-Sifre-42!");
    QString secretA, secretB;
    click(QStringLiteral("welcome-register-button"));
    ASSERT_NO_FATAL_FAILURE(registerThroughTheWizard(nameA, passwordA, &secretA));
    ASSERT_NO_FATAL_FAILURE(signIn(nameA, passwordA, secretA));
    ASSERT_TRUE(walletShows(1000.0)) << walletText().toStdString();
    const QString addressA = home()->state().walletAddress();
    EXPECT_EQ(zarnUnits(addressA), kFaucetUnits);
    // The relay names it for A: a payment to the name reaches this wallet.
    ASSERT_TRUE(processEventsUntil([&] { return addressOf(nameA) == addressA; }, kStepMs));

    // B: registered from the sign-in screen after A locked, signed in once so its home
    // registers the address its wallet shows.
    ASSERT_NO_FATAL_FAILURE(lock());
    click(QStringLiteral("login-go-register-button"));
    ASSERT_NO_FATAL_FAILURE(registerThroughTheWizard(nameB, passwordB, &secretB));
    ASSERT_NO_FATAL_FAILURE(signIn(nameB, passwordB, secretB));
    ASSERT_TRUE(walletShows(1000.0));
    const QString addressB = home()->state().walletAddress();
    ASSERT_TRUE(processEventsUntil([&] { return addressOf(nameB) == addressB; }, kStepMs)) << "the relay names B's wallet address";
    ASSERT_NO_FATAL_FAILURE(lock());

    // A sends 10 ZARN to B, approved in the vault gate's dialog.
    ASSERT_NO_FATAL_FAILURE(signIn(nameA, passwordA, secretA));
    ASSERT_TRUE(walletShows(1000.0));
    ASSERT_NO_FATAL_FAILURE(sendThroughTheTab(addressB, QStringLiteral("10")));
    EXPECT_TRUE(m_spendable.endsWith(QStringLiteral(": 1000,0000 ZARN"))) << m_spendable.toStdString();
    ASSERT_TRUE(walletShows(990.0)) << walletText().toStdString();
    // The wallet's recent panel names it as a send, with the chain's transaction id
    // (out of the row's words, whole in its tooltip).
    auto *recent = find<QLabel>(QStringLiteral("wallet-recent-line-0"));
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(recent->toolTip().startsWith(QStringLiteral("Gönderildi · 10,0000 ZARN \u2192 ") + addressB + QStringLiteral("\nZincir işlemi · ")))
        << recent->toolTip().toStdString();
    const QString txId = recent->toolTip().section(QStringLiteral("\nZincir işlemi · "), 1);
    ASSERT_FALSE(txId.isEmpty());

    // Both chain histories hold it once, final; the settlement says so too.
    for (const QString &who : {addressA, addressB}) {
        SCOPED_TRACE(who.toStdString());
        const Json row = historyRow(who, txId);
        ASSERT_TRUE(row.is_object());
        EXPECT_EQ(row.value("status", std::string()), "FINALIZED") << row.dump();
    }
    ZarnKw6BlockchainRpcClient chain;
    const auto settlement = runTask(chain.fetchSettlement(txId));
    ASSERT_TRUE(settlement.has_value());
    EXPECT_EQ(settlement->value("status", std::string()), "FINALIZED") << settlement->dump();

    // B's wallet holds it.
    ASSERT_NO_FATAL_FAILURE(lock());
    ASSERT_NO_FATAL_FAILURE(signIn(nameB, passwordB, secretB));
    ASSERT_TRUE(walletShows(1010.0)) << walletText().toStdString();
    screenshot();
    // What B's pages say is B's own: its grant and A's transfer in its history, both
    // final; a backup it can make and restore; the factors its registration verified.
    ASSERT_NO_FATAL_FAILURE(historyShows(addressB, {kFaucetUnits, 10 * kCoin}));
    ASSERT_NO_FATAL_FAILURE(backupAndRestore());
    ASSERT_NO_FATAL_FAILURE(securityCentreShowsTheRegistrationsFactors());
    // The same pages in English, every text checked for its English, and in German for
    // a look at their layout when they are drawn.
    const bool drawn = !qEnvironmentVariable("ZARN_RENDER_DIR").isEmpty();
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        if (language != QLatin1String("en") && !drawn)
            continue;
        runTask(ZarnLocale::instance().choose(language));
        auto missed = language == QLatin1String("en") ? std::make_unique<MissedTexts>() : nullptr;
        if (missed)
            for (const QString &data : {nameA, nameB})
                missed->ignore(data);
        for (const auto &[row, page] : {std::pair{"settings-history-row", "history-page"}, std::pair{"settings-backup-row", "backup-page"},
                                        std::pair{"settings-security-center-row", "account-security-page"}}) {
            ASSERT_NE(openFromSettings(QString::fromLatin1(row), QString::fromLatin1(page)), nullptr);
            processEventsUntil([&] { return false; }, drawn ? 1500 : 300);
            if (missed)
                missed->checkScreen(m_app);
            shot(QString::fromLatin1(page));
            ASSERT_NO_FATAL_FAILURE(back());
        }
        click(QStringLiteral("home-rail-dest-0"));
        processEventsUntil([&] { return false; }, drawn ? 500 : 300);
        if (missed) {
            missed->checkScreen(m_app);
            EXPECT_TRUE(missed->texts().isEmpty()) << "Texts without a translation:\n" << missed->report().toStdString();
            EXPECT_TRUE(missed->turkish().isEmpty()) << "Turkish on the screen:\n"
                                                     << missed->turkish().join(QLatin1Char('\n')).toStdString();
        }
        shot(QStringLiteral("wallet"));
    }
    runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));

    // SIGKILL, and the devnet back on the same folder and ports: B, still signed in,
    // still holds the coins, the transfer is still final, and B can spend them.
    const quint16 port = devnet->port(), chainPort = devnet->chainPort();
    devnet->stop(SIGKILL);
    devnet = std::make_unique<DevnetProcess>(folder());
    ASSERT_TRUE(devnet->start({QStringLiteral("--port"), QString::number(port), QStringLiteral("--chain-port"), QString::number(chainPort)}, 300))
        << devnet->errors().toStdString();
    EXPECT_EQ(zarnUnits(addressB), kFaucetUnits + 10 * kCoin);
    EXPECT_EQ(historyRow(addressB, txId).value("status", std::string()), "FINALIZED");
    ASSERT_TRUE(walletShows(1010.0, 30000));
    ASSERT_NO_FATAL_FAILURE(sendThroughTheTab(addressA, QStringLiteral("1")));
    ASSERT_TRUE(walletShows(1009.0)) << walletText().toStdString();
    EXPECT_TRUE(find<QLabel>(QStringLiteral("wallet-recent-line-0"))->toolTip().startsWith(QStringLiteral("Gönderildi · 1,0000 ZARN \u2192 ") + addressA + QStringLiteral("\nZincir işlemi · ")));
    EXPECT_EQ(zarnUnits(addressA), kFaucetUnits - 9 * kCoin);
    ASSERT_NO_FATAL_FAILURE(historyShows(addressB, {kFaucetUnits, 10 * kCoin, -1 * kCoin}));
}

QCoro::Task<void> depositInto(ZarnSecureVaultPageState *page, std::optional<bool> *done)
{
    auto step = page->deposit(QStringLiteral("ZARN"), QStringLiteral("10"));
    *done = co_await std::move(step);
}

// The devnet killed the moment it has answered a submit: the wallet cannot learn the
// end of the transfer, and the relay stops answering. The heartbeat locks and the
// sign-in says why; the recent row says "unknown, checking"; once the devnet is back,
// a restarted app signed in again shows the row final, as the chain booked it. The
// faucet's grant, which no local record names, is a row of its own from the start.
TEST_F(DevnetUiWalk, ASendWhoseAnswerWasCutEndsFinalAfterARestart)
{
    auto devnet = std::make_unique<DevnetProcess>(folder());
    ASSERT_TRUE(devnet->start({}, 300)) << devnet->errors().toStdString();
    pointAppAt(*devnet);
    m_app = new ZarnXApp(0);
    m_app->resize(1180, 860);
    m_app->show();
    ASSERT_TRUE(waitFor(QStringLiteral("welcome-register-button")));
    const QString name = QStringLiteral("Cem_Devnet"), password = QStringLiteral("Cem-Sifre-23!");
    QString secret;
    click(QStringLiteral("welcome-register-button"));
    ASSERT_NO_FATAL_FAILURE(registerThroughTheWizard(name, password, &secret));
    ASSERT_NO_FATAL_FAILURE(signIn(name, password, secret));
    ASSERT_TRUE(walletShows(1000.0)) << walletText().toStdString();
    const QString own = home()->state().walletAddress();
    const auto recentLine = [&](int i) {
        auto *l = find<QLabel>(QStringLiteral("wallet-recent-line-%1").arg(i));
        return l ? (l->toolTip().isEmpty() ? l->text() : l->toolTip()) : QString();
    };
    // The grant: read from the chain, as the history page reads it.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const QString line = recentLine(0);
            return line.startsWith(QStringLiteral("Test ağı dağıtımı · 1000,0000 ZARN\nZincir işlemi · faucet_"));
        },
        kStepMs))
        << recentLine(0).toStdString();

    // The submit is answered, then the devnet is gone.
    const QString to = Key::make().address;
    const quint16 port = devnet->port(), chainPort = devnet->chainPort();
    m_transport->answered = [&](const HttpRequest &request, const HttpResponse &response) {
        if (request.url.path().endsWith(QLatin1String("/v1/rpc/tx/submit")) && response.status == 200) {
            m_transport->answered = nullptr;
            devnet->stop(SIGKILL);
        }
    };
    click(QStringLiteral("home-rail-dest-2"));
    ASSERT_TRUE(waitFor(QStringLiteral("send-tab")));
    type(QStringLiteral("send-recipient-field"), to);
    type(QStringLiteral("send-amount-field"), QStringLiteral("1"));
    auto *checked = find<QCheckBox>(QStringLiteral("send-recipient-confirmed-checkbox"));
    ASSERT_NE(checked, nullptr);
    QTest::mouseClick(checked, Qt::LeftButton, {}, QPoint(8, checked->height() / 2));
    ZarnHomeState *state = &home()->state();
    click(QStringLiteral("send-continue-button"));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (auto *confirm = find<QAbstractButton>(QStringLiteral("vault-approval-confirm")); confirm && confirm->isEnabled())
                QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
            return !gate()->unlocked() || (!state->activities().empty() && !sendFlowFor(*state).sending());
        },
        kStepMs));
    ASSERT_EQ(devnet->process().state(), QProcess::NotRunning) << "the devnet answered the submit, then stopped";
    if (gate()->unlocked()) {
        const ZarnHomeActivity recorded = state->activities().front();
        EXPECT_EQ(recorded.status, QStringLiteral("Sonuç bilinmiyor, zincirden kontrol ediliyor")) << recorded.details.toStdString();
        click(QStringLiteral("home-rail-dest-0"));
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return recentLine(0).startsWith(QStringLiteral("Gönderildi · 1,0000 ZARN \u2192 ") + to + QStringLiteral(" · ") + recorded.status);
            },
            kStepMs))
            << recentLine(0).toStdString();
    }
    // The relay no longer answers: the heartbeat locks and the sign-in says why.
    const QString failClosed = QStringLiteral("Sunucu oturumu doğrulanamadığı için güvenlik nedeniyle oturum kilitlendi (Fail-Closed).");
    ASSERT_TRUE(processEventsUntil([&] { return !gate()->unlocked(); }, kStepMs));
    ASSERT_TRUE(waitFor(QStringLiteral("login-submit-button")));
    auto *reason = find<QLabel>(QStringLiteral("login-error-box"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(), zarnTr(failClosed));
    shot(QStringLiteral("fail_closed_lock"));

    // The devnet back on its folder and ports, the app started again, signed in again.
    devnet = std::make_unique<DevnetProcess>(folder());
    ASSERT_TRUE(devnet->start({QStringLiteral("--port"), QString::number(port), QStringLiteral("--chain-port"), QString::number(chainPort)}, 300))
        << devnet->errors().toStdString();
    delete m_app;
    m_app = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ZarnRpcService::resetSharedStateForTests();
    m_app = new ZarnXApp(0);
    m_app->resize(1180, 860);
    m_app->show();
    ASSERT_NO_FATAL_FAILURE(signIn(name, password, secret));
    state = &home()->state();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return !state->activities().empty() && state->activities().front().status == QStringLiteral("Zincirde kesinleşti");
        },
        30000))
        << (state->activities().empty() ? std::string("no record") : state->activities().front().details.toStdString());
    const ZarnHomeActivity settled = state->activities().front();
    EXPECT_TRUE(settled.details.contains(QStringLiteral("Alıcı: ") + to)) << settled.details.toStdString();
    ASSERT_TRUE(walletShows(999.0)) << walletText().toStdString();
    EXPECT_TRUE(processEventsUntil(
        [&] { return recentLine(0) == QStringLiteral("Gönderildi · 1,0000 ZARN \u2192 ") + to + QStringLiteral("\nZincir işlemi · ") + settled.txId; },
        kStepMs))
        << recentLine(0).toStdString();
    EXPECT_EQ(zarnUnits(to), kCoin) << "booked once";
    shot(QStringLiteral("settled"));

    // 10 ZARN into the custody vault: the card and the vault page say the same, also
    // after the chain's next reads (which still see 999 at the address).
    QPointer<ZarnHome> signedIn = home();
    click(QStringLiteral("wallet-vault-button"));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (auto *confirm = find<QAbstractButton>(QStringLiteral("vault-approval-confirm")); confirm && confirm->isEnabled())
                QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
            return find(QStringLiteral("secure-vault-page")) != nullptr;
        },
        kStepMs));
    auto *vaultPage = qobject_cast<ZarnSecureVaultPage *>(find(QStringLiteral("secure-vault-page")));
    ASSERT_NE(vaultPage, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return !vaultPage->state()->syncing(); }, kStepMs));
    std::optional<bool> deposited;
    QStringList vaultNotices;
    QObject::connect(vaultPage->state(), &ZarnSecureVaultPageState::noticeRequested, vaultPage, [&](const QString &t) { vaultNotices << t; });
    auto depositing = depositInto(vaultPage->state(), &deposited);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (auto *confirm = find<QAbstractButton>(QStringLiteral("vault-approval-confirm")); confirm && confirm->isEnabled())
                QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
            return deposited.has_value();
        },
        kStepMs));
    ASSERT_TRUE(*deposited) << vaultNotices.join(QLatin1Char('|')).toStdString();
    const auto vaultSays = [&] {
        auto *wallet = find<QLabel>(QStringLiteral("vault-coin-wallet-ZARN"));
        return wallet ? wallet->text() : QString();
    };
    EXPECT_EQ(vaultSays(), zarnTrf(QStringLiteral("Normal cüzdan: {0} {1}"), {zarnNumber(989, 2), QStringLiteral("ZARN")}));
    signedIn->navigator()->pop();
    // Two refreshes of the chain status (5 s each) leave the deposit out of the wallet.
    processEventsUntil([&] { return false; }, 11000);
    EXPECT_TRUE(walletShows(989.0)) << walletText().toStdString();
    EXPECT_EQ(find<QLabel>(QStringLiteral("wallet-vault-balance"))->text(), QStringLiteral("≈ $") + zarnNumber(10, 2));
    EXPECT_EQ(zarnUnits(own), 999 * kCoin) << "the vault is booked at the relay; the coins stay at the address";
}

} // namespace
} // namespace zarn::test
