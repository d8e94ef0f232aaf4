/*
 * Builds one HTTP answer and writes it to the connection's device. Status, headers and cookies are
 * collected first; the first write settles how the end of the body will be marked and sends them,
 * so they must be complete by then. Later writes add body data only, and the one flagged as last
 * ends the answer, after which further writes are ignored. An answer given whole in a single write
 * is joined into one block and handed to the system directly where possible, otherwise it goes
 * through the socket's buffer.
 */
#include "server/http/httpresponse.h"

#include "server/http/httprequest.h"

#include "core/ifapplog.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>

QByteArray HttpCookie::toByteArray() const
{
    QByteArray text = name + '=' + value;
    if (!comment.isEmpty())
        text += "; Comment=" + comment;
    if (!domain.isEmpty())
        text += "; Domain=" + domain;
    // Zero stands for "no age given": the attribute is left out and the cookie lasts for the
    // browser session.
    if (maxAge != 0)
        text += "; Max-Age=" + QByteArray::number(maxAge);
    if (!path.isEmpty())
        text += "; Path=" + path;
    if (secure)
        text += "; Secure";
    text += "; Version=" + QByteArray::number(version);
    return text;
}

HttpResponse::HttpResponse(int number, IfAppLog *log, QIODevice *socket)
    : m_number(number)
    , m_log(log)
    , m_socket(socket)
{ }

void HttpResponse::log(const QString &text) const
{
    if (m_log)
        m_log->logSoon(
            text, HttpRequest::logSource(m_number, QLatin1String(" res")), QStringLiteral("Core"));
}

void HttpResponse::setStatus(int code, const QByteArray &text)
{
    m_statusCode = code;
    m_statusText = text;
    if (m_log) {
        // The prefix takes 9 characters, an int at most 11 and the space 1, so 21 of the 24 are
        // used at worst.
        char line[24] = "HTTP/1.1 ";
        int size = 9 + HttpRequest::writeDecimal(code, line + 9);
        line[size++] = ' ';
        log(QLatin1String(line, size) + QLatin1String(text.constData(), text.size()));
    }
}

// Returns the index of the name, or the index where it must be inserted to keep the list sorted.
// With "Connection" and "Content-Type" stored, "Content-Length" gives 1 and found is false. The
// comparison is case-sensitive.
int HttpResponse::headerPlace(const QByteArray &name, bool *found) const
{
    int at = 0;
    while (at < m_headers.size() && m_headers.at(at).first < name)
        ++at;
    *found = at < m_headers.size() && m_headers.at(at).first == name;
    return at;
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    bool found = false;
    const int at = headerPlace(name, &found);
    if (found)
        m_headers[at].second = value;
    else
        m_headers.insert(at, {name, value});
}

// Empty both for a missing header and for one with an empty value; hasHeader tells them apart.
QByteArray HttpResponse::header(const QByteArray &name) const
{
    bool found = false;
    const int at = headerPlace(name, &found);
    return found ? m_headers.at(at).second : QByteArray();
}

bool HttpResponse::hasHeader(const char *name) const
{
    for (const auto &entry : m_headers) {
        if (entry.first == name)
            return true;
    }
    return false;
}

qint64 HttpResponse::pendingBytes() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void HttpResponse::writeToSocket(const QByteArray &data)
{
    if (!m_socket || data.isEmpty())
        return;
    if (m_socket->write(data) != data.size())
        log(QStringLiteral("writeToSocket error !"));
}

QByteArray HttpResponse::headerBlock(const QByteArray &body) const
{
    // Sized first and copied piece by piece: the block and the body after
    // it take one allocation.
    char code[12];
    const int codeSize = HttpRequest::writeDecimal(m_statusCode, code);
    // Must match the pieces copied below byte for byte, as put checks no bounds. Status 200 "OK"
    // without headers and with a 5-byte body gives 9 + 3 + 1 + 2 + 2 + 2 + 5 = 24.
    int size = 9 + codeSize + 1 + m_statusText.size() + 2 + 2 + body.size();
    for (const auto &entry : m_headers)
        size += entry.first.size() + 2 + entry.second.size() + 2;
    QByteArray block(size, Qt::Uninitialized);
    char *at = block.data();
    auto put = [&at](const char *piece, int pieceSize) {
        memcpy(at, piece, size_t(pieceSize));
        at += pieceSize;
    };
    put("HTTP/1.1 ", 9);
    put(code, codeSize);
    put(" ", 1);
    put(m_statusText.constData(), m_statusText.size());
    put("\r\n", 2);
    for (const auto &entry : m_headers) {
        put(entry.first.constData(), entry.first.size());
        put(": ", 2);
        put(entry.second.constData(), entry.second.size());
        put("\r\n", 2);
    }
    if (!m_cookies.isEmpty()) {
        // Rare: the cookies go between the headers and the body.
        block.truncate(int(at - block.constData()));
        for (const HttpCookie &cookie : qAsConst(m_cookies))
            block += "Set-Cookie: " + cookie.toByteArray() + "\r\n";
        block.append("\r\n", 2).append(body);
        return block;
    }
    put("\r\n", 2);
    put(body.constData(), body.size());
    return block;
}

