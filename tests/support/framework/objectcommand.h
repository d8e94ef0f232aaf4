#pragma once

// Commands run on an application's objects the way a client's command
// reaches them: made through the application's type registry, filled,
// handed to the object's proxy and waited for.

#include "framework/iotype.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifuserex.h"

#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolmarc::test {

// Runs Cmd on the object at path, filled by fill and run as user when one
// is given, and waits up to timeoutMs for its end (not at all when
// timeoutMs is 0). A missing command type, object or end fails the test.
template <class Cmd>
QIfHolder<Cmd> runObjectCommand(QApp &app, const QString &path,
    const std::function<void(typename Cmd::Request &)> &fill = nullptr, IfUserEx *user = nullptr,
    int timeoutMs = 60000)
{
    QIfHolder<Cmd> command = qIoCreate<Cmd>(app.ioManager());
    EXPECT_TRUE(command);
    if (!command)
        return command;
    if (fill)
        fill(command->requestRecord());
    if (user)
        command->setContext(user);
    QIfHolder<IfObjectProxy> proxy = app.objectManager()->object<IfObjectProxy>(path);
    EXPECT_TRUE(proxy) << path.toStdString();
    if (!proxy)
        return command;
    proxy->request(command.get());
    if (timeoutMs > 0) {
        EXPECT_TRUE(waitFor([&] { return command->isFinished(); }, timeoutMs))
            << path.toStdString();
    }
    return command;
}

// Logs the application out and stops and deletes it; nothing when it is
// already gone.
inline void stopApplication(std::unique_ptr<QApp> &app)
{
    if (!app)
        return;
    app->connectionManagerObject()->disconnect();
    app->exitApplication();
    app.reset();
}

} // namespace tolmarc::test
