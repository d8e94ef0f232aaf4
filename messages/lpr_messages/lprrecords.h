/*
 * Describes each record twice: as a plain struct and as the field list below it, from which the
 * framework sizes, encodes and decodes the struct in binary and XML. QLprEvent, QLprChannel,
 * QLprNumberedName and QLprDeviceInfo are the building blocks that the request, response and
 * notification records nest or keep in lists, so they have to be declared first. The outer records
 * are paired into commands and a message in lprmessages.h.
 */
#pragma once

// Records of the plate recognition group "lpr_messages": recognised plate
// events, their search and images, the recognition configuration and the
// settings of a scheduler event tied to recognised plates. Plain values
// without locks. A new record has every number 0, every flag false and every
// text and list empty, except the search's plateImg, which starts true. The
// meaning of the codes (direction, source, status, owner) and the time units
// belong to whatever answers the commands.

#include "framework/iorecord.h"

// One recognised plate.
struct QLprEvent
{
    qint64 id = 0;
    qint64 time = 0;
    qint64 localTime = 0;
    qint64 time2 = 0;
    QString licenceNo;
    qint32 source = 0;
    qint32 direction = 0;
    qint32 regionId = 0;
    QString regionName;
    QByteArray plateImg;
    QList<QByteArray> screenshots;
    qint64 owner = 0;
    qint32 status = 0;
    QString exData;
};
// The order of this list is the order of the bytes and of the XML elements. An empty event takes
// 76 bytes: five 8-byte numbers, four 4-byte numbers and five 4-byte counts.
Q_IO_RECORD(QLprEvent, "lpr_messages", Q_IO_FIELD(id), Q_IO_FIELD(time), Q_IO_FIELD(localTime),
    Q_IO_FIELD(time2), Q_IO_FIELD(licenceNo), Q_IO_FIELD(source), Q_IO_FIELD(direction),
    Q_IO_FIELD(regionId), Q_IO_FIELD(regionName), Q_IO_FIELD(plateImg), Q_IO_FIELD(screenshots),
    Q_IO_FIELD(owner), Q_IO_FIELD(status), Q_IO_FIELD(exData))

// The recognition settings of one channel; made only by decoding.
struct QLprChannel
{
    qint32 number = 0;
    qint32 direction = 0;
    bool trace = false;
    qint32 stream = 0;
    qint32 screenshotChannel = 0;
    qint32 screenshotStream = 0;
    bool openGate = false;
    qint32 gate = 0;
    bool videoResize = false;
    QByteArray mask;
    bool detectMotion = false;
    bool detectInput = false;
    qint32 input = 0;
};
// Eight 4-byte values, the count of the mask among them, and five one-byte flags make 37 bytes
// before the bytes of the mask itself.
Q_IO_RECORD(QLprChannel, "lpr_messages", Q_IO_FIELD(number), Q_IO_FIELD(direction),
    Q_IO_FIELD(trace), Q_IO_FIELD(stream), Q_IO_FIELD(screenshotChannel),
    Q_IO_FIELD(screenshotStream), Q_IO_FIELD(openGate), Q_IO_FIELD(gate), Q_IO_FIELD(videoResize),
    Q_IO_FIELD(mask), Q_IO_FIELD(detectMotion), Q_IO_FIELD(detectInput), Q_IO_FIELD(input))

// A number with its display name (channels, gates, inputs).
struct QLprNumberedName
{
    qint32 number = 0;
    QString name;
};
Q_IO_RECORD(QLprNumberedName, "lpr_messages", Q_IO_FIELD(number), Q_IO_FIELD(name))

// One device with its cameras; cameraNames[i] names cameras[i].
struct QLprDeviceInfo
{
    QString id;
    QString name;
    QList<qint32> cameras;
    // Each list is written with its own count, so the format does not hold the two to equal
    // lengths; whoever fills them must.
    QStringList cameraNames;
};
Q_IO_RECORD(QLprDeviceInfo, "lpr_messages", Q_IO_FIELD(id), Q_IO_FIELD(name), Q_IO_FIELD(cameras),
    Q_IO_FIELD(cameraNames))

struct QLprEventNotifyData
{
    QLprEvent event;
    QString dvrId;
};
// The event is written in place with no length in front: 76 bytes when empty, plus 4 for the count
// of dvrId, gives 80.
Q_IO_RECORD(QLprEventNotifyData, "lpr_messages", Q_IO_FIELD(event), Q_IO_FIELD(dvrId))

