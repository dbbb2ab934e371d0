#pragma once

// zarn_devnet as a child process of a test, and keys that sign for it.
#include "accounts/relay/relay_configuration.h"
#include "chain/authoritative/kw6_blockchain_rpc_client.h"
#include "chain/endpoints/tls_certificate_pinning_policy.h"
#include "chain/node/rpc_service.h"
#include "platform/http_transport.h"
#include "platform/platform.h"
#include "plugins/network/qt_http_transport.h"
#include "platform/random_source.h"
#include "security/runtime/live_security_runtime.h"
#include "support/async.h"
#include "wallet/keys/address_engine.h"
#include "wallet/keys/ed25519.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <map>
#include <span>

namespace zarn::test {

using DevnetJson = nlohmann::ordered_json;

inline constexpr int kReadyMs = 15000;
inline constexpr qint64 kFaucetUnits = 1000LL * 100000000LL;

// Every file below a folder by its content: what a refused start must leave as it was.
inline std::map<QString, QByteArray> folderDigests(const QString &folder)
{
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            out[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

// One zarn_devnet process; killed and reaped when it goes out of scope.
class DevnetProcess {
public:
    explicit DevnetProcess(QString folder) : m_folder(std::move(folder)) {}
    ~DevnetProcess() { stop(SIGKILL); }

    // Starts and waits for the ready file; false when the program ended first.
    bool start(const QStringList &extra = {}, int blockIntervalMs = 150)
    {
        m_ready = m_folder + QStringLiteral(".ready.json");
        QFile::remove(m_ready);
        QStringList args{QStringLiteral("--data-dir"), m_folder, QStringLiteral("--ready-file"), m_ready,
                         QStringLiteral("--block-interval-ms"), QString::number(blockIntervalMs)};
        if (!extra.contains(QStringLiteral("--port")))
            args << QStringLiteral("--port") << QStringLiteral("0");
        args << QStringLiteral("--chain-port") << QStringLiteral("0") << extra;
        m_process.setProgram(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_devnet"));
        m_process.setArguments(args);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        const bool ready = processEventsUntil(
            [&] { return QFile::exists(m_ready) || m_process.state() == QProcess::NotRunning; }, kReadyMs);
        if (!ready || !QFile::exists(m_ready))
            return false;
        QFile f(m_ready);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const DevnetJson doc = DevnetJson::parse(f.readAll().toStdString(), nullptr, false);
        if (!doc.is_object())
            return false;
        m_port = doc.value("port", 0);
        m_chainPort = doc.value("chain_port", 0);
        m_labPort = doc.value("lab_port", 0);
        return m_port != 0 && m_chainPort != 0;
    }

    // Runs to its end (a refusal at start-up); the exit code, -1 when it had to be killed.
    int runToExit(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(ZARN_RUNTIME_DIR "/zarn_devnet"));
        m_process.setArguments(QStringList{QStringLiteral("--data-dir"), m_folder, QStringLiteral("--chain-port"), QStringLiteral("0")} + args);
        m_process.start();
        if (!m_process.waitForFinished(kReadyMs)) {
            stop(SIGKILL);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    void stop(int signal)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    QProcess &process() { return m_process; }
    quint16 port() const { return m_port; }
    quint16 chainPort() const { return m_chainPort; }
    quint16 labPort() const { return m_labPort; }
    QString mainUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString chainUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_chainPort); }
    QString nodeUrl() const { return mainUrl() + QStringLiteral("/rpc"); }

private:
    QString m_folder;
    QString m_ready;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_chainPort = 0;
    quint16 m_labPort = 0;
};

// The clients' runtime configuration: only this devnet, no other candidate.
inline void pointClientsAtDevnet(const DevnetProcess &devnet)
{
    RelayConfiguration relay = RelayConfiguration::builtIn();
    relay.relayBaseUrl.clear();
    relay.extraRelayUrl.clear();
    relay.loopbackRelayUrl = devnet.mainUrl();
    RelayConfiguration::set(relay);
    Kw6Config chain = Kw6Config::builtIn();
    chain.loopbackPrimary = devnet.chainUrl();
    chain.loopbackSecondary = devnet.mainUrl() + QStringLiteral("/api/v52/kw6");
    chain.httpsUrl.clear();
    chain.tunnelEndpoint.clear();
    chain.extraUrl1.clear();
    chain.extraUrl2.clear();
    Kw6Config::current() = chain;
}

// A test that starts devnets in a folder of its own and points the app's clients at
// them: real HTTP, the loopback lab's pinning, and nothing left behind for the next test.
class DevnetClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Platform::setHttp(std::make_shared<QtHttpTransport>());
        auto &runtime = ZarnV24LiveSecurityRuntime::shared();
        runtime.setPinningPolicy(ZarnTlsCertificatePinningPolicy::builtIn(ZarnNetworkEnvironmentProfile::isolatedLocalLabLoopback));
        runtime.markBalanceFresh();
        ZarnRpcService::resetSharedStateForTests();
    }
    void TearDown() override
    {
        RelayConfiguration::reset();
        Kw6Config::current() = Kw6Config::builtIn();
        ZarnRpcService::resetSharedStateForTests();
        Platform::reset();
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("devnet")); }

