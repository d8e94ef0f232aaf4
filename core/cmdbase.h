#pragma once

// The common implementation of every command type: If is the type's own
// interface (deriving from IfCmd, or IfCmdBase for commands without coding).
// The command's class chain adds the request and response coding (QCmd) and
// the registered name (the type's own class).
//
// Completion: cancel, finish and setResult are one compare-and-set of the
// status from 0 each; only the winner notifies the embedded notifier with
// (null, 0), synchronously on the completing thread and under the notifier's
// recursive lock. They may race from any thread. finish(0) wins the
// compare-and-set, notifies and leaves the command pending.
//
// Context and source are set once, without a lock, by the receiving side
// before it shares the command.

#include "core/blockcache.h"
#include "core/ifmsg.h"
#include "core/msgorigin.h"
#include "core/notify.h"

#include <QString>

#include <atomic>
#include <type_traits>

template <class If> class QCmdBase : public If
{
    static_assert(std::is_base_of<IfCmdBase, If>::value, "a command implements IfCmdBase");
    Q_IF_COUNTED
public:
    Q_CORE_BLOCK_CACHED
    QCmdBase() = default;
    QCmdBase(const QCmdBase &) = delete;
    QCmdBase &operator=(const QCmdBase &) = delete;

    // Answers the type's own id, IfCmd, IfCmdBase, IfMsgBase and IfUnknownObject.
    bool queryInterface(const QIfId &id, void **out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == If::kId)
            *out = static_cast<If *>(this);
        else if constexpr (std::is_base_of<IfCmd, If>::value) {
            if (id == IfCmd::kId)
                *out = static_cast<IfCmd *>(this);
        }
        if (!*out) {
            if (id == IfCmdBase::kId)
                *out = static_cast<IfCmdBase *>(this);
            else if (id == IfMsgBase::kId)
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

    bool isCommand() override { return true; }
    bool isPending() override { return m_status.load() == 0; }

    void cancel() override { complete(QCmdResult::Cancelled); }
    void finish(qint32 code) override { complete(code); }
    void setResult(bool ok) override { complete(ok ? QCmdResult::Succeeded : QCmdResult::Failed); }

    IfNotify *notify() override { return &m_notify; }
    qint32 status() override { return m_status.load(); }
    bool isFinished() override { return m_status.load() != 0; }
    bool isSucceeded() override { return m_status.load() == QCmdResult::Succeeded; }

protected:
    ~QCmdBase() override = default;

private:
    void complete(qint32 code)
    {
        qint32 expected = 0;
        if (m_status.compare_exchange_strong(expected, code))
            m_notify.notify(nullptr, 0);
    }

    // Declared in this order so that destruction releases the source, then
    // the context, and the notifier (with the subscribers still registered)
    // last.
    QNotify m_notify;
    std::atomic<qint32> m_status {0};
    QMsgOrigin m_origin;
};
