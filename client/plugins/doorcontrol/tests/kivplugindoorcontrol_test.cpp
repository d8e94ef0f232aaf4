// The built-in plug-in object "DoorControl".

#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginDoorControl, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture,
        new QKivPluginDoorControl("tolmarc", &fixture.shell()), "DoorControl",
        "QKivPluginDoorControl", "");
}
