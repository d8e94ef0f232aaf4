/*
 * Keeps the stored user and group tables and the in-memory user cache in step, and registers the
 * handlers for account requests on its object path. The calls come in the order init, start, stop,
 * exit: init connects the handlers and the cache's upgrade sink, start prepares the tables, fills
 * the cache and writes waiting password upgrades, stop makes later upgrade runs return at once,
 * and exit undoes init. The manager pointer is set only between init and exit, and the database is
 * reached through it.
 */
#include "server/userdb/userdatabase.h"

#include "server/userdb/userblob.h"

#include "server/accounts/wmicreader.h"
#include "server/database/databasedialect.h"
#include "server/users/passwordhash.h"
#include "server/users/usercache.h"
#include "server/users/userdevicelist.h"
#include "server/users/userex.h"
#include "server/users/usermanager.h"

#include "messages/user_messages/usermessages.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/iftask.h"
#include "core/ifuserex.h"
#include "core/logtext.h"
#include "core/objectpath.h"
#include "core/objectproxyobserver.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

const QString kSource = QStringLiteral("UserDatabase");
const QString kCore = QStringLiteral("Core");
// The SQL statements below spell these names out again, so a renamed table must be changed in both
// places.
const QString kGroupsTable = QStringLiteral("netUsersGroups");
const QString kUsersTable = QStringLiteral("netUsersList");

// Falls back to the default when there is no command line, or the value is negative or not a
// number: "abc" and -5 give defaultSeconds, while 0 is accepted as 0.
qint64 optionSeconds(IfApp *app, const char *name, qint64 defaultSeconds)
{
    IfCmdLine *options = app ? app->cmdLine() : nullptr;
    if (!options)
        return defaultSeconds;
    bool ok = false;
    const qint64 value = options->value(QString::fromLatin1(name), defaultSeconds).toLongLong(&ok);
    return ok && value >= 0 ? value : defaultSeconds;
}

// The login column: NVARCHAR(255) on SQL Server, a plain VARCHAR elsewhere.
QString loginType(const QDatabaseDialect &dialect)
{
    // The login is the primary key, and SQL Server cannot index an NVARCHAR(MAX) column, so the
    // length is bounded.
    return dialect.kind() == QDatabaseDialect::Kind::SqlServer ? QStringLiteral("NVARCHAR(255)")
                                                               : QStringLiteral("VARCHAR(255)");
}

// Stores the cache's password upgrades on the database thread; holds the
// plug-in until it has run.
class StorePasswordUpgradesTask final : public IfTask
{
    Q_IF_COUNTED
public:
    explicit StorePasswordUpgradesTask(QUserDatabase *database)
        : m_database(database)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfTask>(this, id, out);
    }
    // A queued task may run after stop or exit; storePasswordUpgrades then finds the plug-in not
    // started or without a manager and returns.
    void run() override { m_database->storePasswordUpgrades(); }

private:
    QIfHolder<QUserDatabase> m_database;
};

} // namespace

// A null app leaves out the device view and the options, so the default times apply; a null cache
// skips its settings. A null reader is replaced by one that runs getent.
QUserDatabase::QUserDatabase(IfApp *app, const QString &ownerName, QUserCache *cache,
    QUserDeviceListHelper *deviceList, QUserClock clock, std::unique_ptr<QWmicReader> reader)
    : m_app(app)
    , m_ownerName(ownerName)
    , m_cache(cache)
    , m_deviceList(deviceList)
    , m_clock(std::move(clock))
    , m_domainAccounts(app ? app->log() : nullptr,
          reader ? std::move(reader)
                 : std::make_unique<QWmicReader>(QStringLiteral("/usr/bin/getent"),
                     QWmicReader::kTimeoutMs, QUserManager::kerberosDefaultRealm()))
{
    // The device handed out here is kept until the destructor releases it.
    if (m_app && m_app->deviceManager() && m_app->deviceManager()->device(m_ownerName, &m_device)
        && m_device) {
        m_device->addObject(QStringLiteral("UserManagerView"), QString::fromLatin1(kObjectName),
            QCoreApplication::translate("QUserDatabase", "User accounts"), QStringLiteral("user"));
    }
    const bool pelk = m_ownerName == QLatin1String("pelk");
    IfCmdLine *options = m_app ? m_app->cmdLine() : nullptr;
    const bool simple = options
        && options->value(QStringLiteral("domainAuth.simpleAuthentication"), false).toBool();
    // The options are in seconds and the cache is given milliseconds: by default the owner "pelk"
    // gets 30 * 1000 = 30000, other owners 600000.
    const qint64 time1 = optionSeconds(m_app, "user.expirationTime1", pelk ? 30 : 600) * 1000;
    // The defaults are two hours for "pelk" and seven days (604800 seconds) otherwise. The value
    // is also kept in a member, besides being passed to the cache.
    m_expirationTime2Ms = optionSeconds(m_app, "user.expirationTime2", pelk ? 7200 : 604800) * 1000;
    if (m_cache) {
        m_cache->setSimpleAuthentication(simple);
        m_cache->setExpirationTime1(time1);
        m_cache->setExpirationTime2(m_expirationTime2Ms);
    }
}

