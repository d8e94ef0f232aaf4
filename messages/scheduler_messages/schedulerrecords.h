/*
 * Defines what scheduler commands carry between a client and the scheduler: plain structs, each
 * followed by the macro that lists its fields for reading and writing. Tasks are listed, set and
 * deleted by id; an Add request names a task and a factory and its response brings the id of the
 * new event, condition or action. Parameter requests then address the item by task id plus event
 * or action id. Three macros, undefined again at the end, produce the repeated shapes. Field order
 * and field names are both part of the stored and transmitted form.
 */
#pragma once

// The records of the scheduler message group. Element names are the field
// names; the record element is the type name without its leading "Q". Every
// record starts empty: empty strings and lists, zero numbers, false flags.

#include "framework/iorecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The 672 quarters of an hour of a week, Monday 00:00 first.
inline constexpr int kSchedulerWeekFlags = 672;
using QSchedulerWeek = std::array<bool, kSchedulerWeekFlags>;

// ---------------------------------------------------------------------------
// Shared records.

struct QSchedulerTaskInfo
{
    // Travels in both directions: as an element of the task list and as the whole content of a set
    // request.
    QString id;
    QString name;
    bool status = false;
};
// The field list is separate from the struct. A member added above but not listed here stays out
// of the binary and XML forms, and a changed order here changes both.
Q_IO_RECORD(
    QSchedulerTaskInfo, "scheduler_messages", Q_IO_FIELD(id), Q_IO_FIELD(name), Q_IO_FIELD(status))

struct QSchedulerParamItem
{
    // Used as the element type of paramList in the answer to SchedulerGetTaskItem, and nowhere
    // else in this header.
    QString param;
    QString description;
    bool allEvents = false;
    QString info;
};
Q_IO_RECORD(QSchedulerParamItem, "scheduler_messages", Q_IO_FIELD(param), Q_IO_FIELD(description),
    Q_IO_FIELD(allEvents), Q_IO_FIELD(info))

// ---------------------------------------------------------------------------
// Task-level commands.

struct QSchedulerTasksReq
{
};
// A struct without members has no field to list and so needs the macro for empty records. Its
// binary form has no bytes.
Q_IO_EMPTY_RECORD(QSchedulerTasksReq, "scheduler_messages")

struct QSchedulerTasksRes
{
    // An empty list is a valid answer and means that there are no tasks to show; the record has no
    // separate field for an error.
    QList<QSchedulerTaskInfo> taskList;
};
Q_IO_RECORD(QSchedulerTasksRes, "scheduler_messages", Q_IO_FIELD(taskList))

struct QSchedulerFactoryListReq
{
};
Q_IO_EMPTY_RECORD(QSchedulerFactoryListReq, "scheduler_messages")

// Each field is an XML item document (root "item") carried as text.
struct QSchedulerFactoryListRes
{
    // To the record code these are ordinary strings, so reading the response does not check the
    // documents inside. The receiver has to parse each of the three on its own and handle a
    // failure there.
    QString events;
    QString conditions;
    QString actions;
};
Q_IO_RECORD(QSchedulerFactoryListRes, "scheduler_messages", Q_IO_FIELD(events),
    Q_IO_FIELD(conditions), Q_IO_FIELD(actions))

struct QSchedulerSetTaskItemReq
{
    // The record is nested, so id, name and status go together and a sender that wants to change
    // just one still has to fill in the others. The response is empty and brings no id back.
    QSchedulerTaskInfo info;
};
Q_IO_RECORD(QSchedulerSetTaskItemReq, "scheduler_messages", Q_IO_FIELD(info))

struct QSchedulerSetTaskItemRes
{
};
Q_IO_EMPTY_RECORD(QSchedulerSetTaskItemRes, "scheduler_messages")

struct QSchedulerDelTaskItemReq
{
    QString id;
};
Q_IO_RECORD(QSchedulerDelTaskItemReq, "scheduler_messages", Q_IO_FIELD(id))

struct QSchedulerDelTaskItemRes
{
};
Q_IO_EMPTY_RECORD(QSchedulerDelTaskItemRes, "scheduler_messages")

