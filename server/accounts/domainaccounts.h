#pragma once

// The answers to "UserGetDomainGroupList " and "UserGetDomainUserList": the
// directory's groups and accounts (QWmicReader), cached until a request asks
// for a reload (or the last read failed, or nothing was read yet). Owned by
// the user database, which registers both handlers with their access rule.
//
// Thread: the handlers may run on any thread and return at once; the reads
// run on a worker thread of this object's own, one at a time, so the account
// program never blocks the caller's thread (the database thread, whose SQL
// would wait minutes behind a hanging program). A command is completed on
// the worker, with result 1 also after a failed read (then with what was read
// and the reason as the result message). The caches are guarded by a mutex.
// The destructor waits for the read in progress.

#include "messages/user_messages/userrecords.h"

#include <QList>
#include <QMutex>
#include <QThreadPool>

#include <memory>

struct IfAppLog;
struct IfUserGetDomainGroupList;
struct IfUserGetDomainUserList;
class QWmicReader;

class QDomainAccounts
{
public:
    // The log is not owned; without a reader the system's account database
    // is read.
    explicit QDomainAccounts(IfAppLog *log, std::unique_ptr<QWmicReader> reader = nullptr);
    ~QDomainAccounts();
    QDomainAccounts(const QDomainAccounts &) = delete;
    QDomainAccounts &operator=(const QDomainAccounts &) = delete;

    void onGetGroupList(int tag, IfUserGetDomainGroupList *command);
    void onGetUserList(int tag, IfUserGetDomainUserList *command);

private:
    // Worker thread.
    void answerGroups(IfUserGetDomainGroupList *command);
    void answerUsers(IfUserGetDomainUserList *command);
    void logError(const QString &what);

    IfAppLog *m_log;
    QMutex m_lock; // the caches and their flags
    std::unique_ptr<QWmicReader> m_reader; // worker thread only
    QList<QDomainGroupInfo> m_groups;
    QList<QDomainUserInfo> m_users;
    bool m_groupsValid = false;
    bool m_usersValid = false;
    QThreadPool m_worker;
};
