#pragma once

// An object of the recorder stand-in that the command link reaches by its
// path: the video analytics, the reporting and its report sources, the
// inputs and outputs. The link offers every command and message to the
// objects in the order they were added, before its own ones; an object
// describes itself in the device description through the texts it adds.
//
// Thread: request, message and the description texts on the server's thread.

#include "core/ifid.h"

#include <QByteArray>
#include <QString>

struct QRecorderCommand
{
    QString path; // the whole path, "object.vca..pelk.001"
    QString object; // the path without its owner, "object.vca"
    QIfId type;
    const char *data = nullptr; // the record after the path
    qint64 size = 0;
    QString peer; // for log lines
};

struct QRecorderAnswer
{
    qint32 code = 7; // the framing's result: 1 done, 2 bad request, 7 not supported
    QByteArray body; // sent with code 1 only
};

class IfRecorderObject
{
public:
    virtual ~IfRecorderObject() = default;
    // True when the object took the command; the answer is then filled.
    virtual bool request(const QRecorderCommand &command, QRecorderAnswer *answer) = 0;
    // True when the object took the message (it is acknowledged all the same).
    virtual bool message(const QRecorderCommand &) { return false; }
    // "item" elements of the description's "config" element.
    virtual QString configItems() const { return QString(); }
    // "type" elements of the description's "types" element.
    virtual QString channelGroups() const { return QString(); }
};
