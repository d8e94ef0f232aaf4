// The built-in plug-in object "Bolid".

#include "client/plugins/bolid/kivpluginbolid.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginBolid, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginBolid("tolmarc", shell); }, "Bolid",
        "QKivPluginBolid", "");
}
