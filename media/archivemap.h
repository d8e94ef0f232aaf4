#pragma once

// The recording map of one channel: what is recorded over a time range as
// 1500 cells, updated piece by piece by the serving side and read by the
// client's archive time bar. An object of the object manager, created on
// demand by the factory of the prefix "map".
//
// Thread: any; one lock guards the cells and the range, the change
// notification is sent after it is released. Counted (starts at 0); every
// answer of queryInterface adds a reference.

#include "core/notify.h"
#include "media/ifarchive.h"

#include <QMutex>
#include <QString>
#include <QVector>

#include <functional>
#include <utility>
#include <vector>

struct IfApp;

// The cells of a recording map over the range first to second (1500 of
// them, as IfArchiveMap::kCells): value where a recorded span (its start
// and its end, both inside) meets the cell, 0 elsewhere; none for an empty
// range. What every serving side puts into its channels' maps.
std::vector<int> qRecordedMapCells(
    qint64 first, qint64 second, const std::vector<std::pair<qint64, qint64>> &spans, int value);

class QCoreArchiveMap final : public IfArchiveMapEx
{
    Q_IF_COUNTED
public:
    // The wall clock in milliseconds since 1970 (the system's by default).
    using Clock = std::function<qint64()>;
    static constexpr qint64 kQuietMs = 2000;

    QCoreArchiveMap(IfApp *app, const QString &path);
    void setClock(Clock clock);

    bool queryInterface(const QIfId &id, void **out) override;
    void read(int *cells, int count) override;
    qint64 beginTime() override;
    qint64 endTime() override;
    QNotify *changeNotify() override { return &m_changeNotify; }
    void update(qint64 begin, qint64 end, qint64 segmentBegin, qint64 segmentEnd, const int *values,
        int count) override;

    QString path() const { return m_path; }

protected:
    ~QCoreArchiveMap() override = default;

private:
    void projectLocked(qint64 segmentBegin, qint64 segmentEnd, const int *values, int count);

    QVector<int> m_cells;
    QMutex m_lock;
    qint64 m_begin = 0;
    qint64 m_end = 0;
    qint64 m_lastUpdateMs = 0;
    QNotify m_changeNotify;
    QString m_path;
    Clock m_clock;
};
