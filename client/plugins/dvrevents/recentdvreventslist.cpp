/*
 * Collects published recorder events in a bounded deque. A message passes from onMessage through
 * handleEvent to addEvent, which either closes a kept event in place or appends a new one, and
 * then signals the id. The index m_newest holds running sequence numbers instead of positions, so
 * dropping the oldest event only advances m_firstSequence and leaves the other entries valid. The
 * deque, the index and that number must change together.
 */
#include "client/plugins/dvrevents/recentdvreventslist.h"

#include "client/shell/cmdlineinterface.h"
#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/objectpage.h"
#include "core/corecallback.h"
#include "core/ifobjectproxy.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"

#include <algorithm>

QRecentDvrEventsList::QRecentDvrEventsList(
    const QConsoleServices &services, const QString &objectPath, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    m_proxy = qObjectProxy(services.app(), objectPath);
    if (m_proxy)
        m_callbacks->connect(m_proxy->messageNotify(), this, &QRecentDvrEventsList::onMessage);
    if (auto *connection = dynamic_cast<QObject *>(&services.connection()))
        connect(connection, SIGNAL(connectionStateChanged(bool)), this,
            SLOT(onConnectionStateChanged(bool)));
}

QRecentDvrEventsList::~QRecentDvrEventsList()
{
    // No notification arrives once the callbacks are gone; the proxy goes
    // after them.
    m_callbacks.reset();
}

QList<QDvrEvent> QRecentDvrEventsList::events() const
{
    QList<QDvrEvent> list;
    list.reserve(int(m_events.size()));
    for (const QDvrEvent &event : m_events)
        list.append(event);
    return list;
}

const QDvrEvent *QRecentDvrEventsList::find(qint64 id) const
{
    const auto it = m_newest.constFind(id);
    if (it == m_newest.constEnd())
        return nullptr;
    // The position is the distance from the front: with m_firstSequence 5, sequence 7 is
    // m_events[2].
    return &m_events[size_t(*it - m_firstSequence)];
}

QDvrEvent QRecentDvrEventsList::event(qint64 id) const
{
    const QDvrEvent *kept = find(id);
    return kept ? *kept : QDvrEvent();
}

void QRecentDvrEventsList::onMessage(IfMsgBase *message, int)
{
    // The interface id has to match before the casts below, which rely on the message being an
    // event notification.
    if (!message || message->isCommand() || message->interfaceId() != IfDvrEventNotify::kId)
        return;
    auto *notify = static_cast<IfMsg *>(message);
    const auto *data = static_cast<const QDvrEventNotifyData *>(notify->data());
    if (data)
        handleEvent(data->event);
}

void QRecentDvrEventsList::handleEvent(const QDvrEvent &event)
{
    // The open events are closed before the new one is added, so listeners see their ends first.
    // With times 500 and 700 they end at 700.
    if (event.type == kSystemRunning)
        finishRecorder(event.dvrId, std::max(event.time1, event.time2));
    addEvent(event);
}

void QRecentDvrEventsList::finishRecorder(const QString &dvrId, qint64 time)
{
    // The open events are copied out first, because addEvent can append to and pop from the deque
    // while it would still be walked.
    QList<QDvrEvent> open;
    for (const QDvrEvent &kept : m_events)
        if (kept.time1 > 0 && kept.time2 == 0 && kept.dvrId == dvrId)
            open.append(kept);
    for (QDvrEvent closing : qAsConst(open)) {
        // A begin time of 0 is what makes addEvent treat the copy as the end of the kept event.
        closing.time1 = 0;
        closing.time2 = time;
        addEvent(closing);
    }
}

int QRecentDvrEventsList::maxSize() const
{
    CmdLineInterface *options = &m_services.cmdLine();
    bool ok = false;
    const int size = options->value(QStringLiteral("dvrEvents.recentListSize")).toInt(&ok);
    return ok ? size : kDefaultSize;
}

void QRecentDvrEventsList::addEvent(const QDvrEvent &event)
{
    if (event.time1 == 0) {
        const auto it = m_newest.constFind(event.id);
        if (it != m_newest.constEnd()) {
            QDvrEvent &kept = m_events[size_t(*it - m_firstSequence)];
            kept.time2 = event.time2;
            kept.localTime2 = event.localTime2;
            emit eventFinished(event.id);
            return;
        }
    }
    m_newest.insert(event.id, m_firstSequence + qint64(m_events.size()));
    m_events.push_back(event);
    if (int(m_events.size()) > maxSize()) {
        const auto it = m_newest.find(m_events.front().id);
        // The id is forgotten only if its newest event is the one being dropped; with a later
        // event of the same id still kept, the entry points further back and must stay.
        if (it != m_newest.end() && *it == m_firstSequence)
            m_newest.erase(it);
        m_events.pop_front();
        ++m_firstSequence;
    }
    emit newEvent(event.id);
}

void QRecentDvrEventsList::onConnectionStateChanged(bool connected)
{
    if (connected)
        return;
    m_events.clear();
    m_newest.clear();
    m_firstSequence = 0;
}
