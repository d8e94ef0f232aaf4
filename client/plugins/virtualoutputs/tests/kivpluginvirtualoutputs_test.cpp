// The built-in plug-in object "VirtualOutputs".

#include "client/plugins/virtualoutputs/kivpluginvirtualoutputs.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginVirtualOutputs, NamesItselfAndRegistersNoTypesOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginVirtualOutputs(shell); }, "VirtualOutputs",
        "QKivPluginVirtualOutputs", nullptr);
}
