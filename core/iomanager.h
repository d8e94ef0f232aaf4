#pragma once

// The registry of command and message types. Each program has one, owned by
// the application object. Every type is registered once under its interface
// id and its name, each with one allocator that creates instances; the first
// registration of an id or a name stays in force. Any thread may register,
// create or list at any time: the lock is held only for the table access, and
// allocators run outside it, so a constructor may use the registry itself.

#include "core/ifmsg.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>

struct IfIoManager : IfUnknownInterface
{
    Q_IF_ID("{49D2DD50-BCE5-4BCF-91EA-FDDAF086FC88}")

    /** Slot 1: every registered name, in no defined order. */
    virtual QList<QByteArray> typeNames() = 0;
    /** Slot 2: hands the allocator over to the registry; a duplicate id or name is refused. */
    virtual void registerType(const QIfId &id, const char *name, IfIoAllocator *allocator) = 0;
    /** Slot 3: a new instance with one reference in out; false for an unknown or null name. */
    virtual bool createByName(const char *name, IfMsgBase **out) = 0;
    /** Slot 4: a new instance with one reference in out; false for an unknown id. */
    virtual bool createById(const QIfId &id, IfMsgBase **out) = 0;
};

class QIoManager : public IfIoManager
{
public:
    QIoManager();
    ~QIoManager() override;
    QIoManager(const QIoManager &) = delete;
    QIoManager &operator=(const QIoManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    QList<QByteArray> typeNames() override;
    void registerType(const QIfId &id, const char *name, IfIoAllocator *allocator) override;
    bool createByName(const char *name, IfMsgBase **out) override;
    bool createById(const QIfId &id, IfMsgBase **out) override;

    // Convenience overloads for callers that keep names as text.
    bool createByName(const QByteArray &name, IfMsgBase **out);
    bool isRegistered(const QIfId &id);

    // Set by the application object at "> Io manager init" and cleared at
    // "> Io manager exit"; no operation consults it.
    void init() { m_started = true; }
    void exit() { m_started = false; }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
    QMutex m_mutex;
    QHash<QIfId, IfIoAllocator *> m_byId;
    QHash<QByteArray, IfIoAllocator *> m_byName;
};
