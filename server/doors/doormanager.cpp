/*
 * Runs door control on a thread of its own: it keeps the list of doors, passes commands to the
 * plug-in that a door belongs to, and holds an index of persons by card number. init() creates the
 * thread, start() runs it and attaches the command handlers, and load() and unload() post tasks to
 * it that start and stop the plug-ins. The door list, the plug-in map and the person index have no
 * lock, so while the thread runs they must be used on it. stop() ends the thread before exit()
 * destroys the adopted plug-ins.
 */
#include "server/doors/doormanager.h"

#include "server/doors/doordatabase.h"
#include "server/doors/doorscheduleritems.h"

#include "server/base/taskscheduler3.h"
#include "server/database/ifdatabaseplugin.h"

#include "messages/door_messages/doormessages.h"
#include "messages/person_messages/personmessages.h"

#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "framework/iotype.h"

#include "core/coretask.h"
#include "core/functiontask.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectproxyobserver.h"

namespace {
const QString kManagerObject = QStringLiteral("object.doors.manager");
const QString kPersons = QStringLiteral("object.persons");
} // namespace

// The persons index.

QDoorUserController::QDoorUserController(
    IfApp *app, const QString &personsPath, IfTaskScheduler *doorThread)
    : m_app(app)
    , m_persons(app->objectManager()->object<IfObjectProxy>(personsPath))
    , m_reload(doorThread)
    , m_callbacks(doorThread)
{ }

// The callbacks go first: a notification arriving after the cancel could otherwise queue a new
// reload for an object that is being destroyed.
QDoorUserController::~QDoorUserController()
{
    m_callbacks.clear();
    m_reload.cancel();
}

void QDoorUserController::start()
{
    loadUsers();
    if (m_persons)
        m_callbacks.connect(m_persons->messageNotify(), this, &QDoorUserController::onMessage);
}

// Several changes in a row lead to one reload: while m_reload is set, further notifications are
// dropped, since the waiting reload will read their changes too. The reload is posted, not called,
// so the blocking wait in loadUsers does not happen inside the notification.
void QDoorUserController::onMessage(IfUnknownObject *message, int)
{
    auto changed
        = QIfHolder<IfPersonListChangedNotify>::adopt(qIfCast<IfPersonListChangedNotify>(message));
    if (!changed || m_reload.isSet())
        return;
    m_reload.set(this, &QDoorUserController::reload);
    m_reload.postDelayed(0);
}

void QDoorUserController::reload()
{
    m_reload.cancel(); // a notification from now on queues the next reload
    loadUsers();
}

// Replaces the whole index with a fresh list from the persons object and blocks the calling thread
// while it waits. Without a persons object the index stays as it is.
void QDoorUserController::loadUsers()
{
    if (!m_persons)
        return;
    // The index needs no pictures.
    QIfHolder<QGetPersons> command = qIoCreate<QGetPersons>(m_app->ioManager());
    if (!command)
        return;
    command->requestRecord().images = false;
    m_persons->request(command.get());
    // The wait ends with any answer: a failed load keeps the index it had, so
    // known cards still resolve and no person is stored a second time.
    if (!waitForCmd(command.get(), m_app->log(), kWaitMs) || !command->isSucceeded())
        return;
    // Cleared only now that the new list has arrived, so persons deleted since the last load
    // disappear as well.
    m_index.clear();
    for (const QPersonInfo &person : command->responseRecord().persons)
        m_index.insert(person.cardId, person);
}

QList<QPersonInfo> QDoorUserController::users() const
{
    return m_index.values();
}

