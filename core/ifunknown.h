#pragma once

// The interface-id object model shared by every framework object.
//
// Ownership rules, stated once for the whole code base:
//  1. An operation that hands out a counted object through an out-argument
//     (queryInterface, IfIoAllocator::create, QIoManager::createById, ...)
//     hands out one reference, which the caller owns and normally keeps in a
//     QIfHolder.
//  2. A getter that returns an object as its result returns a borrowed pointer
//     and adds no reference.
//  3. An object that stores a counted object passed to it adds a reference for
//     the stored pointer and releases it when the pointer is replaced or the
//     object is destroyed.
//  4. A new counted object has the count 0; the first holder gives it 1.
//  5. Owned objects (they implement only IfUnknownInterface) are deleted by
//     their creator and never released. Deletable objects (plug-ins, scheduler
//     items) are deleted by their owner through IfUnknownDeleteable::deleteThis.
//
// What queryInterface answers:
//  - a counted object: the ids of the interfaces it implements including
//    IfUnknownObject, never IfUnknownInterface; it adds one reference through
//    the face it returns;
//  - an owned or deletable object: IfUnknownInterface and its own interfaces,
//    without adding any reference.
// A null out-argument answers false; an id that is not answered leaves null.

#include "core/ifid.h"

#include <atomic>
#include <type_traits>
#include <utility>
#ifdef TOLMARC_COUNT_OBJECTS
#include <typeinfo>
#endif

struct IfUnknownInterface
{
    Q_IF_ID("{5493647E-DB2F-4354-BB97-C88B2E47C5F2}")

    /** Slot 0. */
    virtual bool queryInterface(const QIfId &id, void **out) = 0;

protected:
    virtual ~IfUnknownInterface() = default;
};

struct IfUnknownObject : IfUnknownInterface
{
    Q_IF_ID("{F1070548-60BD-4852-B135-0A4D061E1FCD}")

    /** Slot 1: atomically increments the count; true unless it became 0. */
    virtual bool addRef() = 0;
    /** Slot 2: atomically decrements; at 0 deletes the object and returns false. */
    virtual bool release() = 0;
    /** Slot 3: a snapshot of the count, for diagnostics. */
    virtual qint32 refCount() = 0;
};

// No object answers a lookup for this interface; it has no id.
struct IfUnknownDeleteable : IfUnknownInterface
{
    /** Slot 1: deletes the object through its virtual destructor. */
    virtual void deleteThis() = 0;
};

// The 32-bit signed reference count of a counted object: 0 after
// construction, changed only by atomic operations with full barriers.
class QIfRefCount
{
public:
    bool increment() { return m_count.fetch_add(1, std::memory_order_seq_cst) + 1 != 0; }
    // Returns the decremented value.
    qint32 decrement() { return m_count.fetch_sub(1, std::memory_order_seq_cst) - 1; }
    qint32 value() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<qint32> m_count {0};
};

#ifdef TOLMARC_COUNT_OBJECTS
// Test builds only (the Test build type defines TOLMARC_COUNT_OBJECTS for every
// target, so all code agrees on the layout): every class that uses
// Q_IF_COUNTED counts its live objects, so that a test can tell which objects
// outlived it. Other builds carry nothing of this.

// The live objects of one class. Created on the first object of the class and
// never freed; every counter of the process (of the program, and of each
// loaded plug-in library for its own objects) is on one list.
struct QIfTypeCounter
{
    explicit QIfTypeCounter(const std::type_info &t)
        : type(t)
    { }
    const std::type_info &type;
    std::atomic<qint64> live {0};
    QIfTypeCounter *next = nullptr;
};

namespace QIfInternal {
// The head of the list of counters; new counters are pushed at the front.
inline std::atomic<QIfTypeCounter *> &typeCounters()
{
    static std::atomic<QIfTypeCounter *> head {nullptr};
    return head;
}

template <class T> QIfTypeCounter &typeCounter()
{
    static QIfTypeCounter *const counter = [] {
        auto *c = new QIfTypeCounter(typeid(T));
        c->next = typeCounters().load();
        while (!typeCounters().compare_exchange_weak(c->next, c)) { }
        return c;
    }();
    return *counter;
}
} // namespace QIfInternal

// A member of each counted object: counts the object from its construction to
// its destruction under the class that declared Q_IF_COUNTED.
class QIfCountedTracker
{
public:
    explicit QIfCountedTracker(QIfTypeCounter &counter)
        : m_counter(counter)
    {
        m_counter.live.fetch_add(1, std::memory_order_relaxed);
    }
    QIfCountedTracker(const QIfCountedTracker &other)
        : QIfCountedTracker(other.m_counter)
    { }
    QIfCountedTracker &operator=(const QIfCountedTracker &) { return *this; }
    ~QIfCountedTracker() { m_counter.live.fetch_sub(1, std::memory_order_relaxed); }

    // The counter of the class that "self" points into (deduced from this).
    template <class T> static QIfTypeCounter &of(const T *)
    {
        return QIfInternal::typeCounter<T>();
    }

private:
    QIfTypeCounter &m_counter;
};

#define Q_IF_COUNTED_TRACKER QIfCountedTracker m_ifCountedTracker {QIfCountedTracker::of(this)};
#else
#define Q_IF_COUNTED_TRACKER
#endif