void HttpResponse::writeHeaders()
{
    writeToSocket(headerBlock());
    m_sentHeaders = true;
}

// False means that nothing was sent and the caller must queue all of the data; true means that it
// was sent or its rest queued.
bool HttpResponse::sendAtOnce(const QByteArray &data)
{
    // Through the socket's own buffer every answer would switch its write
    // notifier on and off again.
    auto *tcp = qobject_cast<QTcpSocket *>(m_socket);
    // A QSslSocket is a QTcpSocket too, but its data must pass through its encryption. Bytes still
    // waiting in the buffer have to leave first, or this answer would overtake them.
    if (!tcp || qobject_cast<QSslSocket *>(m_socket) || data.isEmpty()
        || tcp->state() != QAbstractSocket::ConnectedState || tcp->bytesToWrite() > 0)
        return false;
    const qintptr descriptor = tcp->socketDescriptor();
    if (descriptor < 0)
        return false;
    ssize_t sent = 0;
    do {
        // Without MSG_NOSIGNAL a connection closed by the peer would raise SIGPIPE, which by
        // default ends the process; MSG_DONTWAIT keeps the thread from blocking.
        sent = ::send(
            int(descriptor), data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false; // the socket meets the error itself and reports it
        // A full system buffer counts as zero bytes sent, so everything is queued below.
        sent = 0;
    }
    // Of 5000 bytes with 3000 accepted, the last 2000 go to the socket's buffer.
    if (sent < data.size())
        writeToSocket(data.mid(int(sent)));
    return true;
}

void HttpResponse::write(const QByteArray &data, bool lastPart)
{
    if (m_sentLastPart)
        return;
    if (!m_sentHeaders) {
        const QByteArray connection = header(QByteArrayLiteral("Connection"));
        // A single complete write of 5 bytes gets "Content-Length: 5"; the first of several gets
        // chunked encoding, as the total is not yet known. Stream mode and "close" get neither,
        // and there the end of the connection ends the body.
        if (!hasHeader("Content-Length") && !hasHeader("Transfer-Encoding") && !m_streamMode
            && connection != "close" && connection != "Close") {
            if (lastPart)
                setHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(data.size()));
            else
                setHeader(QByteArrayLiteral("Transfer-Encoding"), QByteArrayLiteral("chunked"));
        }
        const QByteArray encoding = header(QByteArrayLiteral("Transfer-Encoding"));
        if (lastPart && encoding != "chunked" && encoding != "Chunked") {
            // A whole answer: headers and body in one send.
            const QByteArray all = headerBlock(data);
            m_sentHeaders = true;
            if (!sendAtOnce(all))
                writeToSocket(all);
            finishLastPart(false);
            return;
        }
        writeHeaders();
    }
    const QByteArray encoding = header(QByteArrayLiteral("Transfer-Encoding"));
    const bool chunked = encoding == "chunked" || encoding == "Chunked";
    if (chunked) {
        // A chunk of size zero would end the body early, so empty data writes nothing. Sizes are
        // hexadecimal: 26 bytes are announced as "1a".
        if (!data.isEmpty()) {
            writeToSocket(QByteArray::number(data.size(), 16) + "\r\n");
            writeToSocket(data);
            writeToSocket("\r\n");
        }
    } else {
        writeToSocket(data);
    }
    if (lastPart) {
        if (chunked)
            writeToSocket("0\r\n\r\n");
        finishLastPart(chunked);
    }
}

void HttpResponse::finishLastPart(bool chunked)
{
    m_sentLastPart = true;
    auto *socket = qobject_cast<QAbstractSocket *>(m_socket);
    // With neither chunks nor a length, only closing tells the client that the body is over.
    // disconnectFromHost first lets the waiting bytes go out.
    if (!chunked && !hasHeader("Content-Length")) {
        if (socket)
            socket->disconnectFromHost();
    } else if (socket && socket->state() == QAbstractSocket::ConnectedState
        && socket->bytesToWrite() > 0) {
        // The answer is complete: it leaves now, not on the next turn of
        // the event loop.
        socket->flush();
    }
}
