#pragma once

// Conversions of milliseconds since the epoch to local time and text. "Local
// milliseconds" are the local wall-clock time of an instant read as if it
// were UTC, the form recorder-event records keep beside the UTC times.

#include <QtGlobal>

class QString;

// ms plus the local offset of that instant.
qint64 msecsUtcToLocal(qint64 ms);
// Now, in local milliseconds. Asking for the local time reads the time zone
// again each time, which costs more than most callers' own work: the offset
// from UTC is kept for the quarter-hour it was found in (time-zone changes
// fall on quarter-hours), per thread.
qint64 localNowMs();
// The inverse: ms read as local wall-clock time, returned as UTC milliseconds.
qint64 msecsLocalToUtc(qint64 ms);
// The local date of the instant in the system locale's short date format.
QString formatDate(qint64 ms);
// The local time of the instant in the system locale's short time format,
// always with seconds.
QString timeToStringWithSeconds(qint64 ms);
// A time format with seconds: when it has no "s", ":ss" goes right after its
// last "m".
QString timeFormatWithSeconds(const QString &format);
