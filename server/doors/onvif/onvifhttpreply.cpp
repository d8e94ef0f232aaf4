/*
 * Reads one HTTP/1.x reply incrementally from bytes that may arrive split at any point. Bytes
 * given to feed go into a buffer that step consumes one line or one stretch of body at a time,
 * moving from the status line through the headers to a body framed by length, by chunks or by the
 * close of the connection. headersDone picks that framing, and finish reports the close, without
 * which a reply of the last kind never completes. Done and Failed are final: later calls return
 * the state and change nothing.
 */
#include "server/doors/onvif/onvifhttpreply.h"

#include <QList>

#include <algorithm>
#include <cctype>

namespace {

// Longest accepted chunk-size line, extensions included and line end excluded.
constexpr int kMaxChunkLineBytes = 1024;

// True only for a non-empty run of ASCII digits, so a sign such as "-1" or "+5", which the Qt
// number parsers accept, is rejected before conversion.
bool isDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// The comma-separated tokens of a header value, lower-cased and trimmed.
QList<QByteArray> tokens(const QByteArray &value)
{
    // "Keep-Alive, Close" gives "keep-alive" and "close"; an empty value gives one empty token,
    // not an empty list.
    QList<QByteArray> result;
    for (const QByteArray &part : value.split(','))
        result.append(part.trimmed().toLower());
    return result;
}

} // namespace

QOnvifHttpReplyReader::State QOnvifHttpReplyReader::fail(const QString &error)
{
    m_state = State::Failed;
    m_error = error;
    // A failed reply leaves no partial body behind and rules out reusing the connection.
    m_keepAlive = false;
    m_body.clear();
    return m_state;
}

QOnvifHttpReplyReader::State QOnvifHttpReplyReader::feed(const char *data, int size)
{
    if (m_state != State::Reading || size <= 0)
        return m_state;
    m_started = true;
    // Drops the bytes consumed by earlier calls. m_scan is an offset into the same buffer, so it
    // moves back by the same amount, or to 0 when it lay behind m_pos.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_scan = std::max(0, m_scan - m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, size);
    while (m_state == State::Reading) {
        const int before = m_pos;
        const Step stepBefore = m_step;
        step();
        // A step that needs more input must leave both m_pos and m_step as they were; that is the
        // only signal that ends this loop while the state is still Reading.
        if (m_pos == before && m_step == stepBefore)
            break; // waits for more bytes
    }
    return m_state;
}

QOnvifHttpReplyReader::State QOnvifHttpReplyReader::finish()
{
    if (m_state != State::Reading)
        return m_state;
    // Without a length or chunks, the close itself marks the end of the body.
    if (m_step == Step::ToClose)
        return complete();
    return fail(m_started ? QStringLiteral("The controller closed the connection inside its reply")
                          : QStringLiteral("The controller closed the connection without a reply"));
}

// Takes the next line without its LF or CRLF. When no line end has arrived it returns false and
// leaves m_pos alone, which feed relies on.
bool QOnvifHttpReplyReader::takeLine(QByteArray *line)
{
    // A line that arrives byte by byte is not searched from its start again.
    const int end = m_buffer.indexOf('\n', std::max(m_pos, m_scan));
    if (end < 0) {
        m_scan = m_buffer.size();
        return false;
    }
    int length = end - m_pos;
    if (length > 0 && m_buffer.at(end - 1) == '\r')
        --length;
    *line = m_buffer.mid(m_pos, length);
    m_pos = end + 1;
    return true;
}

