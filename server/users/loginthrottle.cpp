/*
 * Counts failed logins in memory and turns too many of them into timed locks. A caller asks
 * lockedMs or checkAttempt before checking a password and passes the outcome to record, which
 * feeds countFailure for the name and for the address. The entry picks the table, and a lock is
 * just an end time compared with the clock, so nothing has to run when it ends. One mutex guards
 * the settings, the log pointer and the tables; the private helpers take no lock and rely on the
 * caller holding it.
 */
#include "server/users/loginthrottle.h"

#include "core/ifapplog.h"
#include "core/logtext.h"

#include <QDateTime>
#include <QHostAddress>

namespace {
// Above this many keys in one count table, counts whose window and lock
// have passed are dropped, so a scan from many addresses or names cannot
// grow the table without end.
constexpr int kPruneAbove = 1024;
const char kSource[] = "UserManager";
const char kCategory[] = "Core";
} // namespace

QUserClock qUserSystemClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QLoginThrottle::QLoginThrottle(QUserClock clock)
    : m_clock(std::move(clock))
{ }

// Locks already set keep their end time, because it was computed when they were made. New limits
// apply from the next call on, and a failureLimit of 0 makes existing locks ignored.
void QLoginThrottle::setSettings(const Settings &settings)
{
    QMutexLocker locker(&m_lock);
    m_settings = settings;
}

QLoginThrottle::Settings QLoginThrottle::settings() const
{
    QMutexLocker locker(&m_lock);
    return m_settings;
}

void QLoginThrottle::setLog(IfAppLog *log)
{
    QMutexLocker locker(&m_lock);
    m_log = log;
}

QString QLoginThrottle::canonicalAddress(const QString &address)
{
    QHostAddress host;
    if (!host.setAddress(address))
        return address;
    bool isV4 = false;
    const quint32 v4 = host.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : host.toString();
}

QString QLoginThrottle::entryName(QLoginEntry entry)
{
    switch (entry) {
    case QLoginEntry::Command:
        return QStringLiteral("command port");
    case QLoginEntry::LocalConfiguration:
        return QStringLiteral("local configuration port");
    case QLoginEntry::Http:
        return QStringLiteral("HTTP API");
    case QLoginEntry::Events:
        return QStringLiteral("event server");
    case QLoginEntry::Proxy:
        return QStringLiteral("message proxy");
    }
    return QStringLiteral("unknown entry");
}

QLoginThrottle::Table &QLoginThrottle::table(QLoginEntry entry)
{
    const auto index = size_t(entry);
    // A value outside the array falls back to the first table instead of indexing past the end.
    return m_tables[index < m_tables.size() ? index : 0];
}

qint64 QLoginThrottle::lockedLocked(
    Table &table, const QString &address, const QString &key, qint64 now) const
{
    // The later of the two locks decides: with 20 s left on the name and 300 s on the address, the
    // answer is 300000. constFind is used so that asking does not insert empty counts.
    qint64 until = 0;
    const auto name = table.names.constFind(key);
    if (name != table.names.constEnd())
        until = name->lockedUntilMs;
    const auto all = table.addresses.constFind(address);
    if (all != table.addresses.constEnd())
        until = qMax(until, all->lockedUntilMs);
    return until > now ? until - now : 0;
}

qint64 QLoginThrottle::lockedMs(QLoginEntry entry, const QString &address, const QString &login)
{
    if (address.isEmpty())
        return 0;
    QMutexLocker locker(&m_lock);
    if (m_settings.failureLimit <= 0)
        return 0;
    Table &counts = table(entry);
    // Nothing has failed lately on this entry: no address needs its
    // canonical form.
    if (counts.names.isEmpty() && counts.addresses.isEmpty())
        return 0;
    const QString canonical = canonicalAddress(address);
    return lockedLocked(counts, canonical, canonical + QLatin1Char('\n') + login, m_clock());
}

