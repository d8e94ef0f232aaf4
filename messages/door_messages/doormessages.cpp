/*
 * Enters the door group's types in the registry that the caller passes in, and keeps no state of
 * its own.
 */
#include "messages/door_messages/doormessages.h"

void registerDoorMessages(IfIoManager *registry)
{
    // The one message type comes first, then the 13 commands; door_test.cpp compares this order,
    // so change both together.
    qIoRegisterType<QDoorEventNotify>(registry);
    qIoRegisterType<QDoorControlSetConfig>(registry);
    qIoRegisterType<QDoorGetList>(registry);
    qIoRegisterType<QDoorControlGetConfig>(registry);
    qIoRegisterType<QDoorSetMode>(registry);
    qIoRegisterType<QDoorSetLayout>(registry);
    qIoRegisterType<QDoorEventQuery>(registry);
    qIoRegisterType<QDoorGetAccessControllers>(registry);
    qIoRegisterType<QDoorSetAccessControllerAddress>(registry);
    qIoRegisterType<QDoorSetSchedulerEvent>(registry);
    qIoRegisterType<QDoorGetSchedulerEvent>(registry);
    qIoRegisterType<QDoorSetSchedulerAction>(registry);
    qIoRegisterType<QDoorGetSchedulerAction>(registry);
    qIoRegisterType<QDoorGetShortInfo>(registry);
}
