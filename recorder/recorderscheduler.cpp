/*
 * Keeps tasks, each with lists of events, conditions and actions, and lets a client edit them
 * through commands on the scheduler object. An item's id begins with its factory id, and that
 * prefix links the item to its kind and its run function. request serves the registered item
 * commands itself and hands other types to taskCommand. fire looks for enabled tasks with a
 * matching event item and then runs their actions. The constructor loads the tasks, and a command
 * that changes them writes the whole set back.
 */
#include "recorder/recorderscheduler.h"

#include "messages/scheduler_messages/schedulermessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace {

// Indexed like Task::items, and also the JSON keys of the state file: load and save must agree on
// them, or stored items are not found again.
const char *const kListNames[3] = {"events", "conditions", "actions"};

// Maps a kind to its index in Task::items; a value that is neither Event nor Condition counts as
// an action.
int listOfKind(int kind)
{
    return kind == QRecorderScheduler::Event ? 0 : kind == QRecorderScheduler::Condition ? 1 : 2;
}

// "mail.002" gives "mail". The cut is at the first dot, so a factory id must not contain one, or
// its items would no longer match their kind.
QString factoryOfItem(const QString &itemId)
{
    return itemId.section(QLatin1Char('.'), 0, 0);
}

} // namespace

QRecorderScheduler::QRecorderScheduler(const QString &stateFile, LogCallback log)
    : m_stateFile(stateFile)
    , m_log(std::move(log))
{
    // Runs before any kind can be added, so loaded items cannot be checked against the kinds here.
    load();
}

void QRecorderScheduler::addKind(const ItemKind &kind, RunAction run)
{
    m_kinds.append(kind);
    // Kinds without a run function get no entry, and fire passes over their items. A second
    // function for the same factory id replaces the first.
    if (run)
        m_runs.insert(kind.factoryId, std::move(run));
}

void QRecorderScheduler::addItemCommands(const QIfId &getType, const QIfId &setType, GetItem get)
{
    // The flag tells request whether to store or to answer. The set type needs no callback because
    // its record is kept as it arrives.
    m_itemCommands.insert(getType, ItemCommand {false, std::move(get)});
    m_itemCommands.insert(setType, ItemCommand {true, GetItem()});
}

bool QRecorderScheduler::isSchedulerObject(const QString &object)
{
    return object == QLatin1String("scheduler") || object == QLatin1String("object.scheduler");
}

QString QRecorderScheduler::configItems() const
{
    return QStringLiteral("  <item object=\"scheduler\" view=\"SchedulerConfigView\" "
                          "name=\"Task scheduler\" icon=\"scheduler\"/>\n");
}

// Builds a two-level document, categories outside and their kinds inside. Two kinds in category
// "a" and one in "b" give two category items, the first holding two entries.
QString QRecorderScheduler::factoryList(int kind) const
{
    // Categories in the order their first kind was added.
    QStringList categories;
    for (const ItemKind &k : m_kinds)
        if (k.kind == kind && !categories.contains(k.category))
            categories << k.category;
    QString text = QStringLiteral("<item>");
    for (const QString &category : categories) {
        QString categoryText;
        QString kinds;
        for (const ItemKind &k : m_kinds) {
            if (k.kind != kind || k.category != category)
                continue;
            // The category takes its text from the first of its kinds that has one.
            if (categoryText.isEmpty())
                categoryText = k.categoryText;
            kinds += QStringLiteral("<item object=\"%1\" config=\"%2\" text=\"%3\" icon=\"%4\"/>")
                         .arg(recorderXmlAttribute(k.factoryId), recorderXmlAttribute(k.config),
                             recorderXmlAttribute(k.text), recorderXmlAttribute(k.icon));
        }
        text += QStringLiteral("<item category=\"%1\" text=\"%2\">")
                    .arg(recorderXmlAttribute(category), recorderXmlAttribute(categoryText))
            + kinds + QStringLiteral("</item>");
    }
    return text + QStringLiteral("</item>");
}

