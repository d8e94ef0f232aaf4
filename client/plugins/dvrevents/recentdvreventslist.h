#pragma once

// The console's one list of the recorder events that the server published
// since the console connected ("DvrEventNotify" on the events object), oldest
// first and at most "dvrEvents.recentListSize" of them (default 500). An event
// with time1 0 closes the kept event of its id: that event takes its end and
// eventFinished is told; a closing event whose id is not kept is kept as an
// event of its own. "System running" (type 11) first closes the recorder's
// open events. A lost connection empties the list without a signal.
//
// The newest kept event of an id is found through an index beside the list,
// never by walking it.
//
// Ownership: made by the recorder events plug-in as its child; the live views
// borrow it. GUI thread only: the messages are queued onto the shell's GUI
// task scheduler.

#include "client/shell/consoleservices.h"
#include "core/dvrevent.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <deque>
#include <memory>

class KivInterface;
class QCoreCallback;
struct IfMsgBase;
struct IfObjectProxy;

class QRecentDvrEventsList : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultSize = 500;
    static constexpr qint32 kSystemRunning = 11;

    QRecentDvrEventsList(
        const QConsoleServices &services, const QString &objectPath, QObject *parent = nullptr);
    ~QRecentDvrEventsList() override;

    // A copy of the kept events, oldest first.
    QList<QDvrEvent> events() const;
    // A copy of the newest kept event of the id, else the empty event.
    QDvrEvent event(qint64 id) const;
    // The same without a copy; null when not kept. Valid until the next change.
    const QDvrEvent *find(qint64 id) const;
    int count() const { return int(m_events.size()); }

    // One published event, as the message handling treats it.
    void handleEvent(const QDvrEvent &event);

signals:
    void newEvent(qint64 id);
    void eventFinished(qint64 id);

public slots:
    void onConnectionStateChanged(bool connected);

private:
    void onMessage(IfMsgBase *message, int code);
    void finishRecorder(const QString &dvrId, qint64 time);
    void addEvent(const QDvrEvent &event);
    int maxSize() const;

    const QConsoleServices m_services;
    std::deque<QDvrEvent> m_events;
    // The sequence number of m_events.front(); each append takes the next.
    qint64 m_firstSequence = 0;
    // id -> sequence number of the newest kept event of the id.
    QHash<qint64, qint64> m_newest;
    QIfHolder<IfObjectProxy> m_proxy;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
