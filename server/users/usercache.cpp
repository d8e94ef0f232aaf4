/*
 * Keeps users, groups and rights in memory and decides password and domain logins against them. A
 * login first expires what is overdue, then finds the entry, checks it and hands out a
 * reference-counted user object. Besides stored users the table holds temporary entries: domain
 * users made at login, and accounts with or without an owner, which are limited in number and
 * indexed by owner, oldest first. One mutex guards the tables, and each change to an account must
 * keep the table, the index and the count in step. Salted password checks and the notice of a
 * password upgrade run outside that mutex.
 */
#include "server/users/usercache.h"

#include "core/coreresult.h"
#include "core/ifapplog.h"
#include "core/logtext.h"
#include "server/base/scrambledtext.h"
#include "server/users/localconfpassword.h"
#include "server/users/loginthrottle.h"
#include "server/users/passwordhash.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>

namespace {
const char kCacheSource[] = "UserCache";
const char kCacheCategory[] = "Core";
// The device name dvrAccountData puts into the single group entry it returns, in place of the
// recorder's id.
const QString kPelkDevice = QStringLiteral("pelk");

// An empty realm equals nothing, not even another empty one. Without that, "mia@" would match
// whenever no default realm is set.
bool sameRealm(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The key of the remembered-password tags: random per cache, never stored.
QByteArray newTagKey()
{
    QByteArray key(32, Qt::Uninitialized);
    // fillRange counts 32-bit words: 32 / 4 = 8 of them cover the whole array, which the line
    // above leaves uninitialised.
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32 *>(key.data()), key.size() / int(sizeof(quint32)));
    return key;
}
} // namespace

QUserCache::QUserCache(QUserClock clock)
    : m_clock(std::move(clock))
    , m_tagKey(newTagKey())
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

// How long, in milliseconds, a temporary entry may go without being handed out before it counts as
// unused. A gap of exactly this length still keeps it.
void QUserCache::setExpirationTime1(qint64 ms)
{
    QMutexLocker locker(&m_lock);
    m_expirationTime1 = ms;
}

// The longest life of a temporary entry, in milliseconds from its creation, whether or not it is
// in use.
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

