// The console test support's recorder link: a recorder added to the real
// server becomes a device of the console whose camera proxies hand their
// commands to the recorder through the server's message proxy.

#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/iotype.h"
#include "media/ifchannels.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recorderlink.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const char *const kSchema
    = "<device name=\"Pelk yard\"><types><type id=\"video\" liveMask=\"11\" archMask=\"11\">"
      "<item number=\"0\" name=\"Gate\"/><item number=\"1\" name=\"Yard\"/></type></types>"
      "</device>";

using RecorderLinkTest = TolmarcServerTest;

// Runs AddOne on the object of the path; the finished command.
QIfHolder<nettest::QAddOne> addOne(IfApp *app, const QString &path, int value)
{
    QIfHolder<nettest::QAddOne> command = qIoCreate<nettest::QAddOne>(app->ioManager());
    command->requestRecord().value = value;
    command->requestRecord().text = QStringLiteral("gate");
    app->objectManager()->object<IfObjectProxy>(path)->request(command.get());
    EXPECT_TRUE(waitFor([&] { return command->isFinished(); }, 30000));
    return command;
}

} // namespace

TEST_F(RecorderLinkTest, CamerasOfTheRecorderForwardTheirCommandsThroughTheMessageProxy)
{
    TolmarcServer &server = *m_server;
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, "rita", "Rita-pw-1", true, {"pelk.001"}));
        local.shell().connection()->disconnect();
    }
    nettest::Peer recorder(
        {"recorder", "--login", "pelk-admin", "--password", "pelk-pw"}, "recorderpeer.py");
    ASSERT_NE(recorder.port(), 0) << recorder.errors().toStdString();

    KivFixture console;
    IfApp *app = console.shell().app();
    qIoRegisterType<nettest::QAddOne>(app->ioManager());
    ASSERT_TRUE(logInOnCommandPort(console, server, "rita", "Rita-pw-1"));
    const QDvrInfo pelk = peerRecorderRecord(
        QStringLiteral("pelk.001"), QString::fromLatin1(kSchema), recorder.port());
    ASSERT_TRUE(addServerRecorder(console, pelk));

    {
        RecorderLink link(app, pelk.dvrId, server.proxyPort());
        ASSERT_TRUE(link.start()) << link.error().toStdString();
        // The proxy logged in with the recorder's own account.
        EXPECT_TRUE(recorder.waitForLine("c1 message-login pelk-admin pelk-pw"));
        EXPECT_EQ(link.cameraPaths(),
            QStringList({"video..live..0..pelk.001..0", "video..live..0..pelk.001..1"}));
        IfDeviceManager *devices = app->deviceManager();
        EXPECT_EQ(devices->deviceName(pelk.dvrId), QStringLiteral("Pelk yard"));
        EXPECT_EQ(devices->channelNameByPath("video..live..0..pelk.001..1"), "Yard");
        EXPECT_TRUE(app->objectManager()->object<IfVideoChannel>("video..live..0..pelk.001..1"));

        auto answered = addOne(app, "video..live..0..pelk.001..1", 41);
        EXPECT_EQ(answered->status(), 1);
        EXPECT_EQ(answered->responseRecord().value, 42);
        EXPECT_EQ(answered->responseRecord().text, QStringLiteral("GATE"));
        EXPECT_TRUE(recorder.waitForLine("c1 request video..live..0..pelk.001..1 41 gate"));
        EXPECT_EQ(link.forwarded(), 1);

        // The recorder drops the link: that command and every later one end
        // with the socket error.
        EXPECT_EQ(addOne(app, "video..live..0..pelk.001..0", -5)->status(), 8);
        EXPECT_TRUE(waitFor([&] { return !link.isLinked(); }));
        EXPECT_FALSE(link.error().isEmpty());
        EXPECT_EQ(addOne(app, "video..live..0..pelk.001..0", 1)->status(), 8);
    }
    // The device goes with the link.
    EXPECT_TRUE(app->deviceManager()->deviceName(pelk.dvrId).isEmpty());

    // A recorder the user has no rights on: the proxy refuses the link and
    // says why.
    QDvrInfo other = pelk;
    other.dvrId = QStringLiteral("pelk.002");
    ASSERT_TRUE(addServerRecorder(console, other));
    RecorderLink refused(app, other.dvrId, server.proxyPort());
    EXPECT_FALSE(refused.start(10000));
    EXPECT_EQ(refused.error(), QStringLiteral("Access denied!"));
    // The server narrowed its schema for the user: no channel to serve.
    EXPECT_TRUE(refused.cameraPaths().isEmpty());
    console.shell().connection()->disconnect();
}
