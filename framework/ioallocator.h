#pragma once

// The factory that the type registry keeps for one command or message type.
// T is the type's own class. An owned object without state: the registry
// deletes it.

#include "core/ifmsg.h"

template <class T> class QIoAllocator final : public IfIoAllocator
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfIoAllocator>(this, id, out);
    }

    // A new instance with one reference in out; with a null out the instance
    // is made and deleted again and the result is false.
    bool create(IfMsgBase **out) override
    {
        QIfHolder<T> instance(new T);
        if (!out)
            return false;
        *out = static_cast<IfMsgBase *>(instance.get());
        (*out)->addRef();
        return true;
    }
};
