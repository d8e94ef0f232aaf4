#include "server/users/loginthrottle.h"

#include "core/ifapplog.h"

#include <QDateTime>
#include <QHostAddress>

namespace {
// Above this many addresses, entries whose window and lockout have passed are
// dropped, so a scan from many addresses cannot grow the table without end.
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

bool QLoginThrottle::allowed(const QString &address)
{
    if (address.isEmpty())
        return true;
    const QString key = canonicalAddress(address);
    QMutexLocker locker(&m_lock);
    if (m_settings.failureLimit <= 0)
        return true;
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return true;
    const qint64 now = m_clock();
    if (now >= it->lockedUntilMs)
        return true;
    log(QStringLiteral("Login from %1 refused: too many failed logins, locked for %2 s more")
            .arg(key)
            .arg((it->lockedUntilMs - now + 999) / 1000));
    return false;
}

void QLoginThrottle::record(const QString &address, bool success)
{
    if (address.isEmpty())
        return;
    const QString key = canonicalAddress(address);
    QMutexLocker locker(&m_lock);
    if (m_settings.failureLimit <= 0)
        return;
    if (success) {
        m_entries.remove(key);
        return;
    }
    const qint64 now = m_clock();
    if (!m_entries.contains(key) && m_entries.size() >= kPruneAbove)
        prune(now);
    Entry &entry = m_entries[key];
    if (entry.failures == 0 || now - entry.windowStartMs > m_settings.windowMs) {
        entry.failures = 0;
        entry.windowStartMs = now;
    }
    if (++entry.failures >= m_settings.failureLimit) {
        entry.lockedUntilMs = now + m_settings.lockoutMs;
        log(QStringLiteral("Login from %1 locked for %2 s after %3 failed logins")
                .arg(key)
                .arg(m_settings.lockoutMs / 1000)
                .arg(entry.failures));
        entry.failures = 0;
    }
}

void QLoginThrottle::prune(qint64 now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const bool windowOver = now - it->windowStartMs > m_settings.windowMs;
        if (windowOver && now >= it->lockedUntilMs)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void QLoginThrottle::log(const QString &text)
{
    if (m_log)
        m_log->log(text, QString::fromLatin1(kSource), QString::fromLatin1(kCategory));
}
