#pragma once

// The server console group "tolmarc_messages": a client reads the latest lines
// of the server's log and downloads its log files. The server's own core
// plug-in serves both commands on "object.console" of the owner "tolmarc".

#include "framework/iotype.h"
#include "messages/tolmarc_messages/tolmarcrecords.h"

Q_IO_COMMAND(QTmeConsoleGetLastEntries, IfTmeConsoleGetLastEntries, "TmeConsoleGetLastEntries",
    QTmeLastEntriesReq, QTmeLastEntriesRes, "{8A6FC4CF-8C98-4EFB-B8C6-7C38BC8DD544}")
Q_IO_COMMAND(QTmeGetLogs, IfTmeGetLogs, "TmeGetLogs", QTmeGetLogsReq, QTmeGetLogsRes,
    "{EFCF4EFE-3C5D-4345-B81E-E64C0C75B49C}")

// Registers TmeConsoleGetLastEntries, then TmeGetLogs. Called by two programs:
// the console (TolmarcConfig) when its server administration plug-in
// initialises, and the server (Tolmarc) when its server core plug-in
// initialises. The test tool (Brantry) does not register this group. A type
// whose id or name is registered already is skipped.
void registerTolmarcMessages(IfIoManager *manager);
