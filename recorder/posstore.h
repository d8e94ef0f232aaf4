#pragma once

// The receipt store of the recorder stand-in: the POS events of every
// terminal and the cashiers seen, in an SQLite file (Qt SQL). Searches are
// built from fixed column names and bound values only, so nothing of a
// request reaches the statement's text. Answers are bounded: a page holds
// at most kMaxPage events, PosGetNextEvents at most kMaxPage too.
//
// The store is bounded by the recording's retention: prune removes the
// events older than a time (of one terminal, or of all) and the oldest ones
// beyond the store's cap (the settings' retention.maxPosEvents, at most
// kMaxEvents).
//
// Thread: the thread that made it (its database connection is that
// thread's).

#include "messages/pos_messages/posmessages.h"

#include <QString>
#include <QStringList>

#include <functional>

class QPosStore
{
public:
    static constexpr int kMaxPage = 1000;
    static constexpr int kDefaultPage = 200;
    static constexpr qint64 kMaxEvents = 2000000;

    using LogCallback = std::function<void(const QString &)>;

    // file: the SQLite file (":memory:" for none); maxEvents: the cap.
    QPosStore(const QString &file, LogCallback log, qint64 maxEvents = kMaxEvents);
    ~QPosStore();
    QPosStore(const QPosStore &) = delete;
    QPosStore &operator=(const QPosStore &) = delete;

    bool isOpen() const { return m_open; }

    // Stores the events, in one transaction; each gets its id.
    bool add(std::vector<QPosEvent> *events);
    QPosEventQueryResponse query(const QPosEventQueryRequest &request);
    QList<QPosEvent> nextEvents(const QPosGetNextEventsReq &request);
    QList<QPosCashier> cashiers();
    // The id of a cashier by name, a new one for a new name; records the
    // login at the terminal.
    qint64 cashierOf(const QString &name, qint64 id, int posId, qint64 timeMs);
    qint64 newGroupId();

    // Removes the events before timeMs (of posId, or of every terminal for
    // -1) and then the oldest beyond the cap.
    void prune(qint64 timeMs, int posId = -1);
    qint64 count();
    // The OSD lines of the transaction of posId running at timeMs: the group
    // of the last event at or before it, when that event is at most maxAgeMs
    // old; its events' texts up to timeMs.
    QStringList linesAt(int posId, qint64 timeMs, qint64 maxAgeMs, int maxLines);

private:
    QString m_connection;
    LogCallback m_log;
    const qint64 m_maxEvents;
    bool m_open = false;
    qint64 m_nextGroup = 1;
    // The last linesAt answer per terminal, by its last event's id.
    struct Lines
    {
        qint64 lastId = -1;
        qint64 count = 0;
        QStringList lines;
    };
    QHash<int, Lines> m_lines;
};
