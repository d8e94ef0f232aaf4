/*
 * Joins the login throttle, the user cache, the local configuration password and the device list
 * behind one plug-in. init has to come first: it gives the cache and the throttle their logs and
 * limits and, when there is a database manager, offers the cache to the user database. start then
 * loads the rights file, and exit drops the device list. authorise surrounds a cache check with
 * the throttle, while loginLockedMs and loginResult offer the throttle steps singly; most other
 * user calls go straight to the cache.
 */
#include "server/users/usermanager.h"

#include "core/app.h"
#include "core/ifapp.h"
#include "core/ifcmdline.h"
#include "core/ifplugin.h"
#include "core/ifsettings.h"
#include "messages/user_messages/usermessages.h"
#include "server/users/localconfpassword.h"
#include "server/users/userdevicelist.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <krb5.h>

#include <algorithm>

namespace {
// The database manager's interface; its plug-in is "Database".
struct IfDatabaseManagerId
{
    Q_IF_ID("{8F27EE4C-52C5-42CA-899A-B40333D0F318}")
};

// The option is in seconds and the result in milliseconds, so the default is divided on the way
// in: 60000 is offered as 60. Text that is no number, or a negative one, gives the default; 0 is
// accepted as 0.
qint64 optionMs(IfCmdLine *options, const char *name, qint64 defaultMs)
{
    if (!options)
        return defaultMs;
    bool ok = false;
    const qint64 seconds
        = options->value(QString::fromLatin1(name), defaultMs / 1000).toLongLong(&ok);
    return ok && seconds >= 0 ? seconds * 1000 : defaultMs;
}
} // namespace

QUserManager::QUserManager(const QString &ownerName, QUserClock clock)
    : m_ownerName(ownerName)
    , m_cache(clock)
    , m_throttle(clock)
{ }

QUserManager::~QUserManager()
{
    // Members are destroyed in reverse order of declaration, so m_localPassword goes before
    // m_cache. The cache must let go of its borrowed pointer first.
    m_cache.setPasswordStore(nullptr);
    m_cache.clear();
}

bool QUserManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<QIfAs<IfUnknownInterface, IfPlugin>, IfPlugin, IfUserManager>(
        this, id, out);
}