// Implements addRef/release/refCount in a class that derives, directly or
// through several faces, from IfUnknownObject. The class must have a virtual
// destructor (every interface has one).
#define Q_IF_COUNTED                                                                               \
public:                                                                                            \
    bool addRef() override                                                                         \
    {                                                                                              \
        return m_ifRefCount.increment();                                                           \
    }                                                                                              \
    bool release() override                                                                        \
    {                                                                                              \
        if (m_ifRefCount.decrement() == 0) {                                                       \
            delete this;                                                                           \
            return false;                                                                          \
        }                                                                                          \
        return true;                                                                               \
    }                                                                                              \
    qint32 refCount() override                                                                     \
    {                                                                                              \
        return m_ifRefCount.value();                                                               \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    QIfRefCount m_ifRefCount;                                                                      \
    Q_IF_COUNTED_TRACKER                                                                           \
                                                                                                   \
public:

// Answers the id of Id with the face Face of an object (Face defaults to Id);
// used where IfUnknownObject is reachable through several faces.
template <class Id, class Face = Id> struct QIfAs
{
    using IdType = Id;
    using FaceType = Face;
};

namespace QIfInternal {
template <class T> struct AsEntry
{
    using type = QIfAs<T, T>;
};
template <class Id, class Face> struct AsEntry<QIfAs<Id, Face>>
{
    using type = QIfAs<Id, Face>;
};

template <bool Counted, class Self, class Entry>
bool tryOne(Self *self, const QIfId &id, void **out)
{
    using IdType = typename Entry::IdType;
    using FaceType = typename Entry::FaceType;
    if (!(id == IdType::kId))
        return false;
    FaceType *face = static_cast<FaceType *>(self);
    *out = static_cast<IdType *>(face);
    if constexpr (Counted)
        static_cast<IdType *>(face)->addRef();
    return true;
}

template <bool Counted, class Self, class... Entries>
bool query(Self *self, const QIfId &id, void **out)
{
    if (!out)
        return false;
    *out = nullptr;
    (tryOne<Counted, Self, typename AsEntry<Entries>::type>(self, id, out) || ...);
    return *out != nullptr;
}
} // namespace QIfInternal

// queryInterface body of a counted object: answers the listed interfaces in
// order and adds one reference through the returned face. Never list
// IfUnknownInterface here.
template <class... Entries, class Self>
bool qIfQueryCounted(Self *self, const QIfId &id, void **out)
{
    return QIfInternal::query<true, Self, Entries...>(self, id, out);
}

// queryInterface body of an owned or deletable object: answers the listed
// interfaces (normally IfUnknownInterface first) and adds no reference.
template <class... Entries, class Self> bool qIfQueryOwned(Self *self, const QIfId &id, void **out)
{
    return QIfInternal::query<false, Self, Entries...>(self, id, out);
}

// Looks an interface up on any object and hands out the reference that the
// lookup adds (for counted objects). Returns null when it is not answered.
template <class T, class Object> T *qIfCast(Object *object)
{
    void *out = nullptr;
    if (!object || !object->queryInterface(T::kId, &out))
        return nullptr;
    return static_cast<T *>(out);
}

// A value type that keeps one reference to a counted object, or null.
template <class T> class QIfHolder
{
public:
    QIfHolder() = default;
    QIfHolder(T *object)
        : m_object(object)
    {
        if (m_object)
            m_object->addRef();
    }
    QIfHolder(const QIfHolder &other)
        : QIfHolder(other.m_object)
    { }
    QIfHolder(QIfHolder &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    { }
    ~QIfHolder()
    {
        if (m_object)
            m_object->release();
    }

    QIfHolder &operator=(T *object)
    {
        if (object == m_object)
            return *this;
        if (object)
            object->addRef();
        T *old = std::exchange(m_object, object);
        if (old)
            old->release();
        return *this;
    }
    QIfHolder &operator=(const QIfHolder &other) { return *this = other.m_object; }
    QIfHolder &operator=(QIfHolder &&other) noexcept
    {
        if (this != &other) {
            T *old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                old->release();
        }
        return *this;
    }

    // Takes over one reference that the caller already owns (for example one
    // handed out by an out-argument) without adding another.
    static QIfHolder adopt(T *object)
    {
        QIfHolder h;
        h.m_object = object;
        return h;
    }

    // Gives up the held reference to the caller without releasing it.
    T *take() { return std::exchange(m_object, nullptr); }

    // Hands the object out through an out-argument with one reference for the
    // caller; the holder keeps its own.
    template <class U> bool handOut(U **out) const
    {
        if (!out)
            return false;
        *out = m_object;
        if (m_object)
            m_object->addRef();
        return m_object != nullptr;
    }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    T &operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool isNull() const { return m_object == nullptr; }

    // The address of the pointer slot, passed as the out-argument of calls that
    // return a new reference. The callee overwrites the slot without releasing
    // what it held, so the holder must be null.
    T **slot()
    {
        Q_ASSERT(!m_object);
        return &m_object;
    }
    void **voidSlot()
    {
        Q_ASSERT(!m_object);
        return reinterpret_cast<void **>(&m_object);
    }

    // Looks up another interface on the held object; null when not answered.
    template <class U> QIfHolder<U> query() const
    {
        return QIfHolder<U>::adopt(qIfCast<U>(m_object));
    }

    friend bool operator==(const QIfHolder &a, const QIfHolder &b)
    {
        return a.m_object == b.m_object;
    }
    friend bool operator!=(const QIfHolder &a, const QIfHolder &b)
    {
        return a.m_object != b.m_object;
    }

private:
    T *m_object = nullptr;
};

// Keeps a counted object alive across a call into outside code, in which an
// observer may drop the last other reference. An object whose count is still
// 0 (under construction or being destroyed) is not held, so the guard can
// never delete it.
template <class T> QIfHolder<T> qIfKeepAlive(T *object)
{
    return QIfHolder<T>(object && object->refCount() > 0 ? object : nullptr);
}