QUserDatabase::~QUserDatabase()
{
    if (m_device)
        m_device->release();
}

bool QUserDatabase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
}

QString QUserDatabase::description()
{
    return QCoreApplication::translate("QUserDatabase", "User database");
}

QString QUserDatabase::objectPath() const
{
    return QObjectPath(QString::fromLatin1(kObjectName), m_ownerName).toString();
}

// With a null manager nothing is registered, and start later returns at once.
void QUserDatabase::init(IfDatabaseManagerEx *manager)
{
    m_manager = manager;
    if (!m_manager)
        return;
    m_observer = std::make_unique<QObjectProxyObserver>(
        m_manager->taskScheduler(), QString::fromLatin1(kObjectName), 0);
    // One rule is shared by the account handlers; only onGetDvrCredentials is registered with a
    // different one.
    const QObjectProxyAccessRule admin = QObjectProxyAccessRule::administratorOf(m_ownerName);
    QObjectProxyObserver &o = *m_observer;
    o.addHandler(this, &QUserDatabase::onGetUserList, admin);
    o.addHandler(this, &QUserDatabase::onGetUser, admin);
    o.addHandler(this, &QUserDatabase::onSetUser, admin);
    o.addHandler(this, &QUserDatabase::onDelUser, admin);
    o.addHandler(this, &QUserDatabase::onGetGroupList, admin);
    o.addHandler(this, &QUserDatabase::onGetGroup, admin);
    o.addHandler(this, &QUserDatabase::onSetGroup, admin);
    o.addHandler(this, &QUserDatabase::onDelGroup, admin);
    o.addHandler(this, &QUserDatabase::onGetDeviceList, admin);
    o.addHandler(this, &QUserDatabase::onGetDeviceSchema, admin);
    o.addHandler(this, &QUserDatabase::onGetDefaultRights, admin);
    o.addHandler(this, &QUserDatabase::onGetDomainGroupList, admin);
    o.addHandler(this, &QUserDatabase::onGetDomainUserList, admin);
    o.addHandler(this, &QUserDatabase::onSetRescuePassword, admin);
    o.addHandler(this, &QUserDatabase::onAddTemporaryAccount, admin);
    o.addHandler(this, &QUserDatabase::onGetDvrAccountData, admin);
    // Every logged-in user may ask for a recorder account with the user's
    // own rights.
    o.addHandler(
        this, &QUserDatabase::onGetDvrCredentials, QObjectProxyAccessRule::deviceAccess(QString()));
    // Attached after the handlers are added, so that no request arrives before its handler is in
    // place. A failure is logged and init goes on.
    if (m_app && m_app->objectManager() && !o.attachPath(m_app->objectManager(), objectPath()))
        log(QStringLiteral("Cannot serve %1").arg(objectPath()));
    if (m_cache) {
        IfTaskScheduler *scheduler = m_manager->taskScheduler();
        // The lambda holds a plain this pointer, so exit must clear the sink. It posts a task
        // instead of storing directly, which keeps the slow hashing off the thread that reports
        // the upgrade. Without a scheduler the upgrade waits for the next start.
        m_cache->setPasswordUpgradeSink([this, scheduler] {
            if (scheduler)
                scheduler->post(QIfHolder<IfTask>(new StorePasswordUpgradesTask(this)).get());
        });
    }
}

void QUserDatabase::stop()
{
    // The handlers and the sink stay connected until exit; only the storing of upgrades is
    // switched off.
    m_started = false;
}

