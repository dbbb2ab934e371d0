/*
 * Parses one HTTP/1.x response from pieces of any size. feed() adds bytes to m_buffer and pump()
 * consumes as much as it can: the head, then a body framed by chunks, by a declared length or by
 * the end of the connection. startBody() picks that framing once, from the final head. Done and
 * Failed are final states. The owner must also report the end of the connection through closed(),
 * since a body without framing can end in no other way.
 */
#include "platform/http_response_parser.h"

namespace zarn {

// Used for header names, so "Content-Length " with a space before the colon is refused rather than
// trimmed.
bool isHttpToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<qint64> parseDecimal(const QByteArray &text)
{
    // Eighteen digits always fit a qint64, so the loop below needs no overflow check. Signs and
    // spaces fail as non-digits.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// CR, LF and NUL never belong inside a line of the head, a chunk line or a trailer.
bool hasLineBreakOrNul(const QByteArray &line)
{
    for (char c : line)
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    return false;
}

// chunk-size [ BWS ";" chunk-ext ]: hexadecimal digits only, no prefix, no padding.
std::optional<qint64> parseChunkSize(const QByteArray &line)
{
    if (hasLineBreakOrNul(line))
        return std::nullopt;
    qsizetype digits = 0;
    while (digits < line.size() && isHexDigit(line[digits]))
        ++digits;
    // Twelve hexadecimal digits are 48 bits, well inside a qint64. Leading zeros count towards the
    // twelve.
    if (digits == 0 || digits > 12)
        return std::nullopt;
    qsizetype i = digits;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    // After the digits comes either the end of the line or an extension, which is ignored. "1a"
    // and "1a ;x" pass; "1a x" fails, and so does "1a " because blanks are allowed only before a
    // semicolon.
    if (i < line.size() ? line[i] != ';' : i != digits)
        return std::nullopt;
    qint64 size = 0;
    for (qsizetype k = 0; k < digits; ++k) {
        const char c = line[k];
        // Setting bit 0x20 turns an upper-case letter into lower case, so "1A" gives 1, then 16 +
        // 10 = 26.
        size = size * 16 + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return size;
}

constexpr char kVersionPrefix[] = "HTTP/1.";
constexpr qsizetype kMaxChunkLineBytes = 1024;

// The shortest the pending line (or head) can turn out to be once its end arrives: a
// tail that may begin the terminator does not count. The caps compare this, so the
// answer for a long line is the same whether its end comes in the same piece or later.
qsizetype leastLength(const QByteArray &buffer, const char *terminator)
{
    // Tries the longest possible beginning first. "abc" followed by CR counts as 3 against CR LF,
    // because the CR may belong to the line end.
    const qsizetype n = qsizetype(qstrlen(terminator));
    for (qsizetype k = std::min(n - 1, buffer.size()); k > 0; --k)
        if (buffer.endsWith(QByteArrayView(terminator, k)))
            return buffer.size() - k;
    return buffer.size();
}

} // namespace

// Returns the state so that callers can write return fail(...). The body is dropped so that a
// partial one cannot be taken for a whole reply.
HttpResponseParser::State HttpResponseParser::fail(const QString &why)
{
    m_state = State::Failed;
    m_failure = why;
    m_body.clear();
    return m_state;
}

// Whatever has arrived of a status line must be able to start "HTTP/1.<digit> ", so a
// peer that is not speaking HTTP/1.x is refused at its first bytes, not at a time-out.
bool HttpResponseParser::plausibleStart() const
{
    const qsizetype n = std::min<qsizetype>(m_buffer.size(), 9);
    for (qsizetype i = 0; i < n; ++i) {
        const char c = m_buffer[i];
        // Positions 0 to 6 must match the prefix, 7 must be a digit and 8 a space. "HTT" may still
        // become a response, while "SSH" fails at its first byte.
        if (i < 7 ? c != kVersionPrefix[i] : i == 7 ? !isDigit(c) : c != ' ')
            return false;
    }
    return true;
}

// Expects the head without its closing blank line, as pump() cuts it. On false, fail() has already
// been called.
bool HttpResponseParser::parseHead(const QByteArray &head)
{
    QList<QByteArray> lines;
    for (qsizetype from = 0;;) {
        const qsizetype eol = head.indexOf("\r\n", from);
        lines.append(head.mid(from, eol < 0 ? -1 : eol - from));
        if (eol < 0)
            break;
        from = eol + 2;
    }
    // Every line is checked before any is interpreted, so a lone LF cannot end up inside a header
    // value.
    for (const QByteArray &line : lines) {
        if (hasLineBreakOrNul(line)) {
            fail(QStringLiteral("bare CR, LF or NUL in the response head"));
            return false;
        }
    }
    const QByteArray &statusLine = lines.first();
    // "HTTP/1.1 200" is exactly 12 bytes, so a status line without a reason phrase is accepted.
    if (!statusLine.startsWith(kVersionPrefix) || statusLine.size() < 12 || !isDigit(statusLine[7]) || statusLine[8] != ' ') {
        fail(QStringLiteral("not an HTTP/1.x response"));
        return false;
    }
    const auto code = parseDecimal(statusLine.mid(9, 3));
    // The byte after the code must be a space: "HTTP/1.1 2000" would otherwise read as 200.
    if (!code || (statusLine.size() > 12 && statusLine[12] != ' ') || *code < 100 || *code > 999) {
        fail(QStringLiteral("invalid status line"));
        return false;
    }
    m_http10 = statusLine[7] == '0';
    m_status = int(*code);
    // An interim 1xx head may have been parsed before; its headers must not mix with those of the
    // final one.
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Refuses a missing colon and an empty name. A folded continuation line fails too, since
        // its leading blank is no token character.
        if (colon <= 0 || !isHttpToken(line.left(colon))) {
            fail(QStringLiteral("invalid header line"));
            return false;
        }
        // Only the first colon separates, so a value such as "10:15" stays whole.
        m_headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return true;
}

// Decides the framing of the body from the final head.
bool HttpResponseParser::startBody()
{
    QList<QByteArray> codings;
    // Kept apart from the list, so a header holding nothing but commas is refused further down as
    // unsupported instead of passing for absent.
    bool hasTransferEncoding = false;
    QByteArray contentLength;
    int lengthCount = 0;
    for (const auto &h : m_headers) {
        if (h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // All lines form one list; empty members carry nothing.
            hasTransferEncoding = true;
            for (const QByteArray &item : h.second.split(',')) {
                const QByteArray coding = item.trimmed().toLower();
                if (!coding.isEmpty())
                    codings.append(coding);
            }
        }
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // The first value has nothing to be compared with. Repeats must match as text: "5" and
            // "5" pass, "5" and "05" conflict.
            if (lengthCount++ && h.second != contentLength) {
                fail(QStringLiteral("conflicting Content-Length headers"));
                return false;
            }
            contentLength = h.second;
        }
    }
    if (lengthCount) {
        // An empty value is an invalid length, not an absent one.
        m_declared = parseDecimal(contentLength);
        if (!m_declared) {
            fail(QStringLiteral("invalid Content-Length"));
            return false;
        }
    }
    // Such replies end with the head, even when it declares a length: that length describes a body
    // that is not sent.
    m_expectsBody = !(m_requestBodyless || m_status == 204 || m_status == 304);
    if (!m_expectsBody) {
        m_headDone = true;
        m_state = State::Done;
        return true;
    }
    if (hasTransferEncoding) {
        if (m_http10) {
            fail(QStringLiteral("transfer coding in an HTTP/1.0 reply"));
            return false;
        }
        // The client asks for no coding, so chunked alone is the only framing it reads.
        if (codings.size() != 1 || codings.first() != "chunked") {
            fail(QStringLiteral("unsupported transfer coding"));
            return false;
        }
        m_chunked = true;
        m_declared.reset(); // chunked framing wins over a declared length
    } else if (m_declared) {
        m_remaining = *m_declared;
    } else {
        // With neither a coding nor a length, the body runs to the end of the connection, and
        // closed() decides whether it was complete.
        m_untilClose = true;
    }
    m_headDone = true;
    // A declared length of 0 is complete already. The other two framings still need a last chunk
    // or a close.
    m_state = (!m_chunked && !m_untilClose && m_remaining == 0) ? State::Done : State::Body;
    return true;
}

bool HttpResponseParser::appendBody(const char *data, qint64 n)
{
    // A negative limit means none. The test comes before the append, so the body never exceeds the
    // limit: with 10 allowed and 8 held, 2 more bytes fit and 3 fail.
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
    // Once the response has ended, further bytes are ignored and do not change the outcome.
    if (m_state == State::Done || m_state == State::Failed)
        return m_state;
    m_buffer += bytes;
    return pump();
}

HttpResponseParser::State HttpResponseParser::pump()
{
    // Runs until a stage lacks bytes or the response ends. Each continue follows consumed input or
    // a change of stage, so the loop cannot spin in place.
    for (;;) {
        if (m_state == State::Head) {
            if (!plausibleStart())
                return fail(QStringLiteral("not an HTTP/1.x response"));
            // Resumes where the last search stopped: a head that drips in byte by
            // byte must not be searched from its start each time.
            const qsizetype end = m_buffer.indexOf("\r\n\r\n", std::max<qsizetype>(0, m_scanFrom - 3));
            if (end < 0) {
                if (leastLength(m_buffer, "\r\n\r\n") > kMaxHeadBytes)
                    return fail(QStringLiteral("response head too large"));
                // The search steps back three bytes from here because up to three bytes of the
                // four-byte terminator may already have arrived.
                m_scanFrom = m_buffer.size();
                return m_state;
            }
            // The chunk and trailer lines use the same search position, and the buffer is about to
            // be cut, so it must start again at 0.
            m_scanFrom = 0;
            if (end > kMaxHeadBytes)
                return fail(QStringLiteral("response head too large"));
            const QByteArray head = m_buffer.left(end);
            m_buffer.remove(0, end + 4);
            if (!parseHead(head))
                return m_state;
            if (m_status == 101)
                return fail(QStringLiteral("unrequested protocol switch"));
            if (m_status >= 100 && m_status < 200)
                continue; // interim answer; the real head follows
            if (!startBody())
                return m_state;
            if (m_state == State::Done)
                m_buffer.clear();
            continue;
        }
        if (m_state != State::Body)
            return m_state;

        if (m_untilClose) {
            // All bytes belong to the body here. The state stays Body however much arrives.
            if (!m_buffer.isEmpty() && !appendBody(m_buffer.constData(), m_buffer.size()))
                return m_state;
            m_buffer.clear();
            return m_state;
        }
        if (!m_chunked) {
            // Takes no more than the declared rest; bytes beyond it are thrown away when the body
            // is complete.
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
        // The stages go round as Size, Data, DataEnd and back to Size until a chunk of size 0
        // leads to Trailer. All of them keep their place between calls in m_chunk, m_remaining and
        // m_scanFrom.
        switch (m_chunk) {
        case Chunk::Size: {
            // One step back is enough for a two-byte line end whose CR came with the previous
            // piece.
            const qsizetype eol = m_buffer.indexOf("\r\n", std::max<qsizetype>(0, m_scanFrom - 1));
            if (eol < 0) {
                m_scanFrom = m_buffer.size();
                return leastLength(m_buffer, "\r\n") > kMaxChunkLineBytes ? fail(QStringLiteral("invalid chunk size")) : m_state;
            }
            m_scanFrom = 0;
            if (eol > kMaxChunkLineBytes)
                return fail(QStringLiteral("invalid chunk size"));
            const auto size = parseChunkSize(m_buffer.left(eol));
            m_buffer.remove(0, eol + 2);
            if (!size)
                return fail(QStringLiteral("invalid chunk size"));
            if (*size == 0) {
                m_chunk = Chunk::Trailer;
            } else {
                // Nothing is reserved for the announced size; appendBody() applies the limit as
                // the bytes really arrive.
                m_remaining = *size;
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
            // A chunk may be spread over many calls. With size 10 and 4 bytes buffered, 6 remain
            // for the next feed().
            if (m_remaining > 0)
                return m_state;
            m_chunk = Chunk::DataEnd;
            continue;
        }
        case Chunk::DataEnd:
            // Waits for both bytes before judging, so a CR that arrives alone is not taken for bad
            // framing.
            if (m_buffer.size() < 2)
                return m_state;
            if (!m_buffer.startsWith("\r\n"))
                return fail(QStringLiteral("invalid chunk framing"));
            m_buffer.remove(0, 2);
            m_chunk = Chunk::Size;
            continue;
        // Trailer lines are checked for stray control bytes and dropped; they are not added to
        // m_headers.
        case Chunk::Trailer: {
            const qsizetype eol = m_buffer.indexOf("\r\n", std::max<qsizetype>(0, m_scanFrom - 1));
            if (eol < 0) {
                m_scanFrom = m_buffer.size();
                return leastLength(m_buffer, "\r\n") > kMaxHeadBytes ? fail(QStringLiteral("trailer too large")) : m_state;
            }
            m_scanFrom = 0;
            if (eol > kMaxHeadBytes)
                return fail(QStringLiteral("trailer too large"));
            if (hasLineBreakOrNul(m_buffer.left(eol)))
                return fail(QStringLiteral("bare CR, LF or NUL in the trailer"));
            m_buffer.remove(0, eol + 2);
            // The empty line ends the response. Without trailer fields it comes straight after the
            // line of the zero chunk.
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

HttpResponseParser::State HttpResponseParser::closed(Close how)
{
    // Only an unframed body can be completed by a close, and only by a clean one. A reply that
    // declared 10 bytes and brought 6 fails below however the connection ended, while one already
    // Done or Failed keeps its state.
    if (m_state == State::Body && m_untilClose) {
        if (how == Close::Clean)
            m_state = State::Done;
        else if (how == Close::Reset)
            fail(QStringLiteral("reply was not framed (no Content-Length or chunked coding) and the connection was reset before its end"));
        else
            fail(QStringLiteral("reply was not framed (no Content-Length or chunked coding); over TLS its end cannot be told from a cut"));
    } else if (m_state == State::Head || m_state == State::Body) {
        fail(QStringLiteral("connection closed before the response was complete"));
    }
    return m_state;
}

} // namespace zarn
