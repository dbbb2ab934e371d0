/*
 * Sends one HTTP/1.1 request over a fresh socket and resumes the waiting coroutine with the answer
 * or an error. Socket signals and four timers drive a call through the phases Connecting, Head and
 * Body, with received bytes passing through the response parser. Each outcome ends in finish(),
 * which sets m_done, tears the connection down and queues the resumption. Handlers test m_done
 * first, because one event at the socket can raise several signals and only the first outcome
 * counts.
 */
#include "plugins/network/qt_http_transport.h"

#include "platform/http_response_parser.h"
#include "platform_config.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <coroutine>
#include <memory>

namespace zarn {
namespace {

// Header values are copied unescaped into the request head, where a line break inside a value
// would start a new header line.
bool isSafeHeaderValue(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// Framing headers are ours to write; a caller's copy could disagree with the body.
bool isFramingHeader(const QByteArray &name)
{
    return name.compare("Content-Length", Qt::CaseInsensitive) == 0 || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
        || name.compare("Connection", Qt::CaseInsensitive) == 0;
}

// One call: its socket, its parser and its step timers. Destroying it aborts the
// connection and deletes everything, whichever path ended the call.
class Exchange final : public QObject {
public:
    // The parser is built from m_request, not from the moved-out parameter, so m_request has to
    // stay declared before m_parser. It is told about HEAD because such an answer may declare a
    // length and still carry no body.
    Exchange(HttpRequest request, const QtHttpTransportOptions &options)
        : m_request(std::move(request)), m_options(options),
          m_parser(m_request.maxBodyBytes, m_request.method.compare("HEAD", Qt::CaseInsensitive) == 0)
    {
        for (QTimer *t : {&m_connectTimer, &m_headTimer, &m_bodyTimer, &m_totalTimer})
            t->setSingleShot(true);
    }

    ~Exchange() override { teardown(); }

    // Checks the request, builds its bytes and begins to connect. A refused request fails before a
    // socket exists and without a waiter, so send() finds done() already true and does not
    // suspend.
    void start()
    {
        const QUrl &url = m_request.url;
        const QString scheme = url.scheme().toLower();
        const bool tls = scheme == QLatin1String("https");
        if (!url.isValid() || url.host().isEmpty() || (!tls && scheme != QLatin1String("http"))) {
            fail(HttpError::InvalidRequest, QStringLiteral("URL must be an absolute http or https address"));
            return;
        }
        if (!isHttpToken(m_request.method)) {
            fail(HttpError::InvalidRequest, QStringLiteral("invalid HTTP method"));
            return;
        }
        for (const auto &h : m_request.headers) {
            if (!isHttpToken(h.first) || !isSafeHeaderValue(h.second)) {
                fail(HttpError::InvalidRequest, QStringLiteral("invalid header"));
                return;
            }
        }
        // A certificate check that could never run must not read as passed.
        if (m_request.certificateCheck && !tls) {
            fail(HttpError::CertificateRejected, QStringLiteral("certificate check requires https"));
            return;
        }
        m_wire = requestBytes();

        const quint16 port = quint16(url.port(tls ? 443 : 80));
        m_tls = tls;
        if (tls) {
            auto *ssl = new QSslSocket(this);
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            if (!m_options.extraCaCertificates.isEmpty()) {
                auto cas = conf.caCertificates();
                cas += m_options.extraCaCertificates;
                conf.setCaCertificates(cas);
            }
            conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
            // Only HTTP/1.1 is offered in the TLS handshake, since the request bytes and the
            // parser speak nothing else; a server that picked HTTP/2 would answer in binary
            // frames.
            conf.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
            ssl->setSslConfiguration(conf);
            connect(ssl, &QSslSocket::encrypted, this, &Exchange::onSecured);
            // The errors are never ignored, so a certificate that does not verify ends the call
            // before the request is written.
            connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                fail(HttpError::TlsFailure, errors.isEmpty() ? QStringLiteral("TLS error") : errors.first().errorString());
            });
            m_socket = ssl;
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, [this] {
                // Duplicated while the descriptor is still open: by the time the close is
                // reported, Qt has closed its own. Close-on-exec keeps the copy out of child
                // processes.
                if (m_socket && m_watchFd < 0)
                    m_watchFd = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
                writeRequest();
            });
        }
        // Connects directly, whatever proxy the application has set as its default.
        m_socket->setProxy(QNetworkProxy::NoProxy);
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Exchange::onBytesWritten);
        connect(m_socket, &QTcpSocket::readyRead, this, &Exchange::onReadyRead);
        connect(m_socket, &QTcpSocket::disconnected, this, &Exchange::onClosed);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &Exchange::onSocketError);

        connect(&m_connectTimer, &QTimer::timeout, this, [this] { fail(HttpError::ConnectTimeout, QStringLiteral("connect time-out")); });
        connect(&m_headTimer, &QTimer::timeout, this, [this] { fail(HttpError::HeadTimeout, QStringLiteral("response head time-out")); });
        connect(&m_bodyTimer, &QTimer::timeout, this, [this] { fail(HttpError::BodyTimeout, QStringLiteral("response body time-out")); });
        // Runs through name lookup, connecting, the TLS handshake and writing the request; it is
        // stopped in onBytesWritten(), or in onHead() if the answer comes first.
        m_connectTimer.start(m_request.timeouts.connect);
        // The whole-exchange limit ends the call with the time-out of the step it is in.
        if (m_request.timeouts.total) {
            connect(&m_totalTimer, &QTimer::timeout, this, [this] {
                const HttpError e = m_phase == Phase::Connecting ? HttpError::ConnectTimeout
                    : m_phase == Phase::Head                    ? HttpError::HeadTimeout
                                                                : HttpError::BodyTimeout;
                fail(e, QStringLiteral("exchange time-out"));
            });
            m_totalTimer.start(*m_request.timeouts.total);
        }

        // The encoded form turns an international name into its ASCII form, the same one that goes
        // into the Host header. The connect call below comes last in start() because an error
        // raised inside it can run fail(), which clears m_socket.
        const QString host = url.host(QUrl::FullyEncoded);
        if (tls)
            static_cast<QSslSocket *>(m_socket.data())->connectToHostEncrypted(host, port);
        else
            m_socket->connectToHost(host, port);
    }

    bool done() const { return m_done; }
    HttpResponse takeResponse() { return std::move(m_response); }

    // Suspends send() until finish() resumes it. There is room for one handle only, so an exchange
    // can be awaited by one coroutine.
    struct Awaiter {
        Exchange *exchange;
        bool await_ready() const noexcept { return exchange->m_done; }
        void await_suspend(std::coroutine_handle<> h) { exchange->m_waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    QByteArray requestBytes() const
    {
        const QUrl &url = m_request.url;
        QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url.hasQuery())
            target += '?' + url.query(QUrl::FullyEncoded).toLatin1();

        QByteArray out = m_request.method + ' ' + target + " HTTP/1.1\r\n";
        // A Host or User-Agent given by the caller replaces the default one, so neither header is
        // sent twice by this function's own doing.
        bool hasHost = false, hasAgent = false;
        for (const auto &h : m_request.headers) {
            hasHost = hasHost || h.first.compare("Host", Qt::CaseInsensitive) == 0;
            hasAgent = hasAgent || h.first.compare("User-Agent", Qt::CaseInsensitive) == 0;
        }
        if (!hasHost) {
            QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
            // QUrl returns an IPv6 host without brackets, and the port could not be told from the
            // address without them: ::1 with port 8080 becomes [::1]:8080.
            if (host.contains(':'))
                host = '[' + host + ']';
            if (url.port() != -1)
                host += ':' + QByteArray::number(url.port());
            out += "Host: " + host + "\r\n";
        }
        if (!hasAgent)
            out += QByteArray("User-Agent: ") + build::kProductName + '/' + build::kProductVersion + "\r\n";
        for (const auto &h : m_request.headers)
            if (!isFramingHeader(h.first))
                out += h.first + ": " + h.second + "\r\n";
        // An empty POST, PUT or PATCH still states "Content-Length: 0", so the server need not
        // guess whether a body follows. An empty GET gets no length at all.
        const QByteArray method = m_request.method.toUpper();
        if (!m_request.body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH")
            out += "Content-Length: " + QByteArray::number(m_request.body.size()) + "\r\n";
        // Asking the server to close fits a socket that serves one call.
        out += "Connection: close\r\n\r\n";
        out += m_request.body;
        return out;
    }

    // Runs after the handshake and before any request byte is sent, so a rejected server never
    // sees the request. The caller's check receives the chain as DER, the server's own certificate
    // first, and an exception from it counts as a rejection.
    void onSecured()
    {
        if (m_done)
            return;
        if (m_request.certificateCheck) {
            bool accepted = false;
            try {
                QList<QByteArray> chain;
                for (const QSslCertificate &certificate : static_cast<QSslSocket *>(m_socket.data())->peerCertificateChain())
                    chain.append(certificate.toDer());
                accepted = m_request.certificateCheck(chain);
            } catch (...) {
                accepted = false;
            }
            if (!accepted) {
                fail(HttpError::CertificateRejected, QStringLiteral("server certificate rejected"));
                return;
            }
        }
        writeRequest();
    }

    // Reached from the connected signal for http and from onSecured() for https; m_writing keeps
    // the request from being written twice.
    void writeRequest()
    {
        if (m_done || m_writing)
            return;
        m_writing = true;
        m_socket->write(m_wire);
    }

    // Adds up partial writes until all of m_wire is out, then hands over from the connect timer to
    // the head timer. With 1000 bytes to send, signals of 600 and 400 switch the phase at the
    // second one. After an early answer the phase is already Body, and a late signal must not set
    // it back.
    void onBytesWritten(qint64 n)
    {
        if (m_done || m_phase != Phase::Connecting)
            return;
        m_written += n;
        if (m_written < m_wire.size())
            return;
        m_phase = Phase::Head;
        m_connectTimer.stop();
        m_headTimer.start(m_request.timeouts.head);
    }

    void onReadyRead()
    {
        if (m_done)
            return;
        // Remembered before feeding, so that onHead() runs once, for the chunk that completes the
        // head. That same chunk may also hold the whole body, which is why settle() follows
        // directly.
        const bool hadHead = m_parser.headComplete();
        const auto state = m_parser.feed(m_socket->readAll());
        if (!hadHead && m_parser.headComplete() && !onHead())
            return;
        settle(state);
    }

    // False when the head alone ends the call.
    bool onHead()
    {
        // A peer may answer before our request is fully written; the head ends both steps.
        m_connectTimer.stop();
        m_headTimer.stop();
        m_phase = Phase::Body;
        m_response.status = m_parser.status();
        m_response.headers = m_parser.headers();
        m_response.declaredLength = m_parser.declaredLength();
        // The status and headers are stored before this refusal, so the caller still sees them
        // along with the error.
        if (m_response.status >= 300 && m_response.status < 400) {
            fail(HttpError::RedirectRefused, QStringLiteral("redirect refused"));
            return false;
        }
        // Refuses by the declared length before the body is awaited: with a limit of 1000, a
        // length of 1000 goes on and 1001 fails. A negative limit switches this check off, and an
        // answer without a body may declare any length.
        if (m_parser.expectsBody() && m_request.maxBodyBytes >= 0 && m_response.declaredLength
            && *m_response.declaredLength > m_request.maxBodyBytes) {
            fail(HttpError::BodyTooLarge, QStringLiteral("declared body length above the limit"));
            return false;
        }
        // Started once and not renewed by later chunks, so it limits the whole body rather than
        // the pause between chunks.
        m_bodyTimer.start(m_request.timeouts.body);
        return true;
    }

    // Ends the call when the parser is done or has failed. In any other state nothing happens, and
    // the running step timer limits the wait for more data.
    void settle(HttpResponseParser::State state)
    {
        if (m_done)
            return;
        if (state == HttpResponseParser::State::Done) {
            m_response.body = m_parser.takeBody();
            m_response.error = HttpError::None;
            finish();
        } else if (state == HttpResponseParser::State::Failed) {
            fail(m_parser.overflow() ? HttpError::BodyTooLarge : HttpError::ProtocolError, m_parser.failure());
        }
    }

    // Decides what a closed connection means. It can arrive through disconnected and through
    // RemoteHostClosedError; whichever comes second finds m_done set if the first ended the call.
    void onClosed()
    {
        if (m_done)
            return;
        // The last bytes may still sit in the socket's buffer and may complete the answer, so they
        // are parsed before the close is judged. That can end the call, hence the second test of
        // m_done.
        if (m_socket && m_socket->bytesAvailable() > 0)
            onReadyRead();
        if (m_done)
            return;
        const bool hadHead = m_parser.headComplete();
        const bool closeDelimited = m_parser.closeDelimited();
        // Only plain sockets have a duplicated descriptor to ask, so TLS is passed to the parser
        // as a kind of its own.
        const auto how = m_tls ? HttpResponseParser::Close::Tls
            : peerReset()      ? HttpResponseParser::Close::Reset
                               : HttpResponseParser::Close::Clean;
        const auto state = m_parser.closed(how);
        if (state == HttpResponseParser::State::Done) {
            settle(state);
            return;
        }
        // A body whose only end mark is the close, and which the parser did not accept, counts as
        // a protocol error over TLS and as a dropped connection over plain TCP.
        if (closeDelimited && how == HttpResponseParser::Close::Tls) {
            fail(HttpError::ProtocolError, m_parser.failure());
            return;
        }
        if (closeDelimited) {
            fail(HttpError::ConnectionDropped, m_parser.failure());
            return;
        }
        fail(HttpError::ConnectionDropped, hadHead ? QStringLiteral("connection closed during the body")
                                                   : QStringLiteral("connection closed before the answer"));
    }

    // Qt reports a reset like an orderly close and closes its descriptor at once, so the
    // exchange keeps a duplicate of the plain socket's descriptor and asks the kernel:
    // after a reset the connection is CLOSED, after the peer's FIN it waits in CLOSE_WAIT.
    bool peerReset() const
    {
        if (m_watchFd < 0)
            return false;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(m_watchFd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
            return true; // cannot tell: a body that needs a clean end does not get one
        return info.tcpi_state == TCP_CLOSE;
    }

    // A close by the peer goes to onClosed(), since it may be the regular end of a body. Other
    // errors are sorted by phase: NetworkError while the request is not fully written,
    // ConnectionDropped afterwards, when the server may already have acted on it.
    void onSocketError(QAbstractSocket::SocketError error)
    {
        if (m_done)
            return;
        switch (error) {
        case QAbstractSocket::RemoteHostClosedError:
            onClosed();
            return;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            fail(HttpError::TlsFailure, m_socket->errorString());
            return;
        default:
            if (m_phase == Phase::Connecting)
                fail(HttpError::NetworkError, m_socket->errorString());
            else
                fail(HttpError::ConnectionDropped, m_socket->errorString());
            return;
        }
    }

    // Only the first failure is recorded. A partial body is dropped, while a status and headers
    // already received stay in the response.
    void fail(HttpError error, const QString &text)
    {
        if (m_done)
            return;
        m_response.error = error;
        m_response.errorText = text;
        m_response.body.clear();
        finish();
    }

    void finish()
    {
        // Set before teardown, so that any handler still reached sees the call as ended.
        m_done = true;
        teardown();
        if (!m_waiter)
            return;
        // Resume from a clean stack, never from inside the socket's own signal.
        QPointer<Exchange> self(this);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (!self)
                    return;
                // The handle is taken out first because resuming lets send() run to its end and
                // destroy this exchange; nothing may touch self after resume(). The QPointer
                // covers an exchange destroyed before the queued call runs.
                auto h = std::exchange(self->m_waiter, nullptr);
                if (h)
                    h.resume();
            },
            Qt::QueuedConnection);
    }

    // Runs from finish() and again from the destructor; the cleared socket and descriptor make the
    // second run do nothing.
    void teardown()
    {
        m_connectTimer.stop();
        m_headTimer.stop();
        m_bodyTimer.stop();
        m_totalTimer.stop();
        if (m_socket) {
            QTcpSocket *socket = m_socket;
            // The order matters: m_socket is cleared and the signals are cut before abort(), which
            // would otherwise report a disconnect back into this object. The socket is often still
            // inside its own signal, so it is unparented to outlive the exchange and deleted later
            // by the event loop.
            m_socket = nullptr;
            socket->disconnect(this);
            socket->abort();
            socket->setParent(nullptr);
            socket->deleteLater();
        }
        if (m_watchFd >= 0) {
            ::close(m_watchFd);
            m_watchFd = -1;
        }
    }

    enum class Phase { Connecting, Head, Body };

    HttpRequest m_request;
    // A reference, so the options have to outlive the exchange; send() holds them in a local
    // declared before it.
    const QtHttpTransportOptions &m_options;
    HttpResponseParser m_parser;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_wire;
    qint64 m_written = 0;
    bool m_writing = false;
    QTimer m_connectTimer, m_headTimer, m_bodyTimer, m_totalTimer;
    Phase m_phase = Phase::Connecting;
    HttpResponse m_response;
    bool m_done = false;
    bool m_tls = false;
    int m_watchFd = -1; // duplicate of the plain socket's descriptor, see peerReset()
    std::coroutine_handle<> m_waiter;
};

} // namespace

QtHttpTransport::QtHttpTransport(QtHttpTransportOptions options) : m_options(std::move(options)) {}

QCoro::Task<HttpResponse> QtHttpTransport::send(HttpRequest request)
{
    // Copied into the coroutine, so a call that is under way no longer reads the transport object.
    const QtHttpTransportOptions options = m_options;
    auto exchange = std::make_unique<Exchange>(std::move(request), options);
    exchange->start();
    if (!exchange->done())
        co_await exchange->wait();
    co_return exchange->takeResponse();
}


} // namespace zarn
