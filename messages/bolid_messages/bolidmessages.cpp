/*
 * Adds the alarm-panel command types to the given registry; the group's test checks the order, so
 * a new type also needs a row there.
 */
#include "messages/bolid_messages/bolidmessages.h"

void registerBolidMessages(IfIoManager *registry)
{
    qIoRegisterType<QBolidGetConfiguration>(registry);
    qIoRegisterType<QBolidSetConfiguration>(registry);
    qIoRegisterType<QBolidGetMessagesList>(registry);
    qIoRegisterType<QBolidGetActionItem>(registry);
    qIoRegisterType<QBolidSetActionItem>(registry);
    qIoRegisterType<QBolidSetSchedulerEvent>(registry);
    qIoRegisterType<QBolidGetSchedulerEvent>(registry);
}