struct QSchedulerGetTaskItemReq
{
    // The same id as in QSchedulerTaskInfo, so a client normally gets it from the task list first.
    QString id;
};
Q_IO_RECORD(QSchedulerGetTaskItemReq, "scheduler_messages", Q_IO_FIELD(id))

struct QSchedulerGetTaskItemRes
{
    QString events;
    QString conditions;
    QString actions;
    // A field of its own: nothing here ties it to the length of paramList or to the content of
    // events, so whoever fills the record has to set it.
    qint32 eventCount = 0;
    QList<QSchedulerParamItem> paramList;
};
Q_IO_RECORD(QSchedulerGetTaskItemRes, "scheduler_messages", Q_IO_FIELD(events),
    Q_IO_FIELD(conditions), Q_IO_FIELD(actions), Q_IO_FIELD(eventCount), Q_IO_FIELD(paramList))

struct QSchedulerAddEventReq
{
    // The id of the event is not part of the request, because it is known only from the response.
    QString taskId;
    QString factoryId;
};
Q_IO_RECORD(QSchedulerAddEventReq, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(factoryId))

struct QSchedulerAddEventRes
{
    // Keep this id: deleting the event and reading or changing its parameters all need it together
    // with the task id.
    QString eventId;
};
Q_IO_RECORD(QSchedulerAddEventRes, "scheduler_messages", Q_IO_FIELD(eventId))

struct QSchedulerDelEventReq
{
    // Both ids are required in the form; the event is addressed within its task and not by its own
    // id alone.
    QString taskId;
    QString eventId;
};
Q_IO_RECORD(QSchedulerDelEventReq, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId))

struct QSchedulerDelEventRes
{
};
Q_IO_EMPTY_RECORD(QSchedulerDelEventRes, "scheduler_messages")

struct QSchedulerAddConditionReq
{
    QString taskId;
    QString factoryId;
};
Q_IO_RECORD(
    QSchedulerAddConditionReq, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(factoryId))

struct QSchedulerAddConditionRes
{
    // Unlike event and action ids, this one is taken back by a single request in this header, the
    // one that deletes the condition. There are no parameter commands for conditions.
    QString conditionId;
};
Q_IO_RECORD(QSchedulerAddConditionRes, "scheduler_messages", Q_IO_FIELD(conditionId))

struct QSchedulerDelConditionReq
{
    QString taskId;
    QString conditionId;
};
Q_IO_RECORD(
    QSchedulerDelConditionReq, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(conditionId))

struct QSchedulerDelConditionRes
{
};
Q_IO_EMPTY_RECORD(QSchedulerDelConditionRes, "scheduler_messages")

struct QSchedulerAddActionReq
{
    // Same shape as the requests that add an event or a condition. In binary form the three can't
    // be told apart by their content, just by the command that carries them.
    QString taskId;
    QString factoryId;
};
Q_IO_RECORD(QSchedulerAddActionReq, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(factoryId))

struct QSchedulerAddActionRes
{
    // Goes into the actionId field of the action parameter requests. Event requests have eventId
    // at that place, so the two kinds are not interchangeable in XML.
    QString actionId;
};
Q_IO_RECORD(QSchedulerAddActionRes, "scheduler_messages", Q_IO_FIELD(actionId))

struct QSchedulerDelActionReq
{
    QString taskId;
    QString actionId;
};
Q_IO_RECORD(QSchedulerDelActionReq, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId))

struct QSchedulerDelActionRes
{
};
Q_IO_EMPTY_RECORD(QSchedulerDelActionRes, "scheduler_messages")

// ---------------------------------------------------------------------------
// Item parameter commands. A Get request names the item; a Set response is
// empty. The Get responses carry the choices of a configuration view as XML
// item documents (outputs, inputs, channels, devices).

#define Q_SCHEDULER_EVENT_GET_REQ(Type)                                                            \
    struct Type                                                                                    \
    {                                                                                              \
        QString taskId;                                                                            \
        QString eventId;                                                                           \
    };                                                                                             \
    Q_IO_RECORD(Type, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId))

