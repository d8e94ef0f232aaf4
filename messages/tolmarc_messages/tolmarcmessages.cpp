#include "messages/tolmarc_messages/tolmarcmessages.h"

void registerTolmarcMessages(IfIoManager *manager)
{
    qIoRegisterType<QTmeConsoleGetLastEntries>(manager);
    qIoRegisterType<QTmeGetLogs>(manager);
}
