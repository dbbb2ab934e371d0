/*
 * Answers HTTP on the loopback address with scripted routes and scripted faults. Requests come in
 * through Qt's HTTP server or, with limits and no TLS, through the bounded reader, and both pass
 * them to dispatch. That records the request, takes at most one fault, gets a response from
 * handle() or from the fault, and lets answer() write the bytes to the socket itself. The socket
 * property "zarnAnswerDone" must be set before dispatch or answer closes a connection, because a
 * disconnect without it is counted as the client's abort.
 */
#include "devnet/services/fake_http_server.h"

#include "devnet/services/fake_http_bounded.h"
#include "devnet/services/test_tls_identity.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zarn::test {
namespace {

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    default: return "UNKNOWN";
    }
}

// Length and connection headers of the response are left out because this function writes its own;
// both would otherwise appear twice. Without a contentLength the body ends where the connection
// does. The length need not match the body, which the faults rely on.
QByteArray headText(const FakeResponse &r, std::optional<qint64> contentLength)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + httpReasonPhrase(r.status) + "\r\n";
    for (const auto &h : r.headers)
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0 && h.first.compare("Connection", Qt::CaseInsensitive) != 0)
            out += h.first + ": " + h.second + "\r\n";
    if (contentLength)
        out += "Content-Length: " + QByteArray::number(*contentLength) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

const QByteArray kDefaultHtml =
    "<!DOCTYPE html><html><head><title>Sign in to the network</title></head>"
    "<body><h1>Sign in to continue</h1><p>This network requires a login.</p></body></html>";

} // namespace

// An unlisted status still gets a phrase, so the status line keeps its three parts.
QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The first match wins when a header is repeated. An absent header and an empty one both give an
// empty array.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

FakeResponse FakeResponse::json(const nlohmann::json &value, int status)
{
    return {status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(value.dump())};
}

// Keeps the keys in the order they were inserted, where json() above writes them sorted by name.
FakeResponse FakeResponse::orderedJson(const nlohmann::ordered_json &value, int status)
{
    return {status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(value.dump())};
}

