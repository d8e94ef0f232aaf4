// The built-in plug-in object "Pos".

#include "client/plugins/pos/kivpluginpos.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginPos, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginPos("tolmarc", shell); }, "Pos", "QKivPluginPos",
        "");
}
