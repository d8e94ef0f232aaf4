// The application object as the programs build it: every layer's module
// installed, then start, run and stop.

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "media/archivemap.h"
#include "media/builtinobjectfactories.h"
#include "media/channelproxies.h"
#include "media/ifarchive.h"
#include "media/ifchannels.h"
#include "media/objectproxy.h"
#include "media/videochannel.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "poschannel/poschannel.h"
#include "scheduler/scheduler.h"
#include "scheduler/schedulerdeviceevents.h"
#include "scheduler/schedulerfactories.h"
#include "tests/app/everylayer.h"
#include "tests/support/appfixture.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <functional>
#include <memory>

namespace {

// Each test calls build itself, so it can check the application before and after initApplication.
// The fixture is declared before app and is therefore destroyed after it, which keeps it alive for
// as long as the application exists.
struct CompleteApp : ::testing::Test
{
    void build() { app = fixture.make(); }
    QStringList logTexts() { return fixture.logTexts(); }

    tolmarc::test::AppFixture fixture {tolmarc::test::everyLayer()};
    std::unique_ptr<QApp> app;
};

// Checks two things: that the object answers the interface Face, and that the implementation
// behind it is Class. A different class with the same interface fails. The holder takes over the
// reference that the cast returned, so the check leaves the object's count as it was.
template <class Class, class Face> bool isA(IfUnknownObject *object)
{
    auto face = QIfHolder<Face>::adopt(qIfCast<Face>(object));
    return face && dynamic_cast<Class *>(face.get()) != nullptr;
}

} // namespace

// Pins the complete log of one life of the application, with one log-in and one plug-in, so that a
// changed order of start or stop steps shows up as a changed line.
TEST_F(CompleteApp, GoldenStartAndStopLog)
{
    build();
    // Has to be added before initApplication, since the plug-in's loading line is expected within
    // "> Plugins init". The application takes ownership, as the expected "Deleting plugin" line
    // shows, so the test does not delete it.
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QScheduler("tolmarc")));
    app->initApplication();
    EXPECT_NE(app->cmdDispatcher(), nullptr);
    // The log-in accounts for the lines from "> load" on, and the disconnect for those from ">
    // save" on.
    ASSERT_TRUE(app->connectionManagerObject()->connect("local", "admin", ""));
    ASSERT_TRUE(app->connectionManagerObject()->disconnect());
    app->exitApplication();
    EXPECT_EQ(app->cmdDispatcher(), nullptr);
    // Destroyed before the comparison, so that anything logged during destruction is compared too.
    app.reset();

    // The whole list is compared, so an extra, missing or moved line fails. The exit steps mirror
    // the start: codecs, plugins, objects, io manager and network come up in that order and go
    // down from network back to codecs. The settings path is taken from the fixture because it is
    // not a fixed text.
    EXPECT_EQ(logTexts(),
        (QStringList {"----------------------", " Core app initialized", "----------------------",
            "Media backend : Default", "> Init application", "> Starting core app ...",
            "Settings path: \"" + fixture.settingsPath() + "\"", "> Codecs init", "> Plugins init",
            "scheduler.tolmarc: Plugin was successfully loaded", "> Objects init",
            "> Io manager init", "> Network start",
            "NetworkCmdDispatcherPlugin: Network plugin was initialized", "> Plugins start",
            "> Objects start", "> Core app started.", "> load",
            "NetworkPlugins: Connecting network plugins...",
            "NetworkPlugins: Network plugins connected sucessfully.", "> save",
            "NetworkPlugins: Disconnecting network plugins ...",
            "NetworkPlugins: Network plugins disconnected sucessfully.", "> Exit application",
            "> Stopping core app ...", "> Objects stop", "> Plugins stop", "> Threads stop",
            "> Network exit", "NetworkCmdDispatcherPlugin: Network plugin exited",
            "> Io manager exit", "> Objects exit", "> Plugins exit",
            "scheduler.tolmarc: Plugin exiting", "scheduler.tolmarc: Plugin exited",
            "scheduler.tolmarc: Deleting plugin", "> Codecs exit", "Core app stopped ...",
            "-----------------", " Core app exited", "-----------------"}));
}

