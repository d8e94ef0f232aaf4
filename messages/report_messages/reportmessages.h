#pragma once

// The command types of the report group, in registration order. All eight
// are commands; the group has no notifications.

#include "framework/iotype.h"
#include "messages/report_messages/reportrecords.h"

Q_IO_COMMAND(QReportCreate, IfReportCreate, "ReportCreate", QReportCreateReq, QReportCreateRes,
    "{1B25A8E2-D353-481F-8653-0A277BCBF81F}")
Q_IO_COMMAND(QReportQuery, IfReportQuery, "ReportQuery", QReportQueryReq, QReportQueryRes,
    "{4EB433BB-72B4-4892-B9CD-B36CC08E0619}")
Q_IO_COMMAND(QReportGetInfo, IfReportGetInfo, "ReportGetInfo", QReportGetInfoReq, QReportGetInfoRes,
    "{FB8B624F-8298-431A-BDE0-EE6CCC5E1D96}")
Q_IO_COMMAND(QReportSetInfo, IfReportSetInfo, "ReportSetInfo", QReportSetInfoReq, QReportSetInfoRes,
    "{22E8FB13-B7CC-4DD2-BDFE-6304EE0FE329}")
Q_IO_COMMAND(QReportGetStatus, IfReportGetStatus, "ReportGetStatus", QReportGetStatusReq,
    QReportGetStatusRes, "{83ABF07C-E55A-4C73-AB2E-D2ABFBD1B2CE}")
Q_IO_COMMAND(QReportGetConfig, IfReportGetConfig, "ReportGetConfig", QReportGetConfigReq,
    QReportGetConfigRes, "{A6BDBFC0-59B1-4ED8-971B-70EFBF46FC2E}")
Q_IO_COMMAND(QReportGetDvrNames, IfReportGetDvrNames, "ReportGetDvrNames", QReportGetDvrNamesReq,
    QReportGetDvrNamesRes, "{4CEA59EF-96C9-4406-B9B4-071A1CB1D5DA}")
Q_IO_COMMAND(QReportUpdateData, IfReportUpdateData, "ReportUpdateData", QReportEmpty, QReportEmpty,
    "{F46F0340-CDBC-44A5-9E00-5417E07F4CCD}")

// Registers the eight types above, in this order; ids or names already in
// the registry are refused there and the rest still registered. Null
// registry: nothing happens.
//
// Called by all three programs: TolmarcConfig from the reports plug-in
// QKivPluginReports when the shell initialises it, Brantry at start-up with
// its other groups, Tolmarc from its reports core plug-in QCorePluginReports
// when it is initialised (before it creates the reports database).
void registerReportMessages(IfIoManager *registry);
