#pragma once

// Interfaces of commands and messages. A command is a request that completes
// exactly once with a result code and carries a response; a message is a
// one-way notification. Both are counted objects created through the type
// registry; each type has its own interface If<Name> (deriving from IfCmd or
// IfMsg and adding nothing) whose id is the id the type is registered under
// and which travels on the wire.
//
// Completion: cancel, finish and setResult are compare-and-set operations of
// the status from 0; only the winner notifies, synchronously on the
// completing thread, through IfCmdBase::notify. A waiter subscribes first and
// then tests isPending.

#include "core/ifunknown.h"

class QString;
class QIoBinaryReader;
class QIoBinaryWriter;
class QIoXmlReader;
class QIoXmlWriter;
struct IfNotify;
struct IfMsg;

// Result codes: the status of a command.
namespace QCmdResult {
enum Code : qint32 {
    Pending = 0,
    Succeeded = 1,
    Failed = 2,
    Cancelled = 3,
    PermissionDenied = 4,
    InvalidArgument = 5,
    TimedOut = 6,
    Unrecognized = 7,
    SocketError = 8,
    NotSupported = 9,
    NoDestination = 10,
};
} // namespace QCmdResult

struct IfMsgBase : IfUnknownObject
{
    Q_IF_ID("{626A37E4-D56D-44C1-9F1D-87A6CB18CA1C}")

    /** Slot 4: the id of the type's own interface. */
    virtual QIfId interfaceId() = 0;
    /** Slot 5: the name the type is registered under. */
    virtual QString typeName() = 0;
    /** Slot 6: stores the context once (adds a reference); false when one is stored. */
    virtual bool setContext(IfUnknownObject *context) = 0;
    /** Slot 7: the stored context, borrowed; null when none. */
    virtual IfUnknownObject *context() = 0;
    /** Slot 8: stores the source once; false when a non-empty one is stored. */
    virtual bool setSource(const QString &source) = 0;
    /** Slot 9. */
    virtual QString source() = 0;
    /** Slot 10. */
    virtual bool isCommand() = 0;
    /** Slot 11: commands: status is 0; messages: always true. */
    virtual bool isPending() = 0;
    /** Slot 12: status 0 -> 3. */
    virtual void cancel() = 0;
    /** Slot 13: status 0 -> code. */
    virtual void finish(qint32 code) = 0;
    /** Slot 14: status 0 -> 1 when ok, else 0 -> 2. */
    virtual void setResult(bool ok) = 0;
};

struct IfCmdBase : IfMsgBase
{
    Q_IF_ID("{EB59ED85-8E0D-4CF6-8673-BD375E851F90}")

    /** Slot 15: the embedded completion notifier, borrowed. */
    virtual IfNotify *notify() = 0;
    /** Slot 16: atomic read of the status. */
    virtual qint32 status() = 0;
    /** Slot 17: status is not 0. */
    virtual bool isFinished() = 0;
    /** Slot 18: status is 1. */
    virtual bool isSucceeded() = 0;
};

struct IfCmd : IfCmdBase
{
    Q_IF_ID("{0CDC5A70-0959-4BB3-A7D6-05E476E543A6}")

    /** Slot 19: binary size of the request in bytes. */
    virtual qint64 requestSize() = 0;
    /** Slot 20. */
    virtual void writeRequestXml(QIoXmlWriter &writer) = 0;
    /** Slot 21. */
    virtual bool writeRequest(QIoBinaryWriter &writer) = 0;
    /** Slot 22. */
    virtual bool readRequestXml(QIoXmlReader &reader) = 0;
    /** Slot 23. */
    virtual bool readRequest(QIoBinaryReader &reader) = 0;
    /** Slot 24. */
    virtual qint64 responseSize() = 0;
    /** Slot 25. */
    virtual void writeResponseXml(QIoXmlWriter &writer) = 0;
    /** Slot 26. */
    virtual bool writeResponse(QIoBinaryWriter &writer) = 0;
    /** Slot 27. */
    virtual bool readResponseXml(QIoXmlReader &reader) = 0;
    /** Slot 28. */
    virtual bool readResponse(QIoBinaryReader &reader) = 0;
    /** Slot 29: the request structure, through which callers fill and read it. */
    virtual void *request() = 0;
    /** Slot 30: the response structure. */
    virtual void *response() = 0;
};

// The per-recipient filter that a publishing side sets on a message.
struct IfMsgFilter : IfUnknownObject
{
    Q_IF_ID("{782EA985-4B21-43AE-B5BC-7423E82640DF}")

    /** Slot 4: true with the message to deliver in out (one reference), false to withhold. */
    virtual bool filter(
        IfUnknownObject *user, IfUnknownObject *connection, IfMsg *message, IfMsg **out)
        = 0;
};

struct IfMsg : IfMsgBase
{
    Q_IF_ID("{59D8E8BA-044E-41FB-93D7-7C3A1FF94CCC}")

    /** Slot 15: replaces the filter (null removes it). */
    virtual void setForward(IfMsgFilter *filter) = 0;
    /** Slot 16: what to deliver to one recipient. */
    virtual bool forward(
        IfUnknownObject *user, IfUnknownObject *connection, IfMsg *message, IfMsg **out)
        = 0;
    /** Slot 17. */
    virtual qint64 dataSize() = 0;
    /** Slot 18. */
    virtual void writeDataXml(QIoXmlWriter &writer) = 0;
    /** Slot 19. */
    virtual bool writeData(QIoBinaryWriter &writer) = 0;
    /** Slot 20. */
    virtual bool readDataXml(QIoXmlReader &reader) = 0;
    /** Slot 21. */
    virtual bool readData(QIoBinaryReader &reader) = 0;
    /** Slot 22: the data structure. */
    virtual void *data() = 0;
};

// The factory the type registry keeps for each registered type. An owned
// object: never released.
struct IfIoAllocator : IfUnknownInterface
{
    Q_IF_ID("{DF321B72-C5AC-4F10-81FD-347AEA6F5148}")

    /** Slot 1: hands out a new instance with one reference; false for a null out. */
    virtual bool create(IfMsgBase **out) = 0;

    // The type registry owns its allocators and deletes them.
    ~IfIoAllocator() override = default;
};