// Finds the person for a credential's card, merges the credential's names and description into
// that record, and writes it to the persons object only if something changed. The id ends up in
// credential.userId; 0 means that no person is known. It blocks while the write is waited for.
void QDoorUserController::resolveCredentialUser(QOnvifCredential &credential)
{
    // The card number is preferred and the other card field is the fallback. With both empty there
    // is no key, and the credential gets no person.
    const QString key = credential.cardNr.isEmpty() ? credential.card : credential.cardNr;
    credential.userId = 0;
    if (key.isEmpty())
        return;
    QPersonInfo person;
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        person = found.value();
        person.image.clear(); // keeps the stored picture
        credential.userId = person.dbId;
        // An empty description is filled from the stored one, so the assignment further down
        // cannot erase it.
        if (credential.description.isEmpty())
            credential.description = person.description;
    }
    person.dbId = credential.userId;
    person.cardId = key;
    // For a known card an empty name in the credential leaves the stored name alone, and a filled
    // one replaces it. For an unknown card the names are taken as they are, even if empty.
    if (!credential.firstName.isEmpty() || found == m_index.constEnd())
        person.firstName = credential.firstName;
    if (!credential.lastName.isEmpty() || found == m_index.constEnd())
        person.lastName = credential.lastName;
    person.description = credential.description;
    // Without this exit, each credential read from a device would cause a write and a wait, even
    // if nothing differs.
    if (found != m_index.constEnd() && person.firstName == found->firstName
        && person.lastName == found->lastName && person.description == found->description)
        return; // stored as the credential has it: nothing to write
    if (!m_persons)
        return;
    QIfHolder<QSetPerson> command = qIoCreate<QSetPerson>(m_app->ioManager());
    if (!command)
        return;
    command->requestRecord().person = person;
    m_persons->request(command.get());
    // If no answer comes, userId keeps what the index gave: the known id, or 0 for a new card.
    if (!waitForCmd(command.get(), m_app->log(), kWaitMs))
        return;
    credential.userId = command->responseRecord().personId;
    // What was stored is known at once: the next credential of this card
    // builds on it, not on the index before the reload.
    if (credential.userId <= 0)
        return;
    person.dbId = credential.userId;
    m_index.insert(key, person);
}

// The manager.

QDoorManager::QDoorManager(const QString &owner)
    : m_owner(owner)
{ }

QDoorManager::~QDoorManager()
{
    if (m_device)
        m_device->release();
}

