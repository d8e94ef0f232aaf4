#pragma once

// The object factory of one object-path prefix: creates an object of class
// T for a missing path, constructed from the application object and the
// full path (or from the path alone, for the classes that need nothing of
// the application). Registered with the object manager, which keeps it alive
// with its own reference.
//
// Thread: createObject runs on the thread that asked the object manager for
// the missing path, with the manager's lock held; the constructors of the
// created classes do not call back into the manager. Counted (starts at 0).

#include "core/ifobjectmanager.h"

#include <QString>

#include <type_traits>
#include <utility>

struct IfApp;

namespace QObjectFactoryInternal {
template <class T, class = void> struct TakesApp : std::false_type
{
};
template <class T>
struct TakesApp<T,
    std::void_t<decltype(new T(std::declval<IfApp *>(), std::declval<const QString &>()))>>
    : std::true_type
{
};
} // namespace QObjectFactoryInternal

template <class T> class QObjectFactory final : public IfObjectFactory
{
    Q_IF_COUNTED
public:
    explicit QObjectFactory(IfApp *app)
        : m_app(app)
    { }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfUnknownObject, IfObjectFactory>(this, id, out);
    }

    bool createObject(const QString &path, IfUnknownObject **out) override
    {
        if (!out)
            return false;
        QIfHolder<T> object(construct(path));
        void *result = nullptr;
        if (!object->queryInterface(IfUnknownObject::kId, &result))
            return false;
        *out = static_cast<IfUnknownObject *>(result);
        return true;
    }

private:
    ~QObjectFactory() override = default;

    T *construct(const QString &path)
    {
        if constexpr (QObjectFactoryInternal::TakesApp<T>::value)
            return new T(m_app, path);
        else
            return new T(path);
    }

    IfApp *m_app;
};