// The services are checked before initApplication: building the application must be enough to
// provide them. Objects are created only after it.
TEST_F(CompleteApp, EveryServiceIsBuiltAndEveryPrefixCreatesItsObject)
{
    build();
    EXPECT_NE(app->cmdLine(), nullptr);
    EXPECT_NE(app->codecFactory(), nullptr);
    EXPECT_NE(app->objectManager(), nullptr);
    EXPECT_NE(app->cpuThreadPool(), nullptr);
    EXPECT_NE(app->taskThreadPool(), nullptr);
    EXPECT_NE(app->taskScheduler(), nullptr);
    EXPECT_NE(app->frameAllocator(), nullptr);
    EXPECT_NE(app->connectionManager(), nullptr);
    EXPECT_NE(app->deviceManager(), nullptr);
    EXPECT_NE(app->schedulerItemFactory(), nullptr);
    EXPECT_NE(app->networkManager(), nullptr);
    EXPECT_NE(app->networkManagerObject(), nullptr);
    // An assertion rather than an expectation, because the next lines use the pointer. They also
    // fix the reader order: 0 is remote, 1 is local.
    ASSERT_NE(app->archive(), nullptr);
    EXPECT_EQ(app->archive()->reader(0)->name(), "Remote archives");
    EXPECT_EQ(app->archive()->reader(1)->name(), "Local archives");
    // Compares contents and order, so a prefix registered twice, left out or moved fails.
    EXPECT_EQ(app->objectManager()->names(), qMediaBuiltinObjectPrefixes());

    app->initApplication();
    struct Case
    {
        QString path;
        std::function<bool(IfUnknownObject *)> check;
    };
    // One path for each prefix, with the class and interface it must produce. Rows that expect
    // QObjectProxy share one check, so they show that the prefix is served by a proxy but not
    // which prefix the proxy was made for.
    const Case cases[] = {
        {"object.dvrs..tolmarc", isA<QObjectProxy, IfObjectProxy>},
        {"video.1..dvr1", isA<QVideoChannel, IfVideoChannel>},
        {"audio.1..dvr1", isA<QAudioChannel, IfAudioChannel>},
        {"input.1..dvr1", isA<QInput, IfInput>},
        {"output.1..dvr1", isA<QOutput, IfOutput>},
        {"door.1..dvr1", isA<QDoor, IfDoor>},
        {"scheduler.tasks..tolmarc", isA<QObjectProxy, IfObjectProxy>},
        {"pelk.servers.list", isA<QObjectProxy, IfObjectProxy>},
        {"map.video.1..dvr1", isA<QCoreArchiveMap, IfArchiveMapEx>},
        {"serial.1..dvr1", isA<QObjectProxy, IfObjectProxy>},
        {"pos.1..dvr1", isA<QPosChannel, IfPosChannel>},
        {"app.shell..tolmarc", isA<QObjectProxy, IfObjectProxy>},
    };
    // Guards the table itself: a thirteenth built-in prefix fails here until it gets a row. Only
    // the number is compared, so a new row must really use the new prefix.
    ASSERT_EQ(std::size(cases), size_t(qMediaBuiltinObjectPrefixes().size()));
    for (const Case &c : cases) {
        auto created = app->objectManager()->object<IfUnknownObject>(c.path);
        // Stops at the first path without an object, since the check needs one; the path is
        // printed because all rows share these lines.
        ASSERT_TRUE(created) << qPrintable(c.path);
        EXPECT_TRUE(c.check(created.get())) << qPrintable(c.path);
    }
    // The counter-example: a prefix that is not registered yields an empty holder.
    EXPECT_FALSE(app->objectManager()->object<IfUnknownObject>("camera.1..dvr1"));
    app->exitApplication();
}

