/*
 * Declares the data and the types of the camera control group in two layers. Plain structs hold
 * the fields, and the record macros list those fields for the input and output code. The message
 * and command macros at the end then bind each record to a class, an interface, a type name and an
 * identifier. A message takes one record, a command a request and a response. Peers have to agree
 * on names, identifiers and field lists, so a change to one of them affects both ends.
 */
#pragma once

// The general_messages group: camera control messages, the output switch, the
// generic PTZ command and the still-image command. Registered by the
// application object of every program while it is constructed, before
// cmd_server_messages.

#include "framework/iotype.h"

// Both axes travel in one message, and a default-built record holds 0 for each. The fields are
// signed, and no range is checked here.
struct QPtzMove
{
    qint32 panSpeed = 0;
    qint32 tiltSpeed = 0;
};
// Lists the fields for the input and output code in declaration order. A member added to the
// struct but not here would stay unknown to that code. The string names the group and is the same
// for every record in this header.
Q_IO_RECORD(QPtzMove, "general_messages", Q_IO_FIELD(panSpeed), Q_IO_FIELD(tiltSpeed))

struct QPtzZoom
{
    qint32 zoomSpeed = 0;
};
Q_IO_RECORD(QPtzZoom, "general_messages", Q_IO_FIELD(zoomSpeed))

struct QPtzFocus
{
    qint32 speed = 0;
};
Q_IO_RECORD(QPtzFocus, "general_messages", Q_IO_FIELD(speed))

struct QPtzIris
{
    qint32 speed = 0;
};
Q_IO_RECORD(QPtzIris, "general_messages", Q_IO_FIELD(speed))

struct QPtzPresetSave
{
    // The save and recall records call their number position, while the naming records call theirs
    // preset; code that goes by field names must keep the two apart.
    qint32 position = 0;
};
Q_IO_RECORD(QPtzPresetSave, "general_messages", Q_IO_FIELD(position))

struct QPtzPresetRecall
{
    qint32 position = 0;
};
Q_IO_RECORD(QPtzPresetRecall, "general_messages", Q_IO_FIELD(position))

struct QPtzSetPresetName
{
    // Number and text go together here, while QPtzDelPresetName carries the number alone.
    qint32 preset = 0;
    QString name;
};
Q_IO_RECORD(QPtzSetPresetName, "general_messages", Q_IO_FIELD(preset), Q_IO_FIELD(name))

struct QPtzDelPresetName
{
    qint32 preset = 0;
};
Q_IO_RECORD(QPtzDelPresetName, "general_messages", Q_IO_FIELD(preset))

struct QPtzAbsoluteMove
{
    qint32 panPos = 0;
    qint32 tiltPos = 0;
};
Q_IO_RECORD(QPtzAbsoluteMove, "general_messages", Q_IO_FIELD(panPos), Q_IO_FIELD(tiltPos))

struct QPtzCenterOnPos
{
    // The same two fields as in QPtzAbsoluteMove, so the data alone cannot tell the two requests
    // apart; the message type does.
    qint32 panPos = 0;
    qint32 tiltPos = 0;
};
Q_IO_RECORD(QPtzCenterOnPos, "general_messages", Q_IO_FIELD(panPos), Q_IO_FIELD(tiltPos))

struct QPtzRelativeMove
{
    // Steps rather than positions: 0 in both fields, the default, asks for no displacement.
    qint32 panStep = 0;
    qint32 tiltStep = 0;
};
Q_IO_RECORD(QPtzRelativeMove, "general_messages", Q_IO_FIELD(panStep), Q_IO_FIELD(tiltStep))

struct QPtzAbsoluteZoom
{
    qint32 zoomPos = 0;
};
Q_IO_RECORD(QPtzAbsoluteZoom, "general_messages", Q_IO_FIELD(zoomPos))

struct QPtzAbsoluteFocus
{
    qint32 pos = 0;
};
Q_IO_RECORD(QPtzAbsoluteFocus, "general_messages", Q_IO_FIELD(pos))

struct QPtzSetHomePos
{
};
// Without fields, the message type is the whole request. Records of this kind use the macro that
// takes no field list.
Q_IO_EMPTY_RECORD(QPtzSetHomePos, "general_messages")

struct QPtzGotoHomePos
{
};
// The record's name ends in Pos, but its message class is QPtzGotoHomePositionMsg; the home
// position setter differs in the same way.
Q_IO_EMPTY_RECORD(QPtzGotoHomePos, "general_messages")

