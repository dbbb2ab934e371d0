#pragma once

#include "accounts/relay_test_support.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/node/local_ledger_engine.h"
#include "devnet/services/fake_authoritative_chain.h"
#include "devnet/services/fake_own_node.h"
#include "fakes/fake_app_lifecycle.h"
#include "fakes/fake_random.h"
#include "frame/l10n/locale.h"
#include "frame/ui/navigator.h"
#include "home/home_state.h"
#include "home/ui/home.h"
#include "platform/routing_http_transport.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/independent_wallet_key_store.h"

#include <QCoreApplication>

#include <array>
#include <coroutine>
#include <functional>
#include <memory>

namespace zarn::test {

// Records kept in memory; loads and saves can be made to fail.
class FakeRecordsStore final : public ZarnHomeRecordsStore {
public:
    QCoro::Task<ZarnHomeRecords> load() override
    {
        ++loads;
        if (failLoads)
            throw ZarnHomeRecordsError(QStringLiteral("FormatException"), "Invalid metadata pointer");
        ZarnHomeRecords copy = stored;
        co_return copy;
    }
    QCoro::Task<void> save(std::vector<ZarnHomeActivity> activities, std::vector<ZarnHomeContact> contacts) override
    {
        ++saves;
        if (failSaves)
            throw ZarnHomeRecordsError(QStringLiteral("StateError"), "Metadata write verification failed");
        stored.activities = std::move(activities);
        stored.contacts = std::move(contacts);
        co_return;
    }

    ZarnHomeRecords stored;
    bool failLoads = false;
    bool failSaves = false;
    int loads = 0;
    int saves = 0;
};

// Refuses requests before they reach the relay (a push that never arrives).
class RefusingTransport final : public HttpTransport {
public:
    explicit RefusingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (refusePosts && request.method == "POST" && request.url.path().endsWith(refusePath)) {
            ++refused;
            HttpResponse response;
            response.error = HttpError::NetworkError;
            response.errorText = QStringLiteral("refused by the test");
            co_return response;
        }
        auto task = m_inner->send(std::move(request));
        HttpResponse response = co_await std::move(task);
        co_return response;
    }
    bool refusePosts = false;
    QString refusePath = QStringLiteral("/api/v1/account/state");
    int refused = 0;

private:
    std::shared_ptr<HttpTransport> m_inner;
};

// Parks requests to one path until the test lets them go: before they reach the
// server (a slow report), or with the server's answer already read (a stale reply).
class HoldingTransport final : public HttpTransport {
public:
    explicit HoldingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        const bool hold = holding && request.url.path() == holdPath && (holdMethod.isEmpty() || request.method == holdMethod);
        if (hold && !holdAnswer) {
            ++held;
            co_await Parked{this};
        }
        auto task = m_inner->send(std::move(request));
        HttpResponse response = co_await std::move(task);
        if (hold && holdAnswer) {
            ++held;
            co_await Parked{this};
        }
        co_return response;
    }
    void release()
    {
        holding = false;
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto handle : waiting)
            handle.resume();
    }
    bool holding = true;
    QString holdPath;
    QByteArray holdMethod; // empty: any
    bool holdAnswer = false;
    int held = 0;

