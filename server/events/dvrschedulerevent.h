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

#include "core/corecallback.h"

#include "scheduler/ifscheduleritem.h"

#include <QCoreApplication>
#include <QMutex>

struct IfApp;
struct IfObjectProxy;
struct IfSettings;
struct IfTaskScheduler;
struct QDvrEvent;
struct QDvrEventDvrItem;

// Registers the category "DVR" and the event with the application's factory.
void registerDvrSchedulerEvent(IfApp *app);

class QDvrSchedulerEvent final : public IfSchedulerEvent
{
    Q_DECLARE_TR_FUNCTIONS(QDvrSchedulerEvent)
public:
    QDvrSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QDvrSchedulerEvent() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override;
    bool isActive() override { return false; }
    QSchedulerDescriptions parameters() override;
    void handleCommand(IfCmdBase *command) override;

    bool matches(const QDvrEvent &event) const;
    QSchedulerValues variables(const QDvrEvent &event) const;
    QList<QDvrEventDvrItem> dvrList() const;

private:
    void subscribe();
    void onMessage(IfUnknownObject *message, int code);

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
    QIfHolder<IfObjectProxy> m_events;
    QCoreCallback m_callbacks; // last: disconnects first
};
