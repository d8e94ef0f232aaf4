// The built-in plug-in object "DvrEvents".

#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginDvrEvents, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginDvrEvents("tolmarc", shell); }, "DvrEvents",
        "QKivPluginDvrEvents", "");
}
