#pragma once

// The recorder events group "dvr_events_messages": the event notification
// (sent by recorders to the server's recorder-event receiver, and published by
// the server on "object.events" of "tolmarc" once an event is stored), the
// event browse query served by the event database on "object.events", the
// receiver's settings and the server's outside address on
// "object.events.server", and the parameters of the scheduler's
// recorder-event trigger.

#include "framework/iotype.h"
#include "messages/dvr_events_messages/dvreventsrecords.h"

Q_IO_MESSAGE(QDvrEventNotify, IfDvrEventNotify, "DvrEventNotify", QDvrEventNotifyData,
    "{4CF93334-9F69-46F3-AB7E-CFFA26556093}")
Q_IO_COMMAND(QDvrEventBrowse, IfDvrEventBrowse, "DvrEventBrowse", QDvrEventBrowseReq,
    QDvrEventBrowseRes, "{E4F17D43-DA38-47E5-BBF1-271D2BB0A743}")
Q_IO_COMMAND(QDvrEventGetServer, IfDvrEventGetServer, "DvrEventGetServer", QDvrEventGetServerReq,
    QDvrEventGetServerRes, "{F293737B-477C-4658-91A5-152362A2F12E}")
Q_IO_COMMAND(QDvrEventSetServer, IfDvrEventSetServer, "DvrEventSetServer", QDvrEventSetServerReq,
    QDvrEventSetServerRes, "{67EB9D10-874E-47DA-88AC-A02F7C0E9FC1}")
Q_IO_COMMAND(QDvrEventGetMyIPAddr, IfDvrEventGetMyIPAddr, "DvrEventGetMyIPAddr",
    QDvrEventGetMyIPAddrReq, QDvrEventGetMyIPAddrRes, "{C8844E9B-29FF-4136-8052-BF218F484404}")
Q_IO_COMMAND(QDvrSetSchedulerEvent, IfDvrSetSchedulerEvent, "DvrSetSchedulerEvent",
    QDvrSetSchedulerEventReq, QDvrSetSchedulerEventRes, "{BF64F95B-A790-4BB0-AD0C-37CE6A89228B}")
Q_IO_COMMAND(QDvrGetSchedulerEvent, IfDvrGetSchedulerEvent, "DvrGetSchedulerEvent",
    QDvrGetSchedulerEventReq, QDvrGetSchedulerEventRes, "{B471A8CE-35B1-4F96-A97F-688BDC5EBBF2}")

// Registers the seven types with the registry in this order: DvrEventNotify,
// DvrEventBrowse, DvrEventGetServer, DvrEventSetServer, DvrEventGetMyIPAddr,
// DvrSetSchedulerEvent, DvrGetSchedulerEvent. Called by all three programs:
// the console (TolmarcConfig) when its recorder events plug-in initialises,
// the server (Tolmarc) when its recorder-events core plug-in initialises, and
// the test tool (Brantry) at start with its other groups. A type whose id or
// name is registered already is skipped.
void registerDvrEventsMessages(IfIoManager *manager);
