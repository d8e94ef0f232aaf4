/*
 * Fills the given registry with the recorder event types, one call for each, in a fixed sequence
 * that the group's test checks against its own table.
 */
#include "messages/dvr_events_messages/dvreventsmessages.h"

void registerDvrEventsMessages(IfIoManager *manager)
{
    qIoRegisterType<QDvrEventNotify>(manager);
    qIoRegisterType<QDvrEventBrowse>(manager);
    qIoRegisterType<QDvrEventGetServer>(manager);
    qIoRegisterType<QDvrEventSetServer>(manager);
    qIoRegisterType<QDvrEventGetMyIPAddr>(manager);
    qIoRegisterType<QDvrSetSchedulerEvent>(manager);
    qIoRegisterType<QDvrGetSchedulerEvent>(manager);
}