QString QRecorderScheduler::itemDocument(const Task &task, int list) const
{
    QString text = QStringLiteral("<item>");
    for (const Item &item : task.items[list]) {
        // The id stands in as the text when no kind matches, as for an item loaded from the state
        // file whose factory is not registered.
        QString itemText = item.id;
        const QString factory = factoryOfItem(item.id);
        for (const ItemKind &k : m_kinds)
            if (k.factoryId == factory)
                itemText = k.text;
        // The arg call with two values replaces both places in one pass, so a "%2" inside the
        // item's text is not expanded.
        text += QStringLiteral("<item text=\"%1\" icon=\"%2\" object=\"%2\"/>")
                    .arg(recorderXmlAttribute(itemText), recorderXmlAttribute(item.id));
    }
    return text + QStringLiteral("</item>");
}

// Searches the three lists of the task and returns null if the task or the item is missing. The
// pointer leads into the list itself, so use it before the list or the task changes.
QRecorderScheduler::Item *QRecorderScheduler::findItem(const QString &taskId, const QString &itemId)
{
    auto task = m_tasks.find(taskId);
    if (task == m_tasks.end())
        return nullptr;
    for (QList<Item> &list : task->second.items)
        for (Item &item : list)
            if (item.id == itemId)
                return &item;
    return nullptr;
}

// Returns the new item's id, or an empty string when the task is unknown, the factory is not
// registered for this kind, or the task is full.
QString QRecorderScheduler::addItem(const QString &taskId, const QString &factoryId, int kind)
{
    auto task = m_tasks.find(taskId);
    if (task == m_tasks.end())
        return QString();
    bool known = false;
    for (const ItemKind &k : m_kinds)
        known |= k.factoryId == factoryId && k.kind == kind;
    // kMaxItems bounds the three lists together, not each one.
    int count = 0;
    for (const QList<Item> &list : task->second.items)
        count += list.size();
    if (!known || count >= kMaxItems)
        return QString();
    // The next free number of the factory across the task's lists.
    int highest = 0;
    // With "mail.001" and "mail.003" present the next id is "mail.004": gaps are not filled, but
    // the highest number is used again once its item is removed. Counting across the lists keeps
    // ids unique within the task, which findItem relies on.
    for (const QList<Item> &list : task->second.items)
        for (const Item &item : list)
            if (factoryOfItem(item.id) == factoryId)
                highest = std::max(highest, item.id.section(QLatin1Char('.'), -1).toInt());
    const QString id = factoryId + QLatin1Char('.')
        + QString::number(highest + 1).rightJustified(3, QLatin1Char('0'));
    // The settings stay empty until a set command arrives, so matches and run functions can be
    // handed an empty record.
    task->second.items[listOfKind(kind)].append(Item {id, QByteArray()});
    save();
    return id;
}

// Looks only in the list of the given kind; the id of an action passed as an event is not found
// and gives false.
bool QRecorderScheduler::removeItem(const QString &taskId, const QString &itemId, int kind)
{
    auto task = m_tasks.find(taskId);
    if (task == m_tasks.end())
        return false;
    QList<Item> &list = task->second.items[listOfKind(kind)];
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id == itemId) {
            list.removeAt(i);
            save();
            return true;
        }
    }
    return false;
}

// Returns the number of tasks that ran, not of actions: a task counts even if none of its actions
// has a run function.
int QRecorderScheduler::fire(const QString &factoryId, const Matches &matches)
{
    // The actions to run are gathered first: an action may change the tasks.
    std::vector<std::pair<RunAction, QByteArray>> runs;
    int fired = 0;
    for (const auto &entry : m_tasks) {
        const Task &task = entry.second;
        if (!task.enabled)
            continue;
        bool hit = false;
        // One match is enough, and matches is not called again for that task afterwards. A task
        // with two matching events therefore runs its actions once.
        for (const Item &event : task.items[0])
            hit = hit || (factoryOfItem(event.id) == factoryId && matches(event.stored));
        if (!hit)
            continue;
        ++fired;
        if (m_log)
            m_log(QStringLiteral("Task \"%1\" runs (%2)").arg(task.name, factoryId));
        for (const Item &action : task.items[2]) {
            auto run = m_runs.constFind(factoryOfItem(action.id));
            // Function and settings are both copied, so the gathered runs stay valid even if an
            // action deletes its own task.
            if (run != m_runs.constEnd())
                runs.emplace_back(*run, action.stored);
        }
    }
    for (const auto &run : runs)
        run.first(run.second);
    return fired;
}

