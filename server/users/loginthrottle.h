#pragma once

// The login throttle: one for the server, shared by every entry that checks a
// password (command server, local configuration server, message proxy, HTTP
// API, recorder event server).
//
// Failed logins are counted per peer address. When limit failures fall within
// one window, the address is locked out: its attempts are refused without a
// check until the lockout ends, and every refusal is logged with the address.
// A successful login clears the address's count. Other addresses are not
// affected. A limit of 0 switches the throttle off; an empty address is not
// throttled. Addresses are compared in their canonical form (an IPv4 address
// mapped into IPv6 counts as the IPv4 address).
//
// Thread: any; one lock of its own.

#include "server/users/userclock.h"

#include <QHash>
#include <QMutex>
#include <QString>

struct IfAppLog;

class QLoginThrottle
{
public:
    struct Settings
    {
        int failureLimit = 5;
        qint64 windowMs = 60000;
        qint64 lockoutMs = 300000;
    };

    // The option names, read by fromOptions with the defaults of Settings.
    static constexpr const char *kFailureLimitOption = "users.loginFailureLimit";
    static constexpr const char *kFailureWindowOption = "users.loginFailureWindowSec";
    static constexpr const char *kLockoutOption = "users.loginLockoutSec";

    explicit QLoginThrottle(QUserClock clock = qUserSystemClock());

    void setSettings(const Settings &settings);
    Settings settings() const;
    void setLog(IfAppLog *log);

    // Whether an attempt from the address may be checked now.
    bool allowed(const QString &address);
    // The outcome of a checked attempt.
    void record(const QString &address, bool success);

    // The canonical form of an address text (unchanged when it is no address).
    static QString canonicalAddress(const QString &address);

private:
    struct Entry
    {
        int failures = 0;
        qint64 windowStartMs = 0;
        qint64 lockedUntilMs = 0;
    };
    void prune(qint64 now);
    void log(const QString &text);

    const QUserClock m_clock;
    mutable QMutex m_lock;
    Settings m_settings;
    IfAppLog *m_log = nullptr;
    QHash<QString, Entry> m_entries;
};
