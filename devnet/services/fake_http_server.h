#pragma once

#include "platform/http_transport.h"

#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

class QTcpServer;
class QTcpSocket;

namespace zarn::test {

struct RecordedRequest {
    QByteArray method; // "GET", "POST", ...
    QString path;
    QString rawPath; // the path as sent, escapes kept
    QUrlQuery query;
    HttpHeaders headers;
    QByteArray body;

    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The body as JSON; throws nlohmann::json::parse_error when it is not JSON.
    nlohmann::json json() const { return nlohmann::json::parse(body.toStdString()); }
};

struct FakeResponse {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    bool dropConnection = false; // close without a byte of answer

    static FakeResponse json(const nlohmann::json &value, int status = 200);
    static FakeResponse orderedJson(const nlohmann::ordered_json &value, int status = 200);
    static FakeResponse text(QByteArray body, int status = 200, QByteArray contentType = "text/plain; charset=utf-8");
    // A captive-portal style page where JSON was expected.
    static FakeResponse html(QByteArray body = {}, int status = 200);
    static FakeResponse redirect(QByteArray location, int status = 302);
};

// What the fake does to a request instead of (or while) answering it normally.
enum class FakeFault {
    DelayHead,        // wait `delay`, then answer
    DelayMidBody,     // send the head and half the body, wait `delay`, send the rest
    HtmlPage,         // answer 200 with an HTML page
    OversizedBody,    // `size` bytes, close-delimited, no Content-Length
    DeclaredTooLarge, // Content-Length `size`, a few bytes, then hold the connection
    DropAfterRequest, // read the request, then close without a byte
    DropMidBody,      // declare the full length, send half, close
    Redirect,         // 302 to `location`
};

struct FaultScript {
    FakeFault fault;
    std::chrono::milliseconds delay{0};
    qint64 size = 0;
    QByteArray location = "http://127.0.0.1:1/elsewhere";
    QString path;   // only requests to this path; empty: any
    int times = 1;  // how many requests it hits; -1: until cleared
};

// In-process HTTP server on 127.0.0.1, port 0, for one test. Records every request,
// answers from per-method+path routes (or handle(), which stateful fakes override:
// test node, chain, relay, public chains), and can be scripted with faults. Every
// answer is written on the socket by the fake itself, so faults in the middle of a
// response are exact. Raw listeners cover what an HTTP server cannot do at all.
class FakeHttpServer : public QObject {
public:
    // What a long-running server (the devnet) takes from any local client: a head and a
    // body up to a size (413 above), each within a time (408 after), no more connections
    // than it can hold, and none that lingers idle once answered. Times run on the
    // clock seam.
    struct Limits {
        qint64 maxHeadBytes = 16 * 1024;
        qint64 maxBodyBytes = 1024 * 1024;
        std::chrono::milliseconds headTimeout{10000};
        std::chrono::milliseconds bodyTimeout{10000};
        std::chrono::milliseconds idleTimeout{10000};
        int listenBacklog = 1024;
        int maxConnections = 512;
    };
    struct Options {
        bool tls = false;    // serve https with a fresh self-signed certificate
        quint16 port = 0;    // 0: any free port
        bool listen = true;  // false: answers only through handle() (a service behind a router)
        bool record = true;  // keep every request (a long-running server does not)
        std::optional<Limits> limits; // plain http only: read requests under these limits
    };

    FakeHttpServer();
    explicit FakeHttpServer(Options options);
    ~FakeHttpServer() override;

    // 0 when listening failed; listenError() then says why.
    quint16 port() const { return m_port; }
    bool listening() const { return m_port != 0; }
    QString listenError() const { return m_listenError; }
    const Options &options() const { return m_options; }
    bool isTls() const { return m_options.tls; }
    // "http://127.0.0.1:<port>" (https with tls).
    QUrl baseUrl() const;
    // baseUrl() plus a path with optional query: url("/rpc?x=1").
    QUrl url(const QString &pathAndQuery) const;
    // The server certificate (tls only), for the transport to trust.
    QSslCertificate certificate() const { return m_certificate; }

    using Handler = std::function<FakeResponse(const RecordedRequest &)>;
    void route(const QByteArray &method, const QString &path, Handler handler);
    void routeJson(const QByteArray &method, const QString &path, nlohmann::json value, int status = 200);
    void clearRoutes();

    void injectFault(FaultScript script);
    void clearFaults();

    const std::vector<RecordedRequest> &requests() const { return m_requests; }
    std::vector<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Connections that the client closed before the fake finished its answer.
    int clientAborts() const { return m_clientAborts; }

    // A listener that accepts connections and never reads or writes (a stalled peer).
    QUrl silentUrl(const QString &scheme = QStringLiteral("http"));
    // A listener that writes these bytes on every connection, then closes.
    QUrl rawUrl(QByteArray bytes, const QString &scheme = QStringLiteral("http"));

    // Called for every recorded request that no fault consumes.
    virtual FakeResponse handle(const RecordedRequest &request);

    // Connections the limited server holds now (plain http with limits only).
    int openConnections() const;

protected:
    // Stateful fakes let a test's route override their own answer.
    bool hasRoute(const QByteArray &method, const QString &path) const { return m_routes.count({method.toUpper(), path}) != 0; }

private:
    class Server;
    friend class Server;
    class BoundedServer;
    friend class BoundedServer;

    void dispatch(RecordedRequest request, QTcpSocket *socket);
    void answer(QTcpSocket *socket, const FakeResponse &response, const FaultScript *fault);
    std::optional<FaultScript> takeFault(const RecordedRequest &request);
    // Kept until it is destroyed; aborted with the server.
    void hold(QTcpSocket *socket);
    void watch(QTcpSocket *socket);
    void finishSocket(QTcpSocket *socket);

    Options m_options;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<BoundedServer> m_bounded;
    quint16 m_port = 0;
    QString m_listenError;
    QSslCertificate m_certificate;
    std::map<std::pair<QByteArray, QString>, Handler> m_routes;
    std::deque<FaultScript> m_faults;
    std::vector<RecordedRequest> m_requests;
    std::vector<QPointer<QTcpServer>> m_rawServers;
    std::unordered_set<QTcpSocket *> m_heldSockets;
    int m_clientAborts = 0;
};

QByteArray httpReasonPhrase(int status);

} // namespace zarn::test
