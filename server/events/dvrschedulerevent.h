#pragma once

// The scheduler event "DvrSchedulerEvent" (category "DVR"): fires its task
// for every recorder event published on "object.events" of the configured
// device that passes its filters on recorder, type, severity, source and
// user, handing the task the event's texts as variables. Closing events
// (time1 0) never fire.
//
// Threads: made and configured on the scheduler's thread; the published
// events arrive on the task's scheduler (queued) or, without one, on the
// publishing thread (the database thread).

#include "server/events/dvreventvariables.h"

#include <QCoreApplication>

struct IfApp;
struct IfSettings;
struct IfTaskScheduler;
struct QDvrEvent;
struct QDvrEventDvrItem;

// Registers the category "DVR" and the event with the application's factory.
void registerDvrSchedulerEvent(IfApp *app);

class QDvrSchedulerEvent final : public QDvrEventSchedulerItem
{
    Q_DECLARE_TR_FUNCTIONS(QDvrSchedulerEvent)
public:
    QDvrSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QDvrSchedulerEvent() override;

    QString text() override;
    void handleCommand(IfCmdBase *command) override;

    bool matches(const QDvrEvent &event) const;
    QSchedulerValues variables(const QDvrEvent &event) const;
    QList<QDvrEventDvrItem> dvrList() const;

private:
    bool fires(const QDvrEvent &event) const override { return matches(event); }
};