bool QRecorderScheduler::request(const QRecorderRequest &request, QRecorderAnswer *answer)
{
    // False lets the caller offer the command to another group; from here on a malformed request
    // is answered with a refusal and still counts as taken.
    if (!isSchedulerObject(request.object))
        return false;
    auto item = m_itemCommands.constFind(request.type);
    if (item != m_itemCommands.constEnd()) {
        // Every item request begins with the task id and the item id.
        QSchedulerDelEventReq ids;
        if (!decodeVideoLink(request.data, request.size, ids)) {
            *answer = QRecorderAnswer::refused();
            return true;
        }
        Item *stored = findItem(ids.taskId, ids.eventId);
        if (!stored) {
            *answer = QRecorderAnswer::refused();
            return true;
        }
        // A set command keeps the whole record, including the task id and item id at its start.
        // The get callback, matches and the run functions receive the same bytes and must read
        // past those ids.
        if (item->set) {
            // Checked before the size is narrowed to int and before the old settings are replaced,
            // so a record that is too large leaves the item as it was.
            if (request.size > kMaxItemBytes) {
                *answer = QRecorderAnswer::refused();
                return true;
            }
            stored->stored = QByteArray(request.data, int(request.size));
            save();
            *answer = QRecorderAnswer::done();
            return true;
        }
        *answer = item->get(ids.taskId, ids.eventId, stored->stored);
        return true;
    }
    // The caller's answer is written only for a command that was taken.
    bool taken = false;
    const QRecorderAnswer a = taskCommand(request, &taken);
    if (taken)
        *answer = a;
    return taken;
}

// Sets taken at the start and clears it only when no type matched, so the early returns with a
// refusal still count as taken.
QRecorderAnswer QRecorderScheduler::taskCommand(const QRecorderRequest &r, bool *taken)
{
    *taken = true;
    const QIfId &type = r.type;
    if (type == IfSchedulerGetTasks::kId) {
        QSchedulerTasksRes res;
        for (const auto &task : m_tasks)
            res.taskList.append({task.first, task.second.name, task.second.enabled});
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfSchedulerGetFactoryList::kId) {
        QSchedulerFactoryListRes res;
        res.events = factoryList(Event);
        res.conditions = factoryList(Condition);
        res.actions = factoryList(Action);
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfSchedulerSetTaskItem::kId) {
        QSchedulerSetTaskItemReq req;
        // The id must have 1 to 256 characters and the name at most 1024; an empty name is
        // accepted.
        if (!decodeVideoLink(r.data, r.size, req) || req.info.id.isEmpty()
            || req.info.id.size() > 256 || req.info.name.size() > 1024)
            return QRecorderAnswer::refused();
        auto it = m_tasks.find(req.info.id);
        // An unknown id creates a task, a known one is updated. The limit applies to new tasks
        // only, so at kMaxTasks existing ones can still be renamed or switched.
        if (it == m_tasks.end()) {
            if (int(m_tasks.size()) >= kMaxTasks)
                return QRecorderAnswer::refused();
            it = m_tasks.emplace(req.info.id, Task()).first;
        }
        // Only name and state change here; the items of an existing task stay.
        it->second.name = req.info.name;
        it->second.enabled = req.info.status;
        save();
        return QRecorderAnswer::done();
    }
    if (type == IfSchedulerDelTaskItem::kId) {
        QSchedulerDelTaskItemReq req;
        // Decoding comes first, so erase never sees an unread id; deleting an unknown task is
        // refused and nothing is saved.
        if (!decodeVideoLink(r.data, r.size, req) || m_tasks.erase(req.id) == 0)
            return QRecorderAnswer::refused();
        save();
        return QRecorderAnswer::done();
    }
    if (type == IfSchedulerGetTaskItem::kId) {
        QSchedulerGetTaskItemReq req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        auto it = m_tasks.find(req.id);
        if (it == m_tasks.end())
            return QRecorderAnswer::refused();
        QSchedulerGetTaskItemRes res;
        res.events = itemDocument(it->second, 0);
        res.conditions = itemDocument(it->second, 1);
        res.actions = itemDocument(it->second, 2);
        res.eventCount = it->second.items[0].size();
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfSchedulerAddEvent::kId || type == IfSchedulerAddCondition::kId
        || type == IfSchedulerAddAction::kId) {
        QSchedulerAddEventReq req; // the three requests have the same fields
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        const int kind = type == IfSchedulerAddEvent::kId ? Event
            : type == IfSchedulerAddCondition::kId        ? Condition
                                                          : Action;
        const QString id = addItem(req.taskId, req.factoryId, kind);
        // addItem reports each of its failures as an empty id, so the client gets the same refusal
        // for them.
        if (id.isEmpty())
            return QRecorderAnswer::refused();
        // The three responses are one string.
        QSchedulerAddEventRes res;
        res.eventId = id;
        return QRecorderAnswer::done(encodeVideoLink(res));
    }
    if (type == IfSchedulerDelEvent::kId || type == IfSchedulerDelCondition::kId
        || type == IfSchedulerDelAction::kId) {
        QSchedulerDelEventReq req;
        if (!decodeVideoLink(r.data, r.size, req))
            return QRecorderAnswer::refused();
        const int kind = type == IfSchedulerDelEvent::kId ? Event
            : type == IfSchedulerDelCondition::kId        ? Condition
                                                          : Action;
        return removeItem(req.taskId, req.eventId, kind) ? QRecorderAnswer::done()
                                                         : QRecorderAnswer::refused();
    }
    *taken = false;
    return QRecorderAnswer::refused(QRecorderResult::kUnsupported);
}

