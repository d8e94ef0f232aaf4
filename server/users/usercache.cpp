#include "server/users/usercache.h"

#include "core/coreresult.h"
#include "core/ifapplog.h"
#include "server/base/scrambledtext.h"
#include "server/users/localconfpassword.h"

#include <QCryptographicHash>

namespace {
const char kSource[] = "UserCache";
const char kCategory[] = "Core";
const QString kPelkDevice = QStringLiteral("pelk");

bool sameRealm(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

QUserCache::QUserCache(QUserClock clock)
    : m_clock(std::move(clock))
{ }

QUserCache::~QUserCache()
{
    QMutexLocker locker(&m_lock);
    m_users.clear();
    m_groups.clear();
    m_rights.clear();
}

void QUserCache::setLog(IfAppLog *log)
{
    QMutexLocker locker(&m_lock);
    m_log = log;
}

void QUserCache::setSimpleAuthentication(bool on)
{
    QMutexLocker locker(&m_lock);
    m_simpleAuthentication = on;
}

void QUserCache::setExpirationTime1(qint64 ms)
{
    QMutexLocker locker(&m_lock);
    m_expirationTime1 = ms;
}

void QUserCache::setExpirationTime2(qint64 ms)
{
    QMutexLocker locker(&m_lock);
    m_expirationTime2 = ms;
}

void QUserCache::setDefaultRealm(const QString &realm)
{
    QMutexLocker locker(&m_lock);
    m_defaultRealm = realm;
}

void QUserCache::setPasswordStore(QLocalConfigurationPassword *store)
{
    QMutexLocker locker(&m_lock);
    m_passwordStore = store;
}

QString QUserCache::passwordMd5(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

void QUserCache::log(const QString &text)
{
    if (m_log)
        m_log->log(text, QString::fromLatin1(kSource), QString::fromLatin1(kCategory));
}

void QUserCache::expire(const QString &login, qint64 now, bool sweep)
{
    const auto it = m_users.find(login);
    if (it != m_users.end() && it->temporary) {
        if (now - it->lastUse > m_expirationTime1) {
            // Only the cache's own reference left: nobody uses the account.
            if (!it->userObject || it->userObject->refCount() == 1) {
                m_users.erase(it);
                log(QStringLiteral("User %1 expired (unused user)").arg(login));
                return;
            }
        }
        if (now - it->created > m_expirationTime2) {
            m_users.erase(it);
            log(QStringLiteral("User %1 expired (maximum login time)").arg(login));
            return;
        }
    }
    if (!sweep || now - m_lastSweep <= kSweepIntervalMs)
        return;
    m_lastSweep = now;
    const QStringList logins = m_users.keys();
    for (const QString &each : logins)
        expire(each, now, false);
}

bool QUserCache::handOut(Entry &entry, qint64 now, IfUserEx **out)
{
    if (!entry.userObject) {
        const auto group = m_groups.constFind(entry.user.groupId);
        if (group == m_groups.constEnd())
            return false;
        entry.userObject = new QUserEx(entry.user, group->get());
    }
    entry.lastUse = now;
    if (!out)
        return false;
    entry.userObject->addRef();
    *out = entry.userObject.get();
    return true;
}

bool QUserCache::checkPasswordLocked(const QUserCredentials &credentials, IfUserEx **out)
{
    const qint64 now = m_clock();
    expire(credentials.login, now, true);
    const auto it = m_users.find(credentials.login);
    if (it == m_users.end())
        return false;
    if (it->user.authType != QUserAuthType::Password && it->user.authType != QUserAuthType::Both)
        return false;
    if (passwordMd5(credentials.password) != it->user.passwordMd5)
        return false;
    if (credentials.flag && !it->temporary)
        return false;
    return handOut(*it, now, out);
}

bool QUserCache::checkPassword(const QUserCredentials &credentials, IfUserEx **out)
{
    QMutexLocker locker(&m_lock);
    return checkPasswordLocked(credentials, out);
}

QString QUserCache::domainKey(const QString &login) const
{
    const int at = login.lastIndexOf(QLatin1Char('@'));
    if (at < 0 || m_users.contains(login))
        return login;
    const QString shortName = login.left(at);
    const QString realm = login.mid(at + 1);
    if (shortName.isEmpty())
        return login;
    if (sameRealm(realm, m_defaultRealm))
        return shortName;
    const auto it = m_users.constFind(shortName);
    if (it != m_users.constEnd() && sameRealm(realm, it->user.domain))
        return shortName;
    // Another realm: only a login stored under the whole principal matches.
    return login;
}

bool QUserCache::checkDomain(const QUserCredentials &credentials, IfUserEx **out)
{
    QMutexLocker locker(&m_lock);
    if (credentials.login.isEmpty())
        return false;
    const qint64 now = m_clock();
    expire(domainKey(credentials.login), now, true);
    const QString key = domainKey(credentials.login);
    auto it = m_users.find(key);
    if (it == m_users.end()) {
        QUserGroup *group = nullptr;
        for (const QIfHolder<QUserGroup> &each : qAsConst(m_groups)) {
            QUserGroup *candidate = each.get();
            if (!candidate->domainAuth() || candidate->domainGroupSid().isEmpty()
                || !credentials.groupSids.contains(candidate->domainGroupSid())
                || candidate->domainGroupMatchPriority() < -1)
                continue;
            if (!group || candidate->domainGroupMatchPriority() > group->domainGroupMatchPriority())
                group = candidate;
        }
        if (!group)
            return false;
        Entry entry;
        entry.user.login = key;
        entry.user.groupId = group->id();
        entry.user.sid = credentials.sid;
        entry.user.authType = QUserAuthType::Domain;
        entry.user.description = QStringLiteral("`%1` Authorized AD group").arg(group->name());
        entry.created = now;
        entry.lastUse = now;
        entry.temporary = true;
        it = m_users.insert(key, entry);
    }
    if (it->user.authType != QUserAuthType::Domain && it->user.authType != QUserAuthType::Both)
        return false;
    if (!m_simpleAuthentication && it->user.sid != credentials.sid)
        return false;
    if (credentials.flag && !it->temporary)
        return false;
    return handOut(*it, now, out);
}

bool QUserCache::hasUser(const QString &login)
{
    QMutexLocker locker(&m_lock);
    expire(login, m_clock(), true);
    return m_users.contains(login);
}

bool QUserCache::addTemporaryAccount(const QUserInfo &user, const QUserGroupInfo &group)
{
    if (user.login.isEmpty())
        return false;
    QMutexLocker locker(&m_lock);
    const qint64 now = m_clock();
    expire(user.login, now, true);
    if (m_users.contains(user.login))
        return false;
    Entry entry;
    entry.user = user;
    entry.user.groupId = -1;
    entry.created = now;
    entry.lastUse = now;
    entry.temporary = true;
    // The account's own group, kept by its user object only.
    entry.userObject = new QUserEx(user, new QUserGroup(group));
    m_users.insert(user.login, entry);
    return true;
}

QUserLoginData QUserCache::loginData(IfUserEx *user)
{
    QUserLoginData result;
    QUserEx *object = QUserEx::from(user);
    if (!object || !object->groupObject())
        return result;
    result.user = object->userInfo();
    result.group = object->groupObject()->groupInfo();
    result.dvrLogin = randomAccountName();
    result.dvrPassword = randomAccountName();
    result.user.groupId = -1;
    result.user.sid.clear();
    result.user.description
        = QStringLiteral("`%1` %2").arg(result.user.login, result.user.description);
    result.user.authType = QUserAuthType::Password;
    result.user.login = result.dvrLogin;
    result.user.passwordMd5 = passwordMd5(result.dvrPassword);
    result.group.id = -1;
    result.group.domainGroupSid.clear();
    result.group.domainAuth = false;
    result.group.domainGroupMatchPriority = 0;
    return result;
}

QUserLoginData QUserCache::dvrAccountData(
    const QString &dvrId, const QString &login, const QString &password)
{
    QUserLoginData result;
    QUserCredentials credentials;
    credentials.kind = QUserCredentials::Password;
    credentials.login = login;
    credentials.password = password;
    credentials.flag = true;
    IfUserEx *out = nullptr;
    {
        QMutexLocker locker(&m_lock);
        if (!checkPasswordLocked(credentials, &out))
            return result;
    }
    QIfHolder<IfUserEx> user = QIfHolder<IfUserEx>::adopt(out);
    QUserEx *object = QUserEx::from(out);
    if (!object || !object->hasAccess(dvrId))
        return result;
    result.dvrLogin = login;
    result.dvrPassword = password;
    result.user = object->userInfo();
    result.user.passwordMd5 = passwordMd5(password);
    result.group = object->groupObject()->groupInfo();
    QUserGroupDevice entry = object->groupObject()->deviceObject(dvrId)->entry();
    entry.device = kPelkDevice;
    result.group.devices = {entry};
    return result;
}

void QUserCache::setGroup(const QUserGroupInfo &group)
{
    QMutexLocker locker(&m_lock);
    m_groups.insert(group.id, QIfHolder<QUserGroup>(new QUserGroup(group)));
    for (Entry &entry : m_users) {
        if (entry.user.groupId == group.id)
            entry.userObject = nullptr;
    }
}

bool QUserCache::setUser(const QUserInfo &user)
{
    QMutexLocker locker(&m_lock);
    if (!m_groups.contains(user.groupId))
        return false;
    const qint64 now = m_clock();
    Entry entry;
    entry.user = user;
    entry.created = now;
    entry.lastUse = now;
    m_users.insert(user.login, entry);
    return true;
}

bool QUserCache::removeGroup(qint64 id)
{
    QMutexLocker locker(&m_lock);
    for (auto it = m_users.begin(); it != m_users.end();) {
        if (it->user.groupId == id)
            it = m_users.erase(it);
        else
            ++it;
    }
    return m_groups.remove(id) > 0;
}

bool QUserCache::removeUser(const QString &login)
{
    QMutexLocker locker(&m_lock);
    return m_users.remove(login) > 0;
}

QStringList QUserCache::replaceStored(
    const QList<QUserGroupInfo> &groups, const QList<QUserInfo> &users)
{
    QHash<qint64, QIfHolder<QUserGroup>> newGroups;
    for (const QUserGroupInfo &group : groups)
        newGroups.insert(group.id, QIfHolder<QUserGroup>(new QUserGroup(group)));
    QMutexLocker locker(&m_lock);
    const qint64 now = m_clock();
    QHash<QString, Entry> newUsers;
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        // Temporary accounts carry their own group (id -1); domain logins
        // need theirs.
        if (it->temporary && (it->user.groupId == -1 || newGroups.contains(it->user.groupId)))
            newUsers.insert(it.key(), *it);
    }
    QStringList invalid;
    for (const QUserInfo &user : users) {
        if (!newGroups.contains(user.groupId)) {
            invalid.append(user.login);
            continue;
        }
        Entry entry;
        entry.user = user;
        entry.created = now;
        entry.lastUse = now;
        newUsers.insert(user.login, entry);
    }
    m_groups.swap(newGroups);
    m_users.swap(newUsers);
    locker.unlock();
    // The old tables' user objects go outside the lock.
    return invalid;
}

void QUserCache::clear()
{
    QMutexLocker locker(&m_lock);
    m_users.clear();
    m_groups.clear();
}

QStringList QUserCache::userLogins()
{
    QMutexLocker locker(&m_lock);
    return m_users.keys();
}

QList<qint64> QUserCache::groupIds()
{
    QMutexLocker locker(&m_lock);
    return m_groups.keys();
}

QHash<QString, QString> QUserCache::rights()
{
    QMutexLocker locker(&m_lock);
    return m_rights;
}

void QUserCache::addRight(const QString &name, const QString &description)
{
    QMutexLocker locker(&m_lock);
    m_rights.insert(name, description);
}

QCoreResult QUserCache::storeLocalConfigurationPassword(const QString &password)
{
    QLocalConfigurationPassword *store = nullptr;
    {
        QMutexLocker locker(&m_lock);
        store = m_passwordStore;
    }
    if (!store)
        return QCoreResult::failure(1, QStringLiteral("No store for the local password"));
    return store->store(password);
}
