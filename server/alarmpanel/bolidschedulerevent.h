#pragma once

// The alarm-panel scheduler event "BolidSchedulerEvent" (category "BOLID"):
// fires its task for every recorder event on "object.events" of the chosen
// device that came from the alarm panel ("Bolid Server" in its source name)
// and whose data (the alarm's code and four address parts, separated by
// commas) and recorder-event fields pass the item's filter. The variables are
// those of a recorder event.
//
// Threads: made and called on the scheduler's thread; the matching runs on
// the task's task scheduler (at once on the publishing thread without one).

#include "core/corecallback.h"

#include "scheduler/ifscheduleritem.h"

#include "messages/bolid_messages/bolidrecords.h"

#include <QCoreApplication>
#include <QMutex>

struct IfApp;
struct IfObjectProxy;
struct IfSettings;
struct IfTaskScheduler;
struct QDvrEvent;

// Registers the category and the event with the application's item factory.
void registerBolidSchedulerEvent(IfApp *app);

class QBolidSchedulerEvent final : public IfSchedulerEvent
{
    Q_DECLARE_TR_FUNCTIONS(QBolidSchedulerEvent)
public:
    QBolidSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QBolidSchedulerEvent() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override;
    bool isActive() override { return false; }
    QSchedulerDescriptions parameters() override;
    void handleCommand(IfCmdBase *command) override;

    // Whether an event passes the filter (time aside).
    bool matches(const QDvrEvent &event) const;
    bool isSubscribed() const { return bool(m_events); }

private:
    void subscribe();
    void unsubscribe();
    void onMessage(IfUnknownObject *message, int code);
    QList<QBolidEventDvrItem> deviceList();

    IfApp *m_app;
    IfSchedulerTask *m_task;
    QIfHolder<IfSettings> m_settings;
    const QString m_id;
    mutable QMutex m_lock; // the filter, read on the delivering thread
    QString m_deviceId;
    qint32 m_type = 0;
    qint32 m_severity = -1;
    qint32 m_source = -1;
    QString m_user;
    QString m_dvrId;
    QString m_messageCode;
    QString m_messageText;
    QString m_addrElement;
    QString m_addrDevice;
    QString m_addrPult;
    QString m_addrPort;
    QIfHolder<IfObjectProxy> m_events;
    QCoreCallback m_callbacks; // last: disconnects first
};
