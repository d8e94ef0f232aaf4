// The built-in plug-in object "Dvrs".

#include "client/plugins/dvrs/kivplugindvrs.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginDvrs, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginDvrs(shell); }, "Dvrs", "QKivPluginDvrs", "");
}