// The digest is taken over the UTF-8 form and written as 32 lower-case hex characters.
// passwordMatches depends on both.
QString QUserCache::passwordMd5(const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Compares against the stored hex text in place, without building a second string for each login.
bool QUserCache::passwordMatches(const QString &password, const QString &md5)
{
    if (md5.size() != 32)
        return false;
    // One hash object per thread: building one allocates its state.
    thread_local QCryptographicHash hash(QCryptographicHash::Md5);
    hash.reset();
    hash.addData(password.toUtf8());
    const QByteArray digest = hash.result();
    static const char kHex[] = "0123456789abcdef";
    const QChar *hex = md5.constData();
    // Byte i stands at characters 2i and 2i + 1, high half first: 0xa7 must read as "a" and then
    // "7". Upper-case hex does not match.
    for (int i = 0; i < 16; ++i) {
        const uchar byte = uchar(digest.at(i));
        if (hex[2 * i] != QLatin1Char(kHex[byte >> 4])
            || hex[2 * i + 1] != QLatin1Char(kHex[byte & 0xf]))
            return false;
    }
    return true;
}

// expire and enforceAccountLimits call this while m_lock is held, so the log must not call back
// into the cache.
void QUserCache::log(const QString &text)
{
    if (m_log)
        m_log->log(text, QString::fromLatin1(kCacheSource), QString::fromLatin1(kCacheCategory));
}

// At least 1, because the limits are applied after an account is added and 0 would drop it again
// at once. A lowered limit takes effect when the next account is added.
void QUserCache::setAccountLimits(int perUser, int inAll)
{
    QMutexLocker locker(&m_lock);
    m_accountsPerUser = qMax(1, perUser);
    m_accountsInAll = qMax(1, inAll);
}

void QUserCache::setBlockedUsers(const QList<QNetBlockedUser> &entries)
{
    QMutexLocker locker(&m_lock);
    m_blocked = entries;
}

// Call with m_lock held. An entry without an address blocks the owner from everywhere; otherwise
// both addresses are compared in canonical form. The block is over once the clock reaches
// blockEndTime.
bool QUserCache::ownerBlocked(const QString &owner, const QString &address, qint64 now) const
{
    for (const QNetBlockedUser &entry : m_blocked) {
        if (entry.login == owner && entry.blockEndTime > now
            && (entry.address.isEmpty()
                || QLoginThrottle::canonicalAddress(entry.address)
                    == QLoginThrottle::canonicalAddress(address)))
            return true;
    }
    return false;
}

// Takes an account out of the index and the count, but not out of m_users; other entries are left
// alone. Call it before erasing, while the entry can still be read. An owner's emptied list is
// removed, since enforceAccountLimits takes the first element of each list without asking.
void QUserCache::forget(const QString &login, const Entry &entry)
{
    if (!entry.account)
        return;
    --m_accountCount;
    const auto list = m_accountsOf.find(entry.owner);
    if (list == m_accountsOf.end())
        return;
    list->removeOne(login);
    if (list->isEmpty())
        m_accountsOf.erase(list);
}

// The empty owner is the key for accounts that have no owner, so dropping for it would remove them
// all. One level is enough: addOwnedAccount does not let an account own another.
void QUserCache::dropAccountsOf(const QString &owner)
{
    if (owner.isEmpty())
        return;
    const QStringList accounts = m_accountsOf.take(owner);
    for (const QString &login : accounts) {
        if (m_users.remove(login) > 0)
            --m_accountCount;
    }
}

// Derives the index and the count anew from m_users, for use after the table was exchanged as a
// whole.
void QUserCache::rebuildAccountIndex()
{
    QList<QPair<qint64, QString>> accounts;
    for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
        if (it->account)
            accounts.append({it->created, it.key()});
    }
    // Pairs sort by creation time and then by login, so appending in this order gives lists that
    // start with their oldest account.
    std::sort(accounts.begin(), accounts.end());
    m_accountsOf.clear();
    for (const auto &account : qAsConst(accounts))
        m_accountsOf[m_users.value(account.second).owner].append(account.second);
    m_accountCount = accounts.size();
}

// Applies the owner's limit first and the overall limit second. With 3 accounts per owner, a
// fourth pushes out that owner's oldest and the total stays as it was. Accounts without an owner
// fall under the overall limit alone.
void QUserCache::enforceAccountLimits(const QString &owner)
{
    if (!owner.isEmpty()) {
        QStringList &accounts = m_accountsOf[owner];
        while (accounts.size() > m_accountsPerUser) {
            if (m_users.remove(accounts.takeFirst()) > 0)
                --m_accountCount;
        }
    }
    // Logs once per full period. With a limit of 100, each account added to a full table makes 101
    // and is trimmed back silently; the flag clears when an addition ends at 100 or fewer.
    if (m_accountCount <= m_accountsInAll) {
        m_accountsFullLogged = false;
        return;
    }
    if (!m_accountsFullLogged) {
        m_accountsFullLogged = true;
        log(QStringLiteral("Temporary accounts at their limit of %1: the oldest are dropped")
                .arg(m_accountsInAll));
    }
    while (m_accountCount > m_accountsInAll) {
        // The oldest account of all: the first of each owner's list.
        QString oldest;
        qint64 oldestCreated = 0;
        // Looking at the list heads is enough because the lists are kept oldest first; the search
        // costs one step per owner, not per account.
        for (const QStringList &accounts : qAsConst(m_accountsOf)) {
            const auto it = m_users.constFind(accounts.first());
            if (it != m_users.constEnd() && (oldest.isEmpty() || it->created < oldestCreated)) {
                oldest = it.key();
                oldestCreated = it->created;
            }
        }
        // If the index leads to no entry, the count cannot fall any more, and the break keeps the
        // loop from running forever.
        const auto it = m_users.find(oldest);
        if (it == m_users.end())
            break;
        forget(it.key(), *it);
        m_users.erase(it);
    }
}

