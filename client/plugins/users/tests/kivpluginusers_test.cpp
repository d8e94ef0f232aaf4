// The built-in plug-in object "Users".

#include "client/plugins/users/kivpluginusers.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginUsers, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginUsers(shell); }, "Users", "QKivPluginUsers", "");
}