#define Q_SCHEDULER_ACTION_GET_REQ(Type)                                                           \
    struct Type                                                                                    \
    {                                                                                              \
        QString taskId;                                                                            \
        QString actionId;                                                                          \
    };                                                                                             \
    Q_IO_RECORD(Type, "scheduler_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId))

#define Q_SCHEDULER_SET_RES(Type)                                                                  \
    struct Type                                                                                    \
    {                                                                                              \
    };                                                                                             \
    Q_IO_EMPTY_RECORD(Type, "scheduler_messages")

// Output event.
struct QSchedulerSetOutputEventReq
{
    // The first of the Set and Get pairs, and the pattern for the rest. A Set request starts with
    // the task id and the item id, then come the parameters. The Get response repeats the
    // parameters without the ids, so the receiver has to remember which item it asked about.
    QString taskId;
    QString eventId;
    QString output;
    qint32 activationTime = 0;
};
// The two macro lines after this record add the empty Set response and the Get request. The event
// macro must be used for events and the action macro for actions, because the choice decides
// whether the second element is called eventId or actionId.
Q_IO_RECORD(QSchedulerSetOutputEventReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(output), Q_IO_FIELD(activationTime))
Q_SCHEDULER_SET_RES(QSchedulerSetOutputEventRes)
Q_SCHEDULER_EVENT_GET_REQ(QSchedulerGetOutputEventReq)
struct QSchedulerGetOutputEventRes
{
    // The choices, of which output is the selected one. The Set request has no counterpart for
    // this field: a view sends back output and activationTime with the ids, and not the list.
    QString outputs;
    QString output;
    qint32 activationTime = 0;
};
Q_IO_RECORD(QSchedulerGetOutputEventRes, "scheduler_messages", Q_IO_FIELD(outputs),
    Q_IO_FIELD(output), Q_IO_FIELD(activationTime))

// Output action.
struct QSchedulerSetOutputActionReq
{
    QString taskId;
    // An action id, so the matching Get request below comes from the action macro.
    QString actionId;
    QString output;
    qint32 delayTime = 0;
    bool persistent = false;
};
Q_IO_RECORD(QSchedulerSetOutputActionReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(output), Q_IO_FIELD(delayTime), Q_IO_FIELD(persistent))
Q_SCHEDULER_SET_RES(QSchedulerSetOutputActionRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetOutputActionReq)
struct QSchedulerGetOutputActionRes
{
    // The choices come first, then the current values in the same order as in the Set request.
    QString outputs;
    QString output;
    qint32 delayTime = 0;
    bool persistent = false;
};
Q_IO_RECORD(QSchedulerGetOutputActionRes, "scheduler_messages", Q_IO_FIELD(outputs),
    Q_IO_FIELD(output), Q_IO_FIELD(delayTime), Q_IO_FIELD(persistent))

// Input event.
struct QSchedulerSetInputEventReq
{
    QString taskId;
    QString eventId;
    // The field types and their order equal those of the output event, so the binary forms match
    // byte for byte for equal values. In XML the names input and output keep them apart.
    QString input;
    qint32 activationTime = 0;
};
Q_IO_RECORD(QSchedulerSetInputEventReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(input), Q_IO_FIELD(activationTime))
Q_SCHEDULER_SET_RES(QSchedulerSetInputEventRes)
Q_SCHEDULER_EVENT_GET_REQ(QSchedulerGetInputEventReq)
struct QSchedulerGetInputEventRes
{
    QString inputs;
    QString input;
    qint32 activationTime = 0;
};
Q_IO_RECORD(QSchedulerGetInputEventRes, "scheduler_messages", Q_IO_FIELD(inputs), Q_IO_FIELD(input),
    Q_IO_FIELD(activationTime))

// Video motion event (and no-motion).
struct QSchedulerSetVideoMotionEventReq
{
    // Serves motion and no-motion alike. No field says which of the two is meant, so that follows
    // from the item the ids point to.
    QString taskId;
    QString eventId;
    QString video;
    qint32 activationTime = 0;
    // The type is signed: a mask with bit 31 set is a negative number, so test single bits and not
    // whether the value is above zero.
    qint32 windowMask = 0;
};
Q_IO_RECORD(QSchedulerSetVideoMotionEventReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(video), Q_IO_FIELD(activationTime), Q_IO_FIELD(windowMask))
Q_SCHEDULER_SET_RES(QSchedulerSetVideoMotionEventRes)
Q_SCHEDULER_EVENT_GET_REQ(QSchedulerGetVideoMotionEventReq)
struct QSchedulerGetVideoMotionEventRes
{
    // The list to choose video from; like the other lists of choices it goes to the view only.
    QString channels;
    QString video;
    qint32 activationTime = 0;
    qint32 windowMask = 0;
};
Q_IO_RECORD(QSchedulerGetVideoMotionEventRes, "scheduler_messages", Q_IO_FIELD(channels),
    Q_IO_FIELD(video), Q_IO_FIELD(activationTime), Q_IO_FIELD(windowMask))

// Video no-signal event.
struct QSchedulerSetVideoNoSignalEventReq
{
    QString taskId;
    QString eventId;
    // Like the motion event but without the window mask, which makes the binary form 4 bytes
    // shorter.
    QString video;
    qint32 activationTime = 0;
};
Q_IO_RECORD(QSchedulerSetVideoNoSignalEventReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(video), Q_IO_FIELD(activationTime))
Q_SCHEDULER_SET_RES(QSchedulerSetVideoNoSignalEventRes)
Q_SCHEDULER_EVENT_GET_REQ(QSchedulerGetVideoNoSignalEventReq)
struct QSchedulerGetVideoNoSignalEventRes
{
    QString channels;
    QString video;
    qint32 activationTime = 0;
};
Q_IO_RECORD(QSchedulerGetVideoNoSignalEventRes, "scheduler_messages", Q_IO_FIELD(channels),
    Q_IO_FIELD(video), Q_IO_FIELD(activationTime))

// Dates event: milliseconds since 1970-01-01 UTC.
struct QSchedulerSetTaskDatesReq
{
    QString taskId;
    QString eventId;
    // Milliseconds need 64 bits: a present-day value such as 1700000000000 is far above the qint32
    // limit. The default 0 is itself a valid time, the start of 1970, and no flag marks a date as
    // not set. The record accepts the two in either order.
    qint64 begin = 0;
    qint64 end = 0;
};
Q_IO_RECORD(QSchedulerSetTaskDatesReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(begin), Q_IO_FIELD(end))
Q_SCHEDULER_SET_RES(QSchedulerSetTaskDatesRes)
Q_SCHEDULER_EVENT_GET_REQ(QSchedulerGetTaskDatesReq)
struct QSchedulerGetTaskDatesRes
{
    // There is nothing to choose from a list here, so the response holds just the two times.
    qint64 begin = 0;
    qint64 end = 0;
};
Q_IO_RECORD(QSchedulerGetTaskDatesRes, "scheduler_messages", Q_IO_FIELD(begin), Q_IO_FIELD(end))

// Time table: flag index = day * 96 + hour * 4 + minute / 15, Monday = day 0.
struct QSchedulerSetTimeTableReq
{
    QString taskId;
    QString eventId;
    QString title;
    // The braces matter: std::array leaves its elements uninitialised by default, and a new record
    // has to start with all flags off. Tuesday 08:30 is index 1 * 96 + 8 * 4 + 30 / 15 = 130, and
    // the last quarter of Sunday is 6 * 96 + 23 * 4 + 3 = 671, the highest index.
    QSchedulerWeek week {};
};
Q_IO_RECORD(QSchedulerSetTimeTableReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(title), Q_IO_FIELD(week))
Q_SCHEDULER_SET_RES(QSchedulerSetTimeTableRes)
Q_SCHEDULER_EVENT_GET_REQ(QSchedulerGetTimeTableReq)
struct QSchedulerGetTimeTableRes
{
    // Title and week in the order of the Set request, so a view can change single flags and send
    // the whole week back. There is no command here for a part of the week.
    QString title;
    QSchedulerWeek week {};
};
Q_IO_RECORD(QSchedulerGetTimeTableRes, "scheduler_messages", Q_IO_FIELD(title), Q_IO_FIELD(week))

// PTZ preset and return.
struct QSchedulerSetPtzPresetsReq
{
    QString taskId;
    QString actionId;
    // Called videoId here and in the single preset records, while the video events call their
    // field video. Both names are XML elements, so making them alike would change the form.
    QString videoId;
    // The two presets are separate numbers and not a list, so there are always exactly two and
    // their order is fixed by name.
    qint32 preset1 = 0;
    qint32 preset2 = 0;
    qint32 waitTime = 0;
};
Q_IO_RECORD(QSchedulerSetPtzPresetsReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(videoId), Q_IO_FIELD(preset1), Q_IO_FIELD(preset2),
    Q_IO_FIELD(waitTime))
Q_SCHEDULER_SET_RES(QSchedulerSetPtzPresetsRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetPtzPresetsReq)
struct QSchedulerGetPtzPresetsRes
{
    // The choices for videoId. Presets have no such list and arrive just as numbers.
    QString channels;
    QString videoId;
    qint32 preset1 = 0;
    qint32 preset2 = 0;
    qint32 waitTime = 0;
};
Q_IO_RECORD(QSchedulerGetPtzPresetsRes, "scheduler_messages", Q_IO_FIELD(channels),
    Q_IO_FIELD(videoId), Q_IO_FIELD(preset1), Q_IO_FIELD(preset2), Q_IO_FIELD(waitTime))

// PTZ preset.
struct QSchedulerSetPtzPresetReq
{
    QString taskId;
    QString actionId;
    QString videoId;
    // One preset where the record above has two. The type names differ by a single letter, and the
    // binary form is 4 bytes shorter, so a mix-up of the two commands shifts whatever is read
    // after videoId.
    qint32 preset = 0;
    qint32 waitTime = 0;
};
Q_IO_RECORD(QSchedulerSetPtzPresetReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(videoId), Q_IO_FIELD(preset), Q_IO_FIELD(waitTime))
Q_SCHEDULER_SET_RES(QSchedulerSetPtzPresetRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetPtzPresetReq)
struct QSchedulerGetPtzPresetRes
{
    QString channels;
    QString videoId;
    qint32 preset = 0;
    qint32 waitTime = 0;
};
Q_IO_RECORD(QSchedulerGetPtzPresetRes, "scheduler_messages", Q_IO_FIELD(channels),
    Q_IO_FIELD(videoId), Q_IO_FIELD(preset), Q_IO_FIELD(waitTime))

// No-device event.
struct QSchedulerSetNoDeviceEventReq
{
    QString taskId;
    QString eventId;
    // The selected device as text; the Get response puts the choices in front of it.
    QString device;
    qint32 activationTime = 0;
};
Q_IO_RECORD(QSchedulerSetNoDeviceEventReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(device), Q_IO_FIELD(activationTime))
Q_SCHEDULER_SET_RES(QSchedulerSetNoDeviceEventRes)
Q_SCHEDULER_EVENT_GET_REQ(QSchedulerGetNoDeviceEventReq)
struct QSchedulerGetNoDeviceEventRes
{
    // The choices for device, an XML document in a string that the view has to parse separately.
    QString devices;
    QString device;
    qint32 activationTime = 0;
};
Q_IO_RECORD(QSchedulerGetNoDeviceEventRes, "scheduler_messages", Q_IO_FIELD(devices),
    Q_IO_FIELD(device), Q_IO_FIELD(activationTime))

// Start program.
struct QSchedulerSetStartProgramReq
{
    QString taskId;
    QString actionId;
    QString programName;
    // One list entry for each argument, so an argument with a space in it, such as "my file",
    // stays a single entry and needs no quoting in this record. An empty list means no arguments.
    QStringList programArgs;
};
Q_IO_RECORD(QSchedulerSetStartProgramReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(programName), Q_IO_FIELD(programArgs))
Q_SCHEDULER_SET_RES(QSchedulerSetStartProgramRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetStartProgramReq)
struct QSchedulerGetStartProgramRes
{
    // The stored name and arguments as they are, without a list of programs to choose from.
    QString programName;
    QStringList programArgs;
};
Q_IO_RECORD(QSchedulerGetStartProgramRes, "scheduler_messages", Q_IO_FIELD(programName),
    Q_IO_FIELD(programArgs))

// Client console: show layout.
struct QSchedulerSetLayoutActionReq
{
    QString taskId;
    QString actionId;
    // Monitor and layout are both text. The Get response returns them without any list of choices,
    // so a view has to get the possible values by other means.
    QString monitor;
    QString layout;
};
Q_IO_RECORD(QSchedulerSetLayoutActionReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(monitor), Q_IO_FIELD(layout))
Q_SCHEDULER_SET_RES(QSchedulerSetLayoutActionRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetLayoutActionReq)
struct QSchedulerGetLayoutActionRes
{
    QString monitor;
    QString layout;
};
Q_IO_RECORD(
    QSchedulerGetLayoutActionRes, "scheduler_messages", Q_IO_FIELD(monitor), Q_IO_FIELD(layout))

// Client console: show message.
struct QSchedulerSetMessageActionReq
{
    QString taskId;
    QString actionId;
    QString message;
    // A parameter of the message, not to be confused with actionId, which addresses the scheduler
    // item itself.
    QString action;
};
Q_IO_RECORD(QSchedulerSetMessageActionReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(message), Q_IO_FIELD(action))
Q_SCHEDULER_SET_RES(QSchedulerSetMessageActionRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetMessageActionReq)
struct QSchedulerGetMessageActionRes
{
    QString message;
    QString action;
};
Q_IO_RECORD(
    QSchedulerGetMessageActionRes, "scheduler_messages", Q_IO_FIELD(message), Q_IO_FIELD(action))

// Client console: audio channel.
struct QSchedulerSetAudioActionReq
{
    QString taskId;
    QString actionId;
    // Audio is the one client console action whose Get response also carries a list of choices.
    QString audio;
};
Q_IO_RECORD(QSchedulerSetAudioActionReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(audio))
Q_SCHEDULER_SET_RES(QSchedulerSetAudioActionRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetAudioActionReq)
struct QSchedulerGetAudioActionRes
{
    // The choices come before the selected audio channel, as in the video records.
    QString channels;
    QString audio;
};
Q_IO_RECORD(
    QSchedulerGetAudioActionRes, "scheduler_messages", Q_IO_FIELD(channels), Q_IO_FIELD(audio))

// Client console: play sound.
struct QSchedulerSetPlaySoundActionReq
{
    QString taskId;
    QString actionId;
    // A single string that is passed on as it stands; the sound data itself is not part of the
    // record.
    QString mediaSource;
};
Q_IO_RECORD(QSchedulerSetPlaySoundActionReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(mediaSource))
Q_SCHEDULER_SET_RES(QSchedulerSetPlaySoundActionRes)
Q_SCHEDULER_ACTION_GET_REQ(QSchedulerGetPlaySoundActionReq)
struct QSchedulerGetPlaySoundActionRes
{
    QString mediaSource;
};
Q_IO_RECORD(QSchedulerGetPlaySoundActionRes, "scheduler_messages", Q_IO_FIELD(mediaSource))

// Server-manager new event: the filter fields keep their underscore names.
struct QPelkSetServerManagerNewEventReq
{
    QString taskId;
    QString eventId;
    // From here on the fields are the filter, 13 in all, and the Get response repeats them in this
    // order. The ids of area, brand, territory, city and station are 64 bits wide while the other
    // numbers have 32, so changing one type moves everything behind it in the binary form.
    qint32 severity_min = 0;
    qint32 severity_max = 0;
    qint32 category = 0;
    qint32 type = 0;
    qint64 area_id = 0;
    qint64 brand_id = 0;
    qint64 territory_id = 0;
    qint64 city_id = 0;
    qint64 station_id = 0;
    qint32 source_num = 0;
    QString source_name;
    QString message;
    QString ex_data;
};
// The underscore names are listed as they are because they become the XML elements; renaming a
// member to the style of the other records would break the exchange with existing peers.
Q_IO_RECORD(QPelkSetServerManagerNewEventReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(eventId), Q_IO_FIELD(severity_min), Q_IO_FIELD(severity_max), Q_IO_FIELD(category),
    Q_IO_FIELD(type), Q_IO_FIELD(area_id), Q_IO_FIELD(brand_id), Q_IO_FIELD(territory_id),
    Q_IO_FIELD(city_id), Q_IO_FIELD(station_id), Q_IO_FIELD(source_num), Q_IO_FIELD(source_name),
    Q_IO_FIELD(message), Q_IO_FIELD(ex_data))
Q_SCHEDULER_SET_RES(QPelkSetServerManagerNewEventRes)
Q_SCHEDULER_EVENT_GET_REQ(QPelkGetServerManagerNewEventReq)
struct QPelkGetServerManagerNewEventRes
{
    // A new response takes 72 bytes in binary form: five 32-bit numbers make 20, five 64-bit ids
    // 40, and three empty strings 12 for their lengths. The Set request adds two more strings and
    // so takes 80.
    qint32 severity_min = 0;
    qint32 severity_max = 0;
    qint32 category = 0;
    qint32 type = 0;
    qint64 area_id = 0;
    qint64 brand_id = 0;
    qint64 territory_id = 0;
    qint64 city_id = 0;
    qint64 station_id = 0;
    qint32 source_num = 0;
    QString source_name;
    QString message;
    QString ex_data;
};
Q_IO_RECORD(QPelkGetServerManagerNewEventRes, "scheduler_messages", Q_IO_FIELD(severity_min),
    Q_IO_FIELD(severity_max), Q_IO_FIELD(category), Q_IO_FIELD(type), Q_IO_FIELD(area_id),
    Q_IO_FIELD(brand_id), Q_IO_FIELD(territory_id), Q_IO_FIELD(city_id), Q_IO_FIELD(station_id),
    Q_IO_FIELD(source_num), Q_IO_FIELD(source_name), Q_IO_FIELD(message), Q_IO_FIELD(ex_data))

// Server-manager report.
struct QPelkSetPelkServerManagerSendReportReq
{
    // This is an action, addressed by actionId, while the new event above is an event. Pelk occurs
    // twice in the type name and therefore also in the name of the XML element.
    QString taskId;
    QString actionId;
    // One severity for the report to be sent, where the event filter has a minimum and a maximum.
    qint32 severity = 0;
    qint32 source_num = 0;
    QString source_name;
    QString message;
};
Q_IO_RECORD(QPelkSetPelkServerManagerSendReportReq, "scheduler_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(severity), Q_IO_FIELD(source_num), Q_IO_FIELD(source_name),
    Q_IO_FIELD(message))
Q_SCHEDULER_SET_RES(QPelkSetPelkServerManagerSendReportRes)
Q_SCHEDULER_ACTION_GET_REQ(QPelkGetPelkServerManagerSendReportReq)
struct QPelkGetPelkServerManagerSendReportRes
{
    // The same four parameters in the order of the Set request. They share three names with the
    // event filter, but the layout differs, so the records can't stand in for each other.
    qint32 severity = 0;
    qint32 source_num = 0;
    QString source_name;
    QString message;
};
Q_IO_RECORD(QPelkGetPelkServerManagerSendReportRes, "scheduler_messages", Q_IO_FIELD(severity),
    Q_IO_FIELD(source_num), Q_IO_FIELD(source_name), Q_IO_FIELD(message))

#undef Q_SCHEDULER_EVENT_GET_REQ
#undef Q_SCHEDULER_ACTION_GET_REQ
#undef Q_SCHEDULER_SET_RES
