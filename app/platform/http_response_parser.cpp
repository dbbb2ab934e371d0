#include "platform/http_response_parser.h"

namespace zarn {
namespace {

bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

std::optional<qint64> parseDecimal(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

HttpResponseParser::State HttpResponseParser::fail(const QString &why)
{
    m_state = State::Failed;
    m_failure = why;
    m_body.clear();
    return m_state;
}

bool HttpResponseParser::parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    QByteArray statusLine = lines.value(0);
    if (statusLine.endsWith('\r'))
        statusLine.chop(1);
    if (!statusLine.startsWith("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ') {
        fail(QStringLiteral("not an HTTP/1.x response"));
        return false;
    }
    const auto code = parseDecimal(statusLine.mid(9, 3));
    if (!code || (statusLine.size() > 12 && statusLine[12] != ' ') || *code < 100 || *code > 999) {
        fail(QStringLiteral("invalid status line"));
        return false;
    }
    m_status = int(*code);
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            fail(QStringLiteral("invalid header line"));
            return false;
        }
        m_headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return true;
}

bool HttpResponseParser::appendBody(const char *data, qint64 n)
{
    if (m_maxBody >= 0 && m_body.size() + n > m_maxBody) {
        m_overflow = true;
        fail(QStringLiteral("body above the limit"));
        return false;
    }
    m_body.append(data, n);
    return true;
}

HttpResponseParser::State HttpResponseParser::feed(const QByteArray &bytes)
{
    if (m_state == State::Done || m_state == State::Failed)
        return m_state;
    m_buffer += bytes;
    return pump();
}

HttpResponseParser::State HttpResponseParser::pump()
{
    for (;;) {
        if (m_state == State::Head) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHeadBytes)
                    return fail(QStringLiteral("response head too large"));
                return m_state;
            }
            if (end > kMaxHeadBytes)
                return fail(QStringLiteral("response head too large"));
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            if (!parseHead(head))
                return m_state;
            if (m_status >= 100 && m_status < 200)
                continue; // interim answer; the real head follows
            QByteArray transferEncoding, contentLength;
            int lengthCount = 0;
            for (const auto &h : m_headers) {
                if (h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                    transferEncoding = h.second.toLower();
                if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                    if (lengthCount++ && h.second != contentLength)
                        return fail(QStringLiteral("conflicting Content-Length headers"));
                    contentLength = h.second;
                }
            }
            m_state = State::Body;
            if (!contentLength.isEmpty()) {
                m_declared = parseDecimal(contentLength);
                if (!m_declared)
                    return fail(QStringLiteral("invalid Content-Length"));
            }
            if (m_requestBodyless || m_status == 204 || m_status == 304) {
                m_state = State::Done;
                return m_state;
            }
            if (!transferEncoding.isEmpty()) {
                if (!transferEncoding.trimmed().endsWith("chunked"))
                    return fail(QStringLiteral("unsupported transfer coding"));
                // Chunked framing wins over a declared length.
                m_chunked = true;
                m_declared.reset();
            } else if (m_declared) {
                m_remaining = *m_declared;
                if (m_remaining == 0) {
                    m_state = State::Done;
                    return m_state;
                }
            } else {
                m_untilClose = true;
            }
            continue;
        }
        if (m_state != State::Body)
            return m_state;

        if (m_untilClose) {
            if (!m_buffer.isEmpty() && !appendBody(m_buffer.constData(), m_buffer.size()))
                return m_state;
            m_buffer.clear();
            return m_state;
        }
        if (!m_chunked) {
            const qint64 n = std::min<qint64>(m_remaining, m_buffer.size());
            if (n > 0 && !appendBody(m_buffer.constData(), n))
                return m_state;
            m_buffer.remove(0, n);
            m_remaining -= n;
            if (m_remaining == 0) {
                m_buffer.clear();
                m_state = State::Done;
            }
            return m_state;
        }
        switch (m_chunk) {
        case Chunk::Size: {
            const qsizetype eol = m_buffer.indexOf("\r\n");
            if (eol < 0)
                return m_buffer.size() > 1024 ? fail(QStringLiteral("invalid chunk size")) : m_state;
            QByteArray sizeText = m_buffer.left(eol);
            m_buffer.remove(0, eol + 2);
            const qsizetype semi = sizeText.indexOf(';');
            if (semi >= 0)
                sizeText.truncate(semi);
            sizeText = sizeText.trimmed();
            bool ok = false;
            const qint64 size = sizeText.toLongLong(&ok, 16);
            if (!ok || size < 0 || sizeText.size() > 12 || sizeText.startsWith('-') || sizeText.startsWith('+'))
                return fail(QStringLiteral("invalid chunk size"));
            if (size == 0) {
                m_chunk = Chunk::Trailer;
            } else {
                m_remaining = size;
                m_chunk = Chunk::Data;
            }
            continue;
        }
        case Chunk::Data: {
            const qint64 n = std::min<qint64>(m_remaining, m_buffer.size());
            if (n > 0 && !appendBody(m_buffer.constData(), n))
                return m_state;
            m_buffer.remove(0, n);
            m_remaining -= n;
            if (m_remaining > 0)
                return m_state;
            m_chunk = Chunk::DataEnd;
            continue;
        }
        case Chunk::DataEnd:
            if (m_buffer.size() < 2)
                return m_state;
            if (!m_buffer.startsWith("\r\n"))
                return fail(QStringLiteral("invalid chunk framing"));
            m_buffer.remove(0, 2);
            m_chunk = Chunk::Size;
            continue;
        case Chunk::Trailer: {
            const qsizetype eol = m_buffer.indexOf("\r\n");
            if (eol < 0)
                return m_buffer.size() > kMaxHeadBytes ? fail(QStringLiteral("trailer too large")) : m_state;
            m_buffer.remove(0, eol + 2);
            if (eol == 0) {
                m_buffer.clear();
                m_state = State::Done;
                return m_state;
            }
            continue;
        }
        }
    }
}

HttpResponseParser::State HttpResponseParser::closed()
{
    if (m_state == State::Body && m_untilClose)
        m_state = State::Done;
    else if (m_state == State::Head || m_state == State::Body)
        fail(QStringLiteral("connection closed before the response was complete"));
    return m_state;
}

} // namespace zarn
