#pragma once

// What the views and dialogs of the users plug-in share: creating a command of
// the user group by its interface id and running it on the user manager's
// proxy, the stored form of a password, and the console's cache of the
// server's directory accounts and groups.
//
// GUI thread only, except the cache's lost-connection mark.

#include "core/ifunknown.h"
#include "framework/cmd.h"
#include "messages/user_messages/userrecords.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

class AppLogInterface;
class QCoreCallback;
class QWidget;
struct IfIoManager;
struct IfMsgBase;
struct IfObjectProxy;
struct IfUnknownObject;

namespace QUsersCommon {

// The command of the id from the registry, or null.
QIfHolder<IfCmd> create(IfIoManager *registry, const QIfId &id);
// Hands the command to the proxy and waits for it; whether it succeeded.
bool run(IfObjectProxy *proxy, IfCmd *command, QWidget *parent, AppLogInterface *log,
    const QString &message);
// The MD5 digest of the password's UTF-8 bytes, 32 lower-case hex digits.
QString passwordDigest(const QString &password);

} // namespace QUsersCommon

// The directory accounts and groups the server offered, kept for the dialogs
// that pick one, one cache per console (per type registry). It is emptied when
// the user manager object's connection goes away, so that another server's
// accounts and SIDs are never offered.
class QUserDomainCache
{
public:
    QUserDomainCache();
    ~QUserDomainCache();
    QUserDomainCache(const QUserDomainCache &) = delete;
    QUserDomainCache &operator=(const QUserDomainCache &) = delete;

    // The cache registered for the registry, else one shared by the rest.
    static QUserDomainCache *of(IfIoManager *registry);
    // Makes this the cache of the registry (null: no longer any).
    void registerFor(IfIoManager *registry);
    // Empties both lists whenever the proxy is attached or detached.
    void watch(IfObjectProxy *proxy);

    QList<QDomainUserInfo> &users();
    QList<QDomainGroupInfo> &groups();
    void clearUsers() { m_users.clear(); }
    void clear();

private:
    void connectionChanged(IfUnknownObject *, int);
    void sync();

    IfIoManager *m_registry = nullptr;
    QList<QDomainUserInfo> m_users;
    QList<QDomainGroupInfo> m_groups;
    std::atomic<bool> m_lost {false};
    QIfHolder<IfObjectProxy> m_proxy;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
