#pragma once

// The interfaces between a scheduler task and its items. A task owns its
// events, conditions (events made by a condition kind) and actions and
// deletes them through deleteThis; an item keeps a plain pointer to its task,
// which outlives it.
//
// Thread: every call, in both directions, runs on the core task-scheduler
// thread, the thread the item was given for its timers and callbacks.

#include "core/ifunknown.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

struct IfCmdBase;
struct IfSchedulerEvent;

// Text variables: name to value, and name to description.
using QSchedulerValues = QHash<QString, QVariant>;
using QSchedulerDescriptions = QHash<QString, QString>;

// One text variable of a task as the configuration client lists it.
struct QSchedulerParameter
{
    QString description;
    bool allEvents = true; // every event of the task gives it
    QString info; // "\r\n" + the text of each event that does not
};
// By variable name, in ascending (case-sensitive) order.
using QSchedulerParameters = QMap<QString, QSchedulerParameter>;

// What the items see of their task. Not counted, no lookup.
struct IfSchedulerTask
{
    /** Slot 0. */
    virtual QString taskId() = 0;
    /** Slot 1. */
    virtual QString name() = 0;
    /** Slot 2: the text variables of the task's events. */
    virtual QSchedulerParameters parameters() = 0;
    /** Slot 3: the event fired, with the values of its variables. */
    virtual void fireEvent(IfSchedulerEvent *event, const QSchedulerValues &values) = 0;
    /** Slot 4: an event's or condition's state changed. */
    virtual void update(IfSchedulerEvent *event) = 0;
    /** Slot 5. */
    virtual ~IfSchedulerTask() = default;
};

// An event or a condition.
struct IfSchedulerEvent : IfUnknownDeleteable
{
    Q_IF_ID("{890E9BD6-59BC-4F14-B7DA-DFC975685573}")

    /** Slot 2: the item id given at creation. */
    virtual QString itemId() = 0;
    /** Slot 3: the user description of the configured item. */
    virtual QString text() = 0;
    /** Slot 4: whether the event or condition holds now. */
    virtual bool isActive() = 0;
    /** Slot 5: the text variables it gives when it fires, with their descriptions. */
    virtual QSchedulerDescriptions parameters() = 0;
    /** Slot 6: executes and completes the item's Set or Get command. */
    virtual void handleCommand(IfCmdBase *command) = 0;
};

struct IfSchedulerAction : IfUnknownDeleteable
{
    Q_IF_ID("{57D7E0AC-4830-4D90-A826-80B1379E03B4}")

    /** Slot 2. */
    virtual QString itemId() = 0;
    /** Slot 3. */
    virtual QString text() = 0;
    /** Slot 4: the task has begun to run. */
    virtual void start() = 0;
    /** Slot 5: the task has ceased to run. */
    virtual void stop() = 0;
    /** Slot 6: an event of the task fired; running is the task's state then. */
    virtual void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) = 0;
    /** Slot 7: executes and completes the action's Set or Get command. */
    virtual void handleCommand(IfCmdBase *command) = 0;
};
