#include "framework/deviceclient.h"

#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/taskscheduler.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class NullObserver : public QDeviceClientObserver
{
public:
    void forwardMessage(QDeviceClient *, const QString &, IfMsgBase *) override { }
    void forwardCommand(QDeviceClient *, const QString &, IfCmdBase *command) override
    {
        command->cancel();
    }
};

QString schemaWith(const QStringList &objects)
{
    QString items;
    for (const QString &object : objects)
        items
            += QStringLiteral("<item object=\"%1\" view=\"\" name=\"%1\" icon=\"\"/>").arg(object);
    return QStringLiteral("<device name=\"Server\"><config>%1</config></device>").arg(items);
}

// Objects of a prefix without an object factory have no local proxy, so
// attaching fails and is logged; the tables are kept all the same.
TEST(DeviceClient, BadEmptyAndUnattachableSchemas)
{
    tolmarc::test::AppFixture fixture({qMediaAppModule()});
    QApp &app = fixture.build();
    QTestLogCapture capture;
    app.log()->setFilter(&capture);
    QCoreTaskScheduler scheduler;
    scheduler.start();
    NullObserver observer;
    {
        QDeviceClient client(&app, QString(), QStringLiteral("tolmarc"), &observer, &scheduler);
        ASSERT_NE(client.device(), nullptr);
        EXPECT_EQ(client.device()->id(), QStringLiteral("tolmarc"));

        client.loadSchema(schemaWith({"unserved.a", "unserved.b"}));
        EXPECT_TRUE(client.device()->isActive());
        EXPECT_EQ(client.observers().size(), 2);
        EXPECT_TRUE(
            capture.entries().contains(QStringLiteral("QDeviceClient: Can't connecto to proxy 0")));
        EXPECT_TRUE(
            capture.entries().contains(QStringLiteral("QDeviceClient: Can't connecto to proxy 1")));

        // Text that is not XML leaves the description and the mirror as they were.
        client.loadSchema(QStringLiteral("<device"));
        EXPECT_TRUE(
            capture.entries().contains(QStringLiteral("DeviceClient: Can't load device schema!")));
        EXPECT_TRUE(client.device()->isActive());
        EXPECT_EQ(client.observers().size(), 2);

        client.loadSchema(QString());
        EXPECT_TRUE(client.observers().isEmpty());
        EXPECT_TRUE(client.indexes().isEmpty());
        EXPECT_FALSE(client.device()->isActive());

        // A schema that cannot be read still activates the description.
        client.loadSchema(QStringLiteral("not xml"));
        EXPECT_TRUE(client.device()->isActive());
        EXPECT_TRUE(client.observers().isEmpty());
    }
    scheduler.stop();
    app.log()->setFilter(nullptr);
}

} // namespace
