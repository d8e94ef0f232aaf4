#pragma once

// The common implementation of every message type: If is the type's own
// interface (deriving from IfMsg, or IfMsgBase for messages without coding).
// A message has no status: it is always pending, and cancel, finish and
// setResult do nothing. Context and source are set once, as for a command.

#include "core/ifmsg.h"
#include "core/msgorigin.h"

#include <QString>

#include <type_traits>

template <class If> class QMsgBase : public If
{
    static_assert(std::is_base_of<IfMsgBase, If>::value && !std::is_base_of<IfCmdBase, If>::value,
        "a message implements IfMsgBase and not IfCmdBase");
    Q_IF_COUNTED
public:
    QMsgBase() = default;
    QMsgBase(const QMsgBase &) = delete;
    QMsgBase &operator=(const QMsgBase &) = delete;

    // Answers the type's own id, IfMsg, IfMsgBase and IfUnknownObject.
    bool queryInterface(const QIfId &id, void **out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == If::kId)
            *out = static_cast<If *>(this);
        else if constexpr (std::is_base_of<IfMsg, If>::value) {
            if (id == IfMsg::kId)
                *out = static_cast<IfMsg *>(this);
        }
        if (!*out) {
            if (id == IfMsgBase::kId)
                *out = static_cast<IfMsgBase *>(this);
            else if (id == IfUnknownObject::kId)
                *out = static_cast<IfUnknownObject *>(this);
        }
        if (!*out)
            return false;
        addRef();
        return true;
    }

    QIfId interfaceId() override { return If::kId; }

    bool setContext(IfUnknownObject *context) override { return m_origin.setContext(context); }
    IfUnknownObject *context() override { return m_origin.context(); }
    bool setSource(const QString &source) override { return m_origin.setSource(source); }
    QString source() override { return m_origin.source(); }

    bool isCommand() override { return false; }
    bool isPending() override { return true; }
    void cancel() override { }
    void finish(qint32) override { }
    void setResult(bool) override { }

protected:
    ~QMsgBase() override = default;

private:
    // Destruction releases the source, then the context.
    QMsgOrigin m_origin;
};
