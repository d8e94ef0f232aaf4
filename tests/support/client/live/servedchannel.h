#pragma once

// A channel that the test serves in its own process, reached through its
// proxy's serving side: each message or command run on it is recorded as one
// line, on the thread that ran it, by the describing function the channel is
// given (by default its type name, and "SetOutput 1" / "SetOutput 0" for an
// output's switch).

#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "framework/generalmessages.h"
#include "tests/support/media/servedobject.h"

#include <QMutex>
#include <QStringList>

#include <utility>

namespace tolmarc::test {

inline QString describeChannelCommand(IfMsgBase *command)
{
    QString line = command->typeName();
    if (line == QLatin1String("SetOutput")) {
        if (auto *cmd = dynamic_cast<IfCmd *>(command))
            line += qCmdRequest<QSetOutput>(cmd)->on ? " 1" : " 0";
    }
    return line;
}

// One served channel of kind Service (IfOutputService, ...).
template <class Service> class ServedChannel
{
public:
    using Describe = QString (*)(IfMsgBase *command);

    ServedChannel(IfApp *app, const QString &path, bool attached = true,
        Describe describe = &describeChannelCommand)
        : m_describe(describe)
        , m_served(
              app, path, [this](IfMsgBase *command) { record(command); }, false)
    {
        m_service = QIfHolder<IfObjectProxy>(m_served.proxy()).template query<Service>();
        if (attached)
            m_served.attach();
    }

    Service *operator->() const { return m_service.get(); }
    Service *service() const { return m_service.get(); }
    QString path() const { return m_served.path(); }
    // The users' side of the channel.
    template <class User> QIfHolder<User> user() const
    {
        return QIfHolder<IfObjectProxy>(m_served.proxy()).template query<User>();
    }
    bool attach() { return m_served.attach(); }
    bool detach() { return m_served.detach(); }

    // The lines recorded since the last call.
    QStringList take()
    {
        QMutexLocker locker(&m_lock);
        return std::exchange(m_lines, {});
    }

private:
    void record(IfMsgBase *command)
    {
        const QString line = m_describe(command);
        QMutexLocker locker(&m_lock);
        m_lines << line;
    }

    const Describe m_describe;
    QMutex m_lock;
    QStringList m_lines;
    ServedObject m_served;
    QIfHolder<Service> m_service;
};

} // namespace tolmarc::test
