#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <vector>

class QTcpServer;

namespace zarn::test {

// How a raw peer ends its side once the scripted bytes are written.
enum class RawEnd {
    Close,        // orderly close (FIN; over TLS after a close_notify alert)
    Reset,        // abortive close: RST after the bytes
    Hold,         // keep the connection open (a keep-alive server)
    CutTls,       // TLS only: FIN without a close_notify alert
};

struct RawReply {
    QByteArray bytes;
    RawEnd end = RawEnd::Close;
};

// A listener on 127.0.0.1 that reads one request head and answers with exactly the
// scripted bytes, then ends the connection the scripted way: for framing cases that
// no real HTTP server would produce. With tls it serves a fresh test certificate.
class RawHttpPeer : public QObject {
public:
    explicit RawHttpPeer(bool tls = false);
    ~RawHttpPeer() override;

    // A new listener for this reply; every connection to it gets the same answer.
    QUrl url(RawReply reply);
    QSslCertificate certificate() const { return m_certificate; }

private:
    bool m_tls;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::vector<QPointer<QTcpServer>> m_servers;
};

} // namespace zarn::test