// The class has two interface bases, and each cast yields the address of the matching one. The
// unknown interface is answered with the same pointer as IfDoorManager, so that it identifies the
// object. No reference is added: the pointer is good only as long as the manager exists.
bool QDoorManager::queryInterface(const QIfId &id, void **out)
{
    if (id == IfDoorManager::kId || id == IfUnknownInterface::kId) {
        *out = static_cast<IfDoorManager *>(this);
        return true;
    }
    if (id == IfPlugin::kId) {
        *out = static_cast<IfPlugin *>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

// Null before start() and after stop(), although m_thread itself exists from init() to exit(), so
// callers do not get a thread that is not running.
IfTaskScheduler *QDoorManager::doorThread() const
{
    return m_observer ? m_thread.get() : nullptr;
}

// The first plug-in under a name wins and a later one is ignored. The map does not own what it
// points to.
void QDoorManager::addPlugin(IfDoorManagerPlugin *plugin)
{
    if (plugin && !m_plugins.contains(plugin->name()))
        m_plugins.insert(plugin->name(), plugin);
}

// Takes ownership until exit(), even if the name was taken and the plug-in is not entered in the
// map.
void QDoorManager::adoptPlugin(IfDoorManagerPlugin *plugin)
{
    if (!plugin)
        return;
    m_ownedPlugins.emplace_back(plugin);
    addPlugin(plugin);
}

void QDoorManager::removePlugin(IfDoorManagerPlugin *plugin)
{
    if (plugin)
        m_plugins.remove(plugin->name());
}

// The index exists only between loadTask and unloadTask; outside that time a credential gets the
// user id 0.
void QDoorManager::resolveCredentialUser(QOnvifCredential &credential)
{
    if (m_users)
        m_users->resolveCredentialUser(credential);
    else
        credential.userId = 0;
}

// Numbers are not reused while doors remain: with doors 0, 1 and 2, removing 1 still makes the
// next one 3. Only when the list becomes empty does removeDoor start again at 0. This matters
// because rights are checked against this number.
qint32 QDoorManager::newDoorIndex()
{
    return m_nextIndex++;
}

void QDoorManager::addDoor(const QDoorInfo &door)
{
    m_doors.append(door);
}

void QDoorManager::removeDoor(qint32 index)
{
    for (int i = 0; i < m_doors.size(); ++i) {
        if (m_doors[i].index == index) {
            m_doors.removeAt(i);
            break;
        }
    }
    if (m_doors.isEmpty())
        m_nextIndex = 0;
}

// Returns false if the application or the database manager cannot be reached; nothing has been
// added to the device by then.
bool QDoorManager::init(IfUnknownInterface *app, const QString &)
{
    void *out = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    registerDoorMessages(m_app->ioManager());
    void *manager = nullptr;
    if (!m_app->pluginManager()
        || !m_app->pluginManager()->queryPlugin(
            QStringLiteral("Database"), IfDatabaseManager::kId, &manager)
        || !manager)
        return false;
    // This class keeps no pointer to the database plug-in after init(); door events reach it as
    // messages to its own object.
    QIfHolder<QDoorDatabase> database(new QDoorDatabase(m_app, m_owner));
    static_cast<IfDatabaseManager *>(manager)->addDatabasePlugin(database.get());
    if (m_app->deviceManager() && m_app->deviceManager()->device(m_owner, &m_device) && m_device)
        m_device->addObject(
            QString(), kManagerObject, tr("Door control manager"), QStringLiteral("door"));
    registerDoorSchedulerItems(m_app);
    // Only created here; start() sets it running and does nothing if init() did not get this far.
    m_thread = std::make_unique<QCoreTaskScheduler3>();
    return true;
}

void QDoorManager::start()
{
    if (!m_thread)
        return;
    m_thread->start();
    // The runner lets stop() execute a method on the door thread.
    m_runner = std::make_unique<QCoreFunction>(m_thread.get());
    m_observer = std::make_unique<QObjectProxyObserver>(m_thread.get(), m_owner);
    // The rule carries -1 instead of a door number, so the handlers check each door themselves
    // through maySee.
    const auto door = QObjectProxyAccessRule::right(m_owner, QStringLiteral("door"), -1);
    m_observer->addHandler(this, &QDoorManager::onGetList, door);
    m_observer->addHandler(this, &QDoorManager::onGetShortInfo, door);
    m_observer->addHandler(this, &QDoorManager::onSetMode, door);
    m_observer->addHandler(this, &QDoorManager::onSetLayout, door);
    if (m_device)
        m_observer->attachPath(m_app->objectManager(), m_device->objectPath(kManagerObject));
}

// Returns without waiting; loadTask runs later on the door thread, and calls made after start()
// but before that find no person index.
void QDoorManager::load()
{
    if (!m_observer)
        return;
    QIfHolder<IfTask> task(new QCoreTaskMethod<QDoorManager>(this, &QDoorManager::loadTask));
    m_thread->post(task.get());
}

void QDoorManager::unload()
{
    if (!m_observer)
        return;
    QIfHolder<IfTask> task(new QCoreTaskMethod<QDoorManager>(this, &QDoorManager::unloadTask));
    m_thread->post(task.get());
}

// The old controller is destroyed before the new one is built, so two never listen to the persons
// object at once. The index is loaded before the plug-ins start, because they may resolve
// credentials from then on.
void QDoorManager::loadTask()
{
    m_users.reset();
    const QString persons = m_device ? m_device->objectPath(kPersons) : QString();
    m_users = std::make_unique<QDoorUserController>(m_app, persons, m_thread.get());
    m_users->start();
    for (IfDoorManagerPlugin *plugin : m_plugins)
        plugin->start(this, m_thread.get());
}

// The reverse order of loadTask: the plug-ins stop while the person index still exists.
void QDoorManager::unloadTask()
{
    for (IfDoorManagerPlugin *plugin : m_plugins)
        plugin->stop();
    m_users.reset();
}

void QDoorManager::stop()
{
    if (!m_thread || !m_observer)
        return;
    // The observer belongs to the door thread: it is detached there, after
    // an unload task still queued has run; then the thread ends.
    m_runner->call(this, &QDoorManager::stopTask);
    m_thread->stop();
    // Destroyed only after the thread has ended, when no handler can still be running. The missing
    // observer also makes a second stop() return at once.
    m_observer.reset();
    m_runner.reset();
}

bool QDoorManager::stopTask()
{
    m_observer->detach();
    return true;
}

// The thread goes before the plug-ins, so no task can call into one that is being destroyed.
void QDoorManager::exit()
{
    m_thread.reset();
    // Looked up by pointer, not by name, because an adopted plug-in may have lost its name to an
    // earlier one that must stay in the map. The entries are removed before the plug-ins are
    // destroyed, so the map keeps no dangling pointers.
    for (const auto &plugin : m_ownedPlugins)
        m_plugins.remove(m_plugins.key(plugin.get()));
    m_ownedPlugins.clear();
}

bool QDoorManager::maySee(IfUnknownObject *context, qint32 index) const
{
    return checkDoorRight(index, m_owner, context);
}

// Doors the caller may not see are left out without an error; a user with no rights gets an empty
// list and success.
void QDoorManager::onGetList(int, IfDoorGetList *command)
{
    QDoorGetListRes *response = qCmdResponse<QDoorGetList>(command);
    const QList<QDoorInfo> doors = m_doors;
    for (const QDoorInfo &door : doors)
        if (maySee(command->context(), door.index))
            response->doors.append(door);
    command->finish(QCmdResult::Succeeded);
}

void QDoorManager::onGetShortInfo(int, IfDoorGetShortInfo *command)
{
    QDoorGetShortInfoRes *response = qCmdResponse<QDoorGetShortInfo>(command);
    // The copy shares its data with m_doors until one of them changes, so it costs little and the
    // loop runs over a fixed list.
    const QList<QDoorInfo> doors = m_doors;
    for (const QDoorInfo &door : doors)
        if (maySee(command->context(), door.index))
            response->doors.append({door.index, door.name});
    // The names come from the index in memory, so no request to the persons object and no wait is
    // needed here.
    if (m_users)
        for (const QPersonInfo &person : m_users->users())
            response->users.append(
                {person.dbId, QStringLiteral("%1 %2").arg(person.firstName, person.lastName)});
    command->finish(QCmdResult::Succeeded);
}

// Either returns the plug-in and leaves finishing the command to the caller, or finishes it with
// an error and returns null. A handler must therefore not finish the command after a null. The
// right is checked before the door is looked up, so a user without it gets the same answer whether
// or not the door exists.
IfDoorManagerPlugin *QDoorManager::pluginForCommand(IfMsgBase *command, qint32 index)
{
    if (!maySee(command->context(), index)) {
        command->finish(QCmdResult::PermissionDenied);
        return nullptr;
    }
    for (const QDoorInfo &door : qAsConst(m_doors)) {
        if (door.index != index)
            continue;
        if (IfDoorManagerPlugin *plugin = m_plugins.value(door.doorPluginName))
            return plugin;
        // The door exists but its plug-in is no longer registered; the answer is the same as for
        // an unknown door.
        break;
    }
    command->finish(QCmdResult::InvalidArgument);
    return nullptr;
}

// Runs the plug-in's call directly on the door thread, so a slow device delays the other commands
// and tasks there.
void QDoorManager::onSetMode(int, IfDoorSetMode *command)
{
    const QDoorSetModeReq &request = *qCmdRequest<QDoorSetMode>(command);
    if (IfDoorManagerPlugin *plugin = pluginForCommand(command, request.index))
        command->finish(plugin->setMode(request.index, request.newMode) ? QCmdResult::Succeeded
                                                                        : QCmdResult::Failed);
}

void QDoorManager::onSetLayout(int, IfDoorSetLayout *command)
{
    const QDoorSetLayoutReq &request = *qCmdRequest<QDoorSetLayout>(command);
    if (IfDoorManagerPlugin *plugin = pluginForCommand(command, request.index))
        command->finish(plugin->setLayout(request.index, request.layout) ? QCmdResult::Succeeded
                                                                         : QCmdResult::Failed);
}
