#include "devnet/services/fake_http_bounded.h"

#include "frame/tasks/async_errors.h"
#include "platform/clock.h"
#include "platform/platform.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

namespace zarn::test {
namespace {

qint64 nowMs() { return Platform::clock().monotonicMs(); }

bool isToken(const QByteArray &t)
{
    if (t.isEmpty())
        return false;
    for (const char c : t)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c)))
            return false;
    return true;
}

std::optional<qint64> digits(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

FakeHttpServer::BoundedServer::BoundedServer(FakeHttpServer *owner, Limits limits) : m_owner(owner), m_limits(limits) {}

FakeHttpServer::BoundedServer::~BoundedServer()
{
    // Aborting a socket reports its end at once: take the list out of its reach first.
    const std::unordered_map<QTcpSocket *, Connection> open = std::move(m_connections);
    m_connections.clear();
    m_byProgress.clear();
    for (const auto &[socket, c] : open) {
        if (c.socket) {
            c.socket->disconnect(this);
            c.socket->abort();
        }
    }
}

quint16 FakeHttpServer::BoundedServer::start(quint16 port, QString *error)
{
    setListenBacklogSize(m_limits.listenBacklog);
    // Qt accepts for as long as the backlog holds a connection, unless its pending list
    // is full: a bounded list, emptied on a later turn, hands the loop back in between.
    setMaxPendingConnections(kAcceptsPerTurn);
    connect(this, &QTcpServer::newConnection, this, [this] {
        if (m_taking)
            return;
        m_taking = true;
        QMetaObject::invokeMethod(this, [this] { takePending(); }, Qt::QueuedConnection);
    });
    if (!listen(QHostAddress::LocalHost, port)) {
        *error = serverError() == QAbstractSocket::AddressInUseError ? QStringLiteral("address in use") : errorString();
        return 0;
    }
    return serverPort();
}

void FakeHttpServer::BoundedServer::takePending()
{
    m_taking = false;
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        QTcpSocket *socket = nextPendingConnection();
        if (!socket)
            return;
        admit(socket);
    }
}

void FakeHttpServer::BoundedServer::admit(QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState) { // gone while it waited
        socket->deleteLater();
        return;
    }
    if (int(m_connections.size()) >= m_limits.maxConnections) {
        // Full: the connection that has gone longest without moving a little of its
        // request or answer makes room, whatever its phase (a head or a body held back or
        // crawling in, a refusal or an answer the peer does not take). One that sends or
        // reads at a steady pace is never that one while others only hold their slots,
        // and neither is a client that sends its request at once.
        if (m_byProgress.empty()) { // no slot at all
            socket->abort();
            socket->deleteLater();
            return;
        }
        QTcpSocket *evicted = m_byProgress.front();
        forget(evicted);
        evicted->abort();
        evicted->deleteLater();
    }
    // An answer leaves in one piece; Nagle would hold its tail for the peer's delayed ack.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Connection &c = m_connections[socket];
    c.socket = socket;
    c.phaseSinceMs = nowMs();
    c.place = m_byProgress.insert(m_byProgress.end(), socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) { moved(socket, bytes); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        forget(socket);
        socket->deleteLater();
    });
    if (!m_sweeping) {
        m_sweeping = true;
        zarnStartDetached(sweep(QPointer<BoundedServer>(this)), QStringLiteral("http time-outs"));
    }
    // What the peer sent already is read now (this is a turn of its own, not the accept
    // loop), so a request that came whole is answered before any connection taken after
    // it can make it the one that gives way. What came while it waited in the pending
    // list was announced before anyone listened.
    if (socket->bytesAvailable() > 0)
        onReadable(socket);
    else
        socket->waitForReadyRead(0);
}

FakeHttpServer::BoundedServer::Connection *FakeHttpServer::BoundedServer::find(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    return it == m_connections.end() ? nullptr : &it->second;
}

