#pragma once

// Small helpers shared by the built-in scheduler items (device events, time
// events, device actions) and the console's own scheduler actions.

#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"

#include <QString>

#include <climits>

struct IfTaskScheduler;

namespace QSchedulerItemSupport {

// The command as its class when it is of that type, else null. The type
// registry makes every command of an id with the one registered class.
template <class Cmd> Cmd *commandAs(IfCmdBase *command)
{
    if (!command || command->interfaceId() != Cmd::InterfaceType::kId)
        return nullptr;
    return dynamic_cast<Cmd *>(command);
}

// The object of the path with the interface Object; null when the path is
// empty or names no such object.
template <class Object> QIfHolder<Object> lookUp(IfApp *app, const QString &path)
{
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    if (path.isEmpty() || !objects)
        return QIfHolder<Object>();
    return objects->object<Object>(path);
}

// The scheduler an item runs its timers and callbacks on: the one it was
// given, else the application's core task scheduler.
IfTaskScheduler *schedulerOf(IfApp *app, IfTaskScheduler *given);

// A delay for IfTaskScheduler::postDelayed: negative values count as 0,
// values beyond the int range are cut to it.
inline int delayMs(qint64 ms)
{
    return ms < 0 ? 0 : (ms > INT_MAX ? INT_MAX : int(ms));
}

// Whole seconds of a time in milliseconds, as the Get responses carry them.
inline qint32 seconds(qint64 ms)
{
    const qint64 s = ms / 1000;
    return s > INT_MAX ? INT_MAX : (s < INT_MIN ? INT_MIN : qint32(s));
}

// The device manager's channel list of one channel type (every device, live
// or archive channels) as an XML item document without indentation.
QString channelList(IfApp *app, const QString &channelType);
// The device manager's list of the devices whose id begins with the prefix.
QString deviceList(IfApp *app, const QString &idPrefix);

// "(item not configured)", translated.
QString notConfiguredText();

} // namespace QSchedulerItemSupport
