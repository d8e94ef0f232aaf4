/*
 * Joins one settings group, the items built from it and a running flag. Items report back by two
 * paths: update() works out the wanted state afresh and starts or stops the actions when it
 * changes, while fireEvent() passes a table of values to the actions and leaves the flag alone.
 * The stored id lists are the item maps merged with the lists of missing ids, so code that checks
 * or writes ids has to look at both. Edits of events, conditions or the enabled flag save and then
 * evaluate; edits of actions only save.
 */
#include "scheduler/schedulertask.h"

#include "core/ifapp.h"
#include "core/ifsettings.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulervariables.h"

#include <QDomElement>

namespace {

const QString kName = QStringLiteral("name");
const QString kEnabled = QStringLiteral("enabled");
const QString kEvents = QStringLiteral("events");
const QString kConditions = QStringLiteral("conditions");
const QString kActions = QStringLiteral("actions");

// The part before the first dot selects the kind: "abc.2" gives "abc", and an id without a dot is
// returned whole.
QString factoryIdOf(const QString &itemId)
{
    return itemId.section(QLatin1Char('.'), 0, 0);
}

template <class Map> QStringList idsWith(const Map &items, const QStringList &missing)
{
    // The map keys come sorted but the missing ids are appended behind them, hence the sort: keys
    // a.1 and c.1 with missing b.1 give a.1, b.1, c.1. An id found in both is written once.
    QStringList ids = items.keys() + missing;
    ids.sort();
    ids.removeDuplicates();
    return ids;
}

template <class Item> void appendItems(const QMap<QString, Item *> &items, QDomElement &element)
{
    // New elements have to come from the document that owns the target element. QDomDocument is a
    // shared handle, so this copy still refers to that same document.
    QDomDocument document = element.ownerDocument();
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("text"), it.value()->text());
        item.setAttribute(QStringLiteral("icon"), it.value()->itemId());
        item.setAttribute(QStringLiteral("object"), it.value()->itemId());
        element.appendChild(item);
    }
}

} // namespace

QSchedulerTask::QSchedulerTask(IfApp *app, IfSettings *settings, const QString &id)
    : m_app(app)
    , m_settings(settings)
    , m_id(id)
{
    // Balanced by the release() that ends the destructor.
    if (m_settings)
        m_settings->addRef();
    // load() has to come first: evaluate() reads the lists it fills, and on empty lists it would
    // find nothing to run.
    load();
    evaluate();
}

QSchedulerTask::~QSchedulerTask()
{
    // Actions are stopped while all items still exist. With the flag down and the event list
    // emptied next, an update() arriving during the deletions starts and stops nothing.
    if (m_running) {
        for (IfSchedulerAction *action : qAsConst(m_actions))
            action->stop();
        m_running = false;
    }
    // Taken out of the lists first, so that an item that reports to its task
    // while it is deleted finds none of the deleted ones.
    const auto events = std::exchange(m_events, {});
    for (IfSchedulerEvent *event : events)
        event->deleteThis();
    const auto conditions = std::exchange(m_conditions, {});
    for (IfSchedulerEvent *condition : conditions)
        condition->deleteThis();
    const auto actions = std::exchange(m_actions, {});
    for (IfSchedulerAction *action : actions)
        action->deleteThis();
    if (m_settings)
        m_settings->release();
}

