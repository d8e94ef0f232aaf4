/*
 * Keeps two hash tables over one set of allocators, so a lookup by id and one by name reach the
 * same object. A registration fills both tables or neither. The create calls copy the allocator
 * pointer out under the mutex and use it after unlocking, which works because entries leave the
 * tables only in the destructor.
 */
#include "core/iomanager.h"

#include <QMutexLocker>

QIoManager::QIoManager() = default;

QIoManager::~QIoManager()
{
    // Every allocator sits in both tables, so the list comes from one of them; deleting the values
    // of both would free each twice.
    const QList<IfIoAllocator *> allocators = m_byId.values();
    m_byId.clear();
    m_byName.clear();
    qDeleteAll(allocators);
}

bool QIoManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfIoManager>(this, id, out);
}

QList<QByteArray> QIoManager::typeNames()
{
    QMutexLocker locker(&m_mutex);
    return m_byName.keys();
}

void QIoManager::registerType(const QIfId &id, const char *name, IfIoAllocator *allocator)
{
    if (!allocator)
        return;
    const QByteArray key(name ? name : "");
    {
        QMutexLocker locker(&m_mutex);
        // Both keys must be free: a new id with a taken name is refused too.
        if (!m_byId.contains(id) && !m_byName.contains(key)) {
            m_byId.insert(id, allocator);
            m_byName.insert(key, allocator);
            return;
        }
    }
    // The registry was handed the allocator; a refused one is of no further use.
    delete allocator;
}

bool QIoManager::createByName(const char *name, IfMsgBase **out)
{
    return createByName(QByteArray(name ? name : ""), out);
}

bool QIoManager::createByName(const QByteArray &name, IfMsgBase **out)
{
    IfIoAllocator *allocator = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_byName.isEmpty())
            allocator = m_byName.value(name, nullptr);
    }
    return allocator ? allocator->create(out) : false;
}

bool QIoManager::createById(const QIfId &id, IfMsgBase **out)
{
    IfIoAllocator *allocator = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        allocator = m_byId.value(id, nullptr);
    }
    return allocator ? allocator->create(out) : false;
}

bool QIoManager::isRegistered(const QIfId &id)
{
    QMutexLocker locker(&m_mutex);
    return m_byId.contains(id);
}
