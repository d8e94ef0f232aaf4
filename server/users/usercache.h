#pragma once

// The user cache: every user and group of the user database and every
// temporary account, in memory, with the checks that decide a login.
//
// Shared by the network thread (command servers, message proxy and their
// authenticators), the database thread, the HTTP server thread and the
// recorder event server; one mutex guards every table and is held for a whole
// operation, the expiry check and the building of user objects included.
// loginData takes no lock. User objects handed out are immutable and counted.
//
// Expiry: temporary entries (temporary accounts, and domain users entered by
// a domain login) end when unused for expirationTime1 while nothing but the
// cache holds their user object, and in any case expirationTime2 after they
// were made. The login concerned is checked at the start of every check of it,
// and every 600000 ms the next check sweeps the whole cache. Removing an entry
// releases its user object; other holders go on using it.
//
// Temporary accounts (the recorder accounts that a login hands out) belong
// to the user they were made for: they share that user's group object, are
// refused while the owner is gone or blocked by login, make no temporary
// accounts of their own, and go when the owner is removed. Each owner keeps
// its newest accountsPerUser accounts, the cache its newest accountsInAll; the
// oldest are dropped first (holders of their user objects go on using them).
// A sweep logs one summary line of what it expired.
//
// Passwords: a stored user holds the salted form of passwordhash.h or, from
// older databases, the bare MD5 digest; temporary accounts hold the MD5
// digest (the recorders compare it). The slow hash of a check runs outside
// the lock; a password that passed it is remembered per entry (as a keyed
// tag, for as long as the entry keeps that stored form), so the HTTP API's
// check of every request stays fast. A stored user's bare digest is replaced
// by the salted form after the user's next successful login: the login notes
// the upgrade, the database (told through the upgrade sink) makes the salted
// form on its thread, stores it and hands it back (applyPasswordUpgrade).
//
// Domain logins with a Kerberos principal ("name@REALM") map to a stored
// login "name" only when the realm is the acceptor's default realm or the
// stored user's domain (realms compared without case); a principal of another
// realm never takes a short name. Realm-less names are looked up as given.

#include "framework/cmdservermessages.h"
#include "server/users/userclock.h"
#include "server/users/usercredentials.h"
#include "server/users/userex.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <functional>

struct IfAppLog;
class QLocalConfigurationPassword;
class QCoreResult;

class QUserCache
{
public:
    static constexpr qint64 kSweepIntervalMs = 600000;
    static constexpr qint64 kDefaultExpirationTime1Ms = 600000;
    static constexpr qint64 kDefaultExpirationTime2Ms = 172800000;
    static constexpr int kDefaultAccountsPerUser = 16;
    static constexpr int kDefaultAccountsInAll = 10000;

    explicit QUserCache(QUserClock clock = qUserSystemClock());
    ~QUserCache();
    QUserCache(const QUserCache &) = delete;
    QUserCache &operator=(const QUserCache &) = delete;

    // Set at init; log lines are skipped while it is null.
    void setLog(IfAppLog *log);
    void setSimpleAuthentication(bool on);
    void setExpirationTime1(qint64 ms);
    void setExpirationTime2(qint64 ms);
    // The default realm of the domain-login acceptor (empty: none).
    void setDefaultRealm(const QString &realm);
    // Bounds of the temporary accounts (at least 1 each).
    void setAccountLimits(int perUser, int inAll);
    // The blocked-user list of the command server.
    void setBlockedUsers(const QList<QNetBlockedUser> &entries);
    // Not owned; it outlives the cache's users.
    void setPasswordStore(QLocalConfigurationPassword *store);

    // Checks. Each hands out one reference through out on success; a null
    // out fails.
    bool checkPassword(const QUserCredentials &credentials, IfUserEx **out);
    bool checkDomain(const QUserCredentials &credentials, IfUserEx **out);
    bool hasUser(const QString &login);
    // Enters a temporary account (the group record stays out of the group
    // table); false for an empty or known login.
    bool addTemporaryAccount(const QUserInfo &user, const QUserGroupInfo &group);
    // Enters the temporary account of a login data made for owner (see
    // above); false for an empty or known login, an owner that the cache
    // does not hold or that is itself a temporary account.
    bool addOwnedAccount(IfUserEx *owner, const QUserLoginData &data);
    // The number of temporary accounts (owned or not).
    int accountCount();
    // A new temporary recorder account derived from the user; empty for null.
    static QUserLoginData loginData(IfUserEx *user);
    QUserLoginData dvrAccountData(
        const QString &dvrId, const QString &login, const QString &password);

