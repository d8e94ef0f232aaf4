// The recorder manager plug-in: what it adds to the server's device, the
// settings back end that follows the log-in state, and a program without a
// database manager.

#include "server/recorders/dvrmanager.h"
#include "server/recorders/dvrstoragesettings.h"

#include "messages/dvr_manager_messages/dvrmanagermessages.h"

#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/protectedvalue.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"

#include "tests/support/appfixture.h"
#include "tests/support/framework/objectcommand.h"
#include "tests/support/waitfor.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <functional>

using namespace tolmarc::test;

namespace {

// Runs a whole program with the recorder plug-in and speaks to it as a client would: commands go
// to the one object path below and the tests look at the status and record that come back. build()
// decides whether the plug-in gets the settings back end, and it has to run first in each test
// because the other helpers need m_app. Status 10 is the answer while nothing serves the path, so
// it marks the time before log-in, after log-out and without a back end. After a log-in the tests
// wait for the path to be attached before they send.
const QString kDvrs = QStringLiteral("object.dvrs..tolmarc");

class DvrManagerTest : public ::testing::Test
{
protected:
    // An ASSERT in here leaves only build(), not the test that called it; the test then goes on
    // with whatever was set up so far.
    void build(bool useSettings)
    {
        m_app = m_fixture.make();
        m_manager = new QDvrManager(QStringLiteral("tolmarc"), useSettings);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_manager));
        m_app->initApplication();
    }
    void TearDown() override { stopApplication(m_app); }
    template <class Cmd>
    QIfHolder<Cmd> send(std::function<void(typename Cmd::Request &)> fill = nullptr)
    {
        return runObjectCommand<Cmd>(*m_app, kDvrs, fill);
    }

    // Declared before m_app, so it is destroyed after it.
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> m_app;
    QDvrManager *m_manager = nullptr; // owned by the plug-in manager
};

} // namespace

TEST_F(DvrManagerTest, WithoutDatabaseManagerTheObjectHasNoObserver)
{
    build(false);
    ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
    // Logged in and still 10: the log-in alone brings no back end. The right and the view checked
    // below are there all the same.
    EXPECT_EQ(send<QDvrGetList>()->status(), 10);
    IfDeviceInfo *device = nullptr;
    ASSERT_TRUE(m_app->deviceManager()->device("tolmarc", &device));
    EXPECT_TRUE(device->rightTypes().contains("DvrConfirmAlarm"));
    EXPECT_TRUE(device->writeXml().contains("DvrTreeView"));
    device->release();
}

TEST_F(DvrManagerTest, SettingsBackEndServesWhileLoggedInAndReloads)
{
    build(true);
    EXPECT_EQ(send<QDvrGetList>()->status(), 10);
    ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
    ASSERT_TRUE(waitFor(
        [&] { return m_app->objectManager()->object<IfObjectProxy>(kDvrs)->isAttached(); }));
    QDvrInfo dvr;
    dvr.dvrId = "r1";
    dvr.name = "One";
    dvr.backupPort = 7001;
    dvr.adminLogin = "admin";
    dvr.adminPassword = "admin-secret";
    ASSERT_EQ(send<QDvrAdd>([&](QDvrAddReq &r) {
        r.groupId = "group.root";
        r.dvr = dvr;
    })->status(),
        1);
    // Sends a new port and a new backup port, but only the port is taken: at the end 9000 is read
    // for the port and 7001, not 9001, for the backup port.
    auto set = send<QDvrSet>([](QDvrSetReq &r) {
        r.data.dvrId = "r1";
        r.data.name = "Renamed";
        r.data.port = 9000;
        r.data.backupPort = 9001;
        r.data.adminPassword = "admin-secret"; // given again for the new port
    });
    EXPECT_EQ(set->status(), 1);
    EXPECT_EQ(send<QDvrSet>([](QDvrSetReq &r) { r.data.dvrId = "none"; })->status(), 2);

    // Log-out: nothing serves; log-in reads list and tree back.
    m_app->connectionManagerObject()->disconnect();
    EXPECT_EQ(send<QDvrGetList>()->status(), 10);
    ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
    ASSERT_TRUE(waitFor(
        [&] { return m_app->objectManager()->object<IfObjectProxy>(kDvrs)->isAttached(); }));
    auto get = send<QDvrGet>([](QDvrGetReq &r) { r.dvrId = "r1"; });
    const QDvrInfo &read = get->responseRecord().dvr;
    EXPECT_EQ(read.name, "Renamed");
    EXPECT_EQ(read.port, 9000);
    EXPECT_EQ(read.backupPort, 7001); // kept
    EXPECT_EQ(read.adminPassword, "admin-secret");
    EXPECT_TRUE(send<QDvrGetTree>()->responseRecord().dvrTree.contains("text=\"Renamed\""));

    // The stored entry carries the password only in its protected form.
    IfSettings *settings = nullptr;
    ASSERT_TRUE(m_app->settingsManager()->coreGroup("DvrStorage", &settings));
    const QVariantList stored = settings->value("dvrList").toList();
    settings->release();
    ASSERT_EQ(stored.size(), 1);
    const QByteArray entry = stored.first().toByteArray();
    EXPECT_FALSE(entry.contains(QString("admin-secret").toUtf8()));
    // The same text as two-byte characters. The pattern starts at the letter "a" and ends with the
    // zero after "c", 9 letters and 9 zeros, so it matches in either byte order. The length is
    // given because the text would otherwise end at its first zero.
    EXPECT_FALSE(entry.contains(QByteArray("a\0d\0m\0i\0n\0-\0s\0e\0c", 18)));
    QDvrInfo decoded;
    ASSERT_TRUE(qIoFromBinary(entry, decoded));
    // Decoding the entry directly leaves the password as stored, while DvrGet above answered it
    // readable.
    EXPECT_TRUE(QProtectedValues::isProtected(decoded.adminPassword));
}
