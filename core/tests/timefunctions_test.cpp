/*
 * Checks the conversions between UTC and local milliseconds and the date and time texts, under
 * time zones set for the length of a test so that the results do not depend on the machine's zone.
 */
#include "core/timefunctions.h"
#include "tests/support/timezone.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <gtest/gtest.h>

#include <ctime>

namespace {

using tolmarc::test::ScopedTimeZone;

// Builds the epoch milliseconds of a UTC date and time, independent of the zone in force.
qint64 utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

TEST(TimeFunctions, LocalMillisecondsFollowTheOffsetOfTheInstant)
{
    // One hour ahead of UTC, two in summer. Summer time starts on the last Sunday of March at
    // 02:00 local time, which in 2024 is March 31 at 01:00 UTC.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct
    {
        qint64 utcMs;
        qint64 offsetMs;
    } cases[] = {
        {utc(2024, 1, 15, 12, 0, 0), 3600000},
        {utc(2024, 7, 15, 12, 0, 0), 7200000},
        {utc(2024, 3, 31, 0, 59, 59), 3600000}, // just before the change to summer time
        {utc(2024, 3, 31, 1, 0, 0), 7200000},
        {utc(1970, 1, 1, 0, 0, 0) + 123, 3600000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utcMs);
        EXPECT_EQ(msecsUtcToLocal(c.utcMs), c.utcMs + c.offsetMs);
        EXPECT_EQ(msecsLocalToUtc(msecsUtcToLocal(c.utcMs)), c.utcMs);
    }
}

TEST(TimeFunctions, UtcZoneLeavesMillisecondsAlone)
{
    ScopedTimeZone zone("UTC0");
    const qint64 ms = utc(2023, 11, 2, 8, 30, 15) + 250;
    EXPECT_EQ(msecsUtcToLocal(ms), ms);
    EXPECT_EQ(msecsLocalToUtc(ms), ms);
    EXPECT_EQ(formatDate(ms), QLocale::system().toString(QDate(2023, 11, 2), QLocale::ShortFormat));
    // The time is 08:30:15, so "15" can only come from the seconds.
    EXPECT_TRUE(timeToStringWithSeconds(ms).contains(QStringLiteral("15")));
}

TEST(TimeFunctions, TimeFormatAlwaysShowsSeconds)
{
    // Covers text after the minutes, formats that already have seconds in either length, and one
    // without minutes, which stays as it is.
    const struct
    {
        const char *format;
        const char *expected;
    } cases[] = {
        {"HH:mm", "HH:mm:ss"},
        {"h:mm AP", "h:mm:ss AP"},
        {"H.mm 'Uhr'", "H.mm:ss 'Uhr'"},
        {"HH:mm:ss", "HH:mm:ss"},
        {"h:mm:s", "h:mm:s"},
        {"HH", "HH"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            timeFormatWithSeconds(QString::fromLatin1(c.format)), QString::fromLatin1(c.expected))
            << c.format;
}
