#pragma once

// The login throttle: one for the server, shared by every entry that checks a
// password. Each entry (command port, local configuration port, HTTP API,
// recorder event server, message proxy) keeps a table of its own, so that
// failures on one never lock another: the local configuration port from
// loopback stays open while the command port is under attack.
//
// In an entry, failed logins are counted per address and login name. When
// failureLimit failures of one name fall within one window, that name is
// locked at that address; when addressFailureLimit failures of any names fall
// within one window, every name is locked at that address. A locked attempt is
// refused without a check until the lock ends. A successful login clears only
// the failures of its name at its address: a user who logs in does not wipe
// out the failures that somebody else's guessing left behind. A failure limit
// of 0 switches the throttle off; an empty address is not throttled.
// Addresses are compared in their canonical form (an IPv4 address mapped into
// IPv6 counts as the IPv4 address); names exactly.
//
// Thread: any; one lock of its own.

#include "server/users/userclock.h"
#include "server/users/usercredentials.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <array>

struct IfAppLog;

class QLoginThrottle
{
public:
    struct Settings
    {
        int failureLimit = 5;
        qint64 windowMs = 60000;
        qint64 lockoutMs = 300000;
        // Failures of all names at one address; 0: failureLimit times 4.
        int addressFailureLimit = 0;
    };

    // The option names, read by the user manager with the defaults of Settings.
    static constexpr const char *kFailureLimitOption = "users.loginFailureLimit";
    static constexpr const char *kFailureWindowOption = "users.loginFailureWindowSec";
    static constexpr const char *kLockoutOption = "users.loginLockoutSec";
    static constexpr const char *kAddressFailureLimitOption = "users.loginAddressFailureLimit";

    explicit QLoginThrottle(QUserClock clock = qUserSystemClock());

    void setSettings(const Settings &settings);
    Settings settings() const;
    void setLog(IfAppLog *log);

    // The milliseconds for which attempts of the name from the address are
    // still locked at the entry; 0 when one may be checked now. Quiet.
    qint64 lockedMs(QLoginEntry entry, const QString &address, const QString &login);
    // As lockedMs, and a refusal is logged with the entry, the address, the
    // name and the time left.
    qint64 checkAttempt(QLoginEntry entry, const QString &address, const QString &login);
    // The outcome of a checked attempt.
    void record(QLoginEntry entry, const QString &address, const QString &login, bool success);

    // The canonical form of an address text (unchanged when it is no address).
    static QString canonicalAddress(const QString &address);
    // "command port", "local configuration port", ...
    static QString entryName(QLoginEntry entry);
    // Whole seconds left of a lock, rounded up.
    static qint64 secondsLeft(qint64 ms) { return (ms + 999) / 1000; }

private:
    struct Count
    {
        int failures = 0;
        qint64 windowStartMs = 0;
        qint64 lockedUntilMs = 0;
    };
    struct Table
    {
        // Key: canonical address, a line feed, the name.
        QHash<QString, Count> names;
        // Key: canonical address.
        QHash<QString, Count> addresses;
    };
    Table &table(QLoginEntry entry);
    qint64 lockedLocked(Table &table, const QString &address, const QString &key, qint64 now) const;
    // Counts one failure; true when it just locked.
    bool countFailure(QHash<QString, Count> &counts, const QString &key, int limit, qint64 now);
    void prune(QHash<QString, Count> &counts, qint64 now);
    void log(const QString &text);

    const QUserClock m_clock;
    mutable QMutex m_lock;
    Settings m_settings;
    IfAppLog *m_log = nullptr;
    std::array<Table, kLoginEntryCount> m_tables;
};
