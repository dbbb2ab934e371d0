#pragma once

// The limited HTTP/1.1 request reader of FakeHttpServer (Options::limits): one request
// per connection (every answer closes it), a head and a body of bounded size read within
// bounded times, a bounded number of connections. Only FakeHttpServer uses it.
#include "devnet/services/fake_http_server.h"

#include <QPointer>
#include <QTcpServer>

#include <list>
#include <unordered_map>

#include <qcoro/qcorotask.h>

class QTcpSocket;

namespace zarn::test {

class FakeHttpServer::BoundedServer final : public QTcpServer {
public:
    // Connections taken from the listener per turn of the event loop: whatever the
    // load, timers and every other socket get their turn between two batches.
    static constexpr int kAcceptsPerTurn = 32;
    // What a connection must move (read or written) to count as making progress; below
    // it, it is crawling and is the first to give way when all slots are taken.
    static constexpr qint64 kProgressBytes = 1024;

    BoundedServer(FakeHttpServer *owner, Limits limits);
    ~BoundedServer() override;

    // The port, 0 with the reason when the address cannot be had.
    quint16 start(quint16 port, QString *error);
    int connections() const { return int(m_connections.size()); }

private:
    enum class Phase { Head, Body, Answered, Draining };
    struct Connection {
        QPointer<QTcpSocket> socket;
        Phase phase = Phase::Head;
        QByteArray head;
        qint64 contentLength = 0;
        RecordedRequest request;
        qint64 phaseSinceMs = 0;  // on the monotonic clock
        qint64 unmarkedBytes = 0; // moved since the last mark of progress
        std::list<QTcpSocket *>::iterator place; // in m_byProgress
    };

    void takePending();
    void admit(QTcpSocket *socket);
    // Each takes the socket and finds its connection: the table's entries go as soon as
    // a socket ends, which any call on it can do.
    void onReadable(QTcpSocket *socket);
    void onHead(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket);
    void moved(QTcpSocket *socket, qint64 bytes);
    // Answers from the reader itself (the request never reached the server), then
    // reads on without keeping anything until the peer goes.
    void refuse(QTcpSocket *socket, int status, const char *code);
    Connection *find(QTcpSocket *socket);
    void forget(QTcpSocket *socket);
    void expire();
    static QCoro::Task<void> sweep(QPointer<BoundedServer> self);

    FakeHttpServer *m_owner;
    Limits m_limits;
    std::unordered_map<QTcpSocket *, Connection> m_connections;
    // Least recent progress first: the one that gives way when all slots are taken.
    std::list<QTcpSocket *> m_byProgress;
    bool m_taking = false;
    bool m_sweeping = false;
};

} // namespace zarn::test
