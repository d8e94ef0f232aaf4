#pragma once

// QDeviceClient mirrors the objects of a remote device (for the command
// client: the management server) in the local object manager. It reads the
// schema the server sends into the device description "<owner><device name>"
// of the device manager, attaches one proxy observer to each object and
// channel path the schema lists, and passes every command and message that
// local users execute on those objects to its observer, which sends them to
// the server. Messages the server sends for one of those paths are published
// on the local object.
//
// Thread: every operation on the task scheduler given at construction (the
// network thread for the command client); the tables have no lock. The
// observer is not owned and must outlive the device client.

#include "core/ifunknown.h"

#include <QHash>
#include <QString>

struct IfApp;
struct IfCmdBase;
struct IfDeviceInfo;
struct IfMsgBase;
struct IfTaskScheduler;
class QDeviceClient;
class QObjectProxyObserver;

struct QDeviceClientObserver
{
    /** Slot 0: a message that a local user sent to the mirrored object at path. */
    virtual void forwardMessage(QDeviceClient *client, const QString &path, IfMsgBase *message) = 0;
    /** Slot 1: a command executed on the mirrored object at path; the observer
        owns its completion. */
    virtual void forwardCommand(QDeviceClient *client, const QString &path, IfCmdBase *command) = 0;

protected:
    virtual ~QDeviceClientObserver() = default;
};

class QDeviceClient
{
public:
    // Looks the device description up (creating it) at once.
    QDeviceClient(IfApp *app, const QString &deviceName, const QString &ownerName,
        QDeviceClientObserver *observer, IfTaskScheduler *scheduler);
    // Deletes every proxy observer and releases the description.
    ~QDeviceClient();
    QDeviceClient(const QDeviceClient &) = delete;
    QDeviceClient &operator=(const QDeviceClient &) = delete;

    // Replaces the mirrored objects: paths that stay keep their observers,
    // dropped paths lose theirs, new paths get one each with the lowest free
    // index. An empty text removes them all and makes the description
    // inactive.
    void loadSchema(const QString &schema);
    // Publishes the message on the local object of the path, when mirrored.
    void deliver(const QString &path, IfMsgBase *message);

    IfDeviceInfo *device() const { return m_device.get(); }
    // The mirrored paths (rebased to the owner) and their observers.
    QHash<QString, QObjectProxyObserver *> observers() const { return m_paths; }
    QHash<int, QString> indexes() const { return m_indexes; }

private:
    void addObject(const QString &path, int index);
    void removePath(const QString &rebased);
    QString rebased(const QString &path) const;
    void onCommand(int index, IfCmdBase *command);
    void onMessage(int index, IfMsgBase *message);
    void log(const QString &text, const QString &source, const QString &category);

    IfApp *m_app;
    const QString m_deviceName;
    const QString m_ownerName;
    QDeviceClientObserver *m_observer;
    IfTaskScheduler *m_scheduler;
    QIfHolder<IfDeviceInfo> m_device;
    QHash<QString, QObjectProxyObserver *> m_paths; // owned observers
    QHash<int, QString> m_indexes;
};