struct QPtzStartPresetTour
{
    qint32 tour = 0;
};
Q_IO_RECORD(QPtzStartPresetTour, "general_messages", Q_IO_FIELD(tour))

struct QPtzStopPresetTour
{
    // Listed before tour both here and in the record macro; keep the two orders alike when adding
    // fields.
    bool pause = false;
    qint32 tour = 0;
};
Q_IO_RECORD(QPtzStopPresetTour, "general_messages", Q_IO_FIELD(pause), Q_IO_FIELD(tour))

struct QPtzSendAuxCommand
{
    // Free text that is carried as it is; nothing here checks or interprets it.
    QString command;
};
Q_IO_RECORD(QPtzSendAuxCommand, "general_messages", Q_IO_FIELD(command))

struct QSetOutputRequest
{
    // A default-built request holds false, so a caller that wants the output on must set this.
    bool on = false;
};
Q_IO_RECORD(QSetOutputRequest, "general_messages", Q_IO_FIELD(on))

struct QSetOutputResponse
{
};
// No data comes back, so the caller learns the outcome from the command's status.
Q_IO_EMPTY_RECORD(QSetOutputResponse, "general_messages")

struct QPtzRequest
{
    // A generic form: one selector and six plain integers. This header gives them no meaning or
    // range, and parameters that the sender does not set go out as 0.
    qint32 type = 0;
    qint32 param0 = 0;
    qint32 param1 = 0;
    qint32 param2 = 0;
    qint32 param3 = 0;
    qint32 param4 = 0;
    qint32 param5 = 0;
};
Q_IO_RECORD(QPtzRequest, "general_messages", Q_IO_FIELD(type), Q_IO_FIELD(param0),
    Q_IO_FIELD(param1), Q_IO_FIELD(param2), Q_IO_FIELD(param3), Q_IO_FIELD(param4),
    Q_IO_FIELD(param5))

struct QPtzResponse
{
};
Q_IO_EMPTY_RECORD(QPtzResponse, "general_messages")

struct QSnapshotGetRequest
{
    qint64 time = 0;
    bool archive = false;
    qint32 options = 0;
    QString format;
    // The one default in this header that is not zero, false or empty, so a quality left unset
    // differs from an explicit 0.
    qint32 quality = -1;
    bool precise = false;
    // Both sizes start at 0, which a receiver cannot tell from a 0 set on purpose.
    qint32 width = 0;
    qint32 height = 0;
};
Q_IO_RECORD(QSnapshotGetRequest, "general_messages", Q_IO_FIELD(time), Q_IO_FIELD(archive),
    Q_IO_FIELD(options), Q_IO_FIELD(format), Q_IO_FIELD(quality), Q_IO_FIELD(precise),
    Q_IO_FIELD(width), Q_IO_FIELD(height))

struct QSnapshotGetResponse
{
    // Time, options, width and height occur in the request too, but nothing here makes the values
    // equal. Read those of the delivered picture from this record.
    qint64 time = 0;
    QByteArray data;
    qint32 options = 0;
    qint32 width = 0;
    qint32 height = 0;
    // A number, while the request names its format as text; this header defines no mapping between
    // the two.
    qint32 codec = 0;
};
Q_IO_RECORD(QSnapshotGetResponse, "general_messages", Q_IO_FIELD(time), Q_IO_FIELD(data),
    Q_IO_FIELD(options), Q_IO_FIELD(width), Q_IO_FIELD(height), Q_IO_FIELD(codec))

Q_IO_MESSAGE(
    QPtzMoveMsg, IfPtzMoveMsg, "PtzMoveMsg", QPtzMove, "{36E9A945-C733-4E77-AC51-1590F6904CAC}")
Q_IO_MESSAGE(
    QPtzZoomMsg, IfPtzZoomMsg, "PtzZoomMsg", QPtzZoom, "{01E428C1-396B-499A-80A0-7EBC3DD54050}")
Q_IO_MESSAGE(
    QPtzFocusMsg, IfPtzFocusMsg, "PtzFocusMsg", QPtzFocus, "{72CCF156-8D56-422E-8386-DE3AF5ABE9C5}")
Q_IO_MESSAGE(
    QPtzIrisMsg, IfPtzIrisMsg, "PtzIrisMsg", QPtzIris, "{342B7FB5-A67B-4B30-A870-6F68B7C98692}")
