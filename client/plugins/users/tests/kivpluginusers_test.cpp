// The built-in plug-in object "Users".

#include "client/plugins/users/kivpluginusers.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginUsers, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginUsers(&fixture.shell()), "Users", "QKivPluginUsers", "");
}
