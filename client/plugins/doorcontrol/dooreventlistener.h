#pragma once

// The console's model of the server's doors. It fetches the door list of
// "object.doors.manager" whenever the connection comes up, publishes the
// doors as the channel group "door" of the owner's device description, serves
// one local door object per door (at the description's "door" channel path)
// with a door service observer, follows "DoorEventNotify" of
// "object.doors.events" into those door objects and forwards the door
// commands executed on them ("DoorSetMode", "DoorSetLayout") to the door
// manager unchanged. A door's grid layout that the console lacks is created
// from the layout record the server sends.
//
// The door list is asked for without blocking: one "DoorGetList" is in flight
// at a time, a reload asked meanwhile runs once after it, and a list that has
// not come within the time-out counts as failed. Between the start of a
// reload and its success, and after a lost connection, no door is served.
//
// GUI thread only: notifications and command handlers run on the shell's
// task scheduler.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class KivInterface;
class QCoreCallback;
class QDoorServiceObserver;
struct IfDeviceInfo;
struct IfDoorGetList;
struct IfDoorSetLayout;
struct IfDoorSetMode;
struct IfMsgBase;
struct IfObjectProxy;
struct IfUnknownObject;
struct QDoorEvent;
struct QDoorLayout;

class QDoorEventListener : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDoorListTimeoutMs = 5000;
    static constexpr int kLayoutTime = 5;
    static constexpr int kListChanged = 9999;
    static constexpr int kLayoutChanged = 10000;

    // An empty owner leaves the listener idle.
    QDoorEventListener(const QConsoleServices &services, const QString &owner,
        QObject *parent = nullptr, int doorListTimeoutMs = kDoorListTimeoutMs);
    ~QDoorEventListener() override;

    void onDoorEventNotify(const QDoorEvent &event);
    // Creates the door's grid layout when the console lacks it, then stores
    // the layout's name on the door object.
    void applyDoorLayout(int index, const QDoorLayout &layout);

    // The door indexes served, ascending.
    QList<int> doors() const;
    bool isLoading() const { return bool(m_listCommand); }
    // Whether the name may become a grid layout's type or own name: letters,
    // digits and "_", single dots between sections.
    static bool isLayoutName(const QString &name);

public slots:
    void getDoorList();

signals:
    // A door list came (ok) or failed; the doors are published by then.
    void doorListLoaded(bool ok);

private:
    void clearDoors();
    // Puts the listener's doors on the device: the door channels, the
    // group's title and the doors' names.
    void publishDoors();
    // A new description of the device (the server's schema read again)
    // replaces every channel group, the doors' among them: they go back.
    void onDeviceChanged(IfUnknownObject *device, int flags);
    QDoorServiceObserver *createDoorService(int index);
    void onDoorListDone();
    void onDoorMessage(IfMsgBase *message, int code);
    void forwardMode(int tag, IfDoorSetMode *command);
    void forwardLayout(int tag, IfDoorSetLayout *command);

    const QConsoleServices m_services;
    QIfHolder<IfDeviceInfo> m_device;
    QIfHolder<IfObjectProxy> m_events;
    QIfHolder<IfObjectProxy> m_manager;
    QHash<int, QDoorServiceObserver *> m_doors; // owned
    QHash<int, QString> m_names; // the doors' names as the device shows them
    QIfHolder<IfDoorGetList> m_listCommand;
    bool m_reloadAgain = false;
    QTimer m_listTimer;
    std::unique_ptr<QCoreCallback> m_callbacks;
    std::unique_ptr<QCoreCallback> m_listCallbacks;
    std::unique_ptr<QCoreCallback> m_deviceCallbacks;
};