QOnvifHttpReplyReader::State QOnvifHttpReplyReader::step()
{
    switch (m_step) {
    case Step::StatusLine:
    case Step::Headers:
    case Step::Trailers: {
        const int start = m_pos;
        QByteArray line;
        const bool whole = takeLine(&line);
        // The count runs on over status line, headers, trailers and interim replies, line ends
        // included. An unfinished line is only added for the comparison below, so a line that
        // never ends still hits the limit.
        m_headerBytes += whole ? m_pos - start : 0;
        if (m_headerBytes > kMaxHeaderBytes
            || (!whole && m_headerBytes + (m_buffer.size() - m_pos) > kMaxHeaderBytes))
            return fail(QStringLiteral("The controller's reply headers exceed %1 bytes")
                            .arg(kMaxHeaderBytes));
        if (!whole)
            return m_state;
        if (m_step == Step::StatusLine) {
            // "HTTP/1.x NNN reason"
            if (line.size() < 12 || !line.startsWith("HTTP/1.") || !std::isdigit(uchar(line.at(7)))
                || line.at(8) != ' ' || !isDigits(line.mid(9, 3))
                || (line.size() > 12 && line.at(12) != ' '))
                return fail(QStringLiteral("The controller's reply is not HTTP"));
            m_http10 = line.at(7) == '0';
            m_keepAlive = !m_http10;
            m_status = line.mid(9, 3).toInt();
            if (m_status < 100 || m_status > 599)
                return fail(QStringLiteral("The controller's reply has the invalid status %1")
                                .arg(QString::fromLatin1(line.mid(9, 3))));
            // In "HTTP/1.1 200 OK" the status is at 9 to 11 and the reason starts at 13; a
            // 12-character line without a reason gives an empty one.
            m_reason = line.mid(13).trimmed();
            m_step = Step::Headers;
            return m_state;
        }
        // Must precede the look at the first character below, which needs a non-empty line.
        if (line.isEmpty())
            return m_step == Step::Trailers ? complete() : headersDone();
        if (m_step == Step::Trailers || line.at(0) == ' ' || line.at(0) == '\t')
            return m_state; // trailers and folded lines carry nothing we read
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return fail(QStringLiteral("The controller's reply has a malformed header line"));
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // At most 12 digits, so the conversion cannot overflow. Repeated headers pass only if
            // they agree.
            if (!isDigits(value) || value.size() > 12)
                return fail(QStringLiteral("The controller's reply has an invalid Content-Length"));
            const qint64 length = value.toLongLong();
            if (m_contentLength >= 0 && m_contentLength != length)
                return fail(QStringLiteral("The controller's reply has two Content-Lengths"));
            if (length > kMaxBodyBytes)
                return fail(
                    QStringLiteral("The controller's reply exceeds %1 bytes").arg(kMaxBodyBytes));
            m_contentLength = length;
        } else if (name == "transfer-encoding") {
            const QList<QByteArray> codings = tokens(value);
            // Only "chunked" alone is accepted: "gzip, chunked" fails because the body would still
            // need decoding.
            if (codings.isEmpty() || codings.last() != "chunked" || codings.size() > 1)
                return fail(QStringLiteral("The controller's reply has an unsupported coding"));
            m_chunked = true;
        } else if (name == "connection") {
            const QList<QByteArray> options = tokens(value);
            // Within one header, "close" wins over "keep-alive".
            if (options.contains("close"))
                m_keepAlive = false;
            else if (options.contains("keep-alive"))
                m_keepAlive = true;
        }
        return m_state;
    }
    case Step::Body:
    case Step::ChunkData:
    case Step::ToClose: {
        const int available = m_buffer.size() - m_pos;
        if (available <= 0)
            return m_state;
        int take = available;
        if (m_step != Step::ToClose)
            take = int(std::min<qint64>(m_remaining, available));
        // Lengths and chunk sizes were already checked against this limit when announced; for a
        // body that runs to the close this is the only bound.
        if (m_body.size() + qint64(take) > kMaxBodyBytes)
            return fail(
                QStringLiteral("The controller's reply exceeds %1 bytes").arg(kMaxBodyBytes));
        m_body.append(m_buffer.constData() + m_pos, take);
        m_pos += take;
        if (m_step == Step::ToClose)
            return m_state;
        m_remaining -= take;
        if (m_remaining > 0)
            return m_state;
        if (m_step == Step::Body)
            return complete();
        m_step = Step::ChunkEnd;
        return m_state;
    }
    case Step::ChunkSize: {
        QByteArray line;
        if (!takeLine(&line)) {
            // The line end may still bring a carriage return that is not
            // part of the line.
            if (m_buffer.size() - m_pos > kMaxChunkLineBytes + 1)
                return fail(QStringLiteral("The controller's reply has a malformed chunk"));
            return m_state;
        }
        if (line.size() > kMaxChunkLineBytes)
            return fail(QStringLiteral("The controller's reply has a malformed chunk"));
        int end = 0;
        while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line.at(end))))
            ++end;
        const QByteArray rest = line.mid(end).trimmed();
        // For "1A;x=1" end is 2, the rest is an ignored extension and the size is 26. Eight hex
        // digits at most keep the size well inside qint64.
        if (end == 0 || end > 8 || (!rest.isEmpty() && !rest.startsWith(';')))
            return fail(QStringLiteral("The controller's reply has a malformed chunk"));
        const qint64 size = line.left(end).toLongLong(nullptr, 16);
        if (m_body.size() + size > kMaxBodyBytes)
            return fail(
                QStringLiteral("The controller's reply exceeds %1 bytes").arg(kMaxBodyBytes));
        if (size == 0) {
            m_step = Step::Trailers;
        } else {
            m_remaining = size;
            m_step = Step::ChunkData;
        }
        return m_state;
    }
    case Step::ChunkEnd: {
        QByteArray line;
        // A lone carriage return may still be followed by its line feed, so it waits. Once two
        // bytes are there without an empty line, the chunk data did not end where its size said.
        if (m_buffer.size() - m_pos < 2 && m_buffer.indexOf('\n', m_pos) < 0)
            return m_state;
        if (!takeLine(&line) || !line.isEmpty())
            return fail(QStringLiteral("The controller's reply has a malformed chunk"));
        m_step = Step::ChunkSize;
        return m_state;
    }
    }
    return m_state;
}

// Chooses how the body is delimited; the order of the tests matters, as a status without a body
// overrides any framing header and chunks override a length.
QOnvifHttpReplyReader::State QOnvifHttpReplyReader::headersDone()
{
    if (m_status >= 100 && m_status < 200) {
        if (m_status == 101)
            return fail(QStringLiteral("The controller switched protocols"));
        // An interim reply: the real one follows (the header bound covers both).
        m_contentLength = -1;
        m_chunked = false;
        m_step = Step::StatusLine;
        return m_state;
    }
    if (m_status == 204 || m_status == 304)
        return complete();
    if (m_chunked) {
        // A reply with both framings is read as chunks, but its connection is not kept.
        m_keepAlive = m_keepAlive && m_contentLength < 0;
        m_contentLength = -1;
        m_step = Step::ChunkSize;
        return m_state;
    }
    if (m_contentLength >= 0) {
        m_remaining = m_contentLength;
        m_step = Step::Body;
        // A zero length completes here, since the Body step does nothing until further bytes
        // arrive.
        return m_remaining == 0 ? complete() : m_state;
    }
    m_keepAlive = false;
    m_step = Step::ToClose;
    return m_state;
}

QOnvifHttpReplyReader::State QOnvifHttpReplyReader::complete()
{
    m_state = State::Done;
    return m_state;
}
