/*
 * Keeps the tasks of one owner and serves the commands that list, change and delete them and their
 * items. init prepares the command observer, load reads the tasks from the settings and only then
 * attaches the observer to its path, and unload or exit undoes this in reverse. The handlers look
 * up a task in m_tasks and let it, or the application's item factory, do the work. Task ids are
 * stored in one list, while each task and each item has a settings group of its own, nested by id.
 */
#include "scheduler/scheduler.h"

#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulertask.h"

#include <QCoreApplication>
#include <QDomDocument>

#include <functional>

namespace {

const QString kObjectName = QStringLiteral("scheduler");

// Runs fill at once on the root element and returns the text. An indent of -1 makes Qt write the
// document without any added white space or line breaks.
QString schedulerItemDocument(const std::function<void(QDomElement &)> &fill)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    fill(root);
    return document.toString(-1);
}

} // namespace

QScheduler::QScheduler(const QString &owner)
    : m_owner(owner)
{ }

// Tasks are not deleted here, so unload or exit has to come first. Both leave m_settings null, and
// exit also m_observer, so nothing is released twice.
QScheduler::~QScheduler()
{
    if (m_device)
        m_device->release();
    if (m_settings)
        m_settings->release();
    delete m_observer;
}

bool QScheduler::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

QString QScheduler::name()
{
    return QStringLiteral("scheduler.") + m_owner;
}

// The name is the key under which the tasks are stored: an owner "a.b" gives "schedulerab".
// Changing the rule would make existing tasks unreachable.
QString QScheduler::settingsGroupName(const QString &owner)
{
    QString name = QStringLiteral("scheduler") + owner;
    return name.remove(QLatin1Char('.'));
}

