/*
 * Runs the sign-in gate's controller, relay client and vault in tests, with fakes for time,
 * randomness, lifecycle, storage and local authentication. SetUp installs the fakes in Platform
 * and points the relay configuration at a fake relay; makeController then builds a controller from
 * services() and replaces its dialogs with scripts. Requests leave through SwitchableTransport,
 * whose inFlight count tells signIn and TearDown when background work has ended. Tests fill the
 * script fields before the step that opens a dialog and read dialogs, prompts and notices
 * afterwards.
 */
#pragma once

#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "accounts/session/single_device_session_guard.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "devnet/services/fake_sync_relay.h"
#include "engine/message_channel.h"
#include "fakes/fake_app_lifecycle.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_random.h"
#include "fakes/in_memory_secure_store.h"
#include "fakes/scripted_local_auth.h"
#include "fakes/slow_relay_parts.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "frame/ui/navigator.h"
#include "signin/ui/vault_gate.h"
#include "signin/vault_gate_controller.h"
#include "signin/vault_gate_notifiers.h"
#include "signin_test_support.h"
#include "support/async.h"
#include "support/qt_printers.h"
#include "wallet/vault/vault_cipher.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace zarn::test {

// Valid 24-word phrases (python-mnemonic over SHA-256 of "vault-test-<n>").
inline const QString kGatePhraseA = QStringLiteral(
    "fringe bread fog culture crumble together model jar soon will fiber material what ecology topple tired engage cute draw "
    "method hero length until useless");
inline const QString kGatePhraseB = QStringLiteral(
    "clutch mimic radio note true despair chimney gentle hamster surprise expire before heavy accuse among reopen connect "
    "blush glory nest poem width sauce estate");
inline const QString kGatePasswordA = QStringLiteral("Birinci-Sifre1!");
inline const QString kGatePasswordB = QStringLiteral("Ikinci-Sifre2?");

// Loopback only; `down` makes every request fail as an unreachable relay does, and
// requests to a path in `silent` get no answer at all (they end by their own limit on
// the platform clock).
class SwitchableTransport final : public HttpTransport {
public:
    bool down = false;
    // Compared with the whole URL path, without host or query. It is looked at before `down`, so a
    // listed path stays silent even while the relay is down.
    QStringList silent;
    int sent = 0;
    int inFlight = 0;
    int unanswered = 0; // silent requests waiting now
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        ++sent;
        ++inFlight;
        // The destructor runs when the coroutine frame goes away, so the count falls on each
        // co_return and on an exception alike. It holds a reference into the transport, which
        // therefore has to outlive the request.
        struct Done {
            int &n;
            ~Done() { --n; }
        } done{inFlight};
        if (silent.contains(request.url.path())) {
            ++unanswered;
            struct Answered {
                int &n;
                ~Answered() { --n; }
            } answered{unanswered};
            auto wait = silentRelayExchange(std::move(request));
            HttpResponse response = co_await std::move(wait);
            co_return response;
        }
        // A host that is not loopback ends here as a refused connection, even with `down` off. The
        // failure travels in the response and is not thrown.
        if (down || !ZarnMtlsSecurityAdapter::_isLoopbackHost(request.url.host())) {
            HttpResponse refused;
            refused.error = HttpError::NetworkError;
            refused.errorText = QStringLiteral("connection refused");
            co_return refused;
        }
        auto inner = m_inner.send(std::move(request));
        HttpResponse response = co_await std::move(inner);
        co_return response;
    }

private:
    QtHttpTransport m_inner;
};

// A gate controller over a fake relay, a fake clock and lifecycle, an in-memory
// store and a scripted local authentication; the dialogs answer from scripts.
// The gate as the root view builds it: a navigator in a window of its own (the window
// owns both), shown once the gate has read its accounts; a blank home stands behind it.
struct GateWindow {
    // The struct deletes nothing. The window has no parent, so the caller of showGateInWindow has
    // to delete it.
    QWidget *window = nullptr;
    ZarnNavigator *nav = nullptr;
    VaultGate *gate = nullptr;
};
inline GateWindow showGateInWindow(VaultGateServices services, QSize size)
{
    GateWindow g;
    g.window = new QWidget;
    g.window->resize(size);
    auto *layout = new QVBoxLayout(g.window);
    layout->setContentsMargins(0, 0, 0, 0);
    g.nav = new ZarnNavigator(g.window);
    VaultGate::navigationKey().attach(g.nav);
    g.gate = new VaultGate([](ZarnConfirm, ZarnOnLock) -> QWidget * { return new QWidget; }, std::move(services));
    g.nav->push(g.gate);
    layout->addWidget(g.nav);
    g.window->show();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one. On a timeout the test is marked failed and still gets the window.
    EXPECT_TRUE(processEventsUntil([&] { return !g.gate->controller()->loading(); })) << "the gate never read its accounts";
    return g;
}

class GateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        useTurkish();
        // Seven seconds past the minute lies inside a 30-second TOTP step, with 23 seconds left
        // before the code changes.
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0, 7), Qt::UTC));
        Platform::setClock(clock);
        stretching.useClock(clock);
        Platform::setRandom(std::make_shared<FakeRandomSource>(42));
        Platform::setLifecycle(lifecycle);
        transport = std::make_shared<SwitchableTransport>();
        Platform::setHttp(transport);
        RelayConfiguration config = RelayConfiguration::builtIn();
        config.relayBaseUrl = relay.baseUrl().toString();
        config.extraRelayUrl.clear();
        config.loopbackRelayUrl = relay.baseUrl().toString();
        RelayConfiguration::set(config);
        // Made here and not in the member list, so that it starts after the platform fakes and the
        // relay address are in place. It borrows mtls and client, which are declared earlier and
        // outlive it.
        guard = std::make_unique<ZarnSingleDeviceSessionGuard>(SecureKeyValueStore{}, &mtls, &client);
        // As on this platform: no biometric service. Tests that need one script it.
        localAuth.supported = engine::MethodResult::success(false);
        localAuth.canCheck = engine::MethodResult::success(false);
        localAuth.install(messenger);
        // The notifiers live outside the fixture and can carry values over from an earlier test. A
        // synced state left behind would make signIn skip its wait.
        VaultGateNotifiers::activeAccountIdNotifier().set(QStringLiteral("default"));
        VaultGateNotifiers::activeAccountNameNotifier().set(QStringLiteral("Ana Hesap"));
        VaultGateNotifiers::syncedAccountStateNotifier().set(std::nullopt);
    }
    void TearDown() override
    {
        // The controller goes first, as it uses the client and the guard and its dialog scripts
        // capture this fixture.
        controller.reset();
        // Heartbeats and reconciliations the gate started without awaiting them still
        // run inside the guard and the client (some wait on a worker first); let them
        // finish before the fixture's members go away.
        for (int round = 0; round < 20; ++round) {
            // One pass may not be enough: a finished worker can post an event whose handler sends
            // a request or starts another worker. The loop stops at the first round that finds
            // pool and transport idle. Its waits are bounded at 20 rounds of twice 5 seconds, so a
            // stuck request cannot hang the run.
            QThreadPool::globalInstance()->waitForDone(5000);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (transport)
                (void)QTest::qWaitFor([this] { return transport->inFlight == 0; }, 5000);
            if (QThreadPool::globalInstance()->activeThreadCount() == 0 && (!transport || transport->inFlight == 0))
                break;
        }
        RelayConfiguration::reset();
        Platform::reset();
    }

    // Real PBKDF2 with a thousandth of the rounds: 600000 become 600, while 500 would become 0 and
    // is raised to 1. The keys differ from those of the full count, so data written with this
    // derivation has to be read with it too.
    static VaultKeyDerivation fast()
    {
        return [](const QByteArray &password, const QByteArray &salt, int iterations) {
            return vault_cipher::pbkdf2Sha256(password, salt, std::max(1, iterations / 1000));
        };
    }

    VaultGateServices services()
    {
        VaultGateServices s;
        s.vault = vault;
        s.biometricGate = std::make_shared<VaultBiometricGate>(&messenger, [] { return true; });
        s.totpEngine = std::make_shared<ZarnTotpAuthenticatorEngine>(SecureKeyValueStore{}, vault);
        s.syncClient = &client;
        s.sessionGuard = guard.get();
        // Reads the field at the time of the call, so a test may set pendingRegistration until the
        // controller asks.
        s.loadPendingRegistration = [this]() -> QCoro::Task<bool> { co_return pendingRegistration; };
        return s;
    }

    // A controller after its start-up load, with the dialogs scripted.
    VaultGateController &makeController()
    {
        controller = std::make_unique<VaultGateController>(services());
        controller->approvalDialog = [this](ZarnApprovalDialogRequest request) -> QCoro::Task<ZarnApprovalDialogResult> {
            dialogs.push_back(request);
            // Answers are used in order, one per dialog; with none left the dialog gets a
            // default-constructed result. The answer is taken before the hook runs, so answers set
            // by the hook count from the next dialog on.
            ZarnApprovalDialogResult answer = approvalAnswers.empty() ? ZarnApprovalDialogResult{} : approvalAnswers.front();
            if (!approvalAnswers.empty())
                approvalAnswers.pop_front();
            // One shot: the hook runs once, while this dialog is open.
            if (auto once = std::exchange(whileDialogOpen, nullptr))
                once();
            // A biometric answer runs the request's own callback, whose result replaces the
            // scripted `accepted`. Without a callback the scripted value stands.
            if (answer.biometric && request.approveWithBiometrics) {
                auto step = request.approveWithBiometrics();
                answer.accepted = co_await std::move(step);
            }
            co_return answer;
        };
        // Without totpSecret the prompt returns no code, like a dismissed one, but is still noted
        // in prompts. totpCodeOverride lets a test submit a wrong or old code instead of the
        // current one.
        controller->totpPrompt = [this](QString accountId, QString name) -> QCoro::Task<std::optional<QString>> {
            prompts << accountId + QLatin1Char('|') + name;
            if (!totpSecret)
                co_return std::nullopt;
            auto submit = controller->submitTotpCode(accountId, totpCodeOverride.value_or(FakeSyncRelay::currentTotpCode(*totpSecret)));
            auto result = co_await std::move(submit);
            co_return result.code;
        };
        controller->notice = [this](QString m) { notices << m; };
        runTask(controller->load());
        return *controller;
    }

    VaultAccountMeta createLocal(const QString &username, const QString &password, const QString &phrase)
    {
        return runTask(vault.createAccount(username, password, phrase));
    }
    void registerAtRelay(const QString &accountId, const QString &username, const QString &password, const QString &totp = {})
    {
        const auto r = runTask(client.registerCrossDeviceAccount(accountId, password, QStringLiteral("ZARN1") + QString(40, QLatin1Char('c')),
                                                                 totp, username));
        ASSERT_TRUE(r.synced) << r.error.value_or(QString()).toStdString();
    }
    // Not a coroutine itself: both fields are set during the call and the task returned is the one
    // from unlock. A test can hold it and act while the sign-in is under way. makeController has
    // to come first.
    QCoro::Task<void> signInTask(const QString &username, const QString &password)
    {
        controller->setUsername(username);
        controller->setPassword(password);
        return controller->unlock();
    }
    int requestsTo(const char *path) const
    {
        int n = 0;
        for (const auto &r : relay.requests())
            n += r.path == QLatin1String(path) ? 1 : 0;
        return n;
    }
    // A local sign-in leaves the reconciliation with the relay running (it rotates the
    // relay's salt); the next sign-in of a test waits for it.
    void signIn(const QString &username, const QString &password)
    {
        // Taken before the sign-in, because the reconciliation may reach the relay before runTask
        // returns. A later count could include it already and leave the wait without an end but
        // its timeout.
        const int before = requestsTo("/api/v1/account/reconcile-legacy");
        runTask(signInTask(username, password));
        if (controller->unlocked() && !VaultGateNotifiers::syncedAccountStateNotifier().value())
            settleReconciliation(before);
    }
    void settleReconciliation(int before)
    {
        // The relay may list a request while its reply is still on the way, so the count alone is
        // not enough; inFlight at zero shows that the exchange is over.
        EXPECT_TRUE(processEventsUntil([&] { return requestsTo("/api/v1/account/reconcile-legacy") > before && transport->inFlight == 0; }, 10000));
    }
    void usePromptAnswers(std::initializer_list<ZarnApprovalDialogResult> answers) { approvalAnswers.assign(answers); }

    ScopedInMemoryStore mem;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeAppLifecycle> lifecycle = std::make_shared<FakeAppLifecycle>();
    std::shared_ptr<SwitchableTransport> transport;
    FakeSyncRelay relay;
    ZarnMtlsSecurityAdapter mtls;
    SlowStretching stretching;
    // The initialiser uses mtls and stretching, so both have to stay declared above it.
    ZarnCrossDeviceAccountClient client{&mtls, stretching.derivation()};
    std::unique_ptr<ZarnSingleDeviceSessionGuard> guard;
    engine::BinaryMessenger messenger;
    ScriptedLocalAuth localAuth;
    VaultService vault{SecureKeyValueStore{}, fast()};
    std::unique_ptr<VaultGateController> controller;

    bool pendingRegistration = false;
    std::deque<ZarnApprovalDialogResult> approvalAnswers;
    std::vector<ZarnApprovalDialogRequest> dialogs;
    std::function<void()> whileDialogOpen;
    std::optional<QString> totpSecret;
    std::optional<QString> totpCodeOverride;
    QStringList prompts;
    QStringList notices;
};

} // namespace zarn::test
