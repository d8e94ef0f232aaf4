// The built-in plug-in object "Vca".

#include "client/plugins/vca/kivpluginvca.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginVca, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginVca(shell); }, "Vca", "QKivPluginVca", "");
}
