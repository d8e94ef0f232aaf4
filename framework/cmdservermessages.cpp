/*
 * Hands the group's five messages and seven commands to the I/O manager, which a command socket
 * asks for an object matching the type id of an incoming frame; a type added to the header needs
 * its line here.
 */
#include "framework/cmdservermessages.h"

void registerCmdServerMessages(IfIoManager *registry)
{
    qIoRegisterType<QNetUserBlockedMsg>(registry);
    qIoRegisterType<QNetSchemaMsg>(registry);
    qIoRegisterType<QNetLoginMsg>(registry);
    qIoRegisterType<QNetLoginStatusMsg>(registry);
    qIoRegisterType<QNetAuthDataMsg>(registry);
    qIoRegisterType<QNetSetCmdServerInfo>(registry);
    qIoRegisterType<QNetGetCmdServerInfo>(registry);
    qIoRegisterType<QNetSetCmdClientInfo>(registry);
    qIoRegisterType<QNetGetCmdClientInfo>(registry);
    qIoRegisterType<QNetGetLoggedUsers>(registry);
    qIoRegisterType<QNetGetBlockedUsers>(registry);
    qIoRegisterType<QNetBlockUser>(registry);
}
