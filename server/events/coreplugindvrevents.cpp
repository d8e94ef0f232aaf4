/*
 * Builds the server's event hub around one shared queue. Init gathers the object paths, reads the
 * journal back into the queue, then hands queue and journal to the events database and, with the
 * server flag, to the recorder event server. The last link is the log: its notifications come in
 * through receive and postEvent and end in the same queue. Later steps use what earlier ones made,
 * so their order in init matters.
 */
#include "server/events/coreplugindvrevents.h"

#include "server/events/dvreventjournal.h"
#include "server/events/dvreventsdatabase.h"
#include "server/events/dvreventsserver.h"
#include "server/events/dvrschedulerevent.h"

#include "server/database/ifdatabaseplugin.h"
#include "server/users/ifusermanager.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/user_messages/usermessages.h"

#include "framework/ifnetwork.h"

#include "core/ifapp.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifsettings.h"

// The queue is made here and not in init, so queue() and postEvent have one to work with from the
// start.
QCorePluginDvrEvents::QCorePluginDvrEvents(const QString &owner, qint32 serverFlag)
    : m_owner(owner)
    , m_serverFlag(serverFlag)
    , m_queue(std::make_shared<QDvrEventQueue>())
{ }

QCorePluginDvrEvents::~QCorePluginDvrEvents()
{
    // The log was given a bare pointer to this object, so it is cleared while the queue still
    // exists. m_sink is set near the end of init; an object whose init failed leaves the log's
    // sink alone.
    if (m_sink && m_app && m_app->log())
        m_app->log()->setNotificationSink(nullptr);
    exit();
}

bool QCorePluginDvrEvents::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

// Fails only when the application does not supply IfApp, before anything is registered. A missing
// device, settings, plug-in or network manager merely skips the part that needs it.
bool QCorePluginDvrEvents::init(IfUnknownInterface *app, const QString &)
{
    void *out = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    registerDvrEventsMessages(m_app->ioManager());
    // The event server reads the recorders' account queries.
    if (m_serverFlag)
        registerUserMessages(m_app->ioManager());
    m_queue->setLog(m_app->log());
    m_queue->setLimit(
        m_app->cmdLine()
            ->value(QStringLiteral("dvrEvents.queueLimit"), QDvrEventQueue::kDefaultLimit)
            .toInt());

    IfDeviceManager *devices = m_app->deviceManager();
    QIfHolder<IfDeviceInfo> device;
    // These paths hold when no device can be found or created: owner "pelk" gives
    // "object.events..pelk".
    QString eventsPath = QStringLiteral("object.events..") + m_owner;
    QString serverPath = QStringLiteral("object.events.server..") + m_owner;
    if (devices
        && (devices->device(m_owner, device.slot())
            || devices->createDevice(m_owner, device.slot()))
        && device) {
        device->addObject(QStringLiteral("DvrEventsServerView"),
            QStringLiteral("object.events.server"), tr("Tolmarc WAN"), QStringLiteral("tolmarc"));
        device->setRight(QStringLiteral("DvrEvents"), tr("Browse DVR events"));
        // Only this owner gets a browser configuration and icon name for the events object; others
        // pass empty strings.
        const bool pelk = m_owner == QLatin1String("pelk");
        device->addObject(pelk ? QStringLiteral("DvrEventsBrowserConfig") : QString(),
            QStringLiteral("object.events"), tr("DVR events"),
            pelk ? QStringLiteral("database_events") : QString());
        eventsPath = device->objectPath(QStringLiteral("object.events"));
        serverPath = device->objectPath(QStringLiteral("object.events.server"));
    }

    // Must precede the database and the event server, since both receive m_journal. Each replayed
    // entry keeps its journal number, which a later commit report refers to.
    if (m_serverFlag && m_app->settingsManager()) {
        m_journal = std::make_shared<QDvrEventJournal>(
            m_app->settingsManager()->root() + QStringLiteral("/dvrEventsJournal"), m_app->log());
        QList<QDvrQueuedEvent> replay;
        QString error;
        if (!m_journal->open(&replay, &error)) {
            m_app->log()->log(QStringLiteral("The event journal cannot be opened: %1").arg(error),
                QStringLiteral("DvrEvents"), QStringLiteral("Core"));
            // A journal that fails to open does not stop the plug-in: the database and the event
            // server are then given a null one.
            m_journal.reset();
        } else if (!replay.isEmpty()) {
            m_app->log()->log(QStringLiteral("Replaying %1 journaled events").arg(replay.size()),
                QStringLiteral("DvrEvents"), QStringLiteral("Core"));
            for (const QDvrQueuedEvent &entry : qAsConst(replay))
                m_queue->requeue(entry.event, entry.journalSeq);
        }
    }

    void *manager = nullptr;
    if (m_app->pluginManager()
        && m_app->pluginManager()->queryPlugin(
            QStringLiteral("Database"), IfDatabaseManager::kId, &manager)
        && manager) {
        QIfHolder<QDvrEventsDatabase> database(
            new QDvrEventsDatabase(m_app, eventsPath, m_queue, m_serverFlag, m_journal));
        static_cast<IfDatabaseManager *>(manager)->addDatabasePlugin(database.get());
    }
    void *users = nullptr;
    if (m_app->pluginManager()
        && m_app->pluginManager()->queryPlugin(
            QStringLiteral("UserManager"), IfUserManager::kId, &users)
        && users)
        static_cast<IfUserManager *>(users)->addRight(
            QStringLiteral("DvrEvents"), tr("Browse DVR events"));

    if (m_serverFlag && m_app->networkManager()) {
        // The server gets bare pointers. They stay valid because m_server is declared after the
        // queue and the journal and is therefore destroyed before them.
        m_server
            = std::make_unique<QDvrEventsServer>(m_app, m_queue.get(), serverPath, m_journal.get());
        m_app->networkManager()->addPlugin(m_server.get());
    }
    m_app->log()->setNotificationSink(this);
    m_sink = true;
    registerDvrSchedulerEvent(m_app);
    return true;
}

// The network manager holds a bare pointer too, so the server is removed there before it is
// destroyed. A second call finds m_server null and does nothing, which lets the destructor call
// this after an explicit exit.
void QCorePluginDvrEvents::exit()
{
    if (m_server && m_app && m_app->networkManager())
        m_app->networkManager()->removePlugin(m_server.get());
    m_server.reset();
}

void QCorePluginDvrEvents::postEvent(const QDvrEvent &event)
{
    // The log's notifications are the server's own events, unless one names
    // its recorder (the camera of an alarm-panel action).
    QDvrEvent copy = event;
    if (copy.dvrId.isEmpty())
        copy.dvrId = m_owner;
    m_queue->enqueue(copy);
}
