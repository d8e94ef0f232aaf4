#pragma once

// One HTTP/1.1 request of a connection, fed from the connection's socket step
// by step until it is complete or refused. Request line, headers and a plain
// body together are held to 16000 counted bytes (line lengths without their
// white space, and body bytes); a multipart body goes to a temporary file and
// is held to 1000000 bytes. A refused request names the status to answer:
// 413 when it is too large, 400 when it cannot be parsed.
//
// Thread: the server thread of its connection only; no locks.

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>
#include <memory>

class QIODevice;
class QTemporaryFile;
struct IfAppLog;

class HttpRequest
{
public:
    enum Status {
        WaitForRequest = 0,
        WaitForHeader = 1,
        WaitForBody = 2,
        Complete = 3,
        Abort = 4,
    };
    static constexpr int kMaxSize = 16000;
    static constexpr int kMaxMultiPartSize = 1000000;
    static constexpr int kMultiPartBlock = 65536;

    HttpRequest(int number, IfAppLog *log);
    ~HttpRequest();
    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    // One reading step: a line of the request line or headers, or a block of
    // the body. Bytes of a line that has not ended yet are kept for the next
    // step. The caller repeats it while bytes are available and the status is
    // below Complete.
    void readFromSocket(QIODevice *socket);

    int status() const { return m_status; }
    // The status code a refused request is answered with (413 or 400); 0
    // while the request is not refused.
    int abortCode() const { return m_abortCode; }
    int number() const { return m_number; }

    QByteArray method() const { return m_method; }
    // URL-decoded, without the query.
    QByteArray path() const;
    // As received, with its query once the request is complete up to the
    // parameters (the query is cut off then).
    QByteArray rawPath() const { return m_path; }
    QByteArray version() const { return m_version; }
    // Header names are matched without regard to case. The most recently
    // added value, empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The same for a name in plain text, without building it.
    QByteArray header(const char *name) const;
    // All values, most recent first.
    QList<QByteArray> headers(const QByteArray &name) const;
    // Every header as received, in arrival order.
    const QVector<QPair<QByteArray, QByteArray>> &headerList() const { return m_headers; }
    // The most recently added value; empty when absent.
    QByteArray parameter(const QByteArray &name) const;
    QByteArray parameter(const char *name) const;
    QList<QByteArray> parameters(const QByteArray &name) const;
    bool hasParameter(const QByteArray &name) const;
    QByteArray body() const { return m_body; }
    const QMap<QByteArray, QByteArray> &cookies() const { return m_cookies; }
    // Files of a multipart body, owned by the request; rewound.
    QTemporaryFile *uploadedFile(const QByteArray &fieldName) const;

    // The value in decimal at out (room for 12 characters); the count.
    static int writeDecimal(int value, char *out);
    // The log source of request number's lines: "Http" + number + suffix.
    static QString logSource(int number, QLatin1String suffix = QLatin1String());

    // "+" becomes a blank; "%" and two hexadecimal digits become that byte;
    // everything else stays as it is.
    static QByteArray urlDecode(const QByteArray &text);

private:
    // A complete line (trimmed) in line, true; false while its end has not
    // arrived or when the line is too long (then the request is refused).
    bool readLine(QIODevice *socket, QByteArray &line);
    void readRequestLine(QIODevice *socket);
    void readHeader(QIODevice *socket);
    void endOfHeaders();
    void readBody(QIODevice *socket);
    void parseMultiPartFile();
    void decodeParameters();
    void extractCookies();
    void abort(int code, const char *reason);
    // The index of the most recent header of that name, -1 when absent.
    int lastHeader(const char *name, int size) const;
    void log(const QByteArray &text) const;

    const int m_number;
    IfAppLog *m_log;
    int m_status = WaitForRequest;
    int m_abortCode = 0;
    QByteArray m_method;
    QByteArray m_path;
    QByteArray m_decodedPath; // once complete
    QByteArray m_version;
    QVector<QPair<QByteArray, QByteArray>> m_headers;
    QVector<QPair<QByteArray, QByteArray>> m_parameters;
    QMap<QByteArray, QTemporaryFile *> m_uploadedFiles; // owned
    QMap<QByteArray, QByteArray> m_cookies;
    QByteArray m_body;
    QByteArray m_currentHeader;
    QByteArray m_boundary;
    QByteArray m_lineBuffer; // the beginning of a line whose end has not arrived
    qint64 m_currentSize = 0;
    qint64 m_expectedBodySize = 0;
    std::unique_ptr<QTemporaryFile> m_tempFile;
};
