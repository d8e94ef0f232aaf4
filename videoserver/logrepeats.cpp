/*
 * Remembers for each kind when a line was last written and how many were held back since; note()
 * adds that count to the next line it lets through, and flush() reports what is left over.
 */
#include "videoserver/logrepeats.h"

#include <QStringList>

#include <utility>

QString QLogRepeats::note(const QString &kind, const QString &line, qint64 nowMs)
{
    auto it = m_kinds.find(kind);
    if (it == m_kinds.end()) {
        m_kinds.insert(kind, Kind {nowMs, 0});
        return line;
    }
    // A clock that went back counts as the interval passed.
    if (nowMs - it->writtenMs >= m_intervalMs || nowMs < it->writtenMs) {
        const int skipped = std::exchange(it->skipped, 0);
        it->writtenMs = nowMs;
        // With 5000 ms, lines at 0, 1000, 2000 and 6000 give the line, nothing, nothing, and the
        // line with "(2 more like it)".
        return skipped == 0 ? line : QStringLiteral("%1 (%2 more like it)").arg(line).arg(skipped);
    }
    ++it->skipped;
    return QString();
}

QStringList QLogRepeats::flush()
{
    QStringList lines;
    for (auto it = m_kinds.constBegin(); it != m_kinds.constEnd(); ++it)
        if (it->skipped > 0)
            lines << QStringLiteral("%1 more: %2").arg(it->skipped).arg(it.key());
    m_kinds.clear();
    return lines;
}
