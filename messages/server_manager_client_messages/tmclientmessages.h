#pragma once

// The recorder reporting group "server_manager_client_messages": the settings
// with which a recorder reports to the management server, its reporting id, a
// request for a report at once, and the recorders' signal and test messages.
// The recorders execute and consume these types; no program of this system
// installs a handler for them, they only create, encode and decode them.

#include "framework/iotype.h"
#include "messages/server_manager_client_messages/tmclientrecords.h"

Q_IO_MESSAGE(QTmGenerateDvrReportMsg, IfTmGenerateDvrReportMsg, "TmGenerateDvrReportMsg",
    QTmClientNoData, "{DADA2FB7-675F-4EB3-ADB1-FBBDD3874F7A}")
Q_IO_MESSAGE(QTessalSignalMsg, IfTessalSignalMsg, "TessalSignalMsg", QTessalSignal,
    "{F1BEDB35-45D8-4D26-A626-CE13C603AB6F}")
Q_IO_MESSAGE(QTessalTestMsg, IfTessalTestMsg, "TessalTestMsg", QTessalTest,
    "{17450DB4-81A1-443C-9A7A-77306D2E69DF}")
Q_IO_COMMAND(QTmSetClientDvrId, IfTmSetClientDvrId, "TmSetClientDvrId", QTmClientDvrConfig,
    QTmClientNoData, "{9CB41804-BB94-464B-8EBA-6A8DCEC88C0E}")
Q_IO_COMMAND(QTmGetClientDvrId, IfTmGetClientDvrId, "TmGetClientDvrId", QTmClientNoData,
    QTmClientDvrConfig, "{6ECCA446-027B-4E83-9D49-34D4C2416982}")
Q_IO_COMMAND(QTmSetClientConfig, IfTmSetClientConfig, "TmSetClientConfig", QTmClientConfig,
    QTmClientNoData, "{9CECB173-F886-4CCF-A53A-221CA19D08BF}")
Q_IO_COMMAND(QTmGetClientConfig, IfTmGetClientConfig, "TmGetClientConfig", QTmClientNoData,
    QTmClientConfig, "{FEC9825F-4626-444D-9C7F-AE1DC3FB1C64}")
Q_IO_COMMAND(QTmGetClientAccountInfo, IfTmGetClientAccountInfo, "TmGetClientAccountInfo",
    QTmClientAccountInfoReq, QTmClientNoData, "{0D17AC48-DE42-470D-A733-24C3B7E1E3BA}")
Q_IO_COMMAND(QTmConfigureDvr, IfTmConfigureDvr, "TmConfigureDvr", QTmConfigureDvrReq,
    QTmConfigureDvrRes, "{3E1E4FA1-CE96-4DAD-9AC8-EAC1E193EA38}")

// Registers the nine types with the registry in table order, from
// TmGenerateDvrReportMsg to TmConfigureDvr. Called by all three programs: the
// console (TolmarcConfig) when its recorder reporting plug-in initialises, the
// server (Tolmarc) when its recorder manager initialises, together with the
// recorder list group, and the test tool (Brantry) at start with its other
// groups. A type whose id or name is registered already is skipped.
void registerTmClientMessages(IfIoManager *manager);