// Fails only when app does not answer IfApp. A missing command line, settings manager or database
// manager is passed over, and the plug-in runs with defaults or without that part.
bool QUserManager::init(IfUnknownInterface *app, const QString &pluginFolder)
{
    void *face = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &face) || !face)
        return false;
    m_app = static_cast<IfApp *>(face);
    registerUserMessages(m_app->ioManager());

    IfAppLog *log = m_app->log();
    m_cache.setLog(log);
    m_throttle.setLog(log);

    IfCmdLine *options = m_app->cmdLine();
    QLoginThrottle::Settings throttle;
    if (options) {
        bool ok = false;
        const int limit = options
                              ->value(QString::fromLatin1(QLoginThrottle::kFailureLimitOption),
                                  throttle.failureLimit)
                              .toInt(&ok);
        // 0 is a valid setting here; a negative or unreadable value keeps the default already in
        // the structure.
        if (ok && limit >= 0)
            throttle.failureLimit = limit;
    }
    if (options) {
        bool ok = false;
        // The fallback is 0 and not a finished number, so an absent option stores 0; the default
        // of four times the failure limit is not worked out here.
        const int limit
            = options->value(QString::fromLatin1(QLoginThrottle::kAddressFailureLimitOption), 0)
                  .toInt(&ok);
        if (ok && limit >= 0)
            throttle.addressFailureLimit = limit;
    }
    throttle.windowMs = optionMs(options, QLoginThrottle::kFailureWindowOption, throttle.windowMs);
    throttle.lockoutMs = optionMs(options, QLoginThrottle::kLockoutOption, throttle.lockoutMs);
    m_throttle.setSettings(throttle);
    if (options) {
        const int perUser = options
                                ->value(QStringLiteral("users.temporaryAccountsPerUser"),
                                    QUserCache::kDefaultAccountsPerUser)
                                .toInt();
        const int inAll = options
                              ->value(QStringLiteral("users.temporaryAccountsMax"),
                                  QUserCache::kDefaultAccountsInAll)
                              .toInt();
        // Here 0 does not count as a setting: unreadable text turns into 0 in toInt, and 0 or less
        // selects the default. So "12" gives 12, while "0", "-5" and "abc" give the default.
        m_cache.setAccountLimits(perUser > 0 ? perUser : QUserCache::kDefaultAccountsPerUser,
            inAll > 0 ? inAll : QUserCache::kDefaultAccountsInAll);
    }

    // Without a QApp the parent of the plug-in folder is used: "/opt/app/plugins" gives
    // "/opt/app". A trailing slash would give "/opt/app/plugins", because path() cuts at the last
    // slash.
    if (auto *qapp = dynamic_cast<QApp *>(m_app))
        m_applicationFolder = qapp->applicationFolder();
    else if (!pluginFolder.isEmpty())
        m_applicationFolder = QFileInfo(pluginFolder).path();
    else
        m_applicationFolder = QCoreApplication::applicationDirPath();

    if (IfSettingsManager *settings = m_app->settingsManager()) {
        m_localPassword = std::make_unique<QLocalConfigurationPassword>(settings->root(), log);
        // The cache only borrows the store, which m_localPassword owns. Without a settings manager
        // both stay without one, and the password calls below answer empty and None.
        m_cache.setPasswordStore(m_localPassword.get());
    }
    m_cache.setDefaultRealm(kerberosDefaultRealm());

    void *database = nullptr;
    IfPluginManager *plugins = m_app->pluginManager();
    // Having no database is not an error: m_deviceList stays null, the maker is not called, and
    // administrator reads the device manager directly.
    if (!plugins
        || !plugins->queryPlugin(QStringLiteral("Database"), IfDatabaseManagerId::kId, &database)
        || !database)
        return true;
    // The user database joins the database manager here, over this device list.
    m_deviceList = std::make_unique<QDeviceManagerListHelper>(m_app->deviceManager());
    // Comes last, so the maker receives a cache whose log, limits, password store and realm are
    // already set. Both pointers remain owned by this object, and the device list ends in exit.
    if (m_databaseMaker)
        m_databaseMaker(database, &m_cache, m_deviceList.get());
    return true;
}

void QUserManager::start()
{
    // The result is dropped, so a file that is absent or malformed does not stop the start; it
    // just adds no rights.
    readRights(m_applicationFolder + QStringLiteral("/access_rights.xml"));
}

void QUserManager::exit()
{
    m_deviceList.reset();
}

bool QUserManager::readRights(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    // The whole text is parsed before the first right is added, so a malformed file adds nothing
    // rather than its first part. Rights added earlier are not removed by another read.
    if (!document.setContent(&file))
        return false;
    // Looks only at direct children of the root element, whatever the root is called. A missing
    // name or text element is passed on as an empty string.
    for (QDomElement right = document.documentElement().firstChildElement(QStringLiteral("right"));
         !right.isNull(); right = right.nextSiblingElement(QStringLiteral("right")))
        addRight(right.firstChildElement(QStringLiteral("name")).text(),
            right.firstChildElement(QStringLiteral("text")).text());
    return true;
}

QString QUserManager::kerberosDefaultRealm()
{
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return QString();
    QString result;
    char *realm = nullptr;
    if (krb5_get_default_realm(context, &realm) == 0 && realm) {
        // The text is copied before the library's buffer is freed, and the buffer is freed while
        // its context still exists.
        result = QString::fromUtf8(realm);
        krb5_free_default_realm(context, realm);
    }
    krb5_free_context(context);
    return result;
}

