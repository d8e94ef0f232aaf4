/*
 * Fills an add request from a task and, through the framework's macros, defines the backup
 * commands and the status message.
 */
#include "messages/pelkbackup_messages/pelkbackupmessages.h"

// Leaves queue untouched, so the caller sets it separately; progress and other status fields have
// no place in the request.
void QPelkBackupAddTaskReq::setDefinition(const QPelkBackupTask &task)
{
    taskId = task.taskId;
    name = task.name;
    dvrId = task.dvrId;
    address = task.address;
    login = task.login;
    password = task.password;
    port = task.port;
    beginTime = task.beginTime;
    endTime = task.endTime;
    channels = task.channels;
    destination = task.destination;
    number = task.number;
    text = task.text;
    addPlayer = task.addPlayer;
}

Q_IO_DEFINE_COMMAND(QPelkBackupGetStatus)
Q_IO_DEFINE_COMMAND(QPelkBackupAddTask)
Q_IO_DEFINE_COMMAND(QPelkBackupDelTask)
Q_IO_DEFINE_COMMAND(QPelkBackupMoveTask)
Q_IO_DEFINE_MESSAGE(QPelkBackupTaskStatusMsg)

Q_IO_DEFINE_GROUP(registerPelkBackupMessages)
