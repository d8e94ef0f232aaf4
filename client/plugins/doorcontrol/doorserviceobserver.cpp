/*
 * Forwards each value to the attached door object through its IfDoorService interface,
 * synchronously and on the calling thread. The observer keeps no copy, so a value set before a
 * door is attached is not delivered later.
 */
#include "client/plugins/doorcontrol/doorserviceobserver.h"

#include "media/ifchannels.h"

namespace {

// Looks the interface up anew on every call, so no door pointer is cached across attach and
// detach. The holder adopts the cast's result and keeps it until the call returns; the lambdas may
// capture by reference because they run before this function ends.
template <class Call> void withDoor(IfObjectProxyService *service, Call call)
{
    if (!service)
        return;
    auto door = QIfHolder<IfDoorService>::adopt(qIfCast<IfDoorService>(service));
    if (door)
        call(door.get());
}

} // namespace

QDoorServiceObserver::QDoorServiceObserver(IfTaskQueue *queue, const QString &name, int number)
    : QObjectProxyObserver(queue, name, number)
{ }

QDoorServiceObserver::~QDoorServiceObserver() = default;

void QDoorServiceObserver::setName(const QString &name)
{
    withDoor(service(), [&](IfDoorService *door) { door->setName(name); });
}

void QDoorServiceObserver::setLayout(const QString &layout)
{
    withDoor(service(), [&](IfDoorService *door) { door->setLayout(layout); });
}

void QDoorServiceObserver::setAlarmState(int state)
{
    withDoor(service(), [&](IfDoorService *door) { door->setAlarmState(state); });
}

void QDoorServiceObserver::setAccessState(int state)
{
    withDoor(service(), [&](IfDoorService *door) { door->setAccessState(state); });
}

void QDoorServiceObserver::setPhysicalState(int state)
{
    withDoor(service(), [&](IfDoorService *door) { door->setPhysicalState(state); });
}

void QDoorServiceObserver::setMode(int mode)
{
    withDoor(service(), [&](IfDoorService *door) { door->setMode(mode); });
}

void QDoorServiceObserver::setSupportedActions(const QList<int> &modes)
{
    withDoor(service(), [&](IfDoorService *door) { door->setSupportedActions(modes); });
}
