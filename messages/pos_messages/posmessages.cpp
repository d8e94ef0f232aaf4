/*
 * Adds the point-of-sale types to the registry that the caller passes in, one call per type. The
 * sequence is part of the contract: the group's test compares it row by row with its own table, so
 * a new type needs the same position there and in the header. No result is checked, so a refused
 * duplicate does not stop later calls.
 */
#include "messages/pos_messages/posmessages.h"

void registerPosMessages(IfIoManager *registry)
{
    qIoRegisterType<QPosEventNotify>(registry);
    qIoRegisterType<QPosGetConfig>(registry);
    qIoRegisterType<QPosEventQuery>(registry);
    qIoRegisterType<QPosCashiersQuery>(registry);
    qIoRegisterType<QPosGetNextEvents>(registry);
    qIoRegisterType<QPosSet>(registry);
    qIoRegisterType<QPosDel>(registry);
    qIoRegisterType<QPosGetList>(registry);
    qIoRegisterType<QPosGetProtocolList>(registry);
    qIoRegisterType<QPosGetProtocol>(registry);
    qIoRegisterType<QPosAddProtocol>(registry);
    qIoRegisterType<QPosDelProtocol>(registry);
    qIoRegisterType<QPosParseBuffer>(registry);
    qIoRegisterType<QPosGetEventTypes>(registry);
    qIoRegisterType<QPosSetEventTypes>(registry);
    qIoRegisterType<QPosGetColumnNames>(registry);
    qIoRegisterType<QPosSetColumnNames>(registry);
    qIoRegisterType<QPosGetSerialPorts>(registry);
    qIoRegisterType<QPosSetSchedulerEvent>(registry);
    qIoRegisterType<QPosGetSchedulerEvent>(registry);
    qIoRegisterType<QPosAddImage>(registry);
    qIoRegisterType<QPosDelImage>(registry);
    qIoRegisterType<QPosGetImage>(registry);
    qIoRegisterType<QPosGetImageList>(registry);
}
