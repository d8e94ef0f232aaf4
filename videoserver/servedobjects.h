#pragma once

// The serving side of the objects that the plug-in serves for a recorder:
// its cameras, audio channels and further objects (export objects). Every
// command and message that reaches such an object is handed on, at once and
// on the caller's thread, to the forward function (which only queues it for
// the recorder's command link), after the access check. A message from the
// recorder to the object's path is published on it.
//
// Access: a command without a user context passes (the console's own); in the
// server a user must be granted the recorder's device, and for an object with
// a channel right (a relay output: "output" and its number) that right too,
// else the command ends with 4.
//
// Thread: serve and withdraw on the owner's thread; takeCommand on any thread
// under the proxy's lock (it never calls back into the proxy); publish from
// any thread.

#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"

#include <QString>

#include <functional>

struct IfMsgBase;
struct IfObjectManager;

// Runs a function; counted, for posting to a task queue.
QIfHolder<struct IfTask> qVideoServerTask(std::function<void()> function);

class QForwardedObject final : public IfObjectProxyObserver
{
public:
    using Forward = std::function<void(const QString &path, IfMsgBase *command)>;

    // The proxy is the one the object manager has or makes for the path.
    // deviceId: the device a user must be granted.
    QForwardedObject(
        IfObjectManager *objects, const QString &path, const QString &deviceId, Forward forward);
    ~QForwardedObject() override;
    QForwardedObject(const QForwardedObject &) = delete;
    QForwardedObject &operator=(const QForwardedObject &) = delete;

    // Before serve: the channel right a user's command needs besides the
    // device.
    void setRight(const QString &key, int channel)
    {
        m_rightKey = key;
        m_rightChannel = channel;
    }
    bool serve();
    void withdraw();
    bool publish(IfMsgBase *message);
    QString path() const { return m_path; }
    IfObjectProxy *proxy() const { return m_proxy.get(); }

    // IfObjectProxyObserver
    void takeCommand(IfMsgBase *command) override;
    bool attach(IfObjectProxyService *service) override;
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override;

private:
    const QString m_path;
    const QString m_deviceId;
    QString m_rightKey;
    int m_rightChannel = -1;
    Forward m_forward;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfObjectProxyService> m_service;
};

// Whether the command's user may reach the device (see above), and with a
// right key, hold that right on the channel.
bool qVideoServerAccess(IfMsgBase *command, const QString &deviceId,
    const QString &rightKey = QString(), int channel = -1);
