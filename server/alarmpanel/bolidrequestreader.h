#pragma once

// The request reader of the alarm-panel XML-RPC server: the bytes of one
// connection become headers and bodies. A header ends with an empty line
// ("\r\n"; a bare LF ends no line); its Content-Length bytes are the body and
// what follows them starts the next request. A header that is refused (not a
// POST, fewer than two fields, no length) stays held, and the next data that
// arrives is taken as its body, as the alarm system's peers expect.
//
// Thread: the thread of the device it reads; not shared.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <memory>

class QIODevice;

// The header of one request: the method and the fields by exact name.
class QHttpRequestHeader
{
public:
    explicit QHttpRequestHeader(const QString &text);
    virtual ~QHttpRequestHeader() = default;

    QString requestMethod() const { return m_method; }
    QString fieldValue(const QString &name, const QString &defaultValue = QString()) const;
    int fieldCount() const { return m_fields.size(); }
    // "Content-Length" as an unsigned number; 0 when absent or not a number.
    quint64 contentBytes() const;

private:
    QString m_text;
    QString m_method;
    QMap<QString, QString> m_fields;
};

class QBolidRequestReader
{
public:
    // Longest header line and whole header; the longest body.
    static constexpr int kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    enum class Step {
        NeedMore, // nothing more to do until more bytes arrive
        Header, // a header was complete and accepted; its body follows
        Refused, // a header was complete and refused (text: the log line)
        Request, // a body is complete (body)
        Drop, // the connection must end (text: why)
    };
    struct Result
    {
        Step step = Step::NeedMore;
        QString text;
        QByteArray body;
    };

    QBolidRequestReader();
    ~QBolidRequestReader();
    QBolidRequestReader(const QBolidRequestReader &) = delete;
    QBolidRequestReader &operator=(const QBolidRequestReader &) = delete;

    // Reads from the device up to the next step.
    Result next(QIODevice *device);
    // No part of a request is held.
    bool isIdle() const { return !m_header && m_headerText.isEmpty(); }
    void reset();

private:
    QByteArray m_headerText;
    std::unique_ptr<QHttpRequestHeader> m_header;
};