// Stored users do not expire. An entry is unused when its idle time is over and nobody outside
// holds its object; the maximum time applies even while it is held, and the holder's reference
// then keeps the object alive.
QUserCache::Expiry QUserCache::expireOne(const QString &login, qint64 now)
{
    const auto it = m_users.find(login);
    if (it == m_users.end() || !it->temporary)
        return Expiry::None;
    Expiry expiry = Expiry::None;
    // Only the cache's own reference left: nobody uses the account.
    if (now - it->lastUse > m_expirationTime1
        && (!it->userObject || it->userObject->refCount() == 1))
        expiry = Expiry::Unused;
    else if (now - it->created > m_expirationTime2)
        expiry = Expiry::MaximumTime;
    if (expiry == Expiry::None)
        return expiry;
    // Must come before the erase, which destroys the key and the entry that forget reads.
    forget(it.key(), *it);
    m_users.erase(it);
    // A domain user that leaves takes its temporary accounts along.
    dropAccountsOf(login);
    return expiry;
}

// Checks the named login on each call, the whole table just once per kSweepIntervalMs. Entries may
// be erased here, so callers look up their iterators afterwards.
void QUserCache::expire(const QString &login, qint64 now, bool sweep)
{
    switch (expireOne(login, now)) {
    case Expiry::Unused:
        log(QStringLiteral("User %1 expired (unused user)").arg(qLogText(login)));
        break;
    case Expiry::MaximumTime:
        log(QStringLiteral("User %1 expired (maximum login time)").arg(qLogText(login)));
        break;
    case Expiry::None:
        break;
    }
    if (!sweep || now - m_lastSweep <= kSweepIntervalMs)
        return;
    m_lastSweep = now;
    int unused = 0;
    int maximum = 0;
    // A copy of the keys, because expireOne erases from the table, including accounts of an
    // expired owner. Such an account is no longer found when its own turn comes and is not
    // counted.
    const QStringList logins = m_users.keys();
    for (const QString &each : logins) {
        const Expiry expiry = expireOne(each, now);
        unused += expiry == Expiry::Unused ? 1 : 0;
        maximum += expiry == Expiry::MaximumTime ? 1 : 0;
    }
    // One line for the whole sweep, however many expired.
    if (unused + maximum > 0)
        log(QStringLiteral("%1 users expired (%2 unused, %3 at the maximum login time)")
                .arg(unused + maximum)
                .arg(unused)
                .arg(maximum));
}

// Builds the user object at the first login and shares it with later ones. It fails if the entry's
// group is gone. Accounts bring their object along, as their group id -1 is not meant for a
// lookup.
bool QUserCache::handOut(Entry &entry, qint64 now, IfUserEx **out)
{
    if (!entry.userObject) {
        const auto group = m_groups.constFind(entry.user.groupId);
        if (group == m_groups.constEnd())
            return false;
        entry.userObject = new QUserEx(entry.user, group->get());
    }
    entry.lastUse = now;
    // Without a place for the result the answer is no, although the use has been noted.
    if (!out)
        return false;
    // This reference belongs to the caller, who must release it. While it is held the count is
    // above 1, which keeps expireOne from taking the entry as unused.
    entry.userObject->addRef();
    *out = entry.userObject.get();
    return true;
}

