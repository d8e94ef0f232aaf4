#include "core/notify.h"

QNotify::QNotify() = default;

QNotify::~QNotify()
{
    // Nobody else may use a notifier that is being destroyed: one with no
    // slot left (a finished command's, as a rule) has nothing to release
    // and needs no lock.
    if (m_size > 0) {
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        releaseAll();
    }
    if (m_slots != m_inline)
        delete[] m_slots;
}

bool QNotify::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfNotify>(this, id, out);
}

void QNotify::reserve(int capacity)
{
    if (capacity <= m_capacity)
        return;
    int newCapacity = m_capacity;
    while (newCapacity < capacity)
        newCapacity *= 2;
    Slot *grown = new Slot[newCapacity];
    for (int i = 0; i < m_size; ++i)
        grown[i] = m_slots[i];
    if (m_slots != m_inline)
        delete[] m_slots;
    m_slots = grown;
    m_capacity = newCapacity;
}

bool QNotify::add(IfCallback *callback, void *user)
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (callback)
        callback->addRef();
    for (int i = 0; i < m_size; ++i) {
        if (!m_slots[i].callback && !m_slots[i].user) {
            m_slots[i] = {callback, user};
            return true;
        }
    }
    reserve(m_size + 1);
    m_slots[m_size++] = {callback, user};
    return true;
}

bool QNotify::remove(IfCallback *callback, void *user)
{
    IfCallback *removed = nullptr;
    {
        std::lock_guard<std::recursive_mutex> locker(m_lock);
        int found = -1;
        for (int i = 0; i < m_size; ++i) {
            if (m_slots[i].callback == callback && m_slots[i].user == user && (callback || user)) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return false;
        removed = m_slots[found].callback;
        m_slots[found] = Slot();
        if (found == m_size - 1) {
            while (m_size > 0 && !m_slots[m_size - 1].callback && !m_slots[m_size - 1].user)
                --m_size;
        }
        // The release runs under the lock as well: the lock is recursive, and a
        // callback's destructor that touches this notifier again finds it consistent.
        if (removed)
            removed->release();
    }
    return true;
}

void QNotify::releaseAll()
{
    for (int i = 0; i < m_size; ++i) {
        IfCallback *callback = m_slots[i].callback;
        m_slots[i] = Slot();
        if (callback)
            callback->release();
    }
    m_size = 0;
}

bool QNotify::clear()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    releaseAll();
    return true;
}

void QNotify::notify(IfUnknownInterface *parameter, int code)
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    // Count and array are read anew at every step: callbacks may subscribe,
    // unsubscribe or make the array grow while they run.
    for (int i = 0; i < m_size; ++i) {
        IfCallback *callback = m_slots[i].callback;
        if (!callback)
            continue;
        QIfHolder<IfCallback> keep(callback);
        callback->invoke(m_slots[i].user, parameter, code);
    }
}

int QNotify::slotCount() const
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_size;
}

int QNotify::subscriberCount() const
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    int n = 0;
    for (int i = 0; i < m_size; ++i)
        if (m_slots[i].callback)
            ++n;
    return n;
}