    // The store of the user database.
    void setGroup(const QUserGroupInfo &group);
    bool setUser(const QUserInfo &user);
    bool removeGroup(qint64 id);
    bool removeUser(const QString &login);
    // Replaces every stored group and user by these in one locked step, so a
    // login sees either the old or the new table. Temporary accounts stay,
    // and domain logins while their group does. Users whose group is not
    // among the groups are left out; their logins are answered.
    QStringList replaceStored(const QList<QUserGroupInfo> &groups, const QList<QUserInfo> &users);
    void clear();
    QStringList userLogins();
    QList<qint64> groupIds();
    QHash<QString, QString> rights();
    void addRight(const QString &name, const QString &description);
    QCoreResult storeLocalConfigurationPassword(const QString &password);

    // A stored user whose bare digest a login matched: its salted form is
    // due. The slow hash is made off the login's path, by the user database
    // on its thread, which then calls applyPasswordUpgrade.
    struct PasswordUpgrade
    {
        QString login;
        QString digest;
    };
    // Called when an upgrade becomes due, on the thread of the login and
    // outside the cache's lock; it must not call back into the cache (the
    // user database posts a task that takes the upgrades). Without a sink
    // no upgrade is noted. An empty function clears it; a call in progress
    // ends before this returns.
    void setPasswordUpgradeSink(std::function<void()> sink);
    // The upgrades due, one per login (at most kMaxPendingUpgrades).
    QList<PasswordUpgrade> takePasswordUpgrades();
    static constexpr int kMaxPendingUpgrades = 10000;
    // The entry of login takes the salted form while it still holds digest;
    // false otherwise.
    bool applyPasswordUpgrade(const QString &login, const QString &digest, const QString &salted);

    // The lower-case hexadecimal MD5 digest of the text's UTF-8 bytes.
    static QString passwordMd5(const QString &password);
    // passwordMd5(password) == md5, without building the texts: every
    // request of the HTTP API checks its password.
    static bool passwordMatches(const QString &password, const QString &md5);

private:
    struct Entry
    {
        QUserInfo user;
        QIfHolder<QUserEx> userObject;
        qint64 created = 0;
        qint64 lastUse = 0;
        bool temporary = false;
        // A temporary account made by addTemporaryAccount or addOwnedAccount.
        bool account = false;
        // The login an owned account was made for.
        QString owner;
        // The tag of the password that last passed the salted form's check.
        QByteArray verified;
    };
    enum class Check { Refused, Accepted, NeedsHash };
    enum class Expiry { None, Unused, MaximumTime };

    // The expiry check of one login, and the sweep when it is due.
    void expire(const QString &login, qint64 now, bool sweep);
    Expiry expireOne(const QString &login, qint64 now);
    // Index upkeep before an entry leaves m_users.
    void forget(const QString &login, const Entry &entry);
    void dropAccountsOf(const QString &owner);
    void rebuildAccountIndex();
    void enforceAccountLimits(const QString &owner);
    bool ownerBlocked(const QString &owner, const QString &address, qint64 now) const;
    // The cache key of a domain login, or empty when none may be used.
    QString domainKey(const QString &login) const;
    bool handOut(Entry &entry, qint64 now, IfUserEx **out);
    // NeedsHash: the entry's salted form must be checked first (outside the
    // lock). *digest: a stored user's bare digest that the password matched.
    Check checkPasswordLocked(
        const QUserCredentials &credentials, IfUserEx **out, QString *digest = nullptr);
    QByteArray passwordTag(const QString &password) const;
    void noteUpgrade(const QString &login, const QString &digest);
    void log(const QString &text);

    const QUserClock m_clock;
    QMutex m_lock;
    IfAppLog *m_log = nullptr;
    bool m_simpleAuthentication = false;
    qint64 m_lastSweep = 0;
    qint64 m_expirationTime1 = kDefaultExpirationTime1Ms;
    qint64 m_expirationTime2 = kDefaultExpirationTime2Ms;
    QString m_defaultRealm;
    QLocalConfigurationPassword *m_passwordStore = nullptr;
    QHash<QString, Entry> m_users;
    QHash<qint64, QIfHolder<QUserGroup>> m_groups;
    QHash<QString, QString> m_rights;
    // Owner to its owned accounts, oldest first; unowned accounts under "".
    QHash<QString, QStringList> m_accountsOf;
    int m_accountCount = 0;
    int m_accountsPerUser = kDefaultAccountsPerUser;
    int m_accountsInAll = kDefaultAccountsInAll;
    bool m_accountsFullLogged = false;
    QList<QNetBlockedUser> m_blocked;
    const QByteArray m_tagKey;
    QHash<QString, QString> m_upgrades; // login to the digest it replaces
    QMutex m_sinkLock;
    std::function<void()> m_upgradeSink;
    std::atomic<bool> m_hasUpgradeSink {false};
};
