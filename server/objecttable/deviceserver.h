#pragma once

// The object table of a network server: for one device description (the
// server's own) it keeps a table from object path to the object's proxy,
// runs each incoming command or message on the proxy of its target path and
// hands every message one of these objects publishes to its observer,
// together with the object's path. It applies no user rights itself: the
// observer serving the target object checks the command's user context.
//
// The table follows the description: every change notification reloads it
// and ends with the observer's onSchemaChanged. A path that the description
// lists before it announced the change (the schema is read at once) is taken
// into the table when it is first run. Entries are never removed while the
// table lives; a path that left the description can still be run, but its
// messages are passed on only while the path is in the description.
//
// Thread: one (the network thread). Notifications of the description and the
// proxies arrive as tasks on the task scheduler given at construction, or at
// once on the notifying thread without one; execute is called on that thread
// too. No lock of its own.

#include "core/corecallback.h"

#include <QHash>
#include <QString>

class QDeviceServer;
struct IfDeviceInfo;
struct IfMsgBase;
struct IfObjectManager;
struct IfObjectProxy;
struct IfTaskScheduler;
struct IfUnknownObject;

// Implemented by the network server that owns the table.
class QDeviceServerObserver
{
public:
    /** Slot 0: an object of the table published the message (borrowed). */
    virtual void onObjectMessage(QDeviceServer *table, const QString &path, IfMsgBase *message) = 0;
    /** Slot 1: the table was (re)loaded from a changed description. */
    virtual void onSchemaChanged(QDeviceServer *table) = 0;

protected:
    virtual ~QDeviceServerObserver() = default;
};

class QDeviceServer
{
public:
    // The observer and the object manager are not owned; the description gets
    // a reference of the table's. Loads the table and calls onSchemaChanged
    // once before it returns.
    QDeviceServer(QDeviceServerObserver *observer, IfDeviceInfo *device,
        IfObjectManager *objectManager, IfTaskScheduler *scheduler);
    ~QDeviceServer();
    QDeviceServer(const QDeviceServer &) = delete;
    QDeviceServer &operator=(const QDeviceServer &) = delete;

    // Runs the command or message on the proxy of the path (exact match);
    // a path neither in the table nor in the description finishes the
    // command with 10 and drops a message. The outcome travels in the
    // command's result.
    void execute(const QString &path, IfMsgBase *command);

    // The description's device id; empty without a description.
    QString deviceName() const;
    // The description as XML; empty without a description.
    QString schemaText() const;

    // The number of paths in the table.
    int objectCount() const { return m_objects.size(); }

private:
    void reload();
    // Enters the path when the description lists it and an object serves it;
    // null otherwise.
    IfObjectProxy *addAnnounced(const QString &path);
    void onProxyMessage(IfUnknownObject *object, int code, const QString &path);

    IfObjectManager *m_objectManager;
    IfDeviceInfo *m_device; // one reference, or null
    QDeviceServerObserver *m_observer;
    QHash<QString, IfObjectProxy *> m_objects; // one reference each
    // Declared after what the callbacks use, so they go first.
    QCoreCallback m_deviceCallbacks;
    QCoreCallback m_objectCallbacks;
};
