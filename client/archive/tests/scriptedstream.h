#pragma once

// A playback stream the test scripts: a list of frame times, a next frame
// time that the test may force (0 waiting, -1 failed, -2 no further frame),
// and the modes and seeks it was given. Its lock is held while it reports,
// as the merged stream's is. With a reader that owns it and keeps
// the map range, for players built on it.

#include "client/archive/tests/observedstream.h"
#include "core/notify.h"
#include "media/ifarchive.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QVector>

#include <optional>

namespace tolmarc::test {

class ScriptedStream : public ObservedStream
{
public:
    QVector<qint64> frames;
    // -1: before the first frame.
    int index = -1;
    qint64 current = 1;
    std::optional<qint64> forcedNext;
    QVector<QPair<int, int>> modes;
    QVector<qint64> seeks;
    int steps = 0;

    qint64 beginTime() override { return frames.isEmpty() ? 0 : frames.first(); }
    qint64 endTime() override { return frames.isEmpty() ? 0 : frames.last(); }
    qint64 currentTime() override
    {
        QMutexLocker locker(&m_lock);
        return current;
    }
    void setPlayMode(int direction, int speed) override
    {
        QMutexLocker locker(&m_lock);
        m_direction = direction;
        modes.append({direction, speed});
    }
    int direction() override { return m_direction; }
    int speed() override { return modes.isEmpty() ? 16 : modes.last().second; }
    bool seek(qint64 time) override
    {
        QMutexLocker locker(&m_lock);
        seeks.append(time);
        current = time;
        return true;
    }
    qint64 nextFrameTime() override
    {
        QMutexLocker locker(&m_lock);
        if (forcedNext)
            return *forcedNext;
        const int next = index + (m_direction == 0 ? 1 : -1);
        if (m_direction == 1 && index < 0)
            return frames.isEmpty() ? -2 : frames.last();
        return next >= 0 && next < frames.size() ? frames.at(next) : -2;
    }
    bool step() override
    {
        QMutexLocker locker(&m_lock);
        if (nextFrameTime() <= 0)
            return false;
        if (m_direction == 1 && index < 0)
            index = frames.size() - 1;
        else
            index += m_direction == 0 ? 1 : -1;
        current = frames.at(index);
        ++steps;
        return true;
    }

    // Reports a next frame time as a source change would, on this thread.
    void report(qint64 next)
    {
        QMutexLocker locker(&m_lock);
        forcedNext = next > 0 ? std::nullopt : std::optional<qint64>(next);
        if (m_observer)
            m_observer->streamChanged(this, next);
    }

private:
    int m_direction = 0;
};

class ScriptedReader : public IfArchiveReader
{
public:
    ScriptedStream stream;

    bool queryInterface(const QIfId &, void **) override { return false; }
    QString name() override { return QStringLiteral("Scripted archive"); }
    void setPair(qint64 first, qint64 second) override
    {
        if (first == m_first && second == m_second)
            return;
        m_first = first;
        m_second = second;
        m_notifier.notify(nullptr, 0);
    }
    qint64 pairFirst() override { return m_first; }
    qint64 pairSecond() override { return m_second; }
    QNotify *notifier() override { return &m_notifier; }
    IfMediaStream *secondStream() override { return &stream; }
    IfMediaStream *firstStream() override { return nullptr; }
    bool attachToSecond(IfMediaStream *) override { return false; }
    bool detachFromSecond(IfMediaStream *) override { return false; }
    bool attachToFirst(IfMediaStream *) override { return false; }
    bool detachFromFirst(IfMediaStream *) override { return false; }

private:
    qint64 m_first = 0;
    qint64 m_second = 0;
    QNotify m_notifier;
};

} // namespace tolmarc::test
