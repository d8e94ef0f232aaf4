#pragma once

// The console's backup manager "PelkBackup": it serves the object
// "object.PelkBackupManager..kiv" with the commands of
// messages/pelkbackup_messages and runs the tasks of its three queues, one
// task of each queue at a time (backupcopy.h does the copying). Every change
// of a task's state and its progress (at most twice a second) is published
// as PelkBackupTaskStatusMsg on the object.
//
// A task whose recorder cannot be reached or goes away during the copy turns
// to state 4 ("Connection error!") with the reason and is tried again after
// retryMs, going on with the channels it has not completed; other tasks of
// its queue run meanwhile. A task that cannot write (a full destination)
// ends in state 3 with the reason and leaves no file that looks complete.
//
// The tasks are kept in "core/PelkBackupTasks.json" of the settings root,
// the recorders' passwords protected by the settings' key file
// (framework/protectedvalue.h); a restart resumes every task that had not
// ended. The task list answered to the console carries no password.
//
// Thread: commands arrive on the sender's thread and are answered at once;
// each queue has its runner thread. One mutex guards the tasks.

#include "messages/pelkbackup_messages/pelkbackupmessages.h"

#include <QList>
#include <QString>

#include <memory>

struct IfApp;

class QBackupManager
{
public:
    static constexpr int kQueues = 3;

    struct Options
    {
        // How long a task whose recorder was lost waits before it tries again.
        int retryMs = 10000;
        // A recorder that sends nothing for this long is lost.
        int timeoutMs = 15000;
        // The folder whose "backup/KivPlayer" a task copies when asked.
        QString applicationFolder;
    };

    QBackupManager(IfApp *app, const Options &options);
    ~QBackupManager();
    QBackupManager(const QBackupManager &) = delete;
    QBackupManager &operator=(const QBackupManager &) = delete;

    void start();
    void stop();

    // The tasks of a queue as the served status command answers them (the
    // recorders' passwords blank); empty for a queue that does not exist.
    QList<QPelkBackupTask> tasks(int queue);

    class Private;

private:
    std::unique_ptr<Private> d;
};