FakeResponse FakeResponse::text(QByteArray body, int status, QByteArray contentType)
{
    return {status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
}

FakeResponse FakeResponse::html(QByteArray body, int status)
{
    // An empty body selects the sign-in page, so an HTML answer that is really empty has to be
    // made with text().
    return {status, {{"Content-Type", "text/html; charset=utf-8"}}, body.isEmpty() ? kDefaultHtml : std::move(body)};
}

FakeResponse FakeResponse::redirect(QByteArray location, int status)
{
    return {status, {{"Location", std::move(location)}, {"Content-Type", "text/html"}}, "<a href=\"elsewhere\">moved</a>"};
}

// Turns Qt's request into the same RecordedRequest the bounded reader builds, so dispatch need not
// know where it came from.
class FakeHttpServer::Server final : public QAbstractHttpServer {
public:
    explicit Server(FakeHttpServer *owner) : m_owner(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        RecordedRequest r;
        r.method = methodName(request.method());
        // Routes and faults match the decoded path: "/a%20b" arrives as "/a b" here and keeps its
        // encoding in rawPath.
        r.path = request.url().path();
        r.rawPath = request.url().path(QUrl::FullyEncoded);
        r.query = request.query();
        r.headers = request.headers();
        r.body = request.body();
        m_owner->dispatch(std::move(r), socket);
        // Claims the request for good: the answer is written straight to the socket, perhaps later
        // from a timer, and Qt must not add one of its own.
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    FakeHttpServer *m_owner;
};

FakeHttpServer::FakeHttpServer() : FakeHttpServer(Options{}) {}

FakeHttpServer::FakeHttpServer(Options options) : m_options(options), m_server(std::make_unique<Server>(this))
{
    // The certificate is in place before listening starts, so the first connection can already
    // complete its handshake.
    if (m_options.tls) {
        const auto identity = TestTlsIdentity::generate();
        m_certificate = identity.certificate;
        m_server->sslSetup(identity.certificate, identity.key);
    }
    if (!m_options.listen)
        return;
    // The bounded reader speaks plain TCP only; limits given together with TLS have no effect.
    if (m_options.limits && !m_options.tls) {
        m_bounded = std::make_unique<BoundedServer>(this, *m_options.limits);
        m_port = m_bounded->start(m_options.port, &m_listenError);
        return;
    }
    m_port = m_server->listen(QHostAddress::LocalHost, m_options.port);
    if (m_port == 0) {
        // Ask a plain listener why: the HTTP server only reports a zero port.
        QTcpServer probe;
        // If the probe gets the port, the cause stays unknown and the text is general. The probe
        // gives the port back when it leaves this scope.
        m_listenError = probe.listen(QHostAddress::LocalHost, m_options.port) ? QStringLiteral("cannot listen") : probe.errorString();
        if (probe.serverError() == QAbstractSocket::AddressInUseError)
            m_listenError = QStringLiteral("address in use");
    }
}

FakeHttpServer::~FakeHttpServer()
{
    // The servers that own these sockets go after the set: nothing of theirs may call back.
    const std::unordered_set<QTcpSocket *> held = std::move(m_heldSockets);
    m_heldSockets.clear();
    // Aborting reports the disconnect at once. Cutting the signals first keeps these from being
    // counted as client aborts, and walking the moved set keeps the loop clear of any change to
    // m_heldSockets.
    for (QTcpSocket *s : held) {
        s->disconnect(this);
        s->abort();
    }
    for (auto &s : m_rawServers)
        delete s.data();
}

QUrl FakeHttpServer::baseUrl() const
{
    QUrl u;
    u.setScheme(m_options.tls ? QStringLiteral("https") : QStringLiteral("http"));
    // The literal address matches the IPv4 loopback the server listens on; a host name might
    // resolve to IPv6 first.
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(m_port);
    return u;
}

QUrl FakeHttpServer::url(const QString &pathAndQuery) const
{
    return baseUrl().resolved(QUrl(pathAndQuery));
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    // The key is the exact pair of method and path, without a query. Registering the same pair
    // again replaces the handler.
    m_routes[{method.toUpper(), path}] = std::move(handler);
}

void FakeHttpServer::routeJson(const QByteArray &method, const QString &path, nlohmann::json value, int status)
{
    route(method, path, [value = std::move(value), status](const RecordedRequest &) { return FakeResponse::json(value, status); });
}

void FakeHttpServer::clearRoutes() { m_routes.clear(); }

void FakeHttpServer::injectFault(FaultScript script) { m_faults.push_back(std::move(script)); }

void FakeHttpServer::clearFaults() { m_faults.clear(); }

std::vector<RecordedRequest> FakeHttpServer::requestsTo(const QString &path) const
{
    // Copies in order of arrival; stays empty when Options::record is off.
    std::vector<RecordedRequest> out;
    for (const auto &r : m_requests)
        if (r.path == path)
            out.push_back(r);
    return out;
}

FakeResponse FakeHttpServer::handle(const RecordedRequest &request)
{
    auto it = m_routes.find({request.method, request.path});
    if (it == m_routes.end())
        return FakeResponse::json({{"ok", false}, {"error", "NOT_FOUND"}, {"error_code", "NOT_FOUND"}}, 404);
    return it->second(request);
}

// Scripts are tried in the order they were injected, and an empty path matches any request. With
// times at 2 the script serves two requests and is then removed; at 0 or below it is not counted
// down and stays until clearFaults().
std::optional<FaultScript> FakeHttpServer::takeFault(const RecordedRequest &request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->path.isEmpty() && it->path != request.path)
            continue;
        // Copied before the erase below destroys the entry.
        FaultScript hit = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return hit;
    }
    return std::nullopt;
}

// A socket passed in twice is connected only once, since the insert reports whether it was new.
void FakeHttpServer::hold(QTcpSocket *socket)
{
    // Each leaves the set as it goes, so what one more costs never depends on how many came before.
    if (m_heldSockets.insert(socket).second)
        connect(socket, &QObject::destroyed, this, [this, socket] { m_heldSockets.erase(socket); });
}

void FakeHttpServer::watch(QTcpSocket *socket)
{
    hold(socket);
    // A client that goes away while the fake still owes bytes has aborted the call.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket->property("zarnAnswerDone").toBool())
            return;
        socket->setProperty("zarnAnswerDone", true);
        ++m_clientAborts;
    });
}

void FakeHttpServer::finishSocket(QTcpSocket *socket)
{
    // Set before the calls below, which can report the disconnect on the spot; a finished answer
    // would otherwise count as an abort.
    socket->setProperty("zarnAnswerDone", true);
    // Out now rather than on the next turn of the loop: the connection is gone sooner,
    // and its slot with it.
    socket->flush();
    // Closes only after the buffered bytes are written, where abort() would discard them.
    socket->disconnectFromHost();
}