// Call with m_lock held. The stored text is either a plain MD5 digest, compared here, or a salted
// form. For the latter a remembered tag decides at once; without a matching tag the answer is
// NeedsHash, which means undecided and leaves the slow hash to the caller.
QUserCache::Check QUserCache::checkPasswordLocked(
    const QUserCredentials &credentials, IfUserEx **out, QString *digest)
{
    const qint64 now = m_clock();
    expire(credentials.login, now, true);
    const auto it = m_users.find(credentials.login);
    if (it == m_users.end())
        return Check::Refused;
    if (it->user.authType != QUserAuthType::Password && it->user.authType != QUserAuthType::Both)
        return Check::Refused;
    const QString &stored = it->user.passwordMd5;
    if (QPasswordHash::isDigest(stored)) {
        if (!passwordMatches(credentials.password, stored))
            return Check::Refused;
        // Tells the caller which old-style digest has just matched, so that it can be upgraded. A
        // later check may still refuse the login, so the value counts only together with Accepted.
        if (digest && !it->temporary)
            *digest = stored;
    } else if (it->verified.isEmpty() || it->verified != passwordTag(credentials.password)) {
        return QPasswordHash::isSalted(stored) ? Check::NeedsHash : Check::Refused;
    }
    // The flag restricts a login to temporary entries: a stored user is refused even with the
    // right password.
    if (credentials.flag && !it->temporary)
        return Check::Refused;
    // An owned account lives through its owner.
    if (!it->owner.isEmpty()
        && (!m_users.contains(it->owner) || ownerBlocked(it->owner, credentials.address, now)))
        return Check::Refused;
    return handOut(*it, now, out) ? Check::Accepted : Check::Refused;
}

// The first login with a salted form takes the long way: NeedsHash, copy the form, unlock, hash,
// lock again, remember the tag, check again. The next login with the same password matches the tag
// and needs no slow hash.
bool QUserCache::checkPassword(const QUserCredentials &credentials, IfUserEx **out)
{
    QString digest;
    QString salted;
    {
        QMutexLocker locker(&m_lock);
        const Check check = checkPasswordLocked(credentials, out, &digest);
        if (check == Check::Refused)
            return false;
        if (check == Check::NeedsHash)
            salted = m_users.value(credentials.login).user.passwordMd5;
    }
    if (!salted.isEmpty()) {
        // The slow hash runs outside the lock: other logins go on meanwhile.
        if (!QPasswordHash::matchesSalted(credentials.password, salted))
            return false;
        QMutexLocker locker(&m_lock);
        const auto it = m_users.find(credentials.login);
        // A password changed meanwhile is checked by the next login.
        if (it == m_users.end() || it->user.passwordMd5 != salted)
            return false;
        // Remembered only now that the form just hashed is known to be still the stored one;
        // otherwise the tag of an old password would open the changed entry.
        it->verified = passwordTag(credentials.password);
        // The whole check runs again because the entry may have expired, or its owner been
        // blocked, while the lock was released. No digest is asked for, as a salted form needs no
        // upgrade.
        return checkPasswordLocked(credentials, out) == Check::Accepted;
    }
    // noteUpgrade takes m_lock itself, so it is called after the block above has released it.
    if (!digest.isEmpty())
        noteUpgrade(credentials.login, digest);
    return true;
}

// An entry keeps this keyed hash to recognise the password again without keeping the password. The
// key differs per cache, so a tag from another one would not match.
QByteArray QUserCache::passwordTag(const QString &password) const
{
    return QMessageAuthenticationCode::hash(
        password.toUtf8(), m_tagKey, QCryptographicHash::Sha256);
}

// Queues an old digest for conversion and signals the sink. Without a sink nothing is collected,
// since nobody would fetch it.
void QUserCache::noteUpgrade(const QString &login, const QString &digest)
{
    if (!m_hasUpgradeSink.load())
        return;
    {
        QMutexLocker locker(&m_lock);
        // The same digest already waiting needs no second signal. A full table takes no new logins
        // but still updates one it holds; a login left out is offered again when it next logs in.
        if (m_upgrades.value(login) == digest
            || (!m_upgrades.contains(login) && m_upgrades.size() >= kMaxPendingUpgrades))
            return;
        m_upgrades.insert(login, digest);
    }
    // A lock of its own, with m_lock free, so the sink may call takePasswordUpgrades. It must not
    // call setPasswordUpgradeSink, which needs this same lock.
    QMutexLocker locker(&m_sinkLock);
    if (m_upgradeSink)
        m_upgradeSink();
}

