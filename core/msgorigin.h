#pragma once

// Where a command or message came from: the user context and the sender's
// address, set by the receiving side once before the object is shared and
// read without a lock afterwards. Shared by the command and message bases.
// Destruction drops the source, then the context.

#include "core/ifunknown.h"

#include <QString>

class QMsgOrigin
{
public:
    // Stores the context once (adding a reference); false when one is stored.
    // Storing null leaves the object without context, so a later call can
    // still set one.
    bool setContext(IfUnknownObject *context)
    {
        if (m_context)
            return false;
        m_context = context;
        return true;
    }
    IfUnknownObject *context() const { return m_context.get(); }

    // Stores the source once; false when a non-empty one is stored.
    bool setSource(const QString &source)
    {
        if (!m_source.isEmpty())
            return false;
        m_source = source;
        return true;
    }
    QString source() const { return m_source; }

private:
    QIfHolder<IfUnknownObject> m_context;
    QString m_source;
};
