#pragma once

// The object groups of the recorder stand-in beyond its cameras and exports
// (scheduler, serial ports, POS terminals, and what other groups add): each
// serves the commands on its own objects and adds its own part to the device
// description. The server asks its groups in the order they were added; the
// first that takes a command answers it.
//
// Thread: the server's thread.

#include "core/ifid.h"

#include <QByteArray>
#include <QString>

// One command of the command link, as a group sees it.
struct QRecorderRequest
{
    QString path; // the whole object path, e.g. "object.pos..rec1"
    QString object; // the path without the device part ("object.pos")
    QIfId type;
    const char *data = nullptr; // the request record's bytes
    qint64 size = 0;
    QString peer; // for log lines
};

// Command results of the command framing.
namespace QRecorderResult {
inline constexpr qint32 kDone = 1;
inline constexpr qint32 kBadRequest = 2;
inline constexpr qint32 kFailed = 5;
inline constexpr qint32 kUnsupported = 7;
inline constexpr qint32 kNotAvailable = 9;
inline constexpr qint32 kWrongObject = 10;
} // namespace QRecorderResult

struct QRecorderAnswer
{
    qint32 code = QRecorderResult::kUnsupported;
    QByteArray body; // sent only with kDone

    static QRecorderAnswer done(const QByteArray &body = QByteArray())
    {
        return QRecorderAnswer {QRecorderResult::kDone, body};
    }
    static QRecorderAnswer refused(qint32 code = QRecorderResult::kBadRequest)
    {
        return QRecorderAnswer {code, QByteArray()};
    }
};

class IfRecorderObjectGroup
{
public:
    virtual ~IfRecorderObjectGroup() = default;
    // True when the group took the command; answer is then set.
    virtual bool request(const QRecorderRequest &request, QRecorderAnswer *answer) = 0;
    // True when the group took the message (it is acknowledged all the same).
    virtual bool message(const QRecorderRequest &) { return false; }
    // "<item .../>" elements of the description's "config" element.
    virtual QString configItems() const { return QString(); }
    // "<type>" elements of the description's "types" element.
    virtual QString types() const { return QString(); }
};

// The attribute value of a description element.
inline QString recorderXmlAttribute(const QString &text)
{
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\n'), QLatin1String("&#10;"));
    return out;
}
