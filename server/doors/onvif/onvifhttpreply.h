#pragma once

// Reads one HTTP/1.1 reply of a door controller from the bytes of its
// connection, as they arrive: the status line, the headers, and a body framed
// by Content-Length, by chunked transfer coding or by the end of the
// connection. Interim replies (1xx) are skipped. Sizes are bounded, so a
// controller that sends without end fails the reply instead of filling the
// memory.
//
// Thread: one thread at a time; no Qt objects, so the fuzz target runs it.

#include <QByteArray>
#include <QString>

class QOnvifHttpReplyReader
{
public:
    enum class State { Reading, Done, Failed };

    static constexpr int kMaxHeaderBytes = 64 * 1024; // status line and headers together
    static constexpr int kMaxBodyBytes = 32 * 1024 * 1024;

    // Appends bytes and reads as far as they go. Bytes after a complete
    // reply are kept (leftover) and not read.
    State feed(const char *data, int size);
    State feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }
    // The peer closed the connection: a body that runs to the end of the
    // connection is complete; anything else unfinished fails.
    State finish();
    void reset() { *this = QOnvifHttpReplyReader(); }

    State state() const { return m_state; }
    // True once any byte arrived: a request on a reused connection that
    // the peer closed before answering can be sent again.
    bool started() const { return m_started; }
    int status() const { return m_status; }
    const QByteArray &reason() const { return m_reason; }
    const QByteArray &body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }
    // The reply lets the connection carry the next request (what the
    // connection holds beyond the reply, leftover, is another matter).
    bool keepAlive() const { return m_keepAlive; }
    const QString &error() const { return m_error; }
    int leftover() const { return m_buffer.size() - m_pos; }

private:
    enum class Step {
        StatusLine,
        Headers,
        Body,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        ToClose
    };

    State fail(const QString &error);
    // The next line without its line end; false when it has not arrived.
    bool takeLine(QByteArray *line);
    State step();
    State headersDone();
    State complete();

    State m_state = State::Reading;
    Step m_step = Step::StatusLine;
    QByteArray m_buffer;
    int m_pos = 0;
    int m_scan = 0; // where the search for the next line end goes on
    int m_headerBytes = 0;
    bool m_started = false;
    int m_status = 0;
    QByteArray m_reason;
    bool m_http10 = false;
    bool m_keepAlive = true;
    bool m_chunked = false;
    qint64 m_contentLength = -1;
    qint64 m_remaining = 0;
    QByteArray m_body;
    QString m_error;
};
