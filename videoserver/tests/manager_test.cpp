// The console's connection manager of the plug-in: a video server is kept
// only with an address.

#include "videoserver/videoservermanager.h"

#include "framework/cmd.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"
#include "messages/pelk_messages/pelkmessages.h"

#include "core/app.h"
#include "core/ifobjectmanager.h"
#include "tests/support/appfixture.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

using tolmarc::test::AppFixture;
using tolmarc::test::waitFor;

// Runs the manager inside a real application and talks to it only through the object proxy it
// answers on, as a client would. Each case sends one command to store a server and checks the
// status it finishes with. A final list command then shows that just the one accepted address was
// stored.
TEST(VideoServerManager, AServerWithoutAnAddressIsRefusedAndNotKept)
{
    AppFixture fixture({qFrameworkAppModule(), qMediaAppModule()});
    std::unique_ptr<QApp> app = fixture.make({});
    app->initApplication();
    registerPelkMessages(app->ioManager());
    auto *manager = new QVideoServerManager;
    ASSERT_TRUE(manager->init(app.get(), QString()));
    manager->start();
    QIfHolder<IfObjectProxy> proxy
        = app->objectManager()->object<IfObjectProxy>("object.PelkConnectionManager..kiv");
    ASSERT_TRUE(proxy && proxy->isAttached());
    // Sends a command and waits up to 10 seconds for it to finish, so each case is settled before
    // the next is sent. A timeout fails the test but still returns the status held at that moment.
    const auto run = [&](IfCmd *command) {
        proxy->request(command);
        EXPECT_TRUE(waitFor([&] { return command->isFinished(); }, 10000));
        return command->status();
    };

    const struct
    {
        // Two spaces count as no address, just like the empty string.
        const char *address;
        qint32 result;
    } cases[] = {{"", QCmdResult::InvalidArgument}, {"  ", QCmdResult::InvalidArgument},
        {"10.0.0.7", QCmdResult::Succeeded}};
    for (const auto &c : cases) {
        QIfHolder<QPelkSetServer> set = qIoCreate<QPelkSetServer>(app->ioManager());
        set->requestRecord().server.address = QString::fromLatin1(c.address);
        set->requestRecord().server.port = 9000;
        set->requestRecord().server.login = "admin";
        EXPECT_EQ(run(set.get()), c.result) << '"' << c.address << '"';
    }
    QIfHolder<QPelkGetServerList> list = qIoCreate<QPelkGetServerList>(app->ioManager());
    EXPECT_EQ(run(list.get()), QCmdResult::Succeeded);
    // Stops the test on any other size, as the next line indexes the first entry.
    ASSERT_EQ(list->responseRecord().serverList.size(), 1);
    EXPECT_EQ(list->responseRecord().serverList[0].address, "10.0.0.7");

    manager->exit();
    manager->deleteThis();
    // The proxy is let go while the application it came from still exists.
    proxy = {};
    app->exitApplication();
}
