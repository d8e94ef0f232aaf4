#pragma once
// The persistent list of blocked users of the command server. An entry with
// an empty login blocks its address for every login, one with an empty
// address blocks its login from every address, one with both only that pair;
// an entry is active until its end time (milliseconds since the epoch).
//
// Stored in a settings group as three parallel lists "blockedLogins",
// "blockedAddresses" and "blockedEndTimes".
//
// Thread: the command server's (the network thread); no lock.
#include "core/ifunknown.h"
#include "framework/cmdservermessages.h"
#include <QList>
#include <functional>

struct IfSettings;

using QCmdServerClock = std::function<qint64()>;
QCmdServerClock qCmdServerSystemClock();

class QBlockedUserList
{
public:
    // settings: the group it persists in (one reference of its own); may be null.
    QBlockedUserList(IfSettings *settings, QCmdServerClock clock);
    ~QBlockedUserList();
    QBlockedUserList(const QBlockedUserList &) = delete;
    QBlockedUserList &operator=(const QBlockedUserList &) = delete;

    // Rebuilds the list from the group when the three lists have the same
    // length; expired entries are left out (the group is not written).
    void load();
    void save();
    bool isBlocked(const QString &login, const QString &address);
    // False for an entry without login and address or with an end time that
    // is not in the future.
    bool block(const QNetBlockedUser &entry);
    // Removes the entry of exactly that pair; false when there is none.
    bool unblock(const QString &login, const QString &address);
    // The entries still active, in list order.
    QList<QNetBlockedUser> activeList();

private:
    bool dropExpired();

    QIfHolder<IfSettings> m_settings;
    QCmdServerClock m_clock;
    QList<QNetBlockedUser> m_entries;
};
