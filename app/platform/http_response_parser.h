#pragma once

#include "platform/http_transport.h"

#include <QByteArray>

#include <optional>

namespace zarn {

// An HTTP token (a method or a header name): one or more of the characters it allows.
bool isHttpToken(const QByteArray &text);

// Incremental HTTP/1.1 response reader: status line, headers, then a body delimited
// by Content-Length, chunked transfer coding or the end of the connection. It keeps
// at most `maxBodyBytes` of body and reports anything beyond as an overflow. Framing
// is read strictly (CRLF lines, one chunked coding, digits only), because a lenient
// reading lets a cut or mis-framed reply pass as a whole one.
class HttpResponseParser {
public:
    enum class State { Head, Body, Done, Failed };
    // How the connection ended. Only a clean close of a plain connection can end a
    // body that has neither a length nor chunking: a reset is a cut, and over TLS the
    // transport cannot tell a closure alert from a truncation.
    enum class Close { Clean, Reset, Tls };

    HttpResponseParser(qint64 maxBodyBytes, bool bodyless) : m_maxBody(maxBodyBytes), m_requestBodyless(bodyless) {}

    // Feeds bytes from the wire; returns the state afterwards.
    State feed(const QByteArray &bytes);
    // The peer closed the connection; a close-delimited body may end here.
    State closed(Close how = Close::Clean);

    State state() const { return m_state; }
    // A final (non-interim) head was read whole and well formed.
    bool headComplete() const { return m_headDone; }
    // The head announced a body (not HEAD, 204 or 304).
    bool expectsBody() const { return m_expectsBody; }
    // The body ends with the connection (no length, no chunking).
    bool closeDelimited() const { return m_untilClose; }
    bool overflow() const { return m_overflow; }
    const QString &failure() const { return m_failure; }

    int status() const { return m_status; }
    const HttpHeaders &headers() const { return m_headers; }
    std::optional<qint64> declaredLength() const { return m_declared; }
    QByteArray takeBody() { return std::move(m_body); }

    static constexpr int kMaxHeadBytes = 64 * 1024;

private:
    State fail(const QString &why);
    bool parseHead(const QByteArray &head);
    bool startBody();
    bool plausibleStart() const;
    bool appendBody(const char *data, qint64 n);
    State pump();

    qint64 m_maxBody;
    bool m_requestBodyless;
    State m_state = State::Head;
    QByteArray m_buffer;
    qsizetype m_scanFrom = 0; // where the pending line or head search goes on
    int m_status = 0;
    HttpHeaders m_headers;
    std::optional<qint64> m_declared;
    bool m_http10 = false;
    bool m_headDone = false;
    bool m_expectsBody = false;
    bool m_chunked = false;
    bool m_untilClose = false;
    qint64 m_remaining = 0;    // of the Content-Length body or the current chunk
    enum class Chunk { Size, Data, DataEnd, Trailer } m_chunk = Chunk::Size;
    QByteArray m_body;
    bool m_overflow = false;
    QString m_failure;
};

} // namespace zarn
