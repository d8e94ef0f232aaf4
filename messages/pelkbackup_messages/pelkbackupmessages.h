#pragma once

// The commands and the message of the backup manager, a core plug-in outside
// the console (named "PelkBackup") that copies recordings of a recorder into
// folders on the operator's machine. It keeps three queues of tasks, serves
// the object "object.PelkBackupManager..kiv" and reports each running task
// by PelkBackupTaskStatusMsg on it. The console only sends these commands
// and reads the message; it never registers the types: the backup manager
// does (registerPelkBackupMessages), so without one nothing can be sent.

#include "framework/iorecord.h"
#include "framework/iotype.h"

#include <QList>
#include <QString>

struct IfIoManager;

// One backup task. Fields up to addPlayer are the task's definition (what
// the add command carries); the rest is its status, filled by the manager.
struct QPelkBackupTask
{
    QString taskId; // "backupTask" and a UUID without braces and hyphens
    QString name;
    QString dvrId; // the recorder's device name
    QString address; // how the manager reaches the recorder
    QString login;
    QString password;
    qint32 port = 0;
    qint64 beginTime = 0; // ms since the epoch
    qint64 endTime = 0; // ms since the epoch; above beginTime
    QList<qint32> channels; // video channel numbers, never empty
    QString destination; // an existing folder
    qint32 number = 0; // 0 in every task the console makes
    QString text; // empty in every task the console makes
    bool addPlayer = false;
    qint64 size = 0; // bytes copied so far
    qint64 files = 0;
    qint32 progress = 0; // percent
    qint64 startTime = 0; // ms since the epoch; 0 or less: not yet
    qint64 finishTime = 0; // ms since the epoch; 0 or less: not yet
    qint32 state = 0; // QPelkBackupTask::State
    QString message;

    enum State : qint32 { Waiting = 0, Running = 1, Finished = 2, Failed = 3, ConnectionError = 4 };
};
Q_IO_RECORD(QPelkBackupTask, "pelk_backup_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(name),
    Q_IO_FIELD(dvrId), Q_IO_FIELD(address), Q_IO_FIELD(login), Q_IO_FIELD(password),
    Q_IO_FIELD(port), Q_IO_FIELD(beginTime), Q_IO_FIELD(endTime), Q_IO_FIELD(channels),
    Q_IO_FIELD(destination), Q_IO_FIELD(number), Q_IO_FIELD(text), Q_IO_FIELD(addPlayer),
    Q_IO_FIELD(size), Q_IO_FIELD(files), Q_IO_FIELD(progress), Q_IO_FIELD(startTime),
    Q_IO_FIELD(finishTime), Q_IO_FIELD(state), Q_IO_FIELD(message))

struct QPelkBackupEmpty
{
};
Q_IO_EMPTY_RECORD(QPelkBackupEmpty, "pelk_backup_messages")

struct QPelkBackupQueue
{
    qint32 queue = 0; // 0 to 2
};
Q_IO_RECORD(QPelkBackupQueue, "pelk_backup_messages", Q_IO_FIELD(queue))

struct QPelkBackupTaskList
{
    QList<QPelkBackupTask> tasks; // in queue order
};
Q_IO_RECORD(QPelkBackupTaskList, "pelk_backup_messages", Q_IO_FIELD(tasks))

// The queue, then the task's definition.
struct QPelkBackupAddTaskReq
{
    qint32 queue = 0;
    QString taskId;
    QString name;
    QString dvrId;
    QString address;
    QString login;
    QString password;
    qint32 port = 0;
    qint64 beginTime = 0;
    qint64 endTime = 0;
    QList<qint32> channels;
    QString destination;
    qint32 number = 0;
    QString text;
    bool addPlayer = false;

    // Takes fields 1 to 14 of the task.
    void setDefinition(const QPelkBackupTask &task);
};
Q_IO_RECORD(QPelkBackupAddTaskReq, "pelk_backup_messages", Q_IO_FIELD(queue), Q_IO_FIELD(taskId),
    Q_IO_FIELD(name), Q_IO_FIELD(dvrId), Q_IO_FIELD(address), Q_IO_FIELD(login),
    Q_IO_FIELD(password), Q_IO_FIELD(port), Q_IO_FIELD(beginTime), Q_IO_FIELD(endTime),
    Q_IO_FIELD(channels), Q_IO_FIELD(destination), Q_IO_FIELD(number), Q_IO_FIELD(text),
    Q_IO_FIELD(addPlayer))

struct QPelkBackupDelTaskReq
{
    qint32 queue = 0;
    QString taskId;
};
Q_IO_RECORD(QPelkBackupDelTaskReq, "pelk_backup_messages", Q_IO_FIELD(queue), Q_IO_FIELD(taskId))

struct QPelkBackupMoveTaskReq
{
    QString taskId;
    qint32 queue = 0;
    qint32 position = 0; // 0 = first
};
Q_IO_RECORD(QPelkBackupMoveTaskReq, "pelk_backup_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(queue),
    Q_IO_FIELD(position))

// Types, in registration order.
Q_IO_COMMAND(QPelkBackupGetStatus, IfPelkBackupGetStatus, "PelkBackupGetStatus", QPelkBackupQueue,
    QPelkBackupTaskList, "{7A43D5F2-2BAE-40F0-BA20-612D75DE7B29}")
Q_IO_COMMAND(QPelkBackupAddTask, IfPelkBackupAddTask, "PelkBackupAddTask", QPelkBackupAddTaskReq,
    QPelkBackupEmpty, "{C8C9AED4-D568-491F-964B-1C854696B781}")
Q_IO_COMMAND(QPelkBackupDelTask, IfPelkBackupDelTask, "PelkBackupDelTask", QPelkBackupDelTaskReq,
    QPelkBackupEmpty, "{F4386718-51D2-49EC-A08E-10EF9739951B}")
Q_IO_COMMAND(QPelkBackupMoveTask, IfPelkBackupMoveTask, "PelkBackupMoveTask",
    QPelkBackupMoveTaskReq, QPelkBackupEmpty, "{0441D75C-CAA5-48F3-8805-F1B38C58E3CF}")
// Published on the manager's object: the task id and the current status.
Q_IO_MESSAGE(QPelkBackupTaskStatusMsg, IfPelkBackupTaskStatusMsg, "PelkBackupTaskStatusMsg",
    QPelkBackupTask, "{A93E9465-3656-42B9-8310-123C5008712B}")

// Registers the types above with a type registry. Called by a backup
// manager only.
void registerPelkBackupMessages(IfIoManager *registry);