Q_IO_MESSAGE(QPtzPresetSaveMsg, IfPtzPresetSaveMsg, "PtzPresetSaveMsg", QPtzPresetSave,
    "{596262F1-C51C-4763-AC4F-03BFF5FCA6C7}")
Q_IO_MESSAGE(QPtzPresetRecallMsg, IfPtzPresetRecallMsg, "PtzPresetRecallMsg", QPtzPresetRecall,
    "{0CED6D44-8034-4359-A2A0-80E9A2C82230}")
Q_IO_MESSAGE(QPtzSetPresetNameMsg, IfPtzSetPresetNameMsg, "PtzSetPresetNameMsg", QPtzSetPresetName,
    "{48AA5311-0060-4ECB-8EA2-8C93391ED915}")
Q_IO_MESSAGE(QPtzDelPresetNameMsg, IfPtzDelPresetNameMsg, "PtzDelPresetNameMsg", QPtzDelPresetName,
    "{7D3A97EB-85AD-457E-B570-D404D069F070}")
Q_IO_MESSAGE(QPtzAbsoluteMoveMsg, IfPtzAbsoluteMoveMsg, "PtzAbsoluteMoveMsg", QPtzAbsoluteMove,
    "{E3324719-7FC2-4018-80FA-6B58F6B9F7EE}")
Q_IO_MESSAGE(QPtzCenterOnPosMsg, IfPtzCenterOnPosMsg, "PtzCenterOnPosMsg", QPtzCenterOnPos,
    "{9951CD2E-1635-4F25-9EF7-0CE08D626868}")
Q_IO_MESSAGE(QPtzRelativeMoveMsg, IfPtzRelativeMoveMsg, "PtzRelativeMoveMsg", QPtzRelativeMove,
    "{1971F843-965E-47CF-9A55-B37EC537E0CA}")
Q_IO_MESSAGE(QPtzAbsoluteZoomMsg, IfPtzAbsoluteZoomMsg, "PtzAbsoluteZoomMsg", QPtzAbsoluteZoom,
    "{F52A4006-120F-4189-BD8B-D53D8970B7AB}")
Q_IO_MESSAGE(QPtzAbsoluteFocusMsg, IfPtzAbsoluteFocusMsg, "PtzAbsoluteFocusMsg", QPtzAbsoluteFocus,
    "{11D6F77F-62AA-4E6F-B6A0-D052FA6A3AC5}")
Q_IO_MESSAGE(QPtzSetHomePositionMsg, IfPtzSetHomePositionMsg, "PtzSetHomePositionMsg",
    QPtzSetHomePos, "{D98B61D9-4953-4EE7-8DC5-611BFDC29749}")
Q_IO_MESSAGE(QPtzGotoHomePositionMsg, IfPtzGotoHomePositionMsg, "PtzGotoHomePositionMsg",
    QPtzGotoHomePos, "{F0EB3773-B9AB-4152-8151-5A4332AD895F}")
Q_IO_MESSAGE(QPtzStartPresetTourMsg, IfPtzStartPresetTourMsg, "PtzStartPresetTourMsg",
    QPtzStartPresetTour, "{13888A2D-15EF-45B9-984E-F16D350351A0}")
Q_IO_MESSAGE(QPtzStopPresetTourMsg, IfPtzStopPresetTourMsg, "PtzStopPresetTourMsg",
    QPtzStopPresetTour, "{F64734F9-2CFD-41C2-A777-EAAD793D64A3}")
Q_IO_MESSAGE(QPtzSendAuxCommandMsg, IfPtzSendAuxCommandMsg, "PtzSendAuxCommandMsg",
    QPtzSendAuxCommand, "{CE670B92-1618-4564-9E7E-2CF671131EE8}")
Q_IO_COMMAND(QSetOutput, IfSetOutput, "SetOutput", QSetOutputRequest, QSetOutputResponse,
    "{66AFD260-5A20-4848-8B01-D70FA89BF83E}")
Q_IO_COMMAND(QPtzCmd, IfPtzCmd, "PtzCmd", QPtzRequest, QPtzResponse,
    "{87265199-B8D7-4D32-89D3-EB6E4404C305}")
Q_IO_COMMAND(QSnapshotGet, IfSnapshotGet, "SnapshotGet", QSnapshotGetRequest, QSnapshotGetResponse,
    "{11023C9D-0DF8-477C-8CD0-8B2CE80DFB4A}")

// Registers the group's 21 types in table order.
void registerGeneralMessages(IfIoManager *registry);
