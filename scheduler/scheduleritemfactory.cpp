/*
 * Keeps factories by id next to an XML catalogue of categories and kinds, and uses both to list
 * the kinds on offer, create items and find which task and item a command names. Registration
 * fills the catalogue, a lookup hash and an ordered list together, so a category has to be added
 * before the kinds placed in it. Attaching lets the factories enter themselves as dispatchers,
 * which handleCommand then looks up by interface id. The private helpers take no lock and rely on
 * their caller holding it.
 */
#include "scheduler/scheduleritemfactory.h"

#include "core/ifmsg.h"

#include <QMutexLocker>

namespace {
// Root, categories and kinds share this one tag; a category is told apart by its "category"
// attribute and a kind by its "object" attribute, which holds the factory id.
const QString kItem = QStringLiteral("item");
const QString kCategory = QStringLiteral("category");
const QString kObject = QStringLiteral("object");
} // namespace

QSchedulerItemFactory::QSchedulerItemFactory(IfApp *app)
    : m_app(app)
{
    m_root = m_catalogue.createElement(kItem);
    m_catalogue.appendChild(m_root);
}

QSchedulerItemFactory::~QSchedulerItemFactory()
{
    QMutexLocker locker(&m_lock);
    for (IfSchedulerEventFactory *factory : qAsConst(m_eventOrder))
        factory->deleteThis();
    for (IfSchedulerActionFactory *factory : qAsConst(m_actionOrder))
        factory->deleteThis();
    m_eventOrder.clear();
    m_actionOrder.clear();
    m_events.clear();
    m_actions.clear();
    // Dispatchers are borrowed pointers, often the factories deleted above, so they are only
    // dropped here.
    m_dispatchers.clear();
}

bool QSchedulerItemFactory::queryInterface(const QIfId &id, void **out)
{
    // With two interface bases, the unknown interface is answered through one fixed base,
    // IfSchedulerItemFactory.
    return qIfQueryOwned<QIfAs<IfUnknownInterface, IfSchedulerItemFactory>, IfSchedulerItemFactory,
        IfSchedulerItemFactoryEx>(this, id, out);
}

QDomElement QSchedulerItemFactory::findCategory(const QString &categoryId) const
{
    for (QDomElement category = m_root.firstChildElement(); !category.isNull();
         category = category.nextSiblingElement()) {
        if (category.attribute(kCategory) == categoryId)
            return category;
    }
    return QDomElement();
}

bool QSchedulerItemFactory::addCategory(const QString &categoryId, const QString &text)
{
    QMutexLocker locker(&m_lock);
    if (!findCategory(categoryId).isNull())
        return false;
    QDomElement category = m_catalogue.createElement(kItem);
    category.setAttribute(kCategory, categoryId);
    category.setAttribute(QStringLiteral("text"), text);
    m_root.appendChild(category);
    return true;
}

// An empty category id succeeds without a catalogue entry: such a kind is never listed but can
// still be created by its id.
bool QSchedulerItemFactory::addKind(const QString &categoryId, const QString &factoryId,
    const QString &config, const QString &text, const QString &icon)
{
    if (categoryId.isEmpty())
        return true;
    QDomElement category = findCategory(categoryId);
    if (category.isNull())
        return false;
    QDomElement kind = m_catalogue.createElement(kItem);
    kind.setAttribute(kObject, factoryId);
    kind.setAttribute(QStringLiteral("config"), config);
    kind.setAttribute(QStringLiteral("text"), text);
    kind.setAttribute(QStringLiteral("icon"), icon);
    category.appendChild(kind);
    return true;
}

// Takes ownership only on success; after a false return the caller still owns the factory.
// Register a factory object once only, since the destructor deletes one per list entry. Event and
// action ids are separate, so the same id may occur in both.
bool QSchedulerItemFactory::registerEventFactory(
    const QString &categoryId, const QString &factoryId, IfSchedulerEventFactory *factory)
{
    QMutexLocker locker(&m_lock);
    if (!factory || m_events.contains(factoryId))
        return false;
    // Checked before anything is changed, so a refusal leaves no partial entry and the result of
    // addKind below needs no check.
    if (!categoryId.isEmpty() && findCategory(categoryId).isNull())
        return false;
    // Text, icon and view name are copied into the catalogue now; later changes in the factory do
    // not reach the lists.
    addKind(categoryId, factoryId, factory->configView(), factory->text(), factory->icon());
    m_events.insert(factoryId, factory);
    m_eventOrder.append(factory);
    return true;
}

bool QSchedulerItemFactory::registerActionFactory(
    const QString &categoryId, const QString &factoryId, IfSchedulerActionFactory *factory)
{
    QMutexLocker locker(&m_lock);
    if (!factory || m_actions.contains(factoryId))
        return false;
    if (!categoryId.isEmpty() && findCategory(categoryId).isNull())
        return false;
    addKind(categoryId, factoryId, factory->configView(), factory->text(), factory->icon());
    m_actions.insert(factoryId, factory);
    m_actionOrder.append(factory);
    return true;
}

