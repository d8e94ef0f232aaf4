#pragma once

// The process's local time zone for tests whose times of day must not depend
// on the machine's zone: for the whole program (a namespace-scope constant,
// so that it is set before any test runs, also when the program runs by
// hand) or for the lifetime of an object.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace tolmarc::test {

// Sets the zone (a zone database name or a POSIX rule); answers true.
inline bool useTimeZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
    return true;
}

// Puts the process into the zone while it lives, then back into the one it
// had (or none).
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        useTimeZone(zone);
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace tolmarc::test
