#pragma once

// The form of one scheduler item (an event, condition or action of a task):
// the task editor creates it by the item type's form name through the view
// manager, tells it where the item is, lets it read the item and runs it
// modally. The form stores the item itself when the user confirms.

#include <QObject>
#include <QString>

class SchedulerItemConfigInterface
{
public:
    /** Slot 0. */
    virtual ~SchedulerItemConfigInterface() = default;
    /** Slot 1: reads the item's current parameters into the form. */
    virtual void loadItem() = 0;
    /** Slot 2: the task that holds the item. */
    virtual void setTaskId(const QString &id) = 0;
    /** Slot 3: the event, condition or action within that task. */
    virtual void setItemId(const QString &id) = 0;
    /** Slot 4: the object path of the scheduler object that holds the task. */
    virtual void setSchedulerObject(const QString &path) = 0;
};

Q_DECLARE_INTERFACE(
    SchedulerItemConfigInterface, "com.varnholt.Kiv.SchedulerItemConfigInterface/1.0")
