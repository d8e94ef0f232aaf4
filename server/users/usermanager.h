#pragma once

// The core plug-in "UserManager": who may log in and with which rights. It
// keeps the user cache (usercache.h), checks password and domain logins
// through the one login throttle of the server (loginthrottle.h), hands out
// the user objects that become connections' user contexts, issues and checks
// temporary recorder accounts, keeps the rights list of "access_rights.xml"
// (beside the executable) and the local configuration password.
//
// Options read at init: "users.loginFailureLimit" (5),
// "users.loginFailureWindowSec" (60), "users.loginLockoutSec" (300),
// "users.loginAddressFailureLimit" (4 times the failure limit),
// "users.temporaryAccountsPerUser" (16), "users.temporaryAccountsMax" (10000).
//
// The plug-in operations run on the core task-scheduler thread; the
// IfUserManager operations may be called from any thread.

#include "core/pluginbase.h"
#include "server/users/ifusermanager.h"
#include "server/users/loginthrottle.h"
#include "server/users/usercache.h"

#include <functional>
#include <memory>

struct IfApp;
class QDeviceManagerListHelper;
class QLocalConfigurationPassword;

class QUserManager final : public QPluginBase, public IfUserManager
{
public:
    static constexpr const char *kPluginName = "UserManager";

    explicit QUserManager(const QString &ownerName, QUserClock clock = qUserSystemClock());
    ~QUserManager() override;
    QUserManager(const QUserManager &) = delete;
    QUserManager &operator=(const QUserManager &) = delete;

    // IfPlugin
    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override { return QString::fromLatin1(kPluginName); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    // Reads "access_rights.xml" from the folder of the executable.
    void start() override;
    void exit() override;

    // IfUserManager
    void administrator(IfUserEx **out) override;
    bool authorise(const QUserCredentials &credentials, IfUserEx **out) override;
    bool login(const QString &login, const QString &password, IfUserEx **out) override;
    bool hasUser(const QString &login) override;
    QString localConfigurationPassword() override;
    void addRight(const QString &name, const QString &description) override;
    bool cacheUser(const QUserInfo &user, const QUserGroupInfo &group) override;
    QUserLoginData loginData(IfUserEx *user) override;
    QUserLoginData dvrAccountData(
        const QString &dvrId, const QString &login, const QString &password) override;
    qint64 loginLockedMs(QLoginEntry entry, const QString &address, const QString &login) override;
    void loginResult(
        QLoginEntry entry, const QString &address, const QString &login, bool success) override;
    QLocalPasswordState localConfigurationPasswordState(QString *password) override;
    bool cacheLoginData(IfUserEx *owner, const QUserLoginData &data) override;
    void setBlockedUsers(const QList<QNetBlockedUser> &entries) override;

    // Makes the user database and hands it to the database manager (its
    // IfDatabaseManager interface, as the plug-in manager answered it); init
    // calls it once it found the database manager and made the device list. The program sets it,
    // since the user database lies above this library; without it no user database joins.
    using DatabaseMaker = std::function<void(
        void *databaseManager, QUserCache *cache, QDeviceManagerListHelper *devices)>;
    void setDatabaseMaker(DatabaseMaker maker) { m_databaseMaker = std::move(maker); }

    QString ownerName() const { return m_ownerName; }
    QUserCache &cache() { return m_cache; }
    QLoginThrottle &throttle() { return m_throttle; }
    // Null until init found the database manager.
    QDeviceManagerListHelper *deviceList() const { return m_deviceList.get(); }
    // Reads a rights file as start does; false when it does not open or parse.
    bool readRights(const QString &filePath);
    // The default realm of the Kerberos library's configuration; empty without one.
    static QString kerberosDefaultRealm();

private:
    IfApp *m_app = nullptr;
    const QString m_ownerName;
    DatabaseMaker m_databaseMaker;
    QString m_applicationFolder;
    QUserCache m_cache;
    QLoginThrottle m_throttle;
    std::unique_ptr<QDeviceManagerListHelper> m_deviceList;
    std::unique_ptr<QLocalConfigurationPassword> m_localPassword;
};
