/*
 * Hands the group's three message types and then its six command types to the given registry, one
 * call per type, in the order that the test's table expects.
 */
#include "messages/server_manager_client_messages/tmclientmessages.h"

void registerTmClientMessages(IfIoManager *manager)
{
    qIoRegisterType<QTmGenerateDvrReportMsg>(manager);
    qIoRegisterType<QTessalSignalMsg>(manager);
    qIoRegisterType<QTessalTestMsg>(manager);
    qIoRegisterType<QTmSetClientDvrId>(manager);
    qIoRegisterType<QTmGetClientDvrId>(manager);
    qIoRegisterType<QTmSetClientConfig>(manager);
    qIoRegisterType<QTmGetClientConfig>(manager);
    qIoRegisterType<QTmGetClientAccountInfo>(manager);
    qIoRegisterType<QTmConfigureDvr>(manager);
}