    QTemporaryDir m_dir;
};

// One request as it is written, headers included (Host and Content-Type too).
inline HttpResponse sendToDevnet(const QByteArray &method, const QString &url, const QByteArray &body, const HttpHeaders &headers)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(url);
    request.headers = headers;
    request.body = body;
    request.timeouts = HttpTimeouts::whole(std::chrono::seconds(10));
    request.maxBodyBytes = 64 * 1024 * 1024; // a test reads back what it stored
    return runTask(Platform::http().send(std::move(request)));
}

inline DevnetJson jsonOf(const HttpResponse &r) { return DevnetJson::parse(r.body.toStdString(), nullptr, false); }

// A JSON body posted as the app posts it; the answer's status where asked.
inline DevnetJson postJsonToDevnet(const QString &url, const DevnetJson &body, int *status = nullptr)
{
    const HttpResponse r = sendToDevnet("POST", url, QByteArray::fromStdString(body.dump()), {{"Content-Type", "application/json"}});
    if (status)
        *status = r.status;
    return jsonOf(r);
}

// Every entry of an address's chain history, newest first, page after page as the chain
// hands them out; none when a page could not be read or the pages do not end.
inline std::optional<std::vector<DevnetJson>> wholeTxHistory(ZarnKw6BlockchainRpcClient &chain, const QString &address)
{
    std::vector<DevnetJson> rows;
    QString cursor;
    for (int page = 0; page < ZarnKw6BlockchainRpcClient::kMaxTxHistoryPages; ++page) {
        const auto doc = runTask(chain.fetchTxHistoryPage(address, cursor, ZarnKw6BlockchainRpcClient::kTxHistoryPageLimit));
        if (!doc || !doc->value("transactions", DevnetJson()).is_array())
            return std::nullopt;
        for (const DevnetJson &row : (*doc)["transactions"])
            rows.push_back(row);
        const DevnetJson next = doc->value("next_cursor", DevnetJson());
        if (!next.is_string())
            return rows;
        cursor = QString::fromStdString(next.get<std::string>());
    }
    return std::nullopt;
}

struct Key {
    QByteArray seed;
    QString publicKeyHex;
    QString address;

    static Key make()
    {
        Key k;
        k.seed = Platform::random().bytes(32);
        const auto pub = ZarnEd25519::publicKeyFromSeed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(k.seed.constData()), 32));
        k.publicKeyHex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(pub.data()), 32).toHex());
        k.address = ZarnAddressEngine::addressFromPublicKeyHex(k.publicKeyHex);
        return k;
    }
    QByteArray sign(const QByteArray &message) const
    {
        const auto bytes = [](const QByteArray &b) { return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())); };
        const auto sig = ZarnEd25519::sign(bytes(seed), bytes(message));
        return QByteArray(reinterpret_cast<const char *>(sig.data()), int(sig.size()));
    }
};

} // namespace zarn::test
