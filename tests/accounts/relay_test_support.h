#pragma once

#include "accounts/relay/cross_device_account_client.h"
#include "accounts/relay/relay_configuration.h"
#include "accounts/session/single_device_session_guard.h"
#include "chain/endpoints/mtls_security_adapter.h"
#include "fakes/fake_clock.h"
#include "devnet/services/fake_sync_relay.h"
#include "fakes/in_memory_secure_store.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "support/async.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zarn::test {

// Sends through the real transport, records every request, never lets one leave the
// machine, and can lose the answers of the next requests to a path after the server
// handled them (a reply that times out on the way back).
class RecordingTransport final : public HttpTransport {
public:
    struct Sent {
        QByteArray method;
        QUrl url;
        QByteArray body;
    };

    explicit RecordingTransport(std::shared_ptr<HttpTransport> inner) : m_inner(std::move(inner)) {}

    void loseAnswers(const QString &path, int count)
    {
        m_losePath = path;
        m_loseCount = count;
    }
    const std::vector<Sent> &sent() const { return m_sent; }
    int sentTo(const QString &path) const
    {
        int n = 0;
        for (const auto &s : m_sent)
            n += s.url.path().endsWith(path) ? 1 : 0;
        return n;
    }
    // Requests that went out over cleartext HTTP to anything but this machine.
    std::vector<QUrl> cleartextToRemote() const
    {
        std::vector<QUrl> out;
        for (const auto &s : m_sent)
            if (s.url.scheme().toLower() == QLatin1String("http") && !ZarnMtlsSecurityAdapter::_isLoopbackHost(s.url.host()))
                out.push_back(s.url);
        return out;
    }

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        m_sent.push_back({request.method, request.url, request.body});
        if (!ZarnMtlsSecurityAdapter::_isLoopbackHost(request.url.host())) {
            HttpResponse refused;
            refused.error = HttpError::NetworkError;
            refused.errorText = QStringLiteral("outside the test network");
            co_return refused;
        }
        const QString path = request.url.path();
        HttpResponse response = co_await m_inner->send(std::move(request));
        if (m_loseCount > 0 && path.endsWith(m_losePath)) {
            --m_loseCount;
            HttpResponse lost;
            lost.error = HttpError::HeadTimeout;
            lost.errorText = QStringLiteral("response head time-out");
            co_return lost;
        }
        co_return response;
    }

private:
    std::shared_ptr<HttpTransport> m_inner;
    std::vector<Sent> m_sent;
    QString m_losePath;
    int m_loseCount = 0;
};

// One fake relay, a fake clock, an in-memory store, a recording transport and a gate
// of the test's own; the relay settings point at the fake.
class RelayFixture : public testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0, 7), Qt::UTC));
        Platform::setClock(clock);
        transport = std::make_shared<RecordingTransport>(std::make_shared<QtHttpTransport>());
        Platform::setHttp(transport);
        RelayConfiguration config = RelayConfiguration::builtIn();
        config.relayBaseUrl = relay.baseUrl().toString();
        config.extraRelayUrl.clear();
        config.loopbackRelayUrl = relay.baseUrl().toString();
        RelayConfiguration::set(config);
    }
    void TearDown() override
    {
        RelayConfiguration::reset();
        Platform::reset();
    }

    static void configure(const std::function<void(RelayConfiguration &)> &change)
    {
        RelayConfiguration config = RelayConfiguration::current();
        change(config);
        RelayConfiguration::set(config);
    }

    // Registers an account and returns its TOTP secret.
    QString registerAccount(const QString &accountId, const QString &username, const QString &password,
                            const QString &totp = QStringLiteral("JBSWY3DPEHPK3PXP"))
    {
        const auto r = runTask(client.registerCrossDeviceAccount(accountId, password, QStringLiteral("ZARN1") + QString(40, QLatin1Char('c')),
                                                                 totp, username));
        EXPECT_TRUE(r.synced) << r.error.value_or(QString()).toStdString();
        return totp;
    }

    std::unique_ptr<ZarnSingleDeviceSessionGuard> newGuard(const std::shared_ptr<InMemorySecureStore> &backend)
    {
        return std::make_unique<ZarnSingleDeviceSessionGuard>(SecureKeyValueStore(backend), &gate, &client);
    }

    // Password check at the relay, then a session with the current TOTP code.
    ZarnSingleDeviceSessionCheckResult signIn(ZarnSingleDeviceSessionGuard &guard, const QString &username, const QString &password,
                                              const QString &totpSecret)
    {
        const auto verifier = runTask(client.derivePasswordVerifierForRemoteAccount(password, username));
        EXPECT_TRUE(verifier.ok) << verifier.error.value_or(QString()).toStdString();
        return runTask(guard.establishAfterPasswordAndTotp(username, verifier.passwordVerifierB64, FakeSyncRelay::currentTotpCode(totpSecret)));
    }

    FakeSyncRelay relay;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<RecordingTransport> transport;
    ZarnMtlsSecurityAdapter gate;
    ZarnCrossDeviceAccountClient client{&gate};
};

} // namespace zarn::test