// The mask must equal exactly one kind; a combination takes nothing. A factory whose own kind has
// both the event and the condition bit is taken for either request. Availability is asked anew for
// each listing.
bool QSchedulerItemFactory::takesKind(const QString &factoryId, int kindMask)
{
    if (kindMask == QSchedulerKind::Event || kindMask == QSchedulerKind::Condition) {
        IfSchedulerEventFactory *factory = m_events.value(factoryId);
        return factory && (factory->kind() & kindMask) && factory->isAvailable();
    }
    if (kindMask == QSchedulerKind::Action) {
        IfSchedulerActionFactory *factory = m_actions.value(factoryId);
        return factory && factory->isAvailable();
    }
    return false;
}

// Returns false only for a null parent; an unknown filter or no matching kind still gives true and
// adds nothing. An empty filter lets every category through.
bool QSchedulerItemFactory::fillFactoryList(
    QDomNode &parent, const QString &categoryFilter, int kindMask)
{
    QMutexLocker locker(&m_lock);
    if (parent.isNull())
        return false;
    QDomDocument owner = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    for (QDomElement category = m_root.firstChildElement(); !category.isNull();
         category = category.nextSiblingElement()) {
        if (!categoryFilter.isEmpty() && category.attribute(kCategory) != categoryFilter)
            continue;
        // A shallow import copies the category's attributes without its kinds, which are then
        // added selectively. Working on copies matters because appending an original node would
        // move it out of the catalogue.
        QDomNode copy = owner.importNode(category, false);
        bool taken = false;
        for (QDomElement kind = category.firstChildElement(); !kind.isNull();
             kind = kind.nextSiblingElement()) {
            if (!takesKind(kind.attribute(kObject), kindMask))
                continue;
            copy.appendChild(owner.importNode(kind, true));
            taken = true;
        }
        // For a category with two event kinds and one available action kind, an action request
        // appends the category with that one kind; a category left without kinds is omitted.
        if (taken)
            parent.appendChild(copy);
    }
    return true;
}

// An unknown id gives null. The factory runs under the lock, so other threads wait until the item
// is built, while the new item may call back into this registry on the same thread.
IfSchedulerAction *QSchedulerItemFactory::createAction(const QString &factoryId,
    IfSchedulerTask *task, IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
{
    QMutexLocker locker(&m_lock);
    IfSchedulerActionFactory *factory = m_actions.value(factoryId);
    return factory ? factory->createAction(task, settings, scheduler, itemId) : nullptr;
}

IfSchedulerEvent *QSchedulerItemFactory::createEvent(const QString &factoryId,
    IfSchedulerTask *task, IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
{
    QMutexLocker locker(&m_lock);
    IfSchedulerEventFactory *factory = m_events.value(factoryId);
    return factory ? factory->createEvent(task, settings, scheduler, itemId) : nullptr;
}

bool QSchedulerItemFactory::handleCommand(IfCmdBase *command, QString &taskId, QString &itemId)
{
    if (!command)
        return false;
    QMutexLocker locker(&m_lock);
    IfSchedulerCmdDispatch *dispatch = m_dispatchers.value(command->interfaceId());
    return dispatch && dispatch->commandIds(command, taskId, itemId);
}

bool QSchedulerItemFactory::isReadingCommand(IfCmdBase *command)
{
    if (!command)
        return false;
    QMutexLocker locker(&m_lock);
    return m_reading.contains(command->interfaceId());
}

// The first dispatcher of an interface id stays: a second log-in's attach gets false here and the
// existing entry keeps working.
bool QSchedulerItemFactory::registerHandler(
    const QIfId &interfaceId, IfSchedulerCmdDispatch *dispatch)
{
    QMutexLocker locker(&m_lock);
    if (!dispatch || m_dispatchers.contains(interfaceId))
        return false;
    m_dispatchers.insert(interfaceId, dispatch);
    return true;
}

void QSchedulerItemFactory::registerReadingCommand(const QIfId &interfaceId)
{
    QMutexLocker locker(&m_lock);
    m_reading.insert(interfaceId);
}

// Factories call registerHandler from inside attach, which locks again on this thread and so needs
// the recursive mutex. Events go first, so an event factory wins an interface id that an action
// factory also claims.
void QSchedulerItemFactory::attachFactories()
{
    QMutexLocker locker(&m_lock);
    auto *self = static_cast<IfSchedulerItemFactoryEx *>(this);
    for (IfSchedulerEventFactory *factory : qAsConst(m_eventOrder))
        factory->attach(self);
    for (IfSchedulerActionFactory *factory : qAsConst(m_actionOrder))
        factory->attach(self);
}

void QSchedulerItemFactory::detachFactories()
{
    QMutexLocker locker(&m_lock);
    auto *self = static_cast<IfSchedulerItemFactoryEx *>(this);
    for (IfSchedulerEventFactory *factory : qAsConst(m_eventOrder))
        factory->detach(self);
    for (IfSchedulerActionFactory *factory : qAsConst(m_actionOrder))
        factory->detach(self);
}