// Waits for a running sink. Once this returns, the previous one is neither running nor called
// again, so what it refers to may be destroyed.
void QUserCache::setPasswordUpgradeSink(std::function<void()> sink)
{
    QMutexLocker locker(&m_sinkLock);
    // Read before the move below, which leaves sink without a dependable value.
    m_hasUpgradeSink = bool(sink);
    m_upgradeSink = std::move(sink);
}

QList<QUserCache::PasswordUpgrade> QUserCache::takePasswordUpgrades()
{
    QMutexLocker locker(&m_lock);
    QList<PasswordUpgrade> taken;
    for (auto it = m_upgrades.cbegin(); it != m_upgrades.cend(); ++it)
        taken.append({it.key(), it.value()});
    m_upgrades.clear();
    return taken;
}

// Puts the salted form in place of the digest it was made from. If the password was changed since
// the digest was queued, the two differ and the newer password stays.
bool QUserCache::applyPasswordUpgrade(
    const QString &login, const QString &digest, const QString &salted)
{
    if (!QPasswordHash::isSalted(salted))
        return false;
    QMutexLocker locker(&m_lock);
    const auto it = m_users.find(login);
    if (it == m_users.end() || it->temporary || it->user.passwordMd5 != digest)
        return false;
    it->user.passwordMd5 = salted;
    // The tag goes too, so the next login has to pass the salted form itself.
    it->verified.clear();
    return true;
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
    // The realm may also be the one stored with the short-named user, which serves users outside
    // the default realm.
    const auto it = m_users.constFind(shortName);
    if (it != m_users.constEnd() && sameRealm(realm, it->user.domain))
        return shortName;
    // Another realm: only a login stored under the whole principal matches.
    return login;
}

// Accepts a known domain user, or makes a temporary one from the caller's group SIDs. The SIDs are
// read only when an entry is made; one already present is judged by its own type and SID.
bool QUserCache::checkDomain(const QUserCredentials &credentials, IfUserEx **out)
{
    QMutexLocker locker(&m_lock);
    if (credentials.login.isEmpty())
        return false;
    const qint64 now = m_clock();
    expire(domainKey(credentials.login), now, true);
    // Worked out again because expire may have removed the entry that decided the first mapping.
    const QString key = domainKey(credentials.login);
    auto it = m_users.find(key);
    if (it == m_users.end()) {
        QUserGroup *group = nullptr;
        // The matching group with the highest priority wins: of 5 and 2 it takes 5. Priorities
        // below -1 take no part, -1 itself does. Between equals the hash order decides, which is
        // not fixed.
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
        // Not marked as an account, so it stays outside the account limits and may own accounts
        // itself.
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
    // Simple authentication goes by the login name and skips this comparison. An entry made just
    // above passes in either case, as it took its SID from these credentials.
    if (!m_simpleAuthentication && it->user.sid != credentials.sid)
        return false;
    if (credentials.flag && !it->temporary)
        return false;
    return handOut(*it, now, out);
}

bool QUserCache::hasUser(const QString &login)
{
    QMutexLocker locker(&m_lock);
    // Expires first, so an overdue entry is not reported as present.
    expire(login, m_clock(), true);
    return m_users.contains(login);
}

// Adds an account without an owner. A login already in the table is refused, never replaced, but
// an overdue one is cleared away first and its name is free again.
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
    // With -1 the entry matches no stored group, so setGroup and removeGroup pass it by when they
    // look for members.
    entry.user.groupId = -1;
    entry.created = now;
    entry.lastUse = now;
    entry.temporary = true;
    entry.account = true;
    // The account's own group, kept by its user object only.
    entry.userObject = new QUserEx(user, new QUserGroup(group));
    m_users.insert(user.login, entry);
    m_accountsOf[QString()].append(user.login);
    ++m_accountCount;
    // Runs after the insert, so the new account counts as well, and a full table gives up its
    // oldest one.
    enforceAccountLimits(QString());
    return true;
}

