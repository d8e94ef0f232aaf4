/*
 * Supplies the definitions of two console commands and their group registration.
 */
#include "messages/tolmarc_messages/tolmarcmessages.h"

Q_IO_DEFINE_COMMAND(QTmeConsoleGetLastEntries)
Q_IO_DEFINE_COMMAND(QTmeGetLogs)

Q_IO_DEFINE_GROUP(registerTolmarcMessages)
