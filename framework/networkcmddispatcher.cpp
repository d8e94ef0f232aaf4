/*
 * Holds outgoing commands and messages until the network thread can send them. dispatch appends
 * each entry to the next queue in turn and notifies the plug-in, which pulls entries out again
 * through hasEntries and takeEntry and does the network work. The number of queues is fixed in the
 * constructor, so queue numbers stay valid until the destructor clears the list. One mutex guards
 * the queues and the round-robin position together.
 */
#include "framework/networkcmddispatcher.h"

#include "framework/ifnetwork.h"
#include "framework/networkcmddispatcherplugin.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifmsg.h"

namespace {

// The option as given; the default when it is absent or not a number.
int askedQueueCount(IfApp *app)
{
    IfCmdLine *options = app ? app->cmdLine() : nullptr;
    if (!options)
        return QNetworkCmdDispatcher::kDefaultQueues;
    bool ok = false;
    const int count
        = options->value(QStringLiteral("networkCmdQueues"), QNetworkCmdDispatcher::kDefaultQueues)
              .toInt(&ok);
    // Numbers below 1 pass through unchanged so that the constructor can log them: "abc" gives 2,
    // while "0" gives 0, which queueCountOption raises to 1.
    return ok ? count : QNetworkCmdDispatcher::kDefaultQueues;
}

} // namespace

int QNetworkCmdDispatcher::queueCountOption(IfApp *app)
{
    return qMax(1, askedQueueCount(app));
}

QNetworkCmdDispatcher::QNetworkCmdDispatcher(IfApp *app)
    : m_app(app)
    , m_queues(queueCountOption(app))
{
    if (askedQueueCount(app) < 1 && app && app->log())
        app->log()->log(QStringLiteral("Option networkCmdQueues must be at least 1; using 1"),
            QStringLiteral("NetworkCmdDispatcher"), QStringLiteral("Core"));
    m_plugin.reset(new QNetworkCmdDispatcherPlugin(app, this));
    if (IfNetworkManager *manager = app ? app->networkManager() : nullptr)
        manager->addPlugin(m_plugin.get());
}

QNetworkCmdDispatcher::~QNetworkCmdDispatcher()
{
    // After the manager has stopped this only drops the plug-in from its list;
    // on a running manager the plug-in is disconnected and exits first.
    if (IfNetworkManager *manager = m_app ? m_app->networkManager() : nullptr)
        manager->removePlugin(m_plugin.get());
    // The plug-in goes before the queues, because it calls back into this dispatcher for its
    // entries.
    m_plugin.reset();
    QMutexLocker lock(&m_mutex);
    m_queues.clear();
}

void QNetworkCmdDispatcher::dispatch(const QString &path, IfMsgBase *command,
    const QString &address, qint32 port, const QString &login, const QString &password,
    qint64 timeoutMs, qint32 loginKind, qint32 tag)
{
    if (!command)
        return;
    QNetworkCmdDispatchEntry entry;
    entry.path = path;
    entry.command = command;
    entry.address = address;
    entry.port = port;
    entry.login = login;
    entry.password = password;
    entry.timeoutMs = timeoutMs;
    entry.loginKind = loginKind;
    entry.tag = tag;

    QMutexLocker lock(&m_mutex);
    const int queue = m_position;
    m_queues[queue].append(std::move(entry));
    m_notify.notify(nullptr, queue);
    // With 2 queues the position runs 0, 1, 0, 1. The modulo needs at least one queue, which
    // queueCountOption guarantees.
    m_position = (m_position + 1) % m_queues.size();
}

bool QNetworkCmdDispatcher::hasEntries(int queue)
{
    QMutexLocker lock(&m_mutex);
    return queue >= 0 && queue < m_queues.size() && !m_queues.at(queue).isEmpty();
}

QNetworkCmdDispatchEntry QNetworkCmdDispatcher::takeEntry(int queue)
{
    QMutexLocker lock(&m_mutex);
    // The empty entry has a null command, which startNext reads as the end of the queue; dispatch
    // drops null commands, so no queued entry looks like it.
    if (queue < 0 || queue >= m_queues.size() || m_queues.at(queue).isEmpty())
        return QNetworkCmdDispatchEntry();
    return m_queues[queue].takeFirst();
}
