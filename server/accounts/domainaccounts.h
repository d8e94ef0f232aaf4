#pragma once

// The answers to "UserGetDomainGroupList " and "UserGetDomainUserList": the
// directory's groups and accounts (QWmicReader), cached until a request asks
// for a reload or the cache came back empty. Owned by the user database,
// which registers both handlers with their access rule.
//
// Thread: both handlers run on the thread the user database gives its
// handlers; a reload blocks it while the account program runs. The caches
// are used by that thread only.

#include "messages/user_messages/userrecords.h"

#include <QList>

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

    // Both answer the cached list and succeed, also after a failed read (then
    // with what was read and the error as the result message).
    void onGetGroupList(int tag, IfUserGetDomainGroupList *command);
    void onGetUserList(int tag, IfUserGetDomainUserList *command);

private:
    void logError(const QString &what);

    IfAppLog *m_log;
    std::unique_ptr<QWmicReader> m_reader;
    QList<QDomainGroupInfo> m_groups;
    QList<QDomainUserInfo> m_users;
};
