#pragma once

// The user database: the database plug-in "UserDatabase" that keeps the
// server's users and groups in the tables "netUsersGroups" and
// "netUsersList" (records in userblob.h's form), loads them into the user
// manager's cache whenever the connection comes up, backs them up into the
// backup database and serves the user commands on "object.users.manager" of
// the owner device.
//
// The server core builds it after the user manager's init, over that
// manager's cache and device list, and hands it to the database manager
// (IfDatabaseManager::addDatabasePlugin), which holds it and drives it.
//
// Threads: construction on the core task scheduler; init, start, backup,
// cleanup, stop, exit and every command handler on the database thread (the
// observer delivers the commands there). The account lists are read on a
// worker of their own (server/accounts/domainaccounts.h). The cache is
// changed through its own locked operations only.
//
// When the connection goes down the cache keeps its users and groups, so
// logins go on; the next start replaces them by the tables' rows in one
// locked step.
//
// Passwords are stored in the salted form of server/users/passwordhash.h.
// "UserSetUser" carries a new password as its MD5 digest (the console's
// form), which is hashed before it is stored; an older row's bare digest is
// still read and replaced by the salted form at the user's next successful
// login (storePasswordUpgrades). Backups copy the rows as they are, so a
// backup of either form restores and logs in.

#include "server/accounts/domainaccounts.h"
#include "server/database/ifdatabaseplugin.h"
#include "server/users/userclock.h"
#include "server/users/usercredentials.h"

#include "messages/user_messages/userrecords.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

class QObjectProxyObserver;
class QSqlDatabase;
class QSqlQuery;
class QUserCache;
class QUserDeviceListHelper;
class QWmicReader;
struct IfApp;
struct IfDeviceInfo;
struct IfMsgBase;
struct IfUserAddTemporaryAccount;
struct IfUserDelGroup;
struct IfUserDelUser;
struct IfUserGetDefaultRights;
struct IfUserGetDeviceList;
struct IfUserGetDeviceSchema;
struct IfUserGetDomainGroupList;
struct IfUserGetDomainUserList;
struct IfUserGetDvrAccountData;
struct IfUserGetDvrCredentials;
struct IfUserGetGroup;
struct IfUserGetGroupList;
struct IfUserGetUser;
struct IfUserGetUserList;
struct IfUserSetGroup;
struct IfUserSetRescuePassword;
struct IfUserSetUser;

class QUserDatabase final : public IfDatabasePlugin
{
    Q_IF_COUNTED
public:
    static constexpr const char *kName = "UserDatabase";
    static constexpr const char *kObjectName = "object.users.manager";
    // A recorder account is handed out again while it has at least this much
    // of its maximum lifetime left.
    static constexpr qint64 kCredentialsMarginMs = 600000;

    // app and cache are not owned and outlive the plug-in; deviceList may be
    // null (the device commands then fail). reader replaces the system's
    // account database.
    QUserDatabase(IfApp *app, const QString &ownerName, QUserCache *cache,
        QUserDeviceListHelper *deviceList, QUserClock clock = qUserSystemClock(),
        std::unique_ptr<QWmicReader> reader = nullptr);
    ~QUserDatabase() override;
    QUserDatabase(const QUserDatabase &) = delete;
    QUserDatabase &operator=(const QUserDatabase &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    // IfDatabasePlugin
    QString name() override { return QString::fromLatin1(kName); }
    QString description() override;
    void init(IfDatabaseManagerEx *manager) override;
    void start() override;
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override;
    void cleanup(qint64) override { }
    void stop() override;
    void exit() override;

    // Database thread: makes the salted forms of the stored MD5 digests that
    // logins matched (the user cache's upgrades) and writes them into the
    // users' rows and the cache, each only while the row still holds the
    // digest it replaces.
    void storePasswordUpgrades();

    // The object path served, "object.users.manager..<owner>".
    QString objectPath() const;

private:
    struct Credentials
    {
        QUserLoginData data;
        qint64 created = 0;
    };

    // Database thread.
    void createTables(QSqlDatabase &db);
    void load();
    bool exec(QSqlQuery &query);
    bool prepare(QSqlQuery &query, const QString &statement);
    void logSqlError(const QSqlQuery &query);
    // A line of the source "UserDatabase", category "Core".
    void log(const QString &text);
    void notifyChange(IfMsgBase *command);
    bool rowExists(const QString &statement, const QString &placeholder, const QVariant &key);
    bool backupTable(QSqlDatabase &target, int *step, bool groups, bool *failed);

    void onGetUserList(int, IfUserGetUserList *command);
    void onGetUser(int, IfUserGetUser *command);
    void onSetUser(int, IfUserSetUser *command);
    void onDelUser(int, IfUserDelUser *command);
    void onGetGroupList(int, IfUserGetGroupList *command);
    void onGetGroup(int, IfUserGetGroup *command);
    void onSetGroup(int, IfUserSetGroup *command);
    void onDelGroup(int, IfUserDelGroup *command);
    void onGetDeviceList(int, IfUserGetDeviceList *command);
    void onGetDeviceSchema(int, IfUserGetDeviceSchema *command);
    void onGetDefaultRights(int, IfUserGetDefaultRights *command);
    void onGetDomainGroupList(int, IfUserGetDomainGroupList *command);
    void onGetDomainUserList(int, IfUserGetDomainUserList *command);
    void onSetRescuePassword(int, IfUserSetRescuePassword *command);
    void onAddTemporaryAccount(int, IfUserAddTemporaryAccount *command);
    void onGetDvrAccountData(int, IfUserGetDvrAccountData *command);
    void onGetDvrCredentials(int, IfUserGetDvrCredentials *command);

    IfApp *const m_app;
    const QString m_ownerName;
    IfDatabaseManagerEx *m_manager = nullptr;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    IfDeviceInfo *m_device = nullptr; // one reference
    QUserCache *const m_cache;
    QUserDeviceListHelper *const m_deviceList;
    const QUserClock m_clock;
    qint64 m_expirationTime2Ms = 0;
    QDomainAccounts m_domainAccounts;
    // The recorder account last handed to each user (database thread).
    QHash<QString, Credentials> m_credentials;
    // Between start and stop (database thread).
    bool m_started = false;
};
