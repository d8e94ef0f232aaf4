#pragma once

// The command and message types of the video-analytics group, in
// registration order; the records are those of vcarecords.h. No program of
// this system executes them: see vcaservice.h.

#include "framework/iotype.h"
#include "messages/vca_messages/vcarecords.h"

Q_IO_MESSAGE(QVcaEventNotify, IfVcaEventNotify, "VcaEventNotify", QVcaEventNotifyData,
    "{237BF623-5A99-42BE-8BEB-3F4428B18332}")
Q_IO_COMMAND(QVcaQuery, IfVcaQuery, "VcaQuery", QVcaQueryReq, QVcaQueryRes,
    "{581C5079-BE41-44A5-A150-46C2956D79AB}")
Q_IO_COMMAND(QVcaGetInfo, IfVcaGetInfo, "VcaGetInfo", QVcaGetInfoReq, QVcaGetInfoRes,
    "{EDFD3409-D6BD-43CF-BB19-A0E34E1EFD44}")
Q_IO_COMMAND(QVcaSetSchedulerEvent, IfVcaSetSchedulerEvent, "VcaSetSchedulerEvent",
    QVcaSetSchedulerEventReq, QVcaSetSchedulerEventRes, "{D51309FE-FC3F-427C-B2A2-A1CD1758C353}")
Q_IO_COMMAND(QVcaGetSchedulerEvent, IfVcaGetSchedulerEvent, "VcaGetSchedulerEvent",
    QVcaGetSchedulerEventReq, QVcaGetSchedulerEventRes, "{8EEEB50E-4087-4583-9F56-E81EA40AFD47}")

// Registers the five types in the order above; a type whose id or name is
// already registered keeps its first registration. Called by every program:
// TolmarcConfig from the analytics client plug-in's initialisation, Brantry
// at start with its other groups, and Tolmarc in its start-up sequence.
void registerVcaMessages(IfIoManager *registry);