TEST_F(CompleteApp, TheBuiltinSchedulerKindsAreListedAndAnswerTheirCommandsAfterALogIn)
{
    build();
    IfSchedulerItemFactory *factory = app->schedulerItemFactory();
    ASSERT_NE(factory, nullptr);
    // Per category: events, conditions, actions.
    const auto counts = [&](int mask) {
        // The factory writes one element per category under the root, with one child for each kind
        // that matches the mask. The result maps the category name to that number of children.
        QDomDocument document;
        QDomNode root = document.appendChild(document.createElement("item"));
        factory->fillFactoryList(root, QString(), mask);
        QMap<QString, int> result;
        for (QDomElement category = root.firstChildElement(); !category.isNull();
             category = category.nextSiblingElement())
            result[category.attribute("category")] = category.childNodes().size();
        return result;
    };
    const QMap<QString, int> events = counts(QSchedulerKind::Event);
    const QMap<QString, int> conditions = counts(QSchedulerKind::Condition);
    const QMap<QString, int> actions = counts(QSchedulerKind::Action);
    // A category can occur in up to three of the maps, so duplicates are removed; sorting makes
    // the comparison independent of which map supplied a name.
    QStringList categories = events.keys() + conditions.keys() + actions.keys();
    categories.removeDuplicates();
    categories.sort();
    EXPECT_EQ(categories, (QStringList {"inputs", "outputs", "ptz", "system", "time", "video"}));
    EXPECT_EQ(events.value("video"), 3);
    EXPECT_EQ(conditions.value("video"), 3);
    // value() answers 0 for an absent key, so this holds whether the video category is missing
    // from the actions or merely empty.
    EXPECT_EQ(actions.value("video"), 0);
    EXPECT_EQ(events.value("system"), 1);
    EXPECT_EQ(conditions.value("system"), 1);
    EXPECT_EQ(actions.value("system"), 1);

    // "> load" attaches the factories: a motion Set command names its task
    // and event, whichever of the four motion kinds serves it.
    QIfHolder<QSchedulerSetVideoMotionEvent> motion(new QSchedulerSetVideoMotionEvent);
    // The message is the one for motion events, but the id names a condition, so this also covers
    // a kind other than the plain event.
    motion->requestRecord().taskId = "task1";
    motion->requestRecord().eventId = "VideoNoMotionCondition.003";
    QString taskId;
    QString itemId;
    app->initApplication();
    // The same command is sent on both sides of the log-in. Initialising alone is not enough for
    // it to be handled; after connect it is, and the two ids then hold what the command's record
    // carried.
    EXPECT_FALSE(factory->handleCommand(motion.get(), taskId, itemId));
    ASSERT_TRUE(app->connectionManagerObject()->connect("local", "admin", ""));
    EXPECT_TRUE(factory->handleCommand(motion.get(), taskId, itemId));
    EXPECT_EQ(taskId, "task1");
    EXPECT_EQ(itemId, "VideoNoMotionCondition.003");
    ASSERT_TRUE(app->connectionManagerObject()->disconnect());
    app->exitApplication();
}

// Tests one factory alone, without an application, which is why the first constructor argument can
// be null. It covers both outcomes of commandIds: a message of another type, and one of the types
// named in the template.
TEST(BuiltinSchedulerKinds, AnEventFactoryRefusesAnActionCommandAndKeepsTheTexts)
{
    using MotionFactory = QSchedulerEventFactory1<QSchedulerVideoMotionEvent,
        QSchedulerSetVideoMotionEvent, QSchedulerGetVideoMotionEvent>;
    auto *factory = new MotionFactory(
        nullptr, "Motion detected", "video", "VideoMotionConfig", QSchedulerKind::Event);
    QIfHolder<QSchedulerSetOutputAction> action(new QSchedulerSetOutputAction);
    action->requestRecord().taskId = "task1";
    action->requestRecord().actionId = "SchedulerOutputAction.001";
    // Marker texts, so that the checks below can prove a refused command writes to neither output.
    QString taskId = "unchanged";
    QString itemId = "unchanged";
    EXPECT_FALSE(factory->commandIds(action.get(), taskId, itemId));
    EXPECT_EQ(taskId, "unchanged");
    EXPECT_EQ(itemId, "unchanged");

    // The accepted case uses the same factory and variables, so the markers must now be replaced.
    // Get is used here, as the log-in test above already sends Set.
    QIfHolder<QSchedulerGetVideoMotionEvent> get(new QSchedulerGetVideoMotionEvent);
    get->requestRecord().taskId = "task2";
    get->requestRecord().eventId = "VideoMotionEvent.001";
    EXPECT_TRUE(factory->commandIds(get.get(), taskId, itemId));
    EXPECT_EQ(taskId + " " + itemId, "task2 VideoMotionEvent.001");
    // The raw pointer is released by hand. The checks above are expectations, which carry on after
    // a failure, so this line is still reached.
    factory->deleteThis();
}