// Replaces old password digests in the user rows by salted hashes. Each row is read again, checked
// against the digest the upgrade was made for, rewritten, and only then reported back to the
// cache.
void QUserDatabase::storePasswordUpgrades()
{
    // Kept in the cache while the database is away: the next start writes
    // them.
    if (!m_manager || !m_started || m_manager->isReadOnly() || !m_cache)
        return;
    QSqlDatabase &db = *m_manager->database();
    for (const QUserCache::PasswordUpgrade &upgrade : m_cache->takePasswordUpgrades()) {
        QSqlQuery read(db);
        if (!prepare(read, QStringLiteral("SELECT data FROM netUsersList WHERE login = :login;")))
            return;
        read.bindValue(QStringLiteral(":login"), upgrade.login);
        QUserInfo user;
        // Example: a login queues an upgrade for digest A, and an administrator sets a new
        // password with digest B before the task runs. The row holds B, which differs from A, so
        // the new password is not overwritten. A repeated upgrade for the same login is skipped
        // likewise, as the row then holds the salted form.
        if (!exec(read) || !read.next() || !QUserBlob::decode(read.value(0).toByteArray(), &user)
            || user.passwordMd5 != upgrade.digest)
            continue; // changed or removed meanwhile: the row stays as it is
        // The slow hash, here and not on the login's thread.
        user.passwordMd5 = QPasswordHash::fromDigest(upgrade.digest);
        // An empty result means that hashing failed; writing it would wipe the stored password.
        if (user.passwordMd5.isEmpty()) {
            log(QStringLiteral("The password of user %1 cannot be hashed; it stays in its old "
                               "form")
                    .arg(qLogText(upgrade.login)));
            continue;
        }
        QSqlQuery write(db);
        // Only the data column changes; the row's other columns keep their values.
        if (!prepare(write,
                QStringLiteral("UPDATE netUsersList SET data = :data WHERE login = :login;")))
            return;
        write.bindValue(QStringLiteral(":data"), QUserBlob::encode(user));
        write.bindValue(QStringLiteral(":login"), upgrade.login);
        if (!exec(write))
            continue;
        // The cache follows the row: when the write fails, this line is not reached and the cache
        // is not told of a hash that the table lacks.
        m_cache->applyPasswordUpgrade(upgrade.login, upgrade.digest, user.passwordMd5);
        log(QStringLiteral("The password of user %1 is now stored salted")
                .arg(qLogText(upgrade.login)));
    }
}

// Undoes init. The sink goes first because its lambda points to this object, and the observer is
// detached before it is destroyed. The manager is cleared last; a task still in the queue then
// sees null and does nothing.
void QUserDatabase::exit()
{
    if (m_cache)
        m_cache->setPasswordUpgradeSink({});
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
    m_manager = nullptr;
}

// SQL helpers

void QUserDatabase::logSqlError(const QSqlQuery &query)
{
    if (m_manager)
        m_manager->logSqlError(query, kSource);
}

void QUserDatabase::log(const QString &text)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, kSource, kCore);
}

// Logs the error itself, as exec does, so callers only test the result. Values are bound between
// the two calls.
bool QUserDatabase::prepare(QSqlQuery &query, const QString &statement)
{
    if (query.prepare(statement))
        return true;
    logSqlError(query);
    return false;
}

bool QUserDatabase::exec(QSqlQuery &query)
{
    if (query.exec())
        return true;
    logSqlError(query);
    return false;
}

void QUserDatabase::notifyChange(IfMsgBase *command)
{
    if (m_app && m_app->log())
        m_app->log()->postConfigurationChange(
            QStringLiteral("User"), command, QString(), QString());
}

// True only when the query ran and returned a row. An SQL error also gives false, so false alone
// does not prove that the key is free. Needs the manager, so it may be called only between init
// and exit.
bool QUserDatabase::rowExists(
    const QString &statement, const QString &placeholder, const QVariant &key)
{
    QSqlQuery query(*m_manager->database());
    if (!prepare(query, statement))
        return false;
    query.bindValue(placeholder, key);
    return exec(query) && query.next();
}

// Schema and load