// Adds an account that shares its owner's group and goes when the owner goes.
bool QUserCache::addOwnedAccount(IfUserEx *owner, const QUserLoginData &data)
{
    QUserEx *object = QUserEx::from(owner);
    if (data.user.login.isEmpty() || !object || !object->groupObject())
        return false;
    const QString ownerLogin = object->login();
    QMutexLocker locker(&m_lock);
    const qint64 now = m_clock();
    expire(data.user.login, now, true);
    if (m_users.contains(data.user.login))
        return false;
    // The owner must still be in the table and must not be an account itself. This keeps ownership
    // one level deep, which dropAccountsOf and replaceStored rely on.
    const auto ownerEntry = m_users.constFind(ownerLogin);
    if (ownerEntry == m_users.constEnd() || ownerEntry->account)
        return false;
    Entry entry;
    entry.user = data.user;
    // As -1 matches no stored group, a later setGroup does not reach this entry: the account keeps
    // the group object it was made with.
    entry.user.groupId = -1;
    entry.created = now;
    entry.lastUse = now;
    entry.temporary = true;
    entry.account = true;
    entry.owner = ownerLogin;
    // The owner's group object itself, not a copy of it.
    entry.userObject = new QUserEx(entry.user, object->groupObject());
    m_users.insert(data.user.login, entry);
    m_accountsOf[ownerLogin].append(data.user.login);
    ++m_accountCount;
    enforceAccountLimits(ownerLogin);
    return true;
}

int QUserCache::accountCount()
{
    QMutexLocker locker(&m_lock);
    return m_accountCount;
}

// Describes a substitute account for the user, with a random login and password and the user's
// rights. Nothing is entered in the cache here. The group is cut off from its stored id and its
// domain settings, so it works as a private copy.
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
    // Has to come before the login is replaced below, because it records the real one: alice with
    // the description "Night shift" becomes "`alice` Night shift".
    result.user.description
        = QStringLiteral("`%1` %2").arg(result.user.login, result.user.description);
    result.user.authType = QUserAuthType::Password;
    result.user.login = result.dvrLogin;
    // The MD5 form, which checkPasswordLocked can compare without the slow hash.
    result.user.passwordMd5 = passwordMd5(result.dvrPassword);
    result.group.id = -1;
    result.group.domainGroupSid.clear();
    result.group.domainAuth = false;
    result.group.domainGroupMatchPriority = 0;
    return result;
}

// Checks a temporary account's login for one recorder and returns what that recorder needs to
// know. An empty result means the login was refused or has no access to the device.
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
        // Temporary accounts only (flag), which hold the MD5 form: no slow
        // hash under the lock.
        if (checkPasswordLocked(credentials, &out) != Check::Accepted)
            return result;
    }
    // Takes over the reference from the check, so each return below releases it.
    QIfHolder<IfUserEx> user = QIfHolder<IfUserEx>::adopt(out);
    QUserEx *object = QUserEx::from(out);
    // Access is tested before the device entry is fetched, since the entry is then used without a
    // test for null.
    if (!object || !object->hasAccess(dvrId))
        return result;
    result.dvrLogin = login;
    result.dvrPassword = password;
    result.user = object->userInfo();
    result.user.passwordMd5 = passwordMd5(password);
    // The group may be the owner's own: the recorder gets the account's view
    // of it, as loginData describes it, with this recorder's entry alone.
    QUserGroupDevice entry = object->groupObject()->deviceObject(dvrId)->entry();
    // This is a copy, so the new name does not reach the group, which the account may share with
    // its owner.
    entry.device = kPelkDevice;
    result.group = object->groupObject()->groupInfo();
    result.group.devices = {entry};
    result.group.id = -1;
    result.group.domainGroupSid.clear();
    result.group.domainAuth = false;
    result.group.domainGroupMatchPriority = 0;
    return result;
}

// Adds or replaces a group. Clearing the members' objects makes their next login build new ones
// with the new group; objects already handed out keep the old group until they are released.
void QUserCache::setGroup(const QUserGroupInfo &group)
{
    QMutexLocker locker(&m_lock);
    m_groups.insert(group.id, QIfHolder<QUserGroup>(new QUserGroup(group)));
    for (Entry &entry : m_users) {
        if (entry.user.groupId == group.id)
            entry.userObject = nullptr;
    }
}