// Expects empty item lists, as in the constructor: nothing is cleared here.
void QSchedulerTask::load()
{
    if (!m_settings)
        return;
    m_name = m_settings->value(kName, QString()).toString();
    m_enabled = m_settings->value(kEnabled, true).toBool();

    // Without an application there is no factory; every listed id then ends up in a missing list
    // instead of being dropped.
    IfSchedulerItemFactory *factory = m_app ? m_app->schedulerItemFactory() : nullptr;
    IfTaskScheduler *scheduler = m_app ? m_app->taskScheduler() : nullptr;
    // Ties a settings key to its kind and to the list that takes its failed ids, so one loop
    // serves all three lists.
    struct List
    {
        const QString &key;
        int kind;
        QStringList &missing;
    };
    const List lists[] = {{kEvents, QSchedulerKind::Event, m_missingEvents},
        {kConditions, QSchedulerKind::Condition, m_missingConditions},
        {kActions, QSchedulerKind::Action, m_missingActions}};
    for (const List &list : lists) {
        for (const QString &itemId : m_settings->value(list.key).toStringList()) {
            QIfHolder<IfSettings> group;
            const bool opened = m_settings->openChild(itemId, group.slot());
            bool made = false;
            if (opened && factory) {
                const QString factoryId = factoryIdOf(itemId);
                if (list.kind == QSchedulerKind::Action) {
                    IfSchedulerAction *action
                        = factory->createAction(factoryId, this, group.get(), scheduler, itemId);
                    // A product whose id is already in the map is deleted at once: inserting it
                    // would overwrite the pointer to the first one, which nobody would then
                    // delete.
                    made = action && !m_actions.contains(itemId);
                    if (made)
                        m_actions.insert(itemId, action);
                    else if (action)
                        action->deleteThis();
                } else {
                    auto &items = list.kind == QSchedulerKind::Event ? m_events : m_conditions;
                    IfSchedulerEvent *event
                        = factory->createEvent(factoryId, this, group.get(), scheduler, itemId);
                    made = event && !items.contains(itemId);
                    if (made)
                        items.insert(itemId, event);
                    else if (event)
                        event->deleteThis();
                }
            }
            // Reached with made false when the child group did not open, there is no factory or
            // the factory returned null. With a.1 made and b.2 not, m_events holds a.1,
            // m_missingEvents holds b.2, and the next save() still writes both.
            if (!made && !list.missing.contains(itemId))
                list.missing.append(itemId);
        }
    }
}

// Writes the keys of the task itself, not the settings of its items. setName() changes only the
// member, so a new name is stored by the next call of this.
void QSchedulerTask::save()
{
    if (!m_settings)
        return;
    m_settings->setValue(kName, m_name);
    m_settings->setValue(kEnabled, m_enabled);
    m_settings->setValue(kEvents, itemIds(QSchedulerKind::Event));
    m_settings->setValue(kConditions, itemIds(QSchedulerKind::Condition));
    m_settings->setValue(kActions, itemIds(QSchedulerKind::Action));
    m_settings->sync();
}

QStringList QSchedulerTask::itemIds(int kind) const
{
    switch (kind) {
    case QSchedulerKind::Event:
        return idsWith(m_events, m_missingEvents);
    case QSchedulerKind::Condition:
        return idsWith(m_conditions, m_missingConditions);
    case QSchedulerKind::Action:
        return idsWith(m_actions, m_missingActions);
    default:
        return {};
    }
}

void QSchedulerTask::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    save();
    evaluate();
}

// The id of a missing event is refused as well, because its child group still holds the settings
// of that event. After false the caller still owns the object.
bool QSchedulerTask::addEvent(IfSchedulerEvent *event)
{
    if (!event || m_events.contains(event->itemId()) || m_missingEvents.contains(event->itemId()))
        return false;
    m_events.insert(event->itemId(), event);
    save();
    evaluate();
    return true;
}

bool QSchedulerTask::addCondition(IfSchedulerEvent *condition)
{
    if (!condition || m_conditions.contains(condition->itemId())
        || m_missingConditions.contains(condition->itemId()))
        return false;
    m_conditions.insert(condition->itemId(), condition);
    save();
    // A condition that does not hold stops a running task here.
    evaluate();
    return true;
}

bool QSchedulerTask::addAction(IfSchedulerAction *action)
{
    if (!action || m_actions.contains(action->itemId())
        || m_missingActions.contains(action->itemId()))
        return false;
    m_actions.insert(action->itemId(), action);
    // No evaluate() follows, since shouldRun() does not look at the actions.
    save();
    return true;
}

// The item must be out of its map before this call, or save() would write its id back into the
// list.
bool QSchedulerTask::removeItemSettings(const QString &itemId)
{
    if (m_settings)
        m_settings->removeChild(itemId);
    save();
    return true;
}

bool QSchedulerTask::removeEvent(const QString &itemId)
{
    // take() gives null for an unknown id, and also for a missing one, which therefore stays
    // listed. Taking the event out before deleting it keeps callbacks from finding it.
    IfSchedulerEvent *event = m_events.take(itemId);
    if (!event)
        return false;
    event->deleteThis();
    removeItemSettings(itemId);
    // Removing the last active event ends the running state.
    evaluate();
    return true;
}

bool QSchedulerTask::removeCondition(const QString &itemId)
{
    IfSchedulerEvent *condition = m_conditions.take(itemId);
    if (!condition)
        return false;
    condition->deleteThis();
    removeItemSettings(itemId);
    evaluate();
    return true;
}