qint64 QLoginThrottle::checkAttempt(QLoginEntry entry, const QString &address, const QString &login)
{
    // lockedMs takes the mutex itself and has released it on return. The mutex is not recursive,
    // so this call must stay outside the lock below.
    const qint64 left = lockedMs(entry, address, login);
    if (left > 0) {
        QMutexLocker locker(&m_lock);
        log(QStringLiteral("Login `%1` from %2 refused on the %3: too many failed logins, "
                           "locked for %4 s more")
                .arg(qLogText(login), canonicalAddress(address), entryName(entry))
                .arg(secondsLeft(left)));
    }
    return left;
}

bool QLoginThrottle::countFailure(
    QHash<QString, Count> &counts, const QString &key, int limit, qint64 now)
{
    // Only a new key can grow the table, so only then is pruning worth a full pass. It runs before
    // the insertion below.
    if (!counts.contains(key) && counts.size() >= kPruneAbove)
        prune(counts, now);
    Count &count = counts[key];
    // The window is fixed from its first failure, not sliding. With a window of 60 s and failures
    // at 0, 10, 20, 30 and 70 s, the last one starts a new window with a count of 1.
    if (count.failures == 0 || now - count.windowStartMs > m_settings.windowMs) {
        count.failures = 0;
        count.windowStartMs = now;
    }
    if (++count.failures < limit)
        return false;
    count.lockedUntilMs = now + m_settings.lockoutMs;
    // Starting again from 0 means that after the lock ends it takes the full limit of failures to
    // lock again.
    count.failures = 0;
    return true;
}

void QLoginThrottle::record(
    QLoginEntry entry, const QString &address, const QString &login, bool success)
{
    if (address.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    if (m_settings.failureLimit <= 0)
        return;
    Table &counts = table(entry);
    // A success clears a count of its name; without counts there is none.
    if (success && counts.names.isEmpty())
        return;
    const QString canonical = canonicalAddress(address);
    const QString key = canonical + QLatin1Char('\n') + login;
    if (success) {
        // Removing the entry drops its lock time as well as its failures.
        counts.names.remove(key);
        return;
    }
    const qint64 now = m_clock();
    const qint64 seconds = m_settings.lockoutMs / 1000;
    if (countFailure(counts.names, key, m_settings.failureLimit, now))
        log(QStringLiteral("Login `%1` from %2 locked on the %3 for %4 s after %5 failed logins")
                .arg(qLogText(login), canonical, entryName(entry))
                .arg(seconds)
                .arg(m_settings.failureLimit));
    // With the defaults this is 5 * 4 = 20: four names failing five times each within one window
    // lock the whole address.
    const int addressLimit = m_settings.addressFailureLimit > 0 ? m_settings.addressFailureLimit
                                                                : m_settings.failureLimit * 4;
    if (countFailure(counts.addresses, canonical, addressLimit, now))
        log(QStringLiteral("Every login from %1 locked on the %2 for %3 s after %4 failed logins")
                .arg(canonical, entryName(entry))
                .arg(seconds)
                .arg(addressLimit));
}

void QLoginThrottle::prune(QHash<QString, Count> &counts, qint64 now)
{
    for (auto it = counts.begin(); it != counts.end();) {
        const bool windowOver = now - it->windowStartMs > m_settings.windowMs;
        // Both conditions are needed, since erasing a count whose lock still runs would lift the
        // lock. With the default times, a window begun at 0 s and locked at 10 s is over after 60
        // s, but the entry must stay until 310 s.
        if (windowOver && now >= it->lockedUntilMs)
            it = counts.erase(it);
        else
            ++it;
    }
}

// Runs with m_lock held, so the log must not call back into this throttle on the same thread: that
// would deadlock.
void QLoginThrottle::log(const QString &text)
{
    if (m_log)
        m_log->log(text, QString::fromLatin1(kSource), QString::fromLatin1(kCategory));
}