// Adds or replaces a stored user; its group must be there already. The entry starts without a
// remembered password, so a salted form is hashed once more at the next login.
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
    const auto old = m_users.constFind(user.login);
    // The login may belong to a temporary account, which must leave the index and the count before
    // the insert overwrites it.
    if (old != m_users.constEnd())
        forget(old.key(), *old);
    m_users.insert(user.login, entry);
    return true;
}

// Removes the group with its members and the accounts they own. The result says whether the group
// existed.
bool QUserCache::removeGroup(qint64 id)
{
    QMutexLocker locker(&m_lock);
    QStringList removed;
    for (auto it = m_users.begin(); it != m_users.end();) {
        if (it->user.groupId == id) {
            removed.append(it.key());
            forget(it.key(), *it);
            it = m_users.erase(it);
        } else {
            ++it;
        }
    }
    // Done after the loop, because dropAccountsOf erases from m_users and would invalidate the
    // iterator in use there.
    for (const QString &login : qAsConst(removed))
        dropAccountsOf(login);
    return m_groups.remove(id) > 0;
}

bool QUserCache::removeUser(const QString &login)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_users.find(login);
    if (it == m_users.end())
        return false;
    forget(it.key(), *it);
    m_users.erase(it);
    dropAccountsOf(login);
    return true;
}

// Exchanges the stored groups and users for a new set while temporary entries live on where they
// can. Returns the logins left out because their group is not in the set.
QStringList QUserCache::replaceStored(
    const QList<QUserGroupInfo> &groups, const QList<QUserInfo> &users)
{
    // Built before the lock is taken, so that logins wait for the exchange and not for the
    // construction.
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
    // Runs after the temporary entries were copied, so a stored user replaces a temporary one of
    // the same login.
    for (const QUserInfo &user : users) {
        if (!newGroups.contains(user.groupId)) {
            invalid.append(user.login);
            continue;
        }
        Entry entry;
        entry.user = user;
        entry.created = now;
        entry.lastUse = now;
        // The same stored form keeps its remembered password.
        const auto old = m_users.constFind(user.login);
        // Otherwise each reload would cost every user with a salted password another slow hash. A
        // changed form starts without a tag.
        if (old != m_users.constEnd() && !old->temporary
            && old->user.passwordMd5 == user.passwordMd5)
            entry.verified = old->verified;
        newUsers.insert(user.login, entry);
    }
    // Owned accounts stay while their owner does.
    for (auto it = newUsers.begin(); it != newUsers.end();) {
        // One pass is enough, since an owner is not an account and so is not removed by this loop
        // itself.
        if (!it->owner.isEmpty() && !newUsers.contains(it->owner))
            it = newUsers.erase(it);
        else
            ++it;
    }
    // After the swaps the two local tables hold the old contents.
    m_groups.swap(newGroups);
    m_users.swap(newUsers);
    rebuildAccountIndex();
    // Unlocked by hand because newUsers was declared after the locker and would be destroyed
    // before it, still under the lock.
    locker.unlock();
    // The old tables' user objects go outside the lock.
    return invalid;
}

// Empties users, groups and the account index together. The rights and the queued password
// upgrades stay.
void QUserCache::clear()
{
    QMutexLocker locker(&m_lock);
    m_users.clear();
    m_groups.clear();
    m_accountsOf.clear();
    m_accountCount = 0;
}

// Expires nothing, so overdue entries can still be listed. The order is that of the hash and is
// not fixed.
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

// Returns a snapshot; rights added later do not appear in it.
QHash<QString, QString> QUserCache::rights()
{
    QMutexLocker locker(&m_lock);
    return m_rights;
}

// A name already present takes the new description, so the last caller wins.
void QUserCache::addRight(const QString &name, const QString &description)
{
    QMutexLocker locker(&m_lock);
    m_rights.insert(name, description);
}

// The lock covers fetching the pointer alone, so logins do not wait while the password is stored.
// The store must therefore stay alive until the call returns, even if another is set meanwhile.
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