void FakeHttpServer::BoundedServer::forget(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    m_byProgress.erase(it->second.place);
    m_connections.erase(it);
}

// Only what carries a request in or an answer out counts; a peer that goes on sending
// after its answer moves nothing.
void FakeHttpServer::BoundedServer::moved(QTcpSocket *socket, qint64 bytes)
{
    Connection *c = find(socket);
    if (!c)
        return;
    c->unmarkedBytes += bytes;
    if (c->unmarkedBytes < kProgressBytes)
        return;
    c->unmarkedBytes = 0;
    m_byProgress.splice(m_byProgress.end(), m_byProgress, c->place);
}

// Any call on a socket may end it at once (a peer that has reset: Qt aborts and reports
// the end on the spot, and the entry goes), so no pointer into the table is kept across
// one: the connection is looked up again after each.
void FakeHttpServer::BoundedServer::onReadable(QTcpSocket *socket)
{
    for (;;) {
        Connection *c = find(socket);
        if (!c) {
            if (socket->isOpen())
                socket->readAll();
            return;
        }
        if (socket->bytesAvailable() <= 0)
            return;
        if (c->phase == Phase::Head) {
            // Never more than the head may be, plus what completes the line it ends in.
            const qint64 room = m_limits.maxHeadBytes + 4 - c->head.size();
            const QByteArray bytes = socket->read(std::max<qint64>(1, room));
            if (!(c = find(socket)))
                return;
            moved(socket, bytes.size());
            c->head += bytes;
            const qsizetype end = c->head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (c->head.size() > m_limits.maxHeadBytes) {
                    refuse(socket, 413, "REQUEST_HEAD_TOO_LARGE");
                    return;
                }
                continue;
            }
            if (end + 4 > m_limits.maxHeadBytes) {
                refuse(socket, 413, "REQUEST_HEAD_TOO_LARGE");
                return;
            }
            const QByteArray rest = c->head.mid(end + 4);
            c->head.truncate(end);
            onHead(socket);
            if (!(c = find(socket)) || c->phase != Phase::Body)
                return;
            c->request.body = rest.left(c->contentLength);
        } else if (c->phase == Phase::Body) {
            const QByteArray bytes = socket->read(c->contentLength - c->request.body.size());
            if (!(c = find(socket)))
                return;
            moved(socket, bytes.size());
            c->request.body += bytes;
        } else {
            socket->readAll(); // answered or refused: nothing more is taken
            return;
        }
        if (c->phase == Phase::Body && c->request.body.size() >= c->contentLength) {
            dispatch(socket);
            return;
        }
    }
}

void FakeHttpServer::BoundedServer::onHead(QTcpSocket *socket)
{
    Connection &c = *find(socket); // no socket call until the last line
    const QList<QByteArray> lines = c.head.split('\n');
    const auto line = [](QByteArray l) { return l.endsWith('\r') ? l.chopped(1) : l; };
    const QList<QByteArray> first = line(lines.front()).split(' ');
    if (first.size() != 3 || !isToken(first[0]) || !first[1].startsWith('/') || (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0")) {
        refuse(socket, 400, "BAD_REQUEST_LINE");
        return;
    }
    RecordedRequest &r = c.request;
    r.method = first[0];
    std::optional<qint64> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray l = line(lines[i]);
        const qsizetype colon = l.indexOf(':');
        if (l.isEmpty() || colon <= 0 || l.startsWith(' ') || l.startsWith('\t') || !isToken(l.left(colon)) || r.headers.size() >= 100) {
            refuse(socket, 400, "BAD_REQUEST_HEADER");
            return;
        }
        const QByteArray name = l.left(colon);
        const QByteArray value = l.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            const auto v = digits(value);
            if (!v || (length && *length != *v)) {
                refuse(socket, 400, "BAD_CONTENT_LENGTH");
                return;
            }
            length = v;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            chunked = true;
        }
        r.headers.append({name, value});
    }
    // Every client of the devnet states the length of what it sends.
    if (chunked) {
        refuse(socket, 411, "CONTENT_LENGTH_REQUIRED");
        return;
    }
    c.contentLength = length.value_or(0);
    if (c.contentLength > m_limits.maxBodyBytes) {
        refuse(socket, 413, "REQUEST_TOO_LARGE");
        return;
    }
    const QByteArray target = first[1];
    const qsizetype question = target.indexOf('?');
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPath(QString::fromLatin1(question < 0 ? target : target.left(question)), QUrl::TolerantMode);
    if (question >= 0)
        url.setQuery(QString::fromLatin1(target.mid(question + 1)));
    r.path = url.path();
    r.rawPath = url.path(QUrl::FullyEncoded);
    r.query = QUrlQuery(url);
    bool expectsContinue = false;
    for (const auto &[name, value] : r.headers)
        if (name.compare("Expect", Qt::CaseInsensitive) == 0 && value.compare("100-continue", Qt::CaseInsensitive) == 0 && c.contentLength > 0)
            expectsContinue = true;
    c.phase = Phase::Body;
    c.phaseSinceMs = nowMs();
    if (expectsContinue)
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
}