void FakeHttpServer::dispatch(RecordedRequest request, QTcpSocket *socket)
{
    // Recorded before a fault is looked for, so requests that are dropped show up too.
    if (m_options.record)
        m_requests.push_back(request);
    watch(socket);
    auto fault = takeFault(request);
    // The connection goes before handle() runs, so the request has no effect on the state behind
    // it.
    if (fault && fault->fault == FakeFault::DropAfterRequest) {
        socket->setProperty("zarnAnswerDone", true);
        socket->abort();
        return;
    }
    FakeResponse response;
    if (!fault) {
        response = handle(request);
        // Here the handler has already run: its effects stand although the client gets no answer.
        if (response.dropConnection) {
            socket->setProperty("zarnAnswerDone", true);
            socket->abort();
            return;
        }
        answer(socket, response, nullptr);
        return;
    }
    // These three make up the response and skip handle(); the other faults run it now, so a
    // delayed answer shows the state at the time the request came.
    if (fault && fault->fault == FakeFault::HtmlPage)
        response = FakeResponse::html();
    else if (fault && fault->fault == FakeFault::Redirect)
        response = FakeResponse::redirect(fault->location);
    else if (fault && fault->fault == FakeFault::OversizedBody)
        response = FakeResponse::text(QByteArray(fault->size, 'x'));
    else
        response = handle(request);

    if (fault && fault->fault == FakeFault::DelayHead) {
        // The socket may be destroyed during the wait; the QPointer then reads null and the answer
        // is dropped.
        QPointer<QTcpSocket> s(socket);
        QTimer::singleShot(fault->delay, this, [this, s, response] {
            if (s && s->state() == QAbstractSocket::ConnectedState)
                answer(s, response, nullptr);
        });
        return;
    }
    // The pointer leads to a local of this call, so answer() must copy whatever its timers need
    // later.
    answer(socket, response, fault ? &*fault : nullptr);
}

void FakeHttpServer::answer(QTcpSocket *socket, const FakeResponse &response, const FaultScript *fault)
{
    // Without a fault the kind is only a filler, which is why each test below asks for faulty
    // first. Faults that merely swapped the response fall through to the ordinary answer at the
    // end.
    const FakeFault kind = fault ? fault->fault : FakeFault::HtmlPage;
    const bool faulty = fault != nullptr;
    if (faulty && kind == FakeFault::OversizedBody) {
        // No length is announced, so the client can notice the size only by counting what it
        // reads.
        socket->write(headText(response, std::nullopt));
        socket->write(response.body);
        finishSocket(socket);
        return;
    }
    if (faulty && kind == FakeFault::DeclaredTooLarge) {
        // The head promises fault->size bytes and at most 16 follow. The socket is left open and
        // unmarked, so the client hanging up is counted in m_clientAborts.
        socket->write(headText(response, fault->size));
        socket->write(response.body.left(16));
        return; // hold: the client must refuse from the head alone
    }
    if (faulty && (kind == FakeFault::DropMidBody || kind == FakeFault::DelayMidBody)) {
        // The head states the full length while only half goes out: of 11 bytes, 5 are sent now
        // and 6 are held back or never sent.
        const qint64 half = response.body.size() / 2;
        socket->write(headText(response, response.body.size()));
        socket->write(response.body.left(half));
        socket->flush();
        if (kind == FakeFault::DropMidBody) {
            QPointer<QTcpSocket> s(socket);
            // Let the first half reach the client before the connection goes.
            QTimer::singleShot(20, this, [s] {
                if (s) {
                    s->setProperty("zarnAnswerDone", true);
                    s->flush();
                    s->abort();
                }
            });
            return;
        }
        QPointer<QTcpSocket> s(socket);
        const QByteArray rest = response.body.mid(half);
        // A client that leaves during the pause has been counted by watch() already; the rest is
        // then not written.
        QTimer::singleShot(fault->delay, this, [this, s, rest] {
            if (!s || s->state() != QAbstractSocket::ConnectedState)
                return;
            s->write(rest);
            finishSocket(s);
        });
        return;
    }
    socket->write(headText(response, response.body.size()));
    socket->write(response.body);
    finishSocket(socket);
}

// Gives the address of a server that accepts and never sends a byte, for clients that must time
// out. The scheme only labels the URL: with "https" the client waits for a handshake that does not
// come. These sockets are held for the destructor but not watched, so they do not count as aborts.
QUrl FakeHttpServer::silentUrl(const QString &scheme)
{
    auto *server = new QTcpServer(this);
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket *s = server->nextPendingConnection())
            hold(s);
    });
    m_rawServers.emplace_back(server);
    QUrl u;
    u.setScheme(scheme);
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(server->serverPort());
    return u;
}

// Sends the given bytes unchanged to each client as soon as it connects, without reading its
// request, and then closes. This allows answers that are not valid HTTP.
QUrl FakeHttpServer::rawUrl(QByteArray bytes, const QString &scheme)
{
    auto *server = new QTcpServer(this);
    server->listen(QHostAddress::LocalHost, 0);
    connect(server, &QTcpServer::newConnection, this, [server, bytes] {
        while (QTcpSocket *s = server->nextPendingConnection()) {
            // Connected before the write and the close, so the socket is deleted even if its end
            // is reported at once.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            s->write(bytes);
            s->disconnectFromHost();
        }
    });
    m_rawServers.emplace_back(server);
    QUrl u;
    u.setScheme(scheme);
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(server->serverPort());
    return u;
}

} // namespace zarn::test