bool QSchedulerTask::removeAction(const QString &itemId)
{
    IfSchedulerAction *action = m_actions.take(itemId);
    if (!action)
        return false;
    // Stopped first, so that what it started (an output switched on) ends.
    if (m_running)
        action->stop();
    action->deleteThis();
    return removeItemSettings(itemId);
}

// Only items that were made are written, as text() needs an object; an unknown kind adds nothing.
void QSchedulerTask::writeItems(int kind, QDomElement &element)
{
    if (kind == QSchedulerKind::Event)
        appendItems(m_events, element);
    else if (kind == QSchedulerKind::Condition)
        appendItems(m_conditions, element);
    else if (kind == QSchedulerKind::Action)
        appendItems(m_actions, element);
}

bool QSchedulerTask::shouldRun() const
{
    if (!m_enabled)
        return false;
    // One inactive condition is enough to refuse; an empty list refuses nothing.
    for (IfSchedulerEvent *condition : m_conditions) {
        if (!condition->isActive())
            return false;
    }
    // One active event is enough, so a task without events does not run.
    for (IfSchedulerEvent *event : m_events) {
        if (event->isActive())
            return true;
    }
    return false;
}

// Acts only where the wanted state differs from m_running, so repeated calls in the same state
// reach no action.
void QSchedulerTask::evaluate()
{
    const bool run = shouldRun();
    if (run && !m_running) {
        for (IfSchedulerAction *action : qAsConst(m_actions))
            action->start();
        m_running = true;
    } else if (!run && m_running) {
        for (IfSchedulerAction *action : qAsConst(m_actions))
            action->stop();
        m_running = false;
    }
}

// The reporting item does not matter: the states of all items are read again.
void QSchedulerTask::update(IfSchedulerEvent *)
{
    evaluate();
}

void QSchedulerTask::fireEvent(IfSchedulerEvent *event, const QSchedulerValues &values)
{
    // A condition that reports a firing is not one of the events, also when
    // an event of the same id exists.
    if (!event || !m_enabled || m_events.value(event->itemId()) != event)
        return;
    for (IfSchedulerEvent *condition : qAsConst(m_conditions)) {
        if (!condition->isActive())
            return;
    }
    // The values of the event are inserted second and so replace standard ones of the same name.
    QSchedulerValues table = eventVariables(event);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        table.insert(it.key(), it.value());
    // Built after the merge, so that the text can include the source and device names the event
    // supplied.
    if (!table.contains(QStringLiteral("EventInfo")))
        table.insert(QStringLiteral("EventInfo"), eventInfoText(table));
    // Read once, so that all actions see the same state even if a trigger changes it.
    const bool running = m_running;
    for (IfSchedulerAction *action : qAsConst(m_actions))
        action->trigger(event, table, running);
}

QSchedulerParameters QSchedulerTask::parameters()
{
    QSchedulerDescriptions standard = sourceVariableDescriptions(false);
    const QSchedulerDescriptions general = eventVariableDescriptions();
    for (auto it = general.cbegin(); it != general.cend(); ++it)
        standard.insert(it.key(), it.value());

    QSchedulerParameters table;
    // Holds one entry per event in map order; the index in the second pass relies on that order.
    QList<QSchedulerDescriptions> offered;
    for (IfSchedulerEvent *event : qAsConst(m_events)) {
        const QSchedulerDescriptions own = event->parameters();
        offered.append(own);
        for (auto it = own.cbegin(); it != own.cend(); ++it) {
            if (table.contains(it.key()))
                continue;
            QSchedulerParameter parameter;
            // A standard text wins over the description the event gives for the same name.
            parameter.description = standard.value(it.key(), it.value());
            table.insert(it.key(), parameter);
        }
    }
    // If only the first of two events offers a name, allEvents is cleared and info gains a line
    // with the text of the second.
    for (auto it = table.begin(); it != table.end(); ++it) {
        int index = 0;
        for (IfSchedulerEvent *event : qAsConst(m_events)) {
            if (!offered.at(index++).contains(it.key())) {
                it->allEvents = false;
                it->info += QStringLiteral("\r\n") + event->text();
            }
        }
    }
    // Added after the marking pass, because eventVariables() supplies these whichever event fires.
    for (auto it = general.cbegin(); it != general.cend(); ++it) {
        if (table.contains(it.key()))
            continue;
        QSchedulerParameter parameter;
        parameter.description = it.value();
        table.insert(it.key(), parameter);
    }
    return table;
}