struct QLprQueryReq
{
    qint64 time1 = 0;
    qint64 time2 = 0;
    qint64 arriveTime1 = 0;
    qint64 arriveTime2 = 0;
    QString licenceNo;
    bool fuzzyMatch = false;
    qint32 direction = 0;
    QList<qint32> sources;
    QList<qint32> regions;
    qint64 owner = 0;
    qint32 status = 0;
    bool notLeft = false;
    qint32 stayedLongerThan = 0;
    qint32 limit = 0;
    bool plateImg = true; // the answer carries the plate images
    bool screenshots = false;
    bool sortDesc = false;
};
// In an empty request plateImg lies at offset 70 of 73 bytes. Text in licenceNo or entries in
// sources or regions push it further back.
Q_IO_RECORD(QLprQueryReq, "lpr_messages", Q_IO_FIELD(time1), Q_IO_FIELD(time2),
    Q_IO_FIELD(arriveTime1), Q_IO_FIELD(arriveTime2), Q_IO_FIELD(licenceNo), Q_IO_FIELD(fuzzyMatch),
    Q_IO_FIELD(direction), Q_IO_FIELD(sources), Q_IO_FIELD(regions), Q_IO_FIELD(owner),
    Q_IO_FIELD(status), Q_IO_FIELD(notLeft), Q_IO_FIELD(stayedLongerThan), Q_IO_FIELD(limit),
    Q_IO_FIELD(plateImg), Q_IO_FIELD(screenshots), Q_IO_FIELD(sortDesc))
struct QLprQueryRes
{
    QList<QLprEvent> events;
    // Written after the events, so a body cut inside the list ends before this flag.
    bool overflow = false;
};
Q_IO_RECORD(QLprQueryRes, "lpr_messages", Q_IO_FIELD(events), Q_IO_FIELD(overflow))

struct QLprGetDetailsReq
{
    // The three fields have the names and types of their counterparts in QLprEvent, so a request
    // can be filled from an event that a query returned.
    qint64 time = 0;
    QString licenceNo;
    qint32 source = 0;
};
Q_IO_RECORD(
    QLprGetDetailsReq, "lpr_messages", Q_IO_FIELD(time), Q_IO_FIELD(licenceNo), Q_IO_FIELD(source))
struct QLprGetDetailsRes
{
    QByteArray plateImg;
    QList<QByteArray> screenshots;
};
Q_IO_RECORD(QLprGetDetailsRes, "lpr_messages", Q_IO_FIELD(plateImg), Q_IO_FIELD(screenshots))

struct QSetLprConfigReq
{
    // These three fields recur with the same names and types in QGetLprConfigRes, so a
    // configuration that was read can be changed and copied back field by field.
    QString path;
    QStringList countries;
    QList<QLprChannel> channels;
};
Q_IO_RECORD(
    QSetLprConfigReq, "lpr_messages", Q_IO_FIELD(path), Q_IO_FIELD(countries), Q_IO_FIELD(channels))
struct QSetLprConfigRes
{
};
// A record without fields takes no bytes in binary and is a single empty element in XML.
Q_IO_EMPTY_RECORD(QSetLprConfigRes, "lpr_messages")

struct QGetLprConfigReq
{
};
Q_IO_EMPTY_RECORD(QGetLprConfigReq, "lpr_messages")
struct QGetLprConfigRes
{
    QString path;
    qint32 maxChannelCount = 0;
    QStringList availableCountries;
    QList<QLprNumberedName> availableChannels;
    QList<QLprNumberedName> availableGates;
    QList<QLprNumberedName> availableInputs;
    QStringList countries;
    QList<QLprChannel> channels;
};
Q_IO_RECORD(QGetLprConfigRes, "lpr_messages", Q_IO_FIELD(path), Q_IO_FIELD(maxChannelCount),
    Q_IO_FIELD(availableCountries), Q_IO_FIELD(availableChannels), Q_IO_FIELD(availableGates),
    Q_IO_FIELD(availableInputs), Q_IO_FIELD(countries), Q_IO_FIELD(channels))

struct QSetLprSchedulerEventReq
{
    QString taskId;
    QString eventId;
    QString deviceId;
    QString licenceNo;
    // Here direction comes before source, the reverse of QLprEvent. Both are qint32, so an
    // initialiser list in the wrong order still compiles.
    qint32 direction = 0;
    qint64 owner = 0;
    qint32 source = 0;
    qint32 status = 0;
};
Q_IO_RECORD(QSetLprSchedulerEventReq, "lpr_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId),
    Q_IO_FIELD(deviceId), Q_IO_FIELD(licenceNo), Q_IO_FIELD(direction), Q_IO_FIELD(owner),
    Q_IO_FIELD(source), Q_IO_FIELD(status))
struct QSetLprSchedulerEventRes
{
};
Q_IO_EMPTY_RECORD(QSetLprSchedulerEventRes, "lpr_messages")

struct QGetLprSchedulerEventReq
{
    QString taskId;
    QString eventId;
};
Q_IO_RECORD(QGetLprSchedulerEventReq, "lpr_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(eventId))
struct QGetLprSchedulerEventRes
{
    // Apart from this list the answer repeats the settings of the set request from deviceId to
    // status. It does not return taskId and eventId, so the caller has to remember which event it
    // asked for.
    QList<QLprDeviceInfo> devicesInfo;
    QString deviceId;
    QString licenceNo;
    qint32 direction = 0;
    qint64 owner = 0;
    qint32 source = 0;
    qint32 status = 0;
};
Q_IO_RECORD(QGetLprSchedulerEventRes, "lpr_messages", Q_IO_FIELD(devicesInfo), Q_IO_FIELD(deviceId),
    Q_IO_FIELD(licenceNo), Q_IO_FIELD(direction), Q_IO_FIELD(owner), Q_IO_FIELD(source),
    Q_IO_FIELD(status))
