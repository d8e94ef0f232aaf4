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

#include "server/events/dvreventvariables.h"

#include "messages/bolid_messages/bolidrecords.h"

#include <QCoreApplication>

struct IfApp;
struct IfSettings;
struct IfTaskScheduler;
struct QDvrEvent;

// Registers the category and the event with the application's item factory.
void registerBolidSchedulerEvent(IfApp *app);

class QBolidSchedulerEvent final : public QDvrEventSchedulerItem
{
    Q_DECLARE_TR_FUNCTIONS(QBolidSchedulerEvent)
public:
    QBolidSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QBolidSchedulerEvent() override;

    QString text() override;
    void handleCommand(IfCmdBase *command) override;

    // Whether an event passes the filter (time aside).
    bool matches(const QDvrEvent &event) const;

private:
    bool fires(const QDvrEvent &event) const override;
    QList<QBolidEventDvrItem> deviceList();

    // With the filter, under its lock.
    QString m_messageCode;
    QString m_messageText;
    QString m_addrElement;
    QString m_addrDevice;
    QString m_addrPult;
    QString m_addrPort;
};
