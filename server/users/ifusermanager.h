#pragma once

// The user manager's interface, found through the core plug-in manager under
// the plug-in name "UserManager". Any thread may call it.

#include "core/ifunknown.h"
#include "framework/cmdservermessages.h"
#include "server/users/usercredentials.h"

struct IfUserEx;

struct IfUserManager : IfUnknownInterface
{
    Q_IF_ID("{E7BB260C-E4BA-4E0F-9D28-4D64D1737E73}")

    /** Slot 1: the built-in administrator, one reference for the caller. */
    virtual void administrator(IfUserEx **out) = 0;
    /** Slot 2: a password (kind 0) or domain (kind 1) check; one reference on
        success. Credentials with an address go through the login throttle. */
    virtual bool authorise(const QUserCredentials &credentials, IfUserEx **out) = 0;
    /** Slot 3: the password check of a login (no throttle: see loginLockedMs). */
    virtual bool login(const QString &login, const QString &password, IfUserEx **out) = 0;
    /** Slot 4: after the expiry check of the login, whether the cache holds it. */
    virtual bool hasUser(const QString &login) = 0;
    /** Slot 5: the stored local configuration password, empty when none. */
    virtual QString localConfigurationPassword() = 0;
    /** Slot 6: enters or replaces one right of the rights list. */
    virtual void addRight(const QString &name, const QString &description) = 0;
    /** Slot 7: enters a temporary account; false for an empty or known login. */
    virtual bool cacheUser(const QUserInfo &user, const QUserGroupInfo &group) = 0;
    /** Slot 8: a new temporary recorder account derived from the user. */
    virtual QUserLoginData loginData(IfUserEx *user) = 0;
    /** Slot 9: checks a temporary account for a recorder; empty dvrLogin when
        it does not pass. */
    virtual QUserLoginData dvrAccountData(
        const QString &dvrId, const QString &login, const QString &password)
        = 0;

    // The login throttle, for every entry that checks a password: ask
    // loginLockedMs before the check (above 0: refuse without checking and
    // name the time left; the refusal is logged with the entry, the address
    // and the name), and report the outcome with loginResult. authorise does
    // both itself for credentials with an address, in the credentials' entry.
    /** Slot 10: the milliseconds left of a lock, 0 when the attempt may be checked. */
    virtual qint64 loginLockedMs(QLoginEntry entry, const QString &address, const QString &login)
        = 0;
    /** Slot 11. */
    virtual void loginResult(
        QLoginEntry entry, const QString &address, const QString &login, bool success)
        = 0;
    /** Slot 12: the stored local configuration password and whether it opens;
        a stored value that does not open is logged with how to reset it. */
    virtual QLocalPasswordState localConfigurationPasswordState(QString *password) = 0;
    /** Slot 13: enters the temporary account of a login data that loginData
        made for owner. The account shares the owner's group and lives while
        the owner does; an owner that is itself a temporary account gets none.
        False when nothing was entered. */
    virtual bool cacheLoginData(IfUserEx *owner, const QUserLoginData &data) = 0;
    /** Slot 14: the blocked-user list of the command server (blockeduserlist.h),
        given whenever it changes: a temporary account is refused while its
        owner is blocked by login. */
    virtual void setBlockedUsers(const QList<QNetBlockedUser> &entries) = 0;
};
