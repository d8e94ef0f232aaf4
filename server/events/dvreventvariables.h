#pragma once

// What the scheduler's recorder-event items have in common: the variables a
// fired task gets from a recorder event, their descriptions, the devices an
// item may listen to, the filter and the item itself. The recorder-event
// item and the alarm-panel item both use them.
//
// The plain functions read the device manager and the recorder controller
// when they are called. Thread: any. The item: made and configured on the
// scheduler's thread, the filter read under its lock on the delivering one.

#include "server/base/schedulerevent.h"

#include "scheduler/ifscheduleritem.h"

#include <QList>
#include <QMutex>
#include <QString>

struct IfApp;
struct QDvrEvent;

struct QDvrEventDevice
{
    QString id;
    QString name;
};

// The four source variables and "DvrEventMessage", "DvrEventSeverity",
// "DvrEventUser", "DvrEventType".
QSchedulerDescriptions dvrEventVariableDescriptions();

// The variables of an event published on "object.events" of the device: the
// source variables of its source, "SourceName" when the event names one,
// the texts of its severity and type, its user, and its message (the type's
// text when it has none).
QSchedulerValues dvrEventVariables(IfApp *app, const QString &deviceId, const QDvrEvent &event);

// The devices an item may listen to. Without a recorder controller, or with
// one that serves this program, every device that has an events object;
// otherwise the server "tolmarc" and its active recorders, with
// {"", allText} first when there is more than one.
QList<QDvrEventDevice> dvrEventDevices(IfApp *app, const QString &allText);

// The path of "object.events" of the device.
QString dvrEventsPath(const QString &deviceId);

// The filter of a recorder-event item with the device whose "object.events"
// it listens to. A severity or source below 0, a type below 1 and an empty
// user or recorder take every event.
struct QDvrEventItemFilter
{
    QString deviceId;
    qint32 type = 0;
    qint32 severity = -1;
    qint32 source = -1;
    QString user;
    QString dvrId;

    // Whether the event passes source, severity, type, recorder (the events
    // of "pelk" pass every recorder) and user.
    bool passes(const QDvrEvent &event) const;

    // From a Set request, into a Get response (which names no device).
    template <class Request> void assign(const Request &request)
    {
        deviceId = request.deviceId;
        type = request.type;
        severity = request.severity;
        source = request.source;
        user = request.user;
        dvrId = request.dvrId;
    }
    template <class Response> void fill(Response &response) const
    {
        response.type = type;
        response.severity = severity;
        response.source = source;
        response.user = user;
        response.dvrId = dvrId;
    }
};

// The untranslated user descriptions of a recorder-event item and the
// context they are translated in.
struct QDvrEventItemTexts
{
    const char *context;
    const char *notConfigured;
    const char *ofType; // %1: the type's text
    const char *severities[4]; // report, normal, warning, critical
    const char *received; // any other severity
};

// A scheduler event that fires its task with the variables of a recorder
// event for the events on "object.events" of its filter's device that it
// takes. The filter is read from the settings "deviceId", "type",
// "severity", "source", "user" and "dvrId".
class QDvrEventSchedulerItem : public QServerSchedulerEvent
{
public:
    QSchedulerDescriptions parameters() override { return dvrEventVariableDescriptions(); }

protected:
    QDvrEventSchedulerItem(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QDvrEventSchedulerItem() override;

    // Whether a published event fires the task.
    virtual bool fires(const QDvrEvent &event) const = 0;

    // Listens to "object.events" of the filter's device; to nothing without one.
    void subscribeToDevice();
    // The filter's device, read under the lock.
    QString deviceId() const;
    // The filter's settings, in the order they are stored.
    QSettingValues filterSettings() const;
    // The description of the configured item: by type, else by severity.
    QString describe(const QDvrEventItemTexts &texts) const;

    mutable QMutex m_lock; // the filter, read on the delivering thread
    QDvrEventItemFilter m_filter;

private:
    void onMessage(IfUnknownObject *message, int code);
};

// dvrEventDevices as the item records of a Get response.
template <class Item> QList<Item> dvrEventDeviceList(IfApp *app, const QString &allText)
{
    QList<Item> list;
    for (const QDvrEventDevice &device : dvrEventDevices(app, allText))
        list.append({device.id, device.name});
    return list;
}
