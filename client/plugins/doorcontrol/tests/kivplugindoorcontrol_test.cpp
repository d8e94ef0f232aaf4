// The built-in plug-in object "DoorControl".

#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginDoorControl, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginDoorControl("tolmarc", shell); }, "DoorControl",
        "QKivPluginDoorControl", "");
}
