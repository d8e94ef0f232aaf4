/*
 * Stores the event of a point-of-sale message before passing the message on, so a subscriber that
 * calls events() finds it already listed.
 */
#include "poschannel/poschannel.h"

#include "media/objectfactory.h"
#include "messages/pos_messages/posmessages.h"

#include <QString>

QPosChannel::QPosChannel(IfApp *, const QString &) { }

QPosChannel::~QPosChannel() = default;

QList<QPosEvent> QPosChannel::events()
{
    QMutexLocker locker(&m_mutex);
    return m_events;
}

bool QPosChannel::notifyObservers(IfMsgBase *message)
{
    if (!message)
        return false;
    if (message->interfaceId() == IfPosEventNotify::kId) {
        auto *msg = static_cast<IfMsg *>(message);
        const QPosEvent event = static_cast<const QPosEventNotifyData *>(msg->data())->event;
        QMutexLocker locker(&m_mutex);
        // A new group keeps only the last group before it.
        if (!m_events.isEmpty() && m_events.last().groupId != event.groupId) {
            // The last event carries this id itself, so the loop stops before the list runs empty.
            const qint64 lastGroup = m_events.last().groupId;
            while (m_events.first().groupId != lastGroup)
                m_events.removeFirst();
        }
        m_events.append(event);
    }
    // The locker's scope has ended, so subscribers run without this method holding the mutex.
    messageNotify()->notify(message, 0);
    return true;
}

IfObjectFactory *qPosMakeObjectFactory(IfApp *app)
{
    return new QObjectFactory<QPosChannel>(app);
}
