/*
 * Fakes the archive players of a view's context by storing what the view asks for instead of
 * playing anything. A test hands a RecordingArchive to the view, reaches the same player with
 * at(), and then reads seeks, marks and the map range. Position and range are plain values that
 * change when set, with no clock behind them. There is no locking, so view and test are expected
 * to share one thread.
 */
#pragma once

// An archive service of one or more players that record what a view asks of
// them: seeks, map ranges and the marks of the time bar. For the tests of
// the views that use the archive players of their context.

#include "client/shell/archiveinterface.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

class RecordingPlayer : public QObject, public ArchivePlayerInterface
{
    Q_OBJECT

public:
    int archiveNumber() override { return 0; }
    QString name() override { return QStringLiteral("recording"); }
    bool isSyncing() override { return false; }
    // Stays Stopped whatever play, stop or step call came before; those calls return true and are
    // not recorded.
    int state() override { return Stopped; }
    qint64 position() override { return m_position; }
    qint64 minTime() override { return 0; }
    qint64 maxTime() override { return 0; }
    bool setPlaybackSpeed(Speed) override { return true; }
    int playbackSpeed() override { return 16; }
    bool seek(qint64 time) override
    {
        // Appended without removing duplicates, so two seeks to the same time give two entries, in
        // call order.
        seeks.append(time);
        m_position = time;
        return true;
    }
    bool stepForw() override { return true; }
    bool stepBack() override { return true; }
    bool playForw() override { return true; }
    bool playBack() override { return true; }
    bool fastPlayForw() override { return true; }
    bool fastPlayBack() override { return true; }
    bool stop() override { return true; }
    void setMapRange(qint64 begin, qint64 end) override
    {
        // The range is stored as given, without ordering or clamping, and the signal goes out even
        // when nothing changed. A slot that answers it by calling setMapRange unconditionally
        // would recurse without end.
        m_begin = begin;
        m_end = end;
        emit mapRangeChanged(begin, end);
    }
    qint64 mapBegin() override { return m_begin; }
    qint64 mapEnd() override { return m_end; }
    void addEvents(QList<QArchMapBarEvent *> events) override
    {
        // Copies the events by value, so marks can be read after the passed pointers are gone.
        for (const QArchMapBarEvent *event : events)
            marks.append(*event);
    }
    void removeEvents(const void *source) override
    {
        // Runs backwards because removeAt moves the later entries down. With sources A, B, A and A
        // removed, index 2 goes, 1 stays and 0 goes, which leaves B.
        for (int i = marks.size() - 1; i >= 0; --i)
            if (marks.at(i).source == source)
                marks.removeAt(i);
    }
    // Empty even when marks has entries; tests read marks directly.
    QList<QArchMapBarEvent *> events(QString) override { return {}; }
    // Moves the time without a seek, as playback does.
    void play(qint64 time) { m_position = time; }

    QList<qint64> seeks;
    QList<QArchMapBarEvent> marks;

signals:
    void mapRangeChanged(qint64 begin, qint64 end);

private:
    qint64 m_position = 0;
    qint64 m_begin = 0;
    qint64 m_end = 0;
};

class RecordingArchive : public ArchiveInterface
{
public:
    explicit RecordingArchive(int players = 1)
    {
        // A count of zero or less makes an archive without players, for which player(0) is null.
        for (int i = 0; i < players; ++i)
            m_players.push_back(std::make_unique<RecordingPlayer>());
    }
    int playerCount() override { return int(m_players.size()); }
    ArchivePlayerInterface *player(int number) override { return at(number); }
    QObject *playerObject(int number) override { return at(number); }
    RecordingPlayer *at(int number) const
    {
        // The bounds are compared as int, so -1 is caught before the conversion to size_t. With
        // the default single player, at(0) is valid and at(1) is null.
        return number >= 0 && number < int(m_players.size()) ? m_players[size_t(number)].get()
                                                             : nullptr;
    }

private:
    std::vector<std::unique_ptr<RecordingPlayer>> m_players;
};
