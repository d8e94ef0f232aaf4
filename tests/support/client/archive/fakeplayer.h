/*
 * Commands on a player only append a line to its public calls list and report success; they never
 * change its state. The test changes the state itself through enter(), and sets the archive limits
 * directly in public fields. The archive owns its players, numbered from 0, and hands out the same
 * object both as the player interface and as the QObject whose signals can be connected.
 */
#pragma once

// An archive service of fake players for the tests of the views and actions
// that drive players: each player records the commands it gets, in order,
// and takes its state, speed, range and archive times from the test.

#include "client/shell/archiveinterface.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

namespace tolmarc::test {

class FakePlayer : public QObject, public ArchivePlayerInterface
{
    Q_OBJECT
    Q_INTERFACES(ArchivePlayerInterface)

public:
    explicit FakePlayer(int number)
        : m_number(number)
    { }

    // The state as the archive thread would report it.
    void enter(int state)
    {
        // Stored before the signal, so a directly connected slot that calls state() reads the new
        // value. The signal goes out even when the state is unchanged.
        m_state = state;
        emit stateChanged();
    }

    int archiveNumber() override { return m_number; }
    QString name() override { return QStringLiteral("Player %1").arg(m_number); }
    bool isSyncing() override { return false; }
    int state() override { return m_state; }
    qint64 position() override { return 0; }
    qint64 minTime() override { return first; }
    qint64 maxTime() override { return last; }
    bool setPlaybackSpeed(Speed value) override
    {
        // The number is logged and kept for playbackSpeed(), but no signal follows.
        calls << QStringLiteral("speed %1").arg(value);
        speed = value;
        return true;
    }
    int playbackSpeed() override { return speed; }
    bool seek(qint64 time) override
    {
        // Only the request is logged: position() stays 0 and seeking() is not emitted, so a test
        // that needs the signal emits it itself.
        calls << QStringLiteral("seek %1").arg(time);
        return true;
    }
    bool stepForw() override { return record("stepForw"); }
    bool stepBack() override { return record("stepBack"); }
    bool playForw() override { return record("playForw"); }
    bool playBack() override { return record("playBack"); }
    bool fastPlayForw() override { return record("fastPlayForw"); }
    bool fastPlayBack() override { return record("fastPlayBack"); }
    bool stop() override { return record("stop"); }
    void setMapRange(qint64 begin, qint64 end) override
    {
        // The line carries no bounds; a test reads them from rangeBegin and rangeEnd, which are
        // set before the signal so that slots see the new range.
        calls << QStringLiteral("range");
        rangeBegin = begin;
        rangeEnd = end;
        emit mapRangeChanged(begin, end);
    }
    qint64 mapBegin() override { return rangeBegin; }
    qint64 mapEnd() override { return rangeEnd; }
    void addEvents(QList<QArchMapBarEvent *>) override { }
    void removeEvents(const void *) override { }
    QList<QArchMapBarEvent *> events(QString) override { return {}; }

    QStringList calls;
    int speed = 16;
    qint64 first = 0;
    qint64 last = 0;
    qint64 rangeBegin = 1767222000000LL;
    qint64 rangeEnd = 1767222000000LL + 3600000;

signals:
    void stateChanged();
    void mapRangeChanged(qint64 begin, qint64 end);
    void eventListChanged();
    void syncingChanged();
    void seeking(qint64 time);

private:
    bool record(const char *command)
    {
        calls << QLatin1String(command);
        return true;
    }

    int m_number;
    int m_state = Stopped;
};

class FakeArchive : public QObject, public ArchiveInterface
{
    Q_OBJECT
    Q_INTERFACES(ArchiveInterface)

public:
    explicit FakeArchive(int count)
    {
        for (int i = 0; i < count; ++i)
            m_players.push_back(std::make_unique<FakePlayer>(i));
    }

    // For callers that know the number exists: vector::at throws std::out_of_range for any other,
    // negative ones included.
    FakePlayer *at(int number) const { return m_players.at(number).get(); }

    int playerCount() override { return int(m_players.size()); }
    ArchivePlayerInterface *player(int number) override
    {
        // The range check comes first, so an unknown number gives null instead of the exception
        // from at(). With one player, 0 is found and 1 gives null.
        return number >= 0 && number < playerCount() ? at(number) : nullptr;
    }
    QObject *playerObject(int number) override
    {
        return number >= 0 && number < playerCount() ? at(number) : nullptr;
    }

private:
    // The players have no QObject parent; pointers handed out are valid only while the archive
    // lives.
    std::vector<std::unique_ptr<FakePlayer>> m_players;
};

} // namespace tolmarc::test
