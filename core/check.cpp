/*
 * Builds the text for a failed check and sends it to the log or, without one, to Qt's warning
 * output. A separate limiter spaces out repeated lines with two atomics and no lock.
 */
#include "core/check.h"

#include "core/ifapplog.h"

#include <QByteArray>

bool qCheckLog(IfAppLog *log, bool condition, const char *what, const char *category,
    const char *file, int line)
{
    if (condition)
        return true;
    // The base name keeps the line short and independent of the build folder.
    QByteArray place(file ? file : "");
    const int slash = place.lastIndexOf('/');
    if (slash >= 0)
        place = place.mid(slash + 1);
    const QString text = QStringLiteral("Check failed: %1 (%2:%3)")
                             .arg(QString::fromUtf8(what), QString::fromUtf8(place))
                             .arg(line);
    if (log)
        log->log(text, QString(), QString::fromUtf8(category));
    else
        qWarning("%s: %s", category ? category : "", qPrintable(text));
    return false;
}

bool QCoreRateLimit::allow(qint64 nowMs, int *suppressed)
{
    qint64 next = m_nextMs.load();
    // A failed exchange reloads next, so a thread that lost the race tests its time against the
    // winner's limit. With an interval of 1000, a pass at 5000 refuses 5200 and 5900; 6000 passes
    // and reports 2.
    while (nowMs >= next) {
        if (m_nextMs.compare_exchange_weak(next, nowMs + m_intervalMs)) {
            const int held = m_suppressed.exchange(0);
            if (suppressed)
                *suppressed = held;
            return true;
        }
    }
    m_suppressed.fetch_add(1);
    if (suppressed)
        *suppressed = 0;
    return false;
}
