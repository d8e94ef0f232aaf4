#pragma once

// The commands and the message of the local archive engine, a component
// outside the console that records camera channels into an archive on the
// operator's machine. The console only sends these commands and reads the
// message; it never registers the types itself: the engine registers them
// (registerLocalArchiveMessages) when it is there, so without an engine none
// of them can be created and every step that would send one does nothing.
//
// Objects (core/objectpath.h): the storage object
// localArchiveStorageObjectName(connection) takes the archive commands and
// publishes LocalArchiveChangedMsg; the status object
// localArchiveStatusObjectName(connection) answers LocalArchiveGetStatus and
// cancels a running storage operation on an empty LocalArchiveOpen. The
// record action's two commands go to the scheduler object of the task.

#include "framework/iorecord.h"
#include "framework/iotype.h"

#include <QList>
#include <QString>
#include <QStringList>

struct IfIoManager;

// ---------------------------------------------------------------------------
// Records.

struct QLocalArchiveEmpty
{
};
Q_IO_EMPTY_RECORD(QLocalArchiveEmpty, "local_archive_messages")

// A directory, a data path or a channel, by command.
struct QLocalArchivePath
{
    QString path;
};
Q_IO_RECORD(QLocalArchivePath, "local_archive_messages", Q_IO_FIELD(path))

struct QLocalArchiveChannel
{
    QString channel;
};
Q_IO_RECORD(QLocalArchiveChannel, "local_archive_messages", Q_IO_FIELD(channel))

struct QLocalArchiveConfig
{
    QString indexPath; // empty when no archive is open
    QStringList dataPaths;
    QList<qint64> sizes; // megabytes, one per data path
};
Q_IO_RECORD(QLocalArchiveConfig, "local_archive_messages", Q_IO_FIELD(indexPath),
    Q_IO_FIELD(dataPaths), Q_IO_FIELD(sizes))

// An XML item document (root element shown as root item) carried as text.
struct QLocalArchiveChannels
{
    QString document;
};
Q_IO_RECORD(QLocalArchiveChannels, "local_archive_messages", Q_IO_FIELD(document))

struct QLocalArchiveCheckPathRes
{
    bool exists = false;
};
Q_IO_RECORD(QLocalArchiveCheckPathRes, "local_archive_messages", Q_IO_FIELD(exists))

struct QLocalArchiveSetPathSizeReq
{
    QString path;
    qint64 size = 0; // megabytes
};
Q_IO_RECORD(
    QLocalArchiveSetPathSizeReq, "local_archive_messages", Q_IO_FIELD(path), Q_IO_FIELD(size))

struct QLocalArchiveStatus
{
    QString message;
    QString path;
    bool busy = false; // a storage operation still runs
    bool ready = false; // an archive is open; the fields below describe it
    qint64 firstRecordTime = 0; // ms since the epoch; 0 or less: none
    qint64 size = 0; // bytes
    qint32 freePercent = 0;
};
Q_IO_RECORD(QLocalArchiveStatus, "local_archive_messages", Q_IO_FIELD(message), Q_IO_FIELD(path),
    Q_IO_FIELD(busy), Q_IO_FIELD(ready), Q_IO_FIELD(firstRecordTime), Q_IO_FIELD(size),
    Q_IO_FIELD(freePercent))

struct QLocalArchiveChannelConfig
{
    QString channel; // empty in a response: the channel is not set up
    qint32 stream = 0; // 0 to 2
    qint32 mode = 0; // 0 always, 1 while the recorder records, 2 by a scheduler action
    QString name;
    bool disconnectIdle = false;
    qint32 preBuffer = 0; // seconds
    bool iFramesOnly = false;
    qint32 allocatedBytes = 0; // responses only
    qint32 frameCount = 0; // responses only
};
Q_IO_RECORD(QLocalArchiveChannelConfig, "local_archive_messages", Q_IO_FIELD(channel),
    Q_IO_FIELD(stream), Q_IO_FIELD(mode), Q_IO_FIELD(name), Q_IO_FIELD(disconnectIdle),
    Q_IO_FIELD(preBuffer), Q_IO_FIELD(iFramesOnly), Q_IO_FIELD(allocatedBytes),
    Q_IO_FIELD(frameCount))