// Builds a new object on each call from the device names known at that moment. The rights come
// from one administrator entry per device, so a device missing from the list is not covered by an
// object already handed out.
void QUserManager::administrator(IfUserEx **out)
{
    if (!out)
        return;
    *out = nullptr;
    QStringList names;
    if (m_deviceList) {
        names = m_deviceList->deviceNames().keys();
    } else if (m_app && m_app->deviceManager()) {
        // No database: the administrator still gets the devices known now.
        names = QDeviceManagerListHelper(m_app->deviceManager()).deviceNames().keys();
    }
    std::sort(names.begin(), names.end());

    QUserGroupInfo group;
    group.id = 0;
    group.name = QStringLiteral("Administrators");
    for (const QString &name : qAsConst(names)) {
        QUserGroupDevice device;
        device.device = name;
        device.admin = true;
        group.devices.append(device);
    }
    QUserInfo user;
    user.login = QStringLiteral("Administrator");
    user.groupId = 0;
    user.authType = QUserAuthType::Both;
    auto *object = new QUserEx(user, new QUserGroup(group));
    // This reference belongs to the caller, who has to release it.
    object->addRef();
    *out = object;
}

bool QUserManager::authorise(const QUserCredentials &credentials, IfUserEx **out)
{
    // The caller asked loginLockedMs first where it names the lock; this
    // check is the guard for every other.
    if (m_throttle.lockedMs(credentials.entry, credentials.address, credentials.login) > 0)
        return false;
    // Stays false for a kind other than the two below, and such an attempt is not recorded either.
    // A locked login has already returned above without writing to out, so callers should go by
    // the result.
    bool ok = false;
    if (credentials.kind == QUserCredentials::Password)
        ok = m_cache.checkPassword(credentials, out);
    else if (credentials.kind == QUserCredentials::Domain)
        ok = m_cache.checkDomain(credentials, out);
    // A refused domain login guessed no password: it is not counted, but a
    // successful one clears its name.
    if (ok || credentials.kind == QUserCredentials::Password)
        m_throttle.record(credentials.entry, credentials.address, credentials.login, ok);
    return ok;
}

bool QUserManager::login(const QString &login, const QString &password, IfUserEx **out)
{
    QUserCredentials credentials;
    credentials.kind = QUserCredentials::Password;
    credentials.login = login;
    credentials.password = password;
    return m_cache.checkPassword(credentials, out);
}

bool QUserManager::hasUser(const QString &login)
{
    return m_cache.hasUser(login);
}

QString QUserManager::localConfigurationPassword()
{
    // An empty text does not say why it is empty; localConfigurationPasswordState tells the cases
    // apart.
    return m_localPassword ? m_localPassword->read() : QString();
}

QLocalPasswordState QUserManager::localConfigurationPasswordState(QString *password)
{
    QString text;
    const QLocalPasswordState state
        = m_localPassword ? m_localPassword->read(&text) : QLocalPasswordState::None;
    // The output is optional, but when given it is overwritten in every case, with an empty text
    // if there is no store.
    if (password)
        *password = text;
    return state;
}

void QUserManager::addRight(const QString &name, const QString &description)
{
    m_cache.addRight(name, description);
}

bool QUserManager::cacheUser(const QUserInfo &user, const QUserGroupInfo &group)
{
    return m_cache.addTemporaryAccount(user, group);
}

QUserLoginData QUserManager::loginData(IfUserEx *user)
{
    return QUserCache::loginData(user);
}

QUserLoginData QUserManager::dvrAccountData(
    const QString &dvrId, const QString &login, const QString &password)
{
    return m_cache.dvrAccountData(dvrId, login, password);
}

bool QUserManager::cacheLoginData(IfUserEx *owner, const QUserLoginData &data)
{
    return m_cache.addOwnedAccount(owner, data);
}

void QUserManager::setBlockedUsers(const QList<QNetBlockedUser> &entries)
{
    m_cache.setBlockedUsers(entries);
}

qint64 QUserManager::loginLockedMs(QLoginEntry entry, const QString &address, const QString &login)
{
    return m_throttle.checkAttempt(entry, address, login);
}

void QUserManager::loginResult(
    QLoginEntry entry, const QString &address, const QString &login, bool success)
{
    // For callers that check a login by other means. authorise records its own result, so calling
    // this after it would enter one attempt twice.
    m_throttle.record(entry, address, login, success);
}