void FakeHttpServer::BoundedServer::dispatch(QTcpSocket *socket)
{
    Connection &c = *find(socket);
    c.phase = Phase::Answered;
    c.phaseSinceMs = nowMs();
    RecordedRequest request = std::move(c.request);
    m_owner->dispatch(std::move(request), socket);
}

void FakeHttpServer::BoundedServer::refuse(QTcpSocket *socket, int status, const char *code)
{
    if (Connection *c = find(socket)) {
        c->phase = Phase::Draining;
        c->phaseSinceMs = nowMs();
        c->head.clear();
        c->request = RecordedRequest();
    }
    const nlohmann::ordered_json body{{"ok", false}, {"error", code}, {"error_code", code}};
    const QByteArray text = QByteArray::fromStdString(body.dump());
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\nContent-Type: application/json\r\nContent-Length: "
                  + QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
    socket->flush();
    if (!find(socket) || socket->state() != QAbstractSocket::ConnectedState)
        return; // the peer had already gone
    // The peer may still be sending: closing now would reset the connection before it
    // reads the answer, so only our side is closed and what comes is read and dropped.
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    socket->readAll();
}

void FakeHttpServer::BoundedServer::expire()
{
    const qint64 now = nowMs();
    std::vector<std::pair<QTcpSocket *, const char *>> late;
    for (const auto &[socket, c] : m_connections) {
        const qint64 age = now - c.phaseSinceMs;
        if (c.phase == Phase::Head && age >= m_limits.headTimeout.count())
            late.emplace_back(socket, "REQUEST_HEAD_TIMEOUT");
        else if (c.phase == Phase::Body && age >= m_limits.bodyTimeout.count())
            late.emplace_back(socket, "REQUEST_BODY_TIMEOUT");
        else if ((c.phase == Phase::Answered || c.phase == Phase::Draining) && age >= m_limits.idleTimeout.count())
            late.emplace_back(socket, nullptr);
    }
    // Acted on one by one after the walk: each refusal may end any of them.
    for (const auto &[socket, timeout] : late) {
        if (!find(socket))
            continue;
        if (timeout) {
            refuse(socket, 408, timeout);
            continue;
        }
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }
}

QCoro::Task<void> FakeHttpServer::BoundedServer::sweep(QPointer<BoundedServer> self)
{
    const auto shortest = std::min({self->m_limits.headTimeout, self->m_limits.bodyTimeout, self->m_limits.idleTimeout});
    const auto tick = std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    while (self && !self->m_connections.empty()) {
        co_await Platform::clock().sleep(tick);
        if (!self)
            co_return;
        self->expire();
    }
    if (self)
        self->m_sweeping = false;
}

int FakeHttpServer::openConnections() const { return m_bounded ? m_bounded->connections() : 0; }

} // namespace zarn::test
