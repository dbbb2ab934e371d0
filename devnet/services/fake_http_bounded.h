#pragma once

// The limited HTTP/1.1 request reader of FakeHttpServer (Options::limits): one request
// per connection (every answer closes it), a head and a body of bounded size read within
// bounded times, a bounded number of connections. Only FakeHttpServer uses it.
#include "devnet/services/fake_http_server.h"

#include <QPointer>
#include <QTcpServer>

#include <map>

#include <qcoro/qcorotask.h>

class QTcpSocket;

namespace zarn::test {

class FakeHttpServer::BoundedServer final : public QTcpServer {
public:
    BoundedServer(FakeHttpServer *owner, Limits limits);
    ~BoundedServer() override;

    // The port, 0 with the reason when the address cannot be had.
    quint16 start(quint16 port, QString *error);
    int connections() const { return int(m_connections.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    enum class Phase { Head, Body, Answered, Draining };
    struct Connection {
        QPointer<QTcpSocket> socket;
        Phase phase = Phase::Head;
        QByteArray head;
        qint64 contentLength = 0;
        RecordedRequest request;
        qint64 phaseSinceMs = 0; // on the monotonic clock
        quint64 order = 0;
    };

    // Each takes the socket and finds its connection: the table's entries go as soon as
    // a socket ends, which any call on it can do.
    void onReadable(QTcpSocket *socket);
    void onHead(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket);
    // Answers from the reader itself (the request never reached the server), then
    // reads on without keeping anything until the peer goes.
    void refuse(QTcpSocket *socket, int status, const char *code);
    Connection *find(QTcpSocket *socket);
    void forget(QTcpSocket *socket);
    void expire();
    static QCoro::Task<void> sweep(QPointer<BoundedServer> self);

    FakeHttpServer *m_owner;
    Limits m_limits;
    std::map<QTcpSocket *, Connection> m_connections;
    quint64 m_accepted = 0;
    bool m_sweeping = false;
};

} // namespace zarn::test
