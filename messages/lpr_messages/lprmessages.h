#pragma once

// The plate recognition group "lpr_messages": a message that reports a
// recognised plate, and commands that search plate events and fetch their
// images, read and write the recognition configuration and the settings of a
// scheduler event tied to plates. Nothing in this system executes them or
// raises the message; the types are registered so that they can be created,
// decoded, encoded and passed on like any registered type.

#include "framework/iotype.h"
#include "messages/lpr_messages/lprrecords.h"

Q_IO_MESSAGE(QLprEventNotify, IfLprEventNotify, "LprEventNotify", QLprEventNotifyData,
    "{C14BFDFA-05FC-46D3-8B64-D90183933450}")
Q_IO_COMMAND(QLprQuery, IfLprQuery, "LprQuery", QLprQueryReq, QLprQueryRes,
    "{98BA8C9F-D7A6-4555-97EA-50AAD3880EA6}")
Q_IO_COMMAND(QLprGetDetails, IfLprGetDetails, "LprGetDetails", QLprGetDetailsReq, QLprGetDetailsRes,
    "{4736A8AC-AC34-46D2-BE23-8AD972E5780D}")
// The registered names put "Lpr" first, the records after the verb.
Q_IO_COMMAND(QLprSetConfig, IfLprSetConfig, "LprSetConfig", QSetLprConfigReq, QSetLprConfigRes,
    "{A8665A79-3FCF-4DDF-BBFC-33936DF27410}")
Q_IO_COMMAND(QLprGetConfig, IfLprGetConfig, "LprGetConfig", QGetLprConfigReq, QGetLprConfigRes,
    "{A0F2D2DF-B796-43EF-86BE-046105787E82}")
Q_IO_COMMAND(QLprSetSchedulerEvent, IfLprSetSchedulerEvent, "LprSetSchedulerEvent",
    QSetLprSchedulerEventReq, QSetLprSchedulerEventRes, "{0F9FB3B4-F1BE-4EB0-82EE-4355717B07F8}")
Q_IO_COMMAND(QLprGetSchedulerEvent, IfLprGetSchedulerEvent, "LprGetSchedulerEvent",
    QGetLprSchedulerEventReq, QGetLprSchedulerEventRes, "{DC030EDA-8B49-496D-85D3-8333743482A7}")

// Registers the seven types in table order, from LprEventNotify to
// LprGetSchedulerEvent; a type whose id or name is registered already stays
// as it was. Called by the test tool (Brantry) at start with its other groups
// and by the server (Tolmarc) during its core start-up; the console does not
// know the group.
void registerLprMessages(IfIoManager *registry);
