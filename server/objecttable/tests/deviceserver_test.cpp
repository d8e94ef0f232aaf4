// The object table over a real device description, the real object manager
// with the built-in object factories and real object proxies; the
// description's flushes and the table's deliveries run on a virtual
// scheduler.

#include "server/objecttable/deviceserver.h"

#include "core/coreobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/objectproxyobserver.h"
#include "framework/generalmessages.h"
#include "media/builtinobjectfactories.h"
#include "media/deviceinfo.h"

#include "tests/support/virtualscheduler.h"

#include <gtest/gtest.h>

#include <QBitArray>
#include <QStringList>

#include <memory>

namespace {

class Recorder : public QDeviceServerObserver
{
public:
    void onObjectMessage(QDeviceServer *table, const QString &path, IfMsgBase *message) override
    {
        EXPECT_EQ(table, expected);
        messages << path + " " + message->typeName();
    }
    void onSchemaChanged(QDeviceServer *table) override
    {
        ++schemaChanges;
        // Called on a filled table: what the observer reads is already new.
        schemaAtChange = table->schemaText();
        countAtChange = table->objectCount();
    }

    QDeviceServer *expected = nullptr;
    QStringList messages;
    int schemaChanges = 0;
    QString schemaAtChange;
    int countAtChange = -1;
};

// The serving side of one object: SetOutput succeeds for everyone.
class Served
{
public:
    Served(IfTaskScheduler *scheduler, IfObjectManager *manager, const QString &path)
        : observer(scheduler, "tolmarc")
    {
        observer.addHandler(
            this, &Served::onSetOutput, QObjectProxyAccessRule::deviceAccess(QString()));
        EXPECT_TRUE(observer.attachPath(manager, path));
    }
    void onSetOutput(int, IfSetOutput *command)
    {
        ++calls;
        command->setResult(true);
    }

    QObjectProxyObserver observer;
    int calls = 0;
};

struct ObjectTable : ::testing::Test
{
    ObjectTable() { qMediaRegisterBuiltinObjectFactories(nullptr, manager.get()); }
    ~ObjectTable() override
    {
        table.reset();
        scheduler.clear();
    }

    // The table of the description, with the recorder as its observer.
    void open()
    {
        table = std::make_unique<QDeviceServer>(&recorder, device.get(), manager.get(), &scheduler);
        recorder.expected = table.get();
    }
    // Lets the description announce what changed and the table hear it.
    void flush()
    {
        scheduler.advance(QDeviceInfo::kDefaultFlushDelayMs);
        scheduler.runAll();
    }
    int run(const QString &path)
    {
        QIfHolder<QSetOutput> command(new QSetOutput);
        table->execute(path, command.get());
        scheduler.runAll();
        return command->status();
    }
    void publish(const QString &path)
    {
        auto service = manager->object<IfObjectProxyService>(path);
        ASSERT_TRUE(service) << qPrintable(path);
        QIfHolder<QPtzSendAuxCommandMsg> message(new QPtzSendAuxCommandMsg);
        service->notifyObservers(message.get());
        scheduler.runAll();
    }
    static QBitArray bits(int count) { return QBitArray(count, true); }

    VirtualScheduler scheduler;
    QIfHolder<QCoreObjectManager> manager {new QCoreObjectManager};
    QIfHolder<QDeviceInfo> device {new QDeviceInfo(nullptr, &scheduler, "tolmarc")};
    Recorder recorder;
    std::unique_ptr<QDeviceServer> table;
};

TEST_F(ObjectTable, ACommandRunsOnTheProxyOfItsPathAndEveryOtherPathCompletesWith10)
{
    device->addObject("ConfigView", "object.config", "Configuration", "config");
    device->addObject("ConfigView", "object.idle", "Nobody serves it", "idle");
    device->addObject("ConfigView", "camera.one", "No factory creates it", "camera");
    device->setMask("output", bits(2), 1, -1);
    Served config(&scheduler, manager.get(), "object.config..tolmarc");
    Served output(&scheduler, manager.get(), device->channelPath("output", 1, -1));
    open();
    EXPECT_EQ(recorder.schemaChanges, 1);
    EXPECT_EQ(recorder.schemaAtChange, device->writeXml());
    EXPECT_EQ(table->deviceName(), "tolmarc");
    EXPECT_EQ(table->schemaText(), device->writeXml());
    // object.config, object.idle and both outputs; camera.one is not served.
    EXPECT_EQ(table->objectCount(), 4);

    struct Case
    {
        const char *path;
        int status;
    };
    const Case cases[] = {
        {"object.config..tolmarc", 1},
        {"output..live..0..tolmarc..1", 1},
        {"output..live..0..tolmarc..0", 10}, // a proxy without an observer
        {"object.idle..tolmarc", 10},
        {"camera.one..tolmarc", 10}, // in the description, but no object
        {"object.other..tolmarc", 10}, // not in the description
        {"Object.config..tolmarc", 10}, // paths compare case-sensitively
        {"", 10},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.path), c.status) << c.path;
    EXPECT_EQ(config.calls, 1);
    EXPECT_EQ(output.calls, 1);