private:
    struct Parked {
        HoldingTransport *owner;
        bool await_ready() const noexcept { return !owner->holding; }
        void await_suspend(std::coroutine_handle<> h) const { owner->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<HttpTransport> m_inner;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// A chain address of a key made of one repeated byte: distinct recipients by number.
inline QString chainAddressOf(std::uint8_t fill)
{
    std::array<std::uint8_t, 32> key{};
    key.fill(fill);
    return ZarnAddressEngine::addressFromPublicKeyBytes(key);
}

// A relay with one signed-in account ("acc_1", user "ayse") and an open device
// session, an authoritative chain, fake clock and lifecycle, and in-memory stores.
class HomeFixture : public RelayFixture {
protected:
    void SetUp() override
    {
        RelayFixture::SetUp();
        // The home shows Turkish source texts; the tests read them in Turkish.
        ZarnLocale::instance().setAssetReader(ZarnLocale::assetReaderForDirectory(QStringLiteral(ZARN_RUNTIME_DIR "/data")));
        runTask(ZarnLocale::instance().load());
        runTask(ZarnLocale::instance().choose(QStringLiteral("tr")));
        // The own test node's fixed loopback endpoint answers from the fake node.
        routing = std::make_shared<RoutingHttpTransport>(transport);
        routing->addRoute(QUrl(QStringLiteral("http://127.0.0.1:8549")), node.baseUrl());
        refusing = std::make_shared<RefusingTransport>(routing);
        Platform::setHttp(refusing);
        lifecycle = std::make_shared<FakeAppLifecycle>();
        Platform::setLifecycle(lifecycle);
        m_savedKw6 = Kw6Config::current();
        Kw6Config &kw6 = Kw6Config::current();
        kw6.loopbackPrimary = chain.baseUrl().toString();
        kw6.loopbackSecondary.clear();
        kw6.httpsUrl.clear();
        kw6.tunnelEndpoint.clear();
        kw6.extraUrl1.clear();
        kw6.extraUrl2.clear();
        chain.genesisHash = Kw6Config::current().pinnedGenesis;
        keyStore = std::make_unique<ZarnIndependentWalletKeyStore>(SecureKeyValueStore(keyBackend), std::make_shared<FakeRandomSource>(7));
        totp = registerAccount(QStringLiteral("acc_1"), QStringLiteral("ayse"), QStringLiteral("Sifre-1234!"));
        guard = newGuard(sessionBackend);
        const auto opened = signIn(*guard, QStringLiteral("ayse"), QStringLiteral("Sifre-1234!"), totp);
        ASSERT_TRUE(opened.mayProceed()) << opened.code().toStdString();
    }
    void TearDown() override
    {
        home.reset();
        state.reset();
        // Every request the homes started comes back before the servers and clients go.
        EXPECT_TRUE(waitUntil([this] {
            for (const auto &count : m_inFlight)
                if (*count > 0)
                    return false;
            return true;
        }));
        Kw6Config::current() = m_savedKw6;
        RelayFixture::TearDown();
    }

    ZarnHomeServices services()
    {
        ZarnHomeServices s;
        s.relay = &client;
        s.sessionGuard = guard.get();
        s.chain = &kw6Client;
        s.keyStore = keyStore.get();
        s.ledger = &ledger;
        s.records = records;
        s.vault = vault;
        s.account.activeAccountId = [this] { return accountId; };
        s.account.activeAccountName = [this] { return accountName; };
        s.account.syncedAccountState = [this] { return synced; };
        s.connectedWebsiteSessionCount = [this](const QString &) { return websiteSessions; };
        s.quit = [this] { ++quits; };
        s.preferences = SecureKeyValueStore(preferenceBackend);
        return s;
    }
    ZarnConfirm confirmer()
    {
        return [this](QString title, QString message) -> QCoro::Task<bool> {
            confirms << title + QLatin1Char('|') + message;
            const bool answer = approve;
            co_return answer;
        };
    }
    ZarnOnLock locker()
    {
        return [this](QString reason, QString note) {
            ++locks;
            lockReasons << reason;
            lockNotes << note;
        };
    }
    // A state without its start-up steps, for the operations one by one.
    ZarnHomeState &bareState(const std::function<void(ZarnHomeServices &)> &tweak = {})
    {
        ZarnHomeServices s = services();
        if (tweak)
            tweak(s);
        state = std::make_unique<ZarnHomeState>(confirmer(), locker(), 0, std::move(s));
        m_inFlight.push_back(state->inFlight());
        return *state;
    }
    ZarnHome &makeHome(int tab = 0, QSize size = QSize(1000, 800), const std::function<void(ZarnHomeServices &)> &tweak = {})
    {
        ZarnHomeServices s = services();
        if (tweak)
            tweak(s);
        home = std::make_unique<ZarnHome>(confirmer(), locker(), tab, std::move(s));
        m_inFlight.push_back(home->state().inFlight());
        home->resize(size);
        home->show();
        return *home;
    }
    // Events, including the deletions of closed pages and replaced views, until the
    // condition holds (bounded).
    static bool waitUntil(const std::function<bool()> &condition)
    {
        return processEventsUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return condition();
            },
            8000);
    }
    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Lets every request started so far come back.
    void settle(ZarnHomeState &s)
    {
        const auto inFlight = s.inFlight();
        EXPECT_TRUE(waitUntil([&] { return *inFlight == 0; }));
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // One refresh tick on the fake clock, and its requests back.
    void tick(ZarnHomeState &s)
    {
        clock->advance(std::chrono::milliseconds(ZarnHomeState::kRefreshMs));
        settle(s);
    }
    // Funds the open home's wallet on the chain and lets the home read it.
    void fundChain(qint64 units)
    {
        ZarnHomeState &s = home->state();
        chain.balances[s.walletAddress().toLower()][QStringLiteral("ZARN")] = units;
        s.startStatusRefresh();
        EXPECT_TRUE(waitUntil([&] { return s.chainConnected() && s.onChainBalance() == double(units) / 1e8; }));
        settle(s);
    }
    // Events and clock steps until the condition holds (the chain client pauses between reads).
    bool pumpUntil(const std::function<bool()> &condition)
    {
        for (int i = 0; i < 400; ++i) {
            flush();
            if (condition())
                return true;
            clock->advance(std::chrono::milliseconds(120));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return condition();
    }
    // The relay's stored record of the account.
    nlohmann::ordered_json relayRecord() const { return relay.accountById(QStringLiteral("acc_1"))->record; }

    ScopedInMemoryStore platformStore;
    FakeAuthoritativeChain chain;
    FakeOwnNode node;
    std::shared_ptr<RoutingHttpTransport> routing;
    ZarnKw6BlockchainRpcClient kw6Client{&gate};
    std::shared_ptr<RefusingTransport> refusing;
    std::shared_ptr<FakeAppLifecycle> lifecycle;
    std::shared_ptr<InMemorySecureStore> keyBackend = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<InMemorySecureStore> sessionBackend = std::make_shared<InMemorySecureStore>();
    std::shared_ptr<InMemorySecureStore> preferenceBackend = std::make_shared<InMemorySecureStore>();
    std::unique_ptr<ZarnIndependentWalletKeyStore> keyStore;
    std::unique_ptr<ZarnSingleDeviceSessionGuard> guard;
    ZarnLocalLedgerEngine ledger;
    std::shared_ptr<FakeRecordsStore> records = std::make_shared<FakeRecordsStore>();
    std::shared_ptr<ZarnHomeMemoryVaultSync> vault = std::make_shared<ZarnHomeMemoryVaultSync>();
    QString totp;
    QString accountId = QStringLiteral("acc_1");
    QString accountName = QStringLiteral("ayse");
    std::optional<ZarnCrossDeviceAccountRecord> synced;
    int websiteSessions = 0;
    bool approve = true;
    QStringList confirms;
    int locks = 0;
    // What each lock asked the sign-in screen to say (empty: the user's own lock).
    QStringList lockReasons;
    QStringList lockNotes;
    int quits = 0;
    std::unique_ptr<ZarnHomeState> state;
    std::unique_ptr<ZarnHome> home;

    // Homes made in this test, for their own navigator.
    void track(ZarnHome &h) { m_inFlight.push_back(h.state().inFlight()); }

    // A home on its first tab, pushed on `navigator` at 1280×800 and shown, once its
    // records are read and its own address is known, holding `zarnUnits` of ZARN on the
    // chain. Null when it never got there (the failure is reported).
    ZarnHome *pushFundedHome(ZarnNavigator &navigator, ZarnConfirm confirm, qint64 zarnUnits)
    {
        auto *h = new ZarnHome(std::move(confirm), locker(), 0, services());
        track(*h);
        navigator.push(h);
        navigator.resize(1280, 800);
        navigator.show();
        ZarnHomeState &s = h->state();
        if (!waitUntil([&] { return s.recordsLoaded() && !s.pullRunning(); })
            || !waitUntil([&] { return s.walletAddress() != ZarnHomeState::placeholderAddress(); })) {
            ADD_FAILURE() << "the home never read its records and address";
            return nullptr;
        }
        chain.balances[s.walletAddress().toLower()][QStringLiteral("ZARN")] = zarnUnits;
        runTask(s.refreshKw6BlockchainConnectionStatus());
        settle(s);
        return h;
    }

private:
    Kw6Config m_savedKw6;
    std::vector<std::shared_ptr<const int>> m_inFlight;
};

} // namespace zarn::test
