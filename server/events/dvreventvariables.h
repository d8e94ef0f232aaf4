#pragma once

// What the scheduler's recorder-event items have in common: the variables a
// fired task gets from a recorder event, their descriptions, and the devices
// an item may listen to. The recorder-event item and the alarm-panel item
// both use them.
//
// Plain functions; they read the device manager and the recorder controller
// when they are called. Thread: any.

#include "scheduler/ifscheduleritem.h"

#include <QList>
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