    // A message for a path it does not serve is dropped without a trace.
    QIfHolder<QPtzSendAuxCommandMsg> message(new QPtzSendAuxCommandMsg);
    table->execute("object.other..tolmarc", message.get());
    EXPECT_TRUE(message->isPending());
}

TEST_F(ObjectTable, PublishedMessagesReachTheObserverWithTheirPathAndOtherObjectsAreIgnored)
{
    device->addObject("ConfigView", "object.config", "Configuration", "config");
    device->setMask("output", bits(1), 1, -1);
    open();
    flush(); // the description's changes are announced, and the table reloaded
    publish("object.config..tolmarc");
    publish("output..live..0..tolmarc..0");
    EXPECT_EQ(recorder.messages,
        (QStringList {"object.config..tolmarc PtzSendAuxCommandMsg",
            "output..live..0..tolmarc..0 PtzSendAuxCommandMsg"}));

    // Whatever else a proxy's notifier carries is no message.
    auto proxy = manager->object<IfObjectProxy>("object.config..tolmarc");
    proxy->messageNotify()->notify(device.get(), 0);
    proxy->messageNotify()->notify(nullptr, 0);
    scheduler.runAll();
    EXPECT_EQ(recorder.messages.size(), 2);

    // A message still queued when the table goes is never delivered.
    QIfHolder<QPtzSendAuxCommandMsg> message(new QPtzSendAuxCommandMsg);
    proxy->messageNotify()->notify(message.get(), 0);
    table.reset();
    scheduler.runAll();
    EXPECT_EQ(recorder.messages.size(), 2);
}

TEST_F(ObjectTable, APathListedTwiceGivesOneEntryAndOneSubscription)
{
    // Device "1": the object "output..live..0..1" and output channel 1 have
    // the same path, "output..live..0..1..1".
    device = new QDeviceInfo(nullptr, &scheduler, "1");
    device->addObject("View", "output..live..0..1", "Twin", "twin");
    device->setMask("output", bits(2), 1, -1);
    ASSERT_EQ(device->allPaths(),
        (QStringList {"output..live..0..1..1", "output..live..0..1..0", "output..live..0..1..1"}));
    open();
    EXPECT_EQ(table->objectCount(), 2);
    auto proxy = manager->object<IfObjectProxy>("output..live..0..1..1");
    EXPECT_EQ(proxy->messageNotify()->subscriberCount(), 1);
    publish("output..live..0..1..1");
    EXPECT_EQ(recorder.messages, (QStringList {"output..live..0..1..1 PtzSendAuxCommandMsg"}));
}

TEST_F(ObjectTable, EveryChangeNotificationReloadsOnceAndEndsWithOneSchemaChange)
{
    open();
    EXPECT_EQ(table->objectCount(), 0);

    // Changes within one flush interval make one notification.
    device->addObject("ConfigView", "object.a", "A", "a");
    device->setMask("output", bits(3), 1, -1);
    device->setChannelName("output", 0, "Action 1");
    EXPECT_EQ(recorder.schemaChanges, 1); // nothing announced yet
    flush();
    EXPECT_EQ(recorder.schemaChanges, 2);
    EXPECT_EQ(recorder.countAtChange, 4);
    EXPECT_EQ(recorder.schemaAtChange, device->writeXml());
    EXPECT_TRUE(recorder.schemaAtChange.contains("Action 1"));

    Served served(&scheduler, manager.get(), "object.b..tolmarc");
    EXPECT_EQ(run("object.b..tolmarc"), 10);
    device->addObject("ConfigView", "object.b", "B", "b");
    flush();
    EXPECT_EQ(recorder.schemaChanges, 3);
    EXPECT_EQ(run("object.b..tolmarc"), 1);

    // An active-state change is announced at once, and reloads too.
    device->setActive(true);
    scheduler.runAll();
    EXPECT_EQ(recorder.schemaChanges, 4);
    flush();
    EXPECT_EQ(recorder.schemaChanges, 4); // nothing more was announced

    // Each path still has one subscription after the reloads.
    auto proxy = manager->object<IfObjectProxy>("object.a..tolmarc");
    EXPECT_EQ(proxy->messageNotify()->subscriberCount(), 1);
}

