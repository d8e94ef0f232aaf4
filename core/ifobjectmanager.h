#pragma once

// The object manager and the two interfaces it uses on stored objects.

#include "core/ifunknown.h"

class QString;
class QStringList;

struct IfObjectManager;

// A stored object that creates missing objects on demand. It is registered in
// the object manager under a path prefix (for example "video"); the manager
// calls it for a missing path whose longest registered dotted prefix it is.
// Called with the manager's lock held: it must not call back into the manager.
struct IfObjectFactory : IfUnknownObject
{
    Q_IF_ID("{01251B07-53F4-400E-9AD4-0EAEB90930BB}")

    /** Slot 4: creates the object of the whole path; on true *out holds one
        reference for the caller. */
    virtual bool createObject(const QString &path, IfUnknownObject **out) = 0;
};

// A stored object that takes part in the manager's lifecycle. Every call is
// made with the manager's lock held: none may call back into the manager.
struct IfManagedObject : IfUnknownObject
{
    Q_IF_ID("{B1EEF14A-835D-4023-A8D6-90EA0D1F88BE}")

    /** Slot 4: the manager (not counted) and the name the object is stored under. */
    virtual void init(IfObjectManager *manager, const QString &name) = 0;
    /** Slot 5. */
    virtual void start() = 0;
    /** Slot 6. */
    virtual void stop() = 0;
    /** Slot 7. */
    virtual void exit() = 0;
};

// The table of named objects. Counted; answers IfUnknownObject and itself.
// Every operation may be called from any thread.
struct IfObjectManager : IfUnknownInterface
{
    Q_IF_ID("{AEA7E39D-E516-4900-B178-37474253F7D8}")

    /** Slot 1: every registered name. */
    virtual QStringList names() = 0;
    /** Slot 2. */
    virtual bool contains(const QString &name) = 0;
    /** Slot 3: stores the object under the name with a reference of its own;
        false when the name is taken or holds a character outside A-Z, a-z,
        0-9, "." and "_". */
    virtual bool addObject(const QString &name, IfUnknownObject *object) = 0;
    /** Slot 4: asks the object of the path (created on demand by the factory
        of its longest dotted prefix) for the interface; on true *out holds one
        reference. On false *out is left untouched. */
    virtual bool queryObject(const QString &path, const QIfId &id, void **out) = 0;

    /** Slot 5. */
    virtual ~IfObjectManager() = default;
    /** Slots 6 to 8: the count of the manager. */
    virtual bool addRef() = 0;
    virtual bool release() = 0;
    virtual qint32 refCount() = 0;

    // Typed convenience over queryObject; null when not found or not answered.
    template <class T> QIfHolder<T> object(const QString &path)
    {
        void *out = nullptr;
        if (!queryObject(path, T::kId, &out))
            return QIfHolder<T>();
        return QIfHolder<T>::adopt(static_cast<T *>(out));
    }
};
