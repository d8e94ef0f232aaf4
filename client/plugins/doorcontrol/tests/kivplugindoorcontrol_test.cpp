// The built-in plug-in object "DoorControl": what it registers on initialize.

#include "client/plugins/doorcontrol/dooreventlistener.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/shell/viewmanager.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// Runs the plug-in object inside a console shell and checks its whole life. The first test hands a
// creating function to the shared check for built-in plug-ins, together with the names expected of
// the object. The second calls initialize(), looks up what that added to the video display factory
// and the view manager, and then takes the plug-in down with unregister() before deleting it.
TEST(QKivPluginDoorControl, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginDoorControl("tolmarc", shell); }, "DoorControl",
        "QKivPluginDoorControl", "");
}

TEST(QKivPluginDoorControl, InitializeAddsTheDoorPanelsAndTheListenerThatUnregisterDeletes)
{
    // The video module is declared before the fixture, so that the shell is built with it and
    // video() has a display factory to return.
    QKivModules modules({qVideoKivModule()});
    tolmarc::test::KivFixture fixture;
    QVideoDisplayFactory *displays = fixture.shell().video();
    ASSERT_NE(displays, nullptr);
    auto *plugin = new QKivPluginDoorControl("tolmarc", &fixture.shell());
    EXPECT_TRUE(plugin->initialize(QString(), &fixture.shell()));
    // Counting the factories, rather than looking for one, also catches a double registration.
    int doorFactories = 0;
    for (VideoLayerFactoryInterface *factory : displays->layerFactories())
        doorFactories += dynamic_cast<QVideoLayerDoorsFactory *>(factory) != nullptr;
    EXPECT_EQ(doorFactories, 1);
    EXPECT_NE(qobject_cast<QDoorEventListener *>(plugin->listener()), nullptr);
    // The four door panels are offered as panel tabs in the toolbox.
    ViewManagerInterface *views = fixture.shell().viewManager();
    for (const char *name :
        {"DoorLiveView", "AccessControlLiveView", "DoorBrowserView", "DoorListView"})
        EXPECT_TRUE(views->hasFlags(name, 3)) << name;
    plugin->unregister();
    EXPECT_EQ(plugin->listener(), nullptr);
    // A second call, with the listener already gone, has to be harmless.
    plugin->unregister();
    delete plugin;
}