TEST_F(ObjectTable, APathTheDescriptionListsBeforeItsFlushRunsAtOnceAndPassesItsMessages)
{
    // The description announces on a clock of its own, so that the table's
    // deliveries run while the change is still unannounced.
    VirtualScheduler announcements;
    device = new QDeviceInfo(nullptr, &announcements, "tolmarc");
    open();
    // A client that logs in now reads the new path in the schema before the
    // description announced it.
    device->addObject("ConfigView", "object.late", "Late", "late");
    Served late(&scheduler, manager.get(), "object.late..tolmarc");
    ASSERT_TRUE(table->schemaText().contains("object.late"));
    EXPECT_EQ(run("object.late..tolmarc"), 1);
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(table->objectCount(), 1);
    publish("object.late..tolmarc");
    EXPECT_EQ(recorder.messages, (QStringList {"object.late..tolmarc PtzSendAuxCommandMsg"}));
    // Nothing else is taken in: paths the description does not list, or that
    // no object serves.
    device->addObject("ConfigView", "camera.late", "No factory creates it", "camera");
    EXPECT_EQ(run("object.other..tolmarc"), 10);
    EXPECT_EQ(run("camera.late..tolmarc"), 10);
    EXPECT_EQ(table->objectCount(), 1);
    EXPECT_EQ(recorder.schemaChanges, 1);

    // The announcement reloads the table as usual: one entry and one
    // subscription for the path.
    announcements.advance(QDeviceInfo::kDefaultFlushDelayMs);
    scheduler.runAll();
    EXPECT_EQ(recorder.schemaChanges, 2);
    EXPECT_EQ(table->objectCount(), 1);
    auto proxy = manager->object<IfObjectProxy>("object.late..tolmarc");
    EXPECT_EQ(proxy->messageNotify()->subscriberCount(), 1);
    EXPECT_EQ(run("object.late..tolmarc"), 1);
    EXPECT_EQ(late.calls, 2);
    table.reset();
    device = nullptr;
}

TEST_F(ObjectTable, APathGoneFromTheDescriptionPassesNoMoreMessagesButStillRuns)
{
    device->addObject("ConfigView", "object.config", "Configuration", "config");
    device->addObject("ConfigView", "object.gone", "Removed later", "gone");
    Served served(&scheduler, manager.get(), "object.gone..tolmarc");
    open();
    device->removeObject("ConfigView", "object.gone");
    flush();
    EXPECT_EQ(recorder.schemaChanges, 2);
    publish("object.gone..tolmarc");
    publish("object.config..tolmarc");
    EXPECT_EQ(recorder.messages, (QStringList {"object.config..tolmarc PtzSendAuxCommandMsg"}));
    EXPECT_EQ(run("object.gone..tolmarc"), 1);
}

TEST(ObjectTableWithoutDescription, NameAndSchemaAreEmptyAndEveryPathCompletesWith10)
{
    QIfHolder<QCoreObjectManager> manager(new QCoreObjectManager);
    Recorder recorder;
    QDeviceServer table(&recorder, nullptr, manager.get(), nullptr);
    EXPECT_EQ(recorder.schemaChanges, 1);
    EXPECT_EQ(table.deviceName(), QString());
    EXPECT_EQ(table.schemaText(), QString());
    QIfHolder<QSetOutput> command(new QSetOutput);
    table.execute("object.config..tolmarc", command.get());
    EXPECT_EQ(command->status(), 10);
}

} // namespace
