// The template and virtual-output plug-ins in a started application object
// with the framework and media layers: the outputs' proxies come from the
// object manager, and the handlers run on the core task-scheduler thread.

#include "server/coreplugins/coreplugintemplate.h"
#include "server/coreplugins/corepluginvirtualoutputs.h"
#include "server/coreplugins/outputserviceobserver.h"

#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifuserex.h"
#include "framework/frameworkappmodule.h"
#include "framework/generalmessages.h"
#include "media/ifchannels.h"
#include "media/mediaappmodule.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/notifyrecorder.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

#include <QBitArray>
#include <QSet>

#include <type_traits>

namespace {

using tolmarc::test::waitFor;

// Server code names every handler's access rule: the rule-less form is not
// there to call.
template <class Observer, class = void> struct TakesRulelessHandler : std::false_type
{
};
// Chosen only when addHandler can be called with an object and a method alone. Otherwise the
// substitution fails without an error and the false of the primary template stands.
template <class Observer>
struct TakesRulelessHandler<Observer,
    std::void_t<decltype(std::declval<Observer &>().addHandler(
        std::declval<QCorePluginVirtualOutputs *>(), &QCorePluginVirtualOutputs::onSetOutput))>>
    : std::true_type
{
};
static_assert(!TakesRulelessHandler<QOutputServiceObserver>::value,
    "server code registers handlers with an explicit access rule");

// Each test gets its own application with the plug-in already started, and device holds the
// description of its owner "tolmarc".
struct VirtualOutputs : ::testing::Test
{
    VirtualOutputs()
    {
        app = fixture.make();
        plugin = new QCorePluginVirtualOutputs("tolmarc");
        // Added before initApplication, so that the outputs exist when the constructor ends.
        EXPECT_TRUE(app->pluginManagerObject().addPlugin(plugin));
        app->initApplication();
        QIfHolder<IfDeviceInfo> found;
        EXPECT_TRUE(app->deviceManager()->device("tolmarc", found.slot()));
        device = found;
    }
    ~VirtualOutputs() override
    {
        // A test that called stop has ended the application already; running keeps exitApplication
        // from being called a second time.
        if (running)
            app->exitApplication();
        // Given back before the application goes, since the description comes from its device
        // manager.
        device = nullptr;
        app.reset();
    }

    QString path(int output) { return device->channelPath("output", output, -1); }
    QIfHolder<IfOutput> output(int number)
    {
        return app->objectManager()->object<IfOutput>(path(number));
    }
    // SetOutput on the path, as a client's command arrives; its result.
    int setOutput(int number, bool on, IfUserEx *user = nullptr)
    {
        QIfHolder<QSetOutput> command(new QSetOutput);
        command->requestRecord().on = on;
        // Without a user the command carries no context and counts as the server's own.
        if (user)
            command->setContext(user);
        auto proxy = app->objectManager()->object<IfObjectProxy>(path(number));
        // -1 is none of the statuses the tests expect (1, 2, 4 and 10), so a missing proxy cannot
        // pass for a result.
        if (!proxy)
            return -1;
        proxy->request(command.get());
        // The handler runs on the task-scheduler thread, so the status is read only once the
        // command has finished.
        EXPECT_TRUE(waitFor([&] { return command->isFinished(); }));
        return command->status();
    }
    void stop()
    {
        app->exitApplication();
        running = false;
    }

