#pragma once

// The user manager's interface, found through the core plug-in manager under
// the plug-in name "UserManager". Any thread may call it.

#include "core/ifunknown.h"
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
    /** Slot 3: the password check of a login (no throttle: see loginAllowed). */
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
    // loginAllowed before the check (false: refuse without checking; the
    // refusal is logged with the address), and report the outcome with
    // loginResult. authorise does both itself for credentials with an address.
    /** Slot 10. */
    virtual bool loginAllowed(const QString &address) = 0;
    /** Slot 11. */
    virtual void loginResult(const QString &address, bool success) = 0;
};