void QRecorderScheduler::load()
{
    // Without a state file the tasks live in memory only; save returns early in the same way.
    if (m_stateFile.isEmpty())
        return;
    QSettings ini(m_stateFile, QSettings::IniFormat);
    const QByteArray text = ini.value(QStringLiteral("scheduler/tasks")).toByteArray();
    if (text.isEmpty())
        return;
    // Text that is not valid JSON gives an empty array, and the scheduler then starts without
    // tasks.
    const QJsonArray tasks = QJsonDocument::fromJson(QByteArray::fromBase64(text)).array();
    for (const QJsonValue &value : tasks) {
        const QJsonObject o = value.toObject();
        const QString id = o.value(QStringLiteral("id")).toString();
        if (id.isEmpty() || int(m_tasks.size()) >= kMaxTasks)
            continue;
        Task task;
        task.name = o.value(QStringLiteral("name")).toString();
        task.enabled = o.value(QStringLiteral("enabled")).toBool();
        for (int list = 0; list < 3; ++list)
            for (const QJsonValue &item : o.value(QLatin1String(kListNames[list])).toArray())
                task.items[list].append(Item {
                    item.toObject().value(QStringLiteral("id")).toString(),
                    QByteArray::fromBase64(
                        item.toObject().value(QStringLiteral("settings")).toString().toLatin1())});
        // emplace keeps the entry already there, so of two stored tasks with the same id the first
        // wins.
        m_tasks.emplace(id, task);
    }
}

void QRecorderScheduler::save() const
{
    if (m_stateFile.isEmpty())
        return;
    QJsonArray tasks;
    for (const auto &entry : m_tasks) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), entry.first);
        o.insert(QStringLiteral("name"), entry.second.name);
        o.insert(QStringLiteral("enabled"), entry.second.enabled);
        for (int list = 0; list < 3; ++list) {
            QJsonArray items;
            // The settings are binary records, so they go into the JSON string as base64; load
            // reverses this.
            for (const Item &item : entry.second.items[list])
                items.append(QJsonObject {{QStringLiteral("id"), item.id},
                    {QStringLiteral("settings"), QString::fromLatin1(item.stored.toBase64())}});
            o.insert(QLatin1String(kListNames[list]), items);
        }
        tasks.append(o);
    }
    QSettings ini(m_stateFile, QSettings::IniFormat);
    ini.setValue(QStringLiteral("scheduler/tasks"),
        QJsonDocument(tasks).toJson(QJsonDocument::Compact).toBase64());
    // Forces the write now, so that the status below covers it; otherwise the file would be
    // written only when ini is destroyed, after the check.
    ini.sync();
    // A failed write is only logged; the change stays in memory.
    if (ini.status() != QSettings::NoError && m_log)
        m_log(QStringLiteral("Can't write the scheduler's tasks to %1").arg(m_stateFile));
}