void QUserDatabase::createTables(QSqlDatabase &db)
{
    const QDatabaseDialect &dialect = m_manager->dialect();
    struct Table
    {
        QString name;
        QString create;
        QStringList alters;
    };
    const QString text = dialect.textMax();
    // The CREATE statements hold the first columns and the ALTER statements add the later ones,
    // for new tables too: netUsersList is created with login, description, version, groupId and
    // data, then gains authType and domain.
    const QList<Table> tables {
        {kGroupsTable,
            QStringLiteral("CREATE TABLE netUsersGroups (id BIGINT PRIMARY KEY, name %1, "
                           "version INT, data %2);")
                .arg(text, dialect.binaryMax()),
            {QStringLiteral("ALTER TABLE netUsersGroups ADD description %1;").arg(text),
                QStringLiteral("ALTER TABLE netUsersGroups ADD domainAuth INT;"),
                QStringLiteral("ALTER TABLE netUsersGroups ADD domain %1;").arg(text)}},
        {kUsersTable,
            QStringLiteral("CREATE TABLE netUsersList (login %1 PRIMARY KEY, description %2, "
                           "version INT, groupId BIGINT, data %3);")
                .arg(loginType(dialect), text, dialect.binaryMax()),
            {QStringLiteral("ALTER TABLE netUsersList ADD authType INT;"),
                QStringLiteral("ALTER TABLE netUsersList ADD domain %1;").arg(text)}},
    };
    QString error;
    const QStringList existing = dialect.tableNames(db, &error);
    for (const Table &table : tables) {
        // If an existing table is missing from the list, CREATE fails and is logged, and the
        // table's rows are untouched.
        const bool present = QDatabaseDialect::containsTable(existing, table.name);
        if (!present) {
            QSqlQuery create(db);
            if (!create.exec(table.create))
                logSqlError(create);
        }
        // A table of an earlier layout may lack the later columns; once a
        // column exists its statement fails, which is expected.
        for (const QString &alter : table.alters) {
            QSqlQuery query(db);
            query.exec(alter);
        }
    }
}

void QUserDatabase::start()
{
    if (!m_manager)
        return;
    QSqlDatabase &db = *m_manager->database();
    IfCmdLine *options = m_app ? m_app->cmdLine() : nullptr;
    // Only the value 1 drops the tables, and all stored accounts with them; an absent option
    // converts to 0.
    if (options
        && options->value(QStringLiteral("users.createDatabaseSchema"), QVariant()).toInt() == 1) {
        log(QStringLiteral("Recreating user database schema.\r\nREMOVING ALL DATABASE TABLES!"));
        for (const QString &table : {kGroupsTable, kUsersTable}) {
            QSqlQuery drop(db);
            drop.exec(m_manager->dialect().dropTableIfExists(table));
        }
    }
    // A read-only database gets no CREATE or ALTER; load works with the tables as they are.
    if (!m_manager->isReadOnly())
        createTables(db);
    load();
    // Must be set before the next call, which returns at once while the plug-in is not started.
    // Upgrades kept since an earlier stop are written here.
    m_started = true;
    storePasswordUpgrades();
}

// Collects groups and users in local lists and hands both to the cache in one call at the end. A
// row that does not decode is logged and left out, and the rest still load.
void QUserDatabase::load()
{
    QSqlDatabase &db = *m_manager->database();
    QList<QUserGroupInfo> groups;
    QSqlQuery groupQuery(db);
    if (!groupQuery.exec(QStringLiteral("SELECT id, data FROM netUsersGroups;"))) {
        // The cache keeps what it holds until a load succeeds.
        logSqlError(groupQuery);
        return;
    }
    while (groupQuery.next()) {
        QUserGroupInfo group;
        // The record comes wholly from the data column; the id only names the row in the log.
        if (!QUserBlob::decode(groupQuery.value(1).toByteArray(), &group)) {
            log(QStringLiteral("Invalid group data %1").arg(groupQuery.value(0).toString()));
            continue;
        }
        groups.append(group);
    }
    QList<QUserInfo> users;
    QSqlQuery userQuery(db);
    // A failure here also discards the groups just read, so the cache never pairs new groups with
    // old users.
    if (!userQuery.exec(QStringLiteral("SELECT login, data FROM netUsersList;"))) {
        logSqlError(userQuery);
        return;
    }
    while (userQuery.next()) {
        QUserInfo user;
        if (!QUserBlob::decode(userQuery.value(1).toByteArray(), &user)) {
            log(QStringLiteral("Invalid user data %1").arg(userQuery.value(0).toString()));
            continue;
        }
        users.append(user);
    }
    // The cache can turn down records that decoded well; their logins come back and are logged
    // with the same text as undecodable rows.
    const QStringList invalid = m_cache->replaceStored(groups, users);
    for (const QString &login : invalid)
        log(QStringLiteral("Invalid user data %1").arg(login));
}