// Returns false without an application object, and load and unload then do nothing. The observer
// gets its handlers here but no path yet, so commands cannot arrive before loadTasks has filled
// m_tasks.
bool QScheduler::init(IfUnknownInterface *object, const QString &)
{
    void *out = nullptr;
    if (!object || !object->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    m_functions.setQueue(m_app->taskScheduler());

    registerSchedulerMessages(m_app->ioManager());

    // Deleting the old observer, and releasing the old device below, lets init run again without
    // leaving the earlier ones behind.
    delete m_observer;
    m_observer = new QObjectProxyObserver(m_app->taskScheduler(), m_owner, 0);
    // Every handler carries the observer's rule: administrators of the owner.
    // Reading a task shows its programs, mail addresses and outputs too.
    m_observer->addHandler(this, &QScheduler::onGetTasks);
    m_observer->addHandler(this, &QScheduler::onGetFactoryList);
    m_observer->addHandler(this, &QScheduler::onSetTaskItem);
    m_observer->addHandler(this, &QScheduler::onDelTaskItem);
    m_observer->addHandler(this, &QScheduler::onGetTaskItem);
    m_observer->addHandler(this, &QScheduler::onAddEvent);
    m_observer->addHandler(this, &QScheduler::onDelEvent);
    m_observer->addHandler(this, &QScheduler::onAddCondition);
    m_observer->addHandler(this, &QScheduler::onDelCondition);
    m_observer->addHandler(this, &QScheduler::onAddAction);
    m_observer->addHandler(this, &QScheduler::onDelAction);
    m_observer->addHandler(this, &QScheduler::onItemCommand);

    if (IfDeviceManager *devices = m_app->deviceManager()) {
        if (m_device) {
            m_device->release();
            m_device = nullptr;
        }
        // Published under the same object name that attachObserver later asks the device to turn
        // into a path.
        if (devices->device(m_owner, &m_device) && m_device)
            m_device->addObject(QStringLiteral("SchedulerConfigView"), kObjectName,
                QCoreApplication::translate("QScheduler", "Task scheduler"), kObjectName);
    }
    return true;
}

// Goes through m_functions, whose queue init set to the application's task scheduler, because
// m_tasks and the items belong to that thread.
void QScheduler::load()
{
    if (m_app)
        m_functions.call(this, &QScheduler::loadTasks);
}

// m_settings doubles as the mark that loading is done, so a second load without an unload changes
// nothing. When the settings group cannot be opened it stays null: the observer still answers, but
// new tasks are refused, and a later load tries again.
bool QScheduler::loadTasks()
{
    if (m_settings)
        return true; // loaded already
    IfSettingsManager *settings = m_app->settingsManager();
    if (!settings || !settings->globalGroup(settingsGroupName(m_owner), &m_settings)
        || !m_settings) {
        attachObserver(); // served without tasks
        return true;
    }
    for (const QString &id : m_settings->value(QStringLiteral("tasks")).toStringList()) {
        // A repeated id in the stored list would otherwise replace the first task in the map and
        // leak it.
        if (m_tasks.contains(id))
            continue;
        QIfHolder<IfSettings> group;
        // The id is passed over, and since saveTaskList writes only the ids in m_tasks, the next
        // save drops it from the list.
        if (!m_settings->openChild(id, group.slot()))
            continue;
        m_tasks.insert(id, new QSchedulerTask(m_app, group.get(), id));
    }
    attachObserver();
    return true;
}

// Without a device the path is built by hand: for an owner "main" it is "scheduler..main".
void QScheduler::attachObserver()
{
    const QString path = m_device ? m_device->objectPath(kObjectName)
                                  : kObjectName + QStringLiteral("..") + m_owner;
    if (m_observer && m_app->objectManager())
        m_observer->attachPath(m_app->objectManager(), path); // a refused attachment is ignored
}

void QScheduler::unload()
{
    if (m_app)
        m_functions.call(this, &QScheduler::deleteTasks);
}

// Can run twice, as when exit follows unload: the map is then empty and m_settings null. Clearing
// m_settings is also what allows a later load to read the tasks again.
bool QScheduler::deleteTasks()
{
    // Comes first, so that no command reaches a task that is being deleted.
    if (m_observer)
        m_observer->detach(); // queued commands are cancelled
    // Each task stops its running actions before deleting its items.
    const QMap<QString, QSchedulerTask *> tasks = std::exchange(m_tasks, {});
    qDeleteAll(tasks);
    if (m_settings) {
        m_settings->release();
        m_settings = nullptr;
    }
    return true;
}

void QScheduler::exit()
{
    // Without a log-out before the stop the tasks are still here; exit runs
    // on the core task-scheduler thread after its loop has ended.
    deleteTasks();
    // Only after deleteTasks, which still detaches it. Setting it to null keeps the destructor
    // from deleting it again.
    delete m_observer;
    m_observer = nullptr;
}

// Stores the ids alone; names, states and items are saved by the tasks. The ids come in the map's
// key order, not in the order of creation.
void QScheduler::saveTaskList()
{
    if (!m_settings)
        return;
    m_settings->setValue(QStringLiteral("tasks"), QStringList(m_tasks.keys()));
    m_settings->sync();
}

void QScheduler::onGetTasks(int, IfSchedulerGetTasks *command)
{
    QSchedulerTasksRes *response = qCmdResponse<QSchedulerGetTasks>(command);
    response->taskList.clear();
    for (auto it = m_tasks.cbegin(); it != m_tasks.cend(); ++it)
        response->taskList.append({it.key(), it.value()->name(), it.value()->isEnabled()});
    command->setResult(true);
}

// The empty filter asks for all categories. Without a factory the three lists are still valid
// documents, each with an empty root, and the command succeeds.
void QScheduler::onGetFactoryList(int, IfSchedulerGetFactoryList *command)
{
    QSchedulerFactoryListRes *response = qCmdResponse<QSchedulerGetFactoryList>(command);
    IfSchedulerItemFactory *factory = m_app->schedulerItemFactory();
    auto list = [factory](int mask) {
        return schedulerItemDocument([factory, mask](QDomElement &root) {
            // A QDomNode is a handle to shared data, so filling this copy fills root. It is needed
            // because fillFactoryList takes a QDomNode by reference.
            QDomNode node = root;
            if (factory)
                factory->fillFactoryList(node, QString(), mask);
        });
    };
    response->events = list(QSchedulerKind::Event);
    response->conditions = list(QSchedulerKind::Condition);
    response->actions = list(QSchedulerKind::Action);
    command->setResult(true);
}

// Changes the task when the id is known and creates it otherwise, so the sender chooses the id of
// a new task. Creation fails when no settings group can be opened, and then nothing has been added
// to m_tasks.
void QScheduler::onSetTaskItem(int, IfSchedulerSetTaskItem *command)
{
    const QSchedulerTaskInfo &info = qCmdRequest<QSchedulerSetTaskItem>(command)->info;
    if (QSchedulerTask *task = findTask(info.id)) {
        task->setName(info.name);
        task->setEnabled(info.status);
        task->save();
        command->setResult(true);
        return;
    }
    QIfHolder<IfSettings> group;
    if (!m_settings || !m_settings->openChild(info.id, group.slot())) {
        command->setResult(false);
        return;
    }
    auto *task = new QSchedulerTask(m_app, group.get(), info.id);
    task->setName(info.name);
    m_tasks.insert(info.id, task);
    saveTaskList();
    // Enabled only now, when the task has its name and stands in both the map and the stored list.
    task->setEnabled(info.status);
    task->save();
    command->setResult(true);
}

void QScheduler::onDelTaskItem(int, IfSchedulerDelTaskItem *command)
{
    const QString id = qCmdRequest<QSchedulerDelTaskItem>(command)->id;
    // Taken out of the map at once, so the later saveTaskList writes the list without it.
    QSchedulerTask *task = m_tasks.take(id);
    if (!task) {
        command->setResult(false);
        return;
    }
    // The settings go after the items, which may still write theirs while
    // they are deleted; only the task's own groups go, not those of tasks
    // whose ids begin with this one's.
    QStringList items = task->itemIds(QSchedulerKind::Event)
        + task->itemIds(QSchedulerKind::Condition) + task->itemIds(QSchedulerKind::Action);
    // The item ids had to be collected before this, since they are read from the task.
    delete task;
    QIfHolder<IfSettings> group;
    if (m_settings && m_settings->openChild(id, group.slot())) {
        // An id may stand in more than one of the three lists, but its settings group is to be
        // removed once.
        items.removeDuplicates();
        for (const QString &item : qAsConst(items))
            group->removeChild(item);
        // Removes the task's own values, after the groups of its items.
        group->removeKeys();
        group->sync();
    }
    saveTaskList();
    command->setResult(true);
}

void QScheduler::onGetTaskItem(int, IfSchedulerGetTaskItem *command)
{
    QSchedulerTask *task = findTask(qCmdRequest<QSchedulerGetTaskItem>(command)->id);
    if (!task) {
        command->setResult(false);
        return;
    }
    QSchedulerGetTaskItemRes *response = qCmdResponse<QSchedulerGetTaskItem>(command);
    // The same document form as in onGetFactoryList, filled from this task's items instead of the
    // known kinds.
    auto list = [task](int kind) {
        return schedulerItemDocument(
            [task, kind](QDomElement &root) { task->writeItems(kind, root); });
    };
    response->events = list(QSchedulerKind::Event);
    response->conditions = list(QSchedulerKind::Condition);
    response->actions = list(QSchedulerKind::Action);
    response->eventCount = task->eventCount();
    response->paramList.clear();
    // parameters returns a new map by value. The local copy keeps both iterators on the same map;
    // two separate calls would give iterators of different ones.
    const QSchedulerParameters parameters = task->parameters();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        response->paramList.append({it.key(), it->description, it->allEvents, it->info});
    command->setResult(true);
}

// Takes one more than the highest number in use, so gaps stay: with "timer.001" and "timer.007"
// the next is "timer.008". The dot in the prefix keeps the ids of a factory "timer2" out of the
// count. Numbers are padded to three digits but may grow longer, as in "timer.1000".
QString QScheduler::nextItemId(const QSchedulerTask &task, int kind, const QString &factoryId)
{
    const QString prefix = factoryId + QLatin1Char('.');
    qint64 highest = 0;
    for (const QString &id : task.itemIds(kind)) {
        if (!id.startsWith(prefix))
            continue;
        bool ok = false;
        // The last section is read, so a factory id may contain dots itself: "a.b.012" gives 12.
        // An ending that is no number is ignored.
        const qint64 number = id.section(QLatin1Char('.'), -1).toLongLong(&ok);
        if (ok && number > highest)
            highest = number;
    }
    // The number counts within its own list, but an id taken in another list
    // would share that item's settings group: such numbers are skipped.
    const QStringList taken = task.itemIds(QSchedulerKind::Event)
        + task.itemIds(QSchedulerKind::Condition) + task.itemIds(QSchedulerKind::Action);
    QString id;
    do {
        id = prefix + QString::number(++highest).rightJustified(3, QLatin1Char('0'));
    } while (taken.contains(id));
    return id;
}

// Returns the new item's id, or an empty string for any failure, which the onAdd handlers turn
// into a false result. The kind is the caller's word: it picks the id's list and the place in the
// task.
QString QScheduler::addItem(const QString &taskId, const QString &factoryId, int kind)
{
    QSchedulerTask *task = findTask(taskId);
    IfSchedulerItemFactory *factory = m_app->schedulerItemFactory();
    if (!task || !factory || !m_settings)
        return QString();
    const QString itemId = nextItemId(*task, kind, factoryId);
    QIfHolder<IfSettings> taskGroup;
    QIfHolder<IfSettings> group;
    // The item's group lies inside the task's group, where onDelTaskItem looks for it when it
    // removes the children.
    if (!m_settings->openChild(taskId, taskGroup.slot())
        || !taskGroup->openChild(itemId, group.slot()))
        return QString();
    IfTaskScheduler *scheduler = m_app->taskScheduler();
    if (kind == QSchedulerKind::Action) {
        IfSchedulerAction *action
            = factory->createAction(factoryId, task, group.get(), scheduler, itemId);
        if (!action)
            return QString();
        // The item belongs to this method until the task accepts it. A refused one must be deleted
        // here, or it would leak.
        if (!task->addAction(action)) {
            action->deleteThis();
            return QString();
        }
        return itemId;
    }
    // Events and conditions come from the same factory call and differ only in the list of the
    // task they are added to.
    IfSchedulerEvent *event = factory->createEvent(factoryId, task, group.get(), scheduler, itemId);
    if (!event)
        return QString();
    const bool added
        = kind == QSchedulerKind::Event ? task->addEvent(event) : task->addCondition(event);
    if (!added) {
        event->deleteThis();
        return QString();
    }
    return itemId;
}

void QScheduler::onAddEvent(int, IfSchedulerAddEvent *command)
{
    const QSchedulerAddEventReq *request = qCmdRequest<QSchedulerAddEvent>(command);
    const QString id = addItem(request->taskId, request->factoryId, QSchedulerKind::Event);
    qCmdResponse<QSchedulerAddEvent>(command)->eventId = id;
    command->setResult(!id.isEmpty());
}

void QScheduler::onDelEvent(int, IfSchedulerDelEvent *command)
{
    const QSchedulerDelEventReq *request = qCmdRequest<QSchedulerDelEvent>(command);
    QSchedulerTask *task = findTask(request->taskId);
    // An unknown task gives false through the short circuit, without touching the null pointer.
    command->setResult(task && task->removeEvent(request->eventId));
}

void QScheduler::onAddCondition(int, IfSchedulerAddCondition *command)
{
    const QSchedulerAddConditionReq *request = qCmdRequest<QSchedulerAddCondition>(command);
    const QString id = addItem(request->taskId, request->factoryId, QSchedulerKind::Condition);
    qCmdResponse<QSchedulerAddCondition>(command)->conditionId = id;
    command->setResult(!id.isEmpty());
}

void QScheduler::onDelCondition(int, IfSchedulerDelCondition *command)
{
    const QSchedulerDelConditionReq *request = qCmdRequest<QSchedulerDelCondition>(command);
    QSchedulerTask *task = findTask(request->taskId);
    command->setResult(task && task->removeCondition(request->conditionId));
}

void QScheduler::onAddAction(int, IfSchedulerAddAction *command)
{
    const QSchedulerAddActionReq *request = qCmdRequest<QSchedulerAddAction>(command);
    const QString id = addItem(request->taskId, request->factoryId, QSchedulerKind::Action);
    qCmdResponse<QSchedulerAddAction>(command)->actionId = id;
    command->setResult(!id.isEmpty());
}

void QScheduler::onDelAction(int, IfSchedulerDelAction *command)
{
    const QSchedulerDelActionReq *request = qCmdRequest<QSchedulerDelAction>(command);
    QSchedulerTask *task = findTask(request->taskId);
    command->setResult(task && task->removeAction(request->actionId));
}

// The factory only works out which task and item the command addresses; the item itself executes
// and completes it. On each path here the command is either finished as invalid or handed to
// exactly one item.
void QScheduler::onItemCommand(int, IfCmdBase *command)
{
    IfSchedulerItemFactory *factory = m_app->schedulerItemFactory();
    QString taskId;
    QString itemId;
    // An item command no kind claims, or one naming no task or item, would
    // otherwise wait for the sender's time-out: it is answered at once.
    if (!factory || !factory->handleCommand(command, taskId, itemId)) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    QSchedulerTask *task = findTask(taskId);
    if (!task) {
        command->finish(QCmdResult::InvalidArgument);
        return;
    }
    // nextItemId keeps new ids apart across all three lists, so for ids made there the order of
    // these lookups makes no difference.
    if (IfSchedulerEvent *event = task->findEvent(itemId)) {
        event->handleCommand(command);
    } else if (IfSchedulerEvent *condition = task->findCondition(itemId)) {
        condition->handleCommand(command);
    } else if (IfSchedulerAction *action = task->findAction(itemId)) {
        action->handleCommand(command);
    } else {
        command->finish(QCmdResult::InvalidArgument);
    }
}
