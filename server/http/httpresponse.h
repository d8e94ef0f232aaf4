#pragma once

// The answer to one HTTP request, written straight to the connection's
// socket: the status line and headers (in byte order of their names), then
// the body as one block with a "Content-Length", as chunks, or, in stream
// mode, unframed and open-ended.
//
// Thread: the server thread of its connection only; no locks.

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QVarLengthArray>

class QIODevice;
struct IfAppLog;

struct HttpCookie
{
    QByteArray name;
    QByteArray value;
    QByteArray comment;
    QByteArray domain;
    qint32 maxAge = 0;
    QByteArray path;
    bool secure = false;
    qint32 version = 1;

    QByteArray toByteArray() const;
};

class HttpResponse
{
public:
    HttpResponse(int number, IfAppLog *log, QIODevice *socket);
    HttpResponse(const HttpResponse &) = delete;
    HttpResponse &operator=(const HttpResponse &) = delete;

    // Stores both and logs "HTTP/1.1 <code> <text>".
    void setStatus(int code, const QByteArray &text);
    int statusCode() const { return m_statusCode; }
    // Replaces or adds.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;
    void setCookie(const HttpCookie &cookie) { m_cookies.insert(cookie.name, cookie); }
    // Marks the response as open-ended; before the first write.
    void setStreamMode() { m_streamMode = true; }
    bool isStreamMode() const { return m_streamMode; }

    // Sends the headers first when they are not out yet: with neither
    // "Content-Length" nor "Transfer-Encoding" set, outside stream mode and
    // without "Connection: close", a last part gets its length and any other
    // part turns the response chunked. The last part of a response without a
    // length closes the connection.
    void write(const QByteArray &data, bool lastPart = false);
    bool hasSentHeaders() const { return m_sentHeaders; }
    bool hasSentLastPart() const { return m_sentLastPart; }
    // Bytes handed to the socket and not yet sent.
    qint64 pendingBytes() const;
    QIODevice *socket() const { return m_socket; }

private:
    // The status line and headers, then the body.
    QByteArray headerBlock(const QByteArray &body = QByteArray()) const;
    void writeHeaders();
    void writeToSocket(const QByteArray &data);
    // A plain TCP socket with nothing queued: the bytes go to the kernel in
    // one non-blocking send and only what it does not take is queued. False
    // when that does not apply (nothing was sent).
    bool sendAtOnce(const QByteArray &data);
    void finishLastPart(bool chunked);
    void log(const QString &text) const;
    bool hasHeader(const char *name) const;
    // Where the header is, or where it belongs in the order of names.
    int headerPlace(const QByteArray &name, bool *found) const;

    const int m_number;
    IfAppLog *m_log;
    QIODevice *m_socket;
    int m_statusCode = 200;
    QByteArray m_statusText = "OK";
    // In byte order of their names, as they are written; a handful.
    QVarLengthArray<QPair<QByteArray, QByteArray>, 8> m_headers;
    QMap<QByteArray, HttpCookie> m_cookies;
    bool m_sentHeaders = false;
    bool m_sentLastPart = false;
    bool m_streamMode = false;
};
