/*
 * Converts between UTC and local milliseconds by taking an instant apart into date and time in one
 * zone and putting them together again in the other, and formats local dates and times in the
 * system locale.
 */
#include "core/timefunctions.h"

#include <QDateTime>
#include <QLocale>

qint64 msecsUtcToLocal(qint64 ms)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
}

qint64 localNowMs()
{
    constexpr qint64 kOffsetSlotMs = 15 * 60 * 1000;
    thread_local qint64 slot = -1;
    thread_local int offsetSeconds = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 nowSlot = now / kOffsetSlotMs;
    // Slots are 900000 ms long. The initial -1 matches no present time, so a thread's first call
    // looks the offset up.
    if (nowSlot != slot) {
        offsetSeconds = QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime).offsetFromUtc();
        slot = nowSlot;
    }
    return now + qint64(offsetSeconds) * 1000;
}

// When summer time ends an hour repeats, so two instants share one local value and only one of
// them can come back.
qint64 msecsLocalToUtc(qint64 ms)
{
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

QString formatDate(qint64 ms)
{
    const QLocale locale = QLocale::system();
    return locale.toString(
        QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).date(), QLocale::ShortFormat);
}

QString timeFormatWithSeconds(const QString &format)
{
    if (format.contains(QLatin1Char('s')))
        return format;
    QString result = format;
    // In "h:mm AP" the last m is at index 3, so ":ss" goes in at 4 and gives "h:mm:ss AP".
    const int lastMinute = result.lastIndexOf(QLatin1Char('m'));
    if (lastMinute >= 0)
        result.insert(lastMinute + 1, QStringLiteral(":ss"));
    return result;
}

QString timeToStringWithSeconds(qint64 ms)
{
    const QLocale locale = QLocale::system();
    const QString format = timeFormatWithSeconds(locale.timeFormat(QLocale::ShortFormat));
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).time(), format);
}
