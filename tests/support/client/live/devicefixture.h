#pragma once

// A shell with the video and live layers' modules, and channels that the
// test serves in its own process: outputs, inputs, cameras and audio
// channels of the recorder "rec1", each reached through its proxy's serving
// side. Commands run on them are recorded as "SetOutput 1" lines.

#include "client/live/livekivmodule.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "framework/generalmessages.h"
#include "media/ifchannels.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QMutex>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace tolmarc::test {

inline QString channelPathOf(const QString &kind, const QString &type, int number)
{
    return QStringLiteral("%1.rec1..live..0..%2..%3").arg(kind, type).arg(number);
}

// One served channel of kind Service (IfOutputService, ...).
template <class Service> class ServedChannel
{
public:
    ServedChannel(IfApp *app, const QString &path, bool attached = true)
        : m_served(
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

    QStringList take()
    {
        QMutexLocker locker(&m_lock);
        return std::exchange(m_lines, {});
    }

private:
    void record(IfMsgBase *command)
    {
        QString line = command->typeName();
        if (line == QLatin1String("SetOutput")) {
            if (auto *cmd = dynamic_cast<IfCmd *>(command))
                line += qCmdRequest<QSetOutput>(cmd)->on ? " 1" : " 0";
        }
        QMutexLocker locker(&m_lock);
        m_lines << line;
    }

    QMutex m_lock;
    QStringList m_lines;
    ServedObject m_served;
    QIfHolder<Service> m_service;
};

class DeviceShellTest : public ::testing::Test
{
protected:
    DeviceShellTest()
        : m_modules({qVideoKivModule(), qLiveKivModule()})
        , fixture(std::make_unique<KivFixture>())
    { }
    ~DeviceShellTest() override { fixture->deleteShell(); }

    QKiv &shell() { return fixture->shell(); }
    IfApp *app() { return fixture->shell().app(); }

    template <class Action = QAction>
    std::unique_ptr<Action> action(
        const QString &name, const QHash<QString, QVariant> &context = {})
    {
        QAction *made = shell().actions()->createAction(nullptr, name, context);
        auto *typed = qobject_cast<Action *>(made);
        if (!typed)
            delete made;
        return std::unique_ptr<Action>(typed);
    }

    QKivModules m_modules;
    std::unique_ptr<KivFixture> fixture;
};

} // namespace tolmarc::test