    tolmarc::test::AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> app;
    QCorePluginVirtualOutputs *plugin = nullptr; // owned by the plug-in manager
    QIfHolder<IfDeviceInfo> device;
    bool running = true;
};

TEST_F(VirtualOutputs, StartMakesFiveOutputsTitledActions)
{
    EXPECT_EQ(device->groupTitle("output"), "Actions");
    EXPECT_EQ(device->mask("output", 1, -1), QBitArray(5, true));
    ASSERT_EQ(device->channelPaths("output", -1).size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Channel numbers start at 0 and titles at 1: output 0 is "Action 1". The title is kept
        // twice, in the description and in the proxy, and both are checked.
        EXPECT_EQ(device->channelName("output", i), QString("Action %1").arg(i + 1));
        auto proxy = output(i);
        ASSERT_TRUE(proxy);
        EXPECT_TRUE(proxy->isAttached());
        EXPECT_EQ(proxy->name(), QString("Action %1").arg(i + 1));
        EXPECT_FALSE(proxy->isActive());
    }
    // Number 5 is one past the last output: the object manager still hands out a proxy, but no
    // observer serves it.
    EXPECT_FALSE(output(5)->isAttached());
}

TEST_F(VirtualOutputs, SetOutputSwitchesTheOutputAndNotifiesItsSubscribers)
{
    // Output number 2, which carries the title "Action 3". Holding the proxy lets the test watch
    // one object through both commands.
    auto second = output(2);
    QIfHolder<NotifyRecorder> states(new NotifyRecorder);
    ASSERT_TRUE(second->stateNotify()->add(states.get(), nullptr));

    EXPECT_EQ(setOutput(2, true), 1);
    // onSetOutput sets the state before the result, so a finished command means that the new state
    // can be read.
    EXPECT_TRUE(second->isActive());
    EXPECT_EQ(states->count(), 1);
    // The neighbours 1 and 3 stay off, which an index shifted by one would break.
    EXPECT_FALSE(output(1)->isActive());
    EXPECT_FALSE(output(3)->isActive());

    EXPECT_EQ(setOutput(2, false), 1);
    EXPECT_FALSE(second->isActive());
    EXPECT_EQ(states->count(), 2);
    second->stateNotify()->remove(states.get(), nullptr);
}

TEST_F(VirtualOutputs, TheResultsOfSetOutput)
{
    tolmarc::test::UserRights rights;
    rights.login = QStringLiteral("operator");
    // Number 3 is left out of the granted channels, so the same output can be tried with and
    // without the right to it.
    rights.rights = {{QStringLiteral("tolmarc"), QStringLiteral("output"), QSet<int> {0, 1, 2, 4}}};
    QIfHolder<tolmarc::test::DeviceUser> granted(new tolmarc::test::DeviceUser(rights));
    struct Case
    {
        const char *what;
        int output;
        IfUserEx *user;
        int status;
    };
    const Case cases[] = {
        {"no user context (the server's own)", 3, nullptr, 1},
        {"granted output 2", 2, granted.get(), 1},
        {"not granted output 3", 3, granted.get(), 4},
        {"output 5 is none of the five", 5, granted.get(), 10},
    };
    // Status 1 is success, 4 a refusal by the access rule, and 10 a path that nobody serves.
    for (const Case &c : cases)
        EXPECT_EQ(setOutput(c.output, true, c.user), c.status) << c.what;
    EXPECT_TRUE(output(2)->isActive());
    EXPECT_TRUE(output(3)->isActive()); // by the command without a user only

    // A handler number outside the outputs fails the command.
    for (int number : {-1, 5}) {
        QIfHolder<QSetOutput> command(new QSetOutput);
        command->requestRecord().on = true;
        // Called directly, past the proxy and its access rule, because a command on the path of
        // output 5 ends with 10 before it reaches a handler. The numbers -1 and 5 lie just outside
        // the valid range 0 to 4.
        tolmarc::test::runOn(
            app->taskScheduler(), [&] { plugin->onSetOutput(number, command.get()); });
        EXPECT_EQ(command->status(), 2) << number;
    }
}

TEST_F(VirtualOutputs, AfterStopThereAreNoOutputsAndTheirPathsCompleteWith10)
{
    // Switched on first, so that the last check looks for a state other than the initial off.
    EXPECT_EQ(setOutput(1, true), 1);
    stop();
    EXPECT_TRUE(device->channelPaths("output", -1).isEmpty());
    EXPECT_EQ(device->mask("output", 1, -1).count(true), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(output(i)->isAttached()) << i;
        // For output 1 this asks for off. Had the command got through, the proxy would no longer
        // be active at the end of the test.
        EXPECT_EQ(setOutput(i, false), 10) << i;
    }
    // The proxy keeps what the output last was.
    EXPECT_TRUE(output(1)->isActive());
}

TEST(CorePluginTemplate, FindsTheApplicationAndTheOwnersDescription)
{
    {
        tolmarc::test::AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
        auto app = fixture.make();
        // Lives on the stack and is not handed to the plug-in manager. It is declared after app
        // and therefore destroyed before it.
        QCorePluginTemplate plugin("tolmarc");
        EXPECT_EQ(plugin.name(), "Template");
        EXPECT_FALSE(plugin.init(nullptr, QString()));
        ASSERT_TRUE(plugin.init(app.get(), QString()));
        QIfHolder<IfDeviceInfo> device;
        ASSERT_TRUE(app->deviceManager()->device("tolmarc", device.slot()));
        // The plug-in and the device manager have to give the same object, not two descriptions
        // with equal contents.
        EXPECT_EQ(plugin.device(), device.get());
    }
    // Without a device manager there is no description to find.
    tolmarc::test::AppFixture coreOnly;
    // This application has neither the framework nor the media module. init gets past the
    // application object and fails at the description, unlike the null case above.
    auto app = coreOnly.make();
    QCorePluginTemplate plugin("tolmarc");
    EXPECT_FALSE(plugin.init(app.get(), QString()));
}

} // namespace
