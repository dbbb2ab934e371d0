#pragma once

#include "platform/http_transport.h"

#include <QByteArray>

#include <optional>

namespace zarn {

// Incremental HTTP/1.1 response reader: status line, headers, then a body delimited
// by Content-Length, chunked transfer coding or the end of the connection. It keeps
// at most `maxBodyBytes` of body and reports anything beyond as an overflow.
class HttpResponseParser {
public:
    enum class State { Head, Body, Done, Failed };

    HttpResponseParser(qint64 maxBodyBytes, bool bodyless) : m_maxBody(maxBodyBytes), m_requestBodyless(bodyless) {}

    // Feeds bytes from the wire; returns the state afterwards.
    State feed(const QByteArray &bytes);
    // The peer closed the connection; a close-delimited body ends here.
    State closed();

    State state() const { return m_state; }
    bool headComplete() const { return m_state != State::Head; }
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
    bool appendBody(const char *data, qint64 n);
    State pump();

    qint64 m_maxBody;
    bool m_requestBodyless;
    State m_state = State::Head;
    QByteArray m_buffer;
    int m_status = 0;
    HttpHeaders m_headers;
    std::optional<qint64> m_declared;
    bool m_chunked = false;
    bool m_untilClose = false;
    qint64 m_remaining = 0;    // of the Content-Length body or the current chunk
    enum class Chunk { Size, Data, DataEnd, Trailer } m_chunk = Chunk::Size;
    QByteArray m_body;
    bool m_overflow = false;
    QString m_failure;
};

} // namespace zarn
