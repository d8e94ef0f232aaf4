/*
 * Keeps the blocked logins and addresses in memory and mirrors them to three parallel settings
 * lists. Changes made by block and unblock are written at once, and queries first drop entries
 * whose time is over. Every comparison takes its time from the injected clock, so the list can be
 * run on a clock other than the system's. An end time equal to the current time counts as expired
 * throughout.
 */
#include "server/commandserver/blockeduserlist.h"

#include "core/ifsettings.h"

#include <QDateTime>
#include <QVariant>

namespace {
const QString kLogins = QStringLiteral("blockedLogins");
const QString kAddresses = QStringLiteral("blockedAddresses");
const QString kEndTimes = QStringLiteral("blockedEndTimes");
} // namespace

QCmdServerClock qCmdServerSystemClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QBlockedUserList::QBlockedUserList(IfSettings *settings, QCmdServerClock clock)
    : m_settings(settings)
    , m_clock(clock ? std::move(clock) : qCmdServerSystemClock())
{ }

QBlockedUserList::~QBlockedUserList() = default;

void QBlockedUserList::load()
{
    if (!m_settings)
        return;
    const QStringList logins = m_settings->value(kLogins).toStringList();
    const QStringList addresses = m_settings->value(kAddresses).toStringList();
    const QVariantList endTimes = m_settings->value(kEndTimes).toList();
    // Position i in the three lists describes one entry, so lists of unequal length cannot be
    // paired; the entries in memory then stay as they are.
    if (logins.size() != addresses.size() || logins.size() != endTimes.size())
        return;
    const qint64 now = m_clock();
    m_entries.clear();
    for (int i = 0; i < logins.size(); ++i) {
        bool ok = false;
        // An end time that is not a number is skipped alone; the entries after it still load.
        const qint64 end = endTimes.at(i).toLongLong(&ok);
        if (!ok || end <= now)
            continue;
        QNetBlockedUser entry;
        entry.login = logins.at(i);
        entry.address = addresses.at(i);
        entry.blockEndTime = end;
        m_entries.append(entry);
    }
}

void QBlockedUserList::save()
{
    if (!m_settings)
        return;
    const qint64 now = m_clock();
    QStringList logins;
    QStringList addresses;
    QVariantList endTimes;
    for (const QNetBlockedUser &entry : qAsConst(m_entries)) {
        if (entry.blockEndTime <= now)
            continue;
        logins.append(entry.login);
        addresses.append(entry.address);
        endTimes.append(QVariant::fromValue<qint64>(entry.blockEndTime));
    }
    m_settings->setValue(kLogins, logins);
    m_settings->setValue(kAddresses, addresses);
    m_settings->setValue(kEndTimes, endTimes);
    m_settings->sync();
}

bool QBlockedUserList::dropExpired()
{
    const qint64 now = m_clock();
    bool dropped = false;
    // Walks backwards because removeAt shifts the later entries down: with entries 0 and 1
    // expired, removing 1 first leaves 0 in its place.
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        if (m_entries.at(i).blockEndTime <= now) {
            m_entries.removeAt(i);
            dropped = true;
        }
    }
    // Writes only after a removal, so an ordinary isBlocked call does not touch the settings.
    if (dropped)
        save();
    return dropped;
}

bool QBlockedUserList::isBlocked(const QString &login, const QString &address)
{
    if (login.isEmpty() && address.isEmpty())
        return false;
    dropExpired();
    const qint64 now = m_clock();
    for (const QNetBlockedUser &entry : qAsConst(m_entries)) {
        // An empty field in the entry matches anything: login "bob" with no address blocks bob
        // from everywhere, but not others.
        if ((entry.login.isEmpty() || entry.login == login)
            && (entry.address.isEmpty() || entry.address == address) && entry.blockEndTime > now)
            return true;
    }
    return false;
}

bool QBlockedUserList::block(const QNetBlockedUser &entry)
{
    if ((entry.login.isEmpty() && entry.address.isEmpty()) || entry.blockEndTime <= m_clock())
        return false;
    bool found = false;
    for (QNetBlockedUser &existing : m_entries) {
        // The pair must match exactly, empty fields included. Blocking it again replaces the end
        // time, even with an earlier one, and adds no second entry.
        if (existing.login == entry.login && existing.address == entry.address) {
            existing.blockEndTime = entry.blockEndTime;
            found = true;
            break;
        }
    }
    if (!found)
        m_entries.append(entry);
    save();
    return true;
}

bool QBlockedUserList::unblock(const QString &login, const QString &address)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        // No wildcards here: an entry for "bob" without an address is not removed by naming bob
        // together with an address.
        if (m_entries.at(i).login == login && m_entries.at(i).address == address) {
            m_entries.removeAt(i);
            save();
            return true;
        }
    }
    return false;
}

QList<QNetBlockedUser> QBlockedUserList::activeList()
{
    dropExpired();
    return m_entries;
}
