/*
 * Lays recording values over a time range as a row of cells and resamples them when the range
 * moves or a reader wants another resolution. update carries the old cells into a changed range,
 * puts the new segment on top through projectLocked and decides whether to notify, while read and
 * the time getters hand out the result. The free function is separate from that state and turns
 * recorded spans into such a row.
 */
#include "media/archivemap.h"

#include <QDateTime>
#include <QMutexLocker>

#include <algorithm>

std::vector<int> qRecordedMapCells(
    qint64 first, qint64 second, const std::vector<std::pair<qint64, qint64>> &spans, int value)
{
    std::vector<int> values;
    if (first >= second)
        return values;
    values.assign(IfArchiveMap::kCells, 0);
    const double span = double(second - first);
    for (int i = 0; i < IfArchiveMap::kCells; ++i) {
        const qint64 from = first + qint64(span * i / IfArchiveMap::kCells);
        const qint64 to = first + qint64(span * (i + 1) / IfArchiveMap::kCells);
        // A cell runs from its start up to but not including its end, while a span includes both
        // its ends, hence one strict and one loose comparison. Over 0 to 3000 a cell is 2 ms wide,
        // so the span 3 to 4 marks cells 1 and 2.
        for (const auto &s : spans)
            if (to > s.first && from <= s.second) {
                values[size_t(i)] = value;
                break;
            }
    }
    return values;
}

QCoreArchiveMap::QCoreArchiveMap(IfApp *, const QString &path)
    : m_cells(kCells, 0)
    , m_path(path)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{ }

void QCoreArchiveMap::setClock(Clock clock)
{
    QMutexLocker locker(&m_lock);
    m_clock = std::move(clock);
}

bool QCoreArchiveMap::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfUnknownObject, IfArchiveMap, IfArchiveMapEx>(this, id, out);
}

void QCoreArchiveMap::read(int *cells, int count)
{
    if (!cells || count < 1)
        return;
    QMutexLocker locker(&m_lock);
    if (count == kCells) {
        std::copy(m_cells.cbegin(), m_cells.cend(), cells);
        return;
    }
    const qint64 span = m_end - m_begin;
    for (int i = 0; i < count; ++i) {
        // Samples by time: three cells read from the range 0 to 3000 take times 0, 1000 and 2000,
        // which are cells 0, 500 and 1000.
        const qint64 time = m_begin + span * i / count;
        const qint64 index = span == 0 ? 0 : kCells * (time - m_begin) / span;
        if (index >= 0 && index < kCells)
            cells[i] = m_cells.at(int(index));
    }
}

qint64 QCoreArchiveMap::beginTime()
{
    QMutexLocker locker(&m_lock);
    return m_begin;
}

qint64 QCoreArchiveMap::endTime()
{
    QMutexLocker locker(&m_lock);
    return m_end;
}

void QCoreArchiveMap::update(
    qint64 begin, qint64 end, qint64 segmentBegin, qint64 segmentEnd, const int *values, int count)
{
    if (!values)
        count = 0;
    bool tell = false;
    {
        QMutexLocker locker(&m_lock);
        if (begin != m_begin || end != m_end) {
            // Copied before the fill, because projectLocked reads the old values while it writes
            // m_cells.
            const QVector<int> oldCells = m_cells;
            const qint64 oldBegin = m_begin;
            const qint64 oldEnd = m_end;
            m_begin = begin;
            m_end = end;
            m_cells.fill(0);
            projectLocked(oldBegin, oldEnd, oldCells.constData(), kCells);
        }
        projectLocked(segmentBegin, segmentEnd, values, count);
        const qint64 now = m_clock();
        // A burst of partial updates is told when it reaches the range's end,
        // or when it comes after a quiet spell.
        tell = segmentEnd == m_end || now - m_lastUpdateMs > kQuietMs;
        // Set by untold updates too, so the quiet spell counts from the last update, not from the
        // last notification.
        m_lastUpdateMs = now;
    }
    if (tell)
        m_changeNotify.notify(nullptr, 0);
}

void QCoreArchiveMap::projectLocked(
    qint64 segmentBegin, qint64 segmentEnd, const int *values, int count)
{
    const qint64 span = m_end - m_begin;
    const qint64 first = span == 0 ? 0 : kCells * (segmentBegin - m_begin) / span;
    const qint64 last = span == 0 ? 0 : kCells * (segmentEnd - m_begin) / span;
    const qint64 segment = segmentEnd - segmentBegin;
    const qint64 from = std::max<qint64>(first, 0);
    const qint64 to = std::min<qint64>(last + 1, kCells);
    // With the range 0 to 3000, ten values for 1000 to 2000 visit cells 500 to 1000. Cell 550
    // starts at 1100 and takes values[1]; cell 1000 gives index 10, which the bounds check
    // rejects.
    for (qint64 i = from; i < to; ++i) {
        const qint64 cellTime = m_begin + span * i / kCells;
        const qint64 index = segment == 0 ? 0 : qint64(count) * (cellTime - segmentBegin) / segment;
        if (index >= 0 && index < count)
            m_cells[int(i)] = values[index];
    }
}
