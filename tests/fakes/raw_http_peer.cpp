/*
 * Opens a loopback listener for each scripted reply, plain or TLS, and sends the reply's bytes
 * once a blank line ends the request head. An accepted socket has its own buffer and answered
 * flag, held by its read handler, so connections do not affect one another. After the write the
 * connection is closed, held, reset or cut below TLS, as the reply asks.
 */
#include "fakes/raw_http_peer.h"

#include "devnet/services/test_tls_identity.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <sys/socket.h>

namespace zarn::test {
namespace {

void endConnection(QTcpSocket *s, RawEnd end)
{
    switch (end) {
    case RawEnd::Close:
        s->disconnectFromHost();
        return;
    case RawEnd::Hold:
        return;
    case RawEnd::Reset: {
        // abort() discards what Qt still buffers, so the bytes are pushed towards the socket
        // first.
        s->flush();
        // Linger zero turns the close into a reset.
        const linger l{1, 0};
        ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
        s->abort();
        return;
    }
    case RawEnd::CutTls:
        s->flush();
        // The transport closes under TLS: no alert is sent.
        ::shutdown(int(s->socketDescriptor()), SHUT_RDWR);
        s->abort();
        return;
    }
}

void answer(QTcpSocket *s, const RawReply &reply)
{
    auto seen = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(s, &QTcpSocket::readyRead, s, [s, reply, seen, answered] {
        const QByteArray bytes = s->readAll();
        // Later bytes, such as a request body, are read and dropped, so the reply goes out once.
        if (*answered)
            return;
        *seen += bytes;
        // The head may come in pieces, so the check runs on all bytes so far, not on the last
        // read.
        if (!seen->contains("\r\n\r\n"))
            return;
        *answered = true;
        s->write(reply.bytes);
        endConnection(s, reply.end);
    });
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
}

} // namespace

RawHttpPeer::RawHttpPeer(bool tls) : m_tls(tls)
{
    if (m_tls) {
        // One identity per peer: its TLS listeners share the certificate that certificate() hands
        // out.
        const auto identity = TestTlsIdentity::generate();
        m_certificate = identity.certificate;
        m_key = identity.key;
    }
}

RawHttpPeer::~RawHttpPeer()
{
    // The pointers are guarded: a listener that is already gone reads as null, and deleting null
    // does nothing.
    for (auto &s : m_servers)
        delete s.data();
}

QUrl RawHttpPeer::url(RawReply reply)
{
    QTcpServer *server = nullptr;
    if (m_tls) {
        auto *ssl = new QSslServer(this);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(m_certificate);
        conf.setPrivateKey(m_key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(conf);
        server = ssl;
        QObject::connect(ssl, &QSslServer::pendingConnectionAvailable, this, [ssl, reply] {
            while (QTcpSocket *s = ssl->nextPendingConnection())
                answer(s, reply);
        });
    } else {
        server = new QTcpServer(this);
        QObject::connect(server, &QTcpServer::newConnection, this, [server, reply] {
            while (QTcpSocket *s = server->nextPendingConnection())
                answer(s, reply);
        });
    }
    // Port 0 lets the system pick a free port, which serverPort() can report only after the
    // listen.
    server->listen(QHostAddress::LocalHost, 0);
    m_servers.emplace_back(server);
    QUrl u;
    u.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(server->serverPort());
    u.setPath(QStringLiteral("/x"));
    return u;
}

} // namespace zarn::test