struct QSchedulerRecordActionReq
{
    QString taskId;
    QString actionId;
};
Q_IO_RECORD(
    QSchedulerRecordActionReq, "local_archive_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId))

struct QSchedulerRecordAction
{
    QString camera; // the "object" of a recorded channel item
    qint64 postTime = 0; // seconds
};
Q_IO_RECORD(
    QSchedulerRecordAction, "local_archive_messages", Q_IO_FIELD(camera), Q_IO_FIELD(postTime))

struct QSchedulerSetRecordActionReq
{
    QString taskId;
    QString actionId;
    QString camera;
    qint64 postTime = 0;
    qint32 reserved = 0; // always sent as 0
};
Q_IO_RECORD(QSchedulerSetRecordActionReq, "local_archive_messages", Q_IO_FIELD(taskId),
    Q_IO_FIELD(actionId), Q_IO_FIELD(camera), Q_IO_FIELD(postTime), Q_IO_FIELD(reserved))

// ---------------------------------------------------------------------------
// Types, in registration order.

Q_IO_COMMAND(QLocalArchiveGetConfig, IfLocalArchiveGetConfig, "LocalArchiveGetConfig",
    QLocalArchiveEmpty, QLocalArchiveConfig, "{41FC608B-F519-4748-A293-0E3F9A28E289}")
Q_IO_COMMAND(QLocalArchiveGetChannels, IfLocalArchiveGetChannels, "LocalArchiveGetChannels",
    QLocalArchiveEmpty, QLocalArchiveChannels, "{A08AF329-6CBB-423C-84FC-E6F27B5E7575}")
Q_IO_COMMAND(QLocalArchiveCheckPath, IfLocalArchiveCheckPath, "LocalArchiveCheckPath",
    QLocalArchivePath, QLocalArchiveCheckPathRes, "{54419EE9-3C80-471E-BDBC-5678B7E8142B}")
// An empty path closes the open archive; on the status object it cancels
// the running storage operation.
Q_IO_COMMAND(QLocalArchiveOpen, IfLocalArchiveOpen, "LocalArchiveOpen", QLocalArchivePath,
    QLocalArchiveEmpty, "{6CE9746B-9DF6-4747-992D-6C0F3B94E5CA}")
Q_IO_COMMAND(QLocalArchiveAddPath, IfLocalArchiveAddPath, "LocalArchiveAddPath", QLocalArchivePath,
    QLocalArchiveEmpty, "{ABF334AE-43CD-49D5-80E3-4F872F002019}")
Q_IO_COMMAND(QLocalArchiveDelPath, IfLocalArchiveDelPath, "LocalArchiveDelPath", QLocalArchivePath,
    QLocalArchiveEmpty, "{C52465E9-A79D-43F8-B38B-8158B8BDED37}")
Q_IO_COMMAND(QLocalArchiveSetPathSize, IfLocalArchiveSetPathSize, "LocalArchiveSetPathSize",
    QLocalArchiveSetPathSizeReq, QLocalArchiveEmpty, "{5B26713C-4F09-4D9C-945E-CF7A902A17AE}")
Q_IO_COMMAND(QLocalArchiveDisableChannel, IfLocalArchiveDisableChannel,
    "LocalArchiveDisableChannel", QLocalArchiveChannel, QLocalArchiveEmpty,
    "{E93D285A-966A-47EF-8331-F1065FE02156}")
Q_IO_COMMAND(QLocalArchiveGetChannelConfig, IfLocalArchiveGetChannelConfig,
    "LocalArchiveGetChannelConfig", QLocalArchiveChannel, QLocalArchiveChannelConfig,
    "{FAA2F40D-D904-43B2-BD8E-E707148BA75D}")
Q_IO_COMMAND(QLocalArchiveSetChannelConfig, IfLocalArchiveSetChannelConfig,
    "LocalArchiveSetChannelConfig", QLocalArchiveChannelConfig, QLocalArchiveEmpty,
    "{477879B5-F6D9-423E-876C-A0426FD43409}")
Q_IO_COMMAND(QLocalArchiveGetStatus, IfLocalArchiveGetStatus, "LocalArchiveGetStatus",
    QLocalArchiveEmpty, QLocalArchiveStatus, "{647F6D3D-8B54-4321-8489-57DAC0230F46}")
Q_IO_COMMAND(QSchedulerGetRecordAction, IfSchedulerGetRecordAction, "SchedulerGetRecordAction",
    QSchedulerRecordActionReq, QSchedulerRecordAction, "{A90107C7-95A0-4FD3-AB70-3ADBBCEA4E96}")
Q_IO_COMMAND(QSchedulerSetRecordAction, IfSchedulerSetRecordAction, "SchedulerSetRecordAction",
    QSchedulerSetRecordActionReq, QLocalArchiveEmpty, "{06050B08-1BEE-4378-A5C9-2425C3F2F9C3}")
// Published by the storage object when its configuration or its recorded
// channels changed; it carries nothing the console reads.
Q_IO_MESSAGE(QLocalArchiveChangedMsg, IfLocalArchiveChangedMsg, "LocalArchiveChangedMsg",
    QLocalArchiveEmpty, "{E087313B-21D2-4FDC-B61B-997E9D4BBE91}")

// Registers the types above with a type registry. Called by an engine only.
void registerLocalArchiveMessages(IfIoManager *registry);
