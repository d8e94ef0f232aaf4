#pragma once

// The scheduler items of access control, in the scheduler category "Door":
// the event "DoorSchedulerEvent" fires its task for every door event on
// "object.doors.events" that matches its filter; the action
// "SchedulerDoorAction" sets a door's mode through "object.doors.manager"
// when its task becomes active and, unless it persists, a second mode a delay
// after the task ends. Both address the objects of the owner "tolmarc".
//
// Threads: items are made and called on the scheduler's thread; the event's
// matching runs on its task scheduler (queued), the action's delayed change
// on the task scheduler given at its creation.

#include "server/base/schedulerevent.h"

#include "core/coretask.h"

#include "scheduler/ifscheduleritem.h"

#include "messages/door_messages/doorrecords.h"

#include <QCoreApplication>
#include <QMutex>

struct IfApp;
struct IfObjectProxy;
struct IfSettings;
struct IfTaskScheduler;

// Registers the category and both kinds with the application's item factory.
void registerDoorSchedulerItems(IfApp *app);

class QDoorSchedulerEvent final : public QServerSchedulerEvent
{
    Q_DECLARE_TR_FUNCTIONS(QDoorSchedulerEvent)
public:
    QDoorSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QDoorSchedulerEvent() override;

    QString text() override;
    QSchedulerDescriptions parameters() override;
    void handleCommand(IfCmdBase *command) override;

    // Whether a door event passes the filter (events of 9999 and above never).
    bool matches(const QDoorEvent &event) const;

private:
    void onMessage(IfUnknownObject *message, int code);
    void updateConfigured();

    // The filter is written on the scheduler thread and read on the thread
    // that delivers door events.
    mutable QMutex m_filterLock;
    qint32 m_doorNumber = -1;
    QString m_cardNo;
    qint64 m_userId = 0;
    qint32 m_type = -1;
    qint32 m_state = -1;
    qint32 m_direction = 0;
    bool m_configured = false;
    QIfHolder<IfObjectProxy> m_manager;
};

class QSchedulerDoorAction final : public IfSchedulerAction
{
    Q_DECLARE_TR_FUNCTIONS(QSchedulerDoorAction)
public:
    QSchedulerDoorAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerDoorAction() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override;
    void start() override;
    void stop() override;
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

    bool isConfigured() const;

private:
    void setAfterState();
    void sendMode(qint32 mode);
    void refreshDoors();
    void setDoorName();

    IfApp *m_app;
    IfSchedulerTask *m_task;
    QIfHolder<IfSettings> m_settings;
    const QString m_id;
    qint32 m_doorNumber = -1;
    qint32 m_doorState = 0;
    qint32 m_doorStateAfter = 0;
    bool m_persist = false;
    qint64 m_delayMs = 0;
    QString m_doorName;
    QList<QDoorShortInfo> m_doors;
    QIfHolder<IfObjectProxy> m_manager;
    QCoreTask m_delay;
};
