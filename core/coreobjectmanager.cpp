/*
 * Keeps counted objects by name, builds missing ones through factories found under shorter names,
 * and moves the managed ones through init, start, stop and exit. The hash answers lookups while
 * the name list fixes the lifecycle order; addObject fills both together. The two state flags let
 * an object that arrives late catch up with those already running.
 */
#include "core/coreobjectmanager.h"

#include "core/objectpath.h"

namespace {
// The path without its last dot-separated section: "object.dvrs..tolmarc"
// gives "object.dvrs.", then "object.dvrs", then "object", then "".
QString shorterPrefix(const QString &prefix)
{
    return prefix.section(QLatin1Char('.'), 0, -2);
}

// Runs fn on an object that offers IfManagedObject and passes over others, so plain objects can be
// stored beside managed ones.
template <class Fn> void forManaged(IfUnknownObject *object, Fn fn)
{
    QIfHolder<IfManagedObject> managed
        = QIfHolder<IfManagedObject>::adopt(qIfCast<IfManagedObject>(object));
    if (managed)
        fn(managed.get());
}
} // namespace

QCoreObjectManager::QCoreObjectManager() = default;

QCoreObjectManager::~QCoreObjectManager()
{
    // Just gives back the references taken in addObject; stop and exit are not run from here, so
    // they have to be called earlier.
    for (int i = m_order.size() - 1; i >= 0; --i)
        m_table.value(m_order.at(i))->release();
}

bool QCoreObjectManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfObjectManager, IfUnknownObject>(this, id, out);
}

QStringList QCoreObjectManager::names()
{
    QMutexLocker locker(&m_lock);
    return m_order;
}

bool QCoreObjectManager::contains(const QString &name)
{
    QMutexLocker locker(&m_lock);
    return m_table.contains(name);
}

bool QCoreObjectManager::addObject(const QString &name, IfUnknownObject *object)
{
    if (!object || !isValidObjectName(name))
        return false;
    QMutexLocker locker(&m_lock);
    if (m_table.contains(name))
        return false;
    object->addRef();
    m_table.insert(name, object);
    m_order.append(name);
    // A late object gets the calls it missed: init once the manager is initialised, and then start
    // if it is started too. Before init nothing is called, as init will reach the object through
    // m_order.
    if (m_initialised) {
        forManaged(object, [&](IfManagedObject *managed) {
            managed->init(this, name);
            if (m_started)
                managed->start();
        });
    }
    return true;
}

bool QCoreObjectManager::queryObject(const QString &path, const QIfId &id, void **out)
{
    if (!out)
        return false;
    QMutexLocker locker(&m_lock);
    // A registered object gives the final answer: if it lacks the interface, the result is false
    // and no factory is tried.
    if (IfUnknownObject *registered = m_table.value(path))
        return registered->queryInterface(id, out);

    IfUnknownObject *created = nullptr;
    // The nearest prefix goes first: for "a.b.c" it is "a.b", then "a". Names that are not
    // registered or are no factory are skipped, and a factory that refuses lets the search go on.
    for (QString prefix = shorterPrefix(path); !prefix.isEmpty(); prefix = shorterPrefix(prefix)) {
        IfUnknownObject *candidate = m_table.value(prefix);
        if (!candidate)
            continue;
        QIfHolder<IfObjectFactory> factory
            = QIfHolder<IfObjectFactory>::adopt(qIfCast<IfObjectFactory>(candidate));
        if (!factory)
            continue;
        const bool ok = factory->createObject(path, &created);
        if (ok && created)
            break;
        if (created) {
            // A factory that refuses but still handed something out.
            created->release();
            created = nullptr;
        }
    }
    if (!created)
        return false;

    // Registration takes the lock itself and brings the object to the
    // manager's state. Another thread may have registered the path meanwhile;
    // then that object is used and ours is dropped.
    QIfHolder<IfUnknownObject> fresh = QIfHolder<IfUnknownObject>::adopt(created);
    // addObject locks the same non-recursive mutex, so calling it with the lock held would block
    // this thread for good.
    locker.unlock();
    addObject(path, created);
    locker.relock();
    bool found = false;
    if (IfUnknownObject *registered = m_table.value(path))
        found = registered->queryInterface(id, out);
    // A path with characters outside the allowed set is never registered, so
    // it is not found either.
    locker.unlock();
    fresh = nullptr; // a dropped object dies outside the lock
    return found;
}

void QCoreObjectManager::init()
{
    QMutexLocker locker(&m_lock);
    for (const QString &name : qAsConst(m_order))
        forManaged(m_table.value(name), [&](IfManagedObject *m) { m->init(this, name); });
    m_initialised = true;
}

void QCoreObjectManager::start()
{
    QMutexLocker locker(&m_lock);
    for (const QString &name : qAsConst(m_order))
        forManaged(m_table.value(name), [](IfManagedObject *m) { m->start(); });
    m_started = true;
}

// Separate from stop because exit needs the same work while it already holds the lock.
void QCoreObjectManager::stopLocked()
{
    for (int i = m_order.size() - 1; i >= 0; --i)
        forManaged(m_table.value(m_order.at(i)), [](IfManagedObject *m) { m->stop(); });
    m_started = false;
}

void QCoreObjectManager::stop()
{
    QMutexLocker locker(&m_lock);
    stopLocked();
}

void QCoreObjectManager::exit()
{
    QMutexLocker locker(&m_lock);
    // Managed objects are stopped before the first exit call, even if the caller left out stop.
    // The table stays filled.
    if (m_started)
        stopLocked();
    for (int i = m_order.size() - 1; i >= 0; --i)
        forManaged(m_table.value(m_order.at(i)), [](IfManagedObject *m) { m->exit(); });
    m_initialised = false;
}

bool QCoreObjectManager::isInitialised()
{
    QMutexLocker locker(&m_lock);
    return m_initialised;
}

bool QCoreObjectManager::isStarted()
{
    QMutexLocker locker(&m_lock);
    return m_started;
}
