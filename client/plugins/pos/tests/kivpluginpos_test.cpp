// The built-in plug-in object "Pos".

#include "client/plugins/pos/kivpluginpos.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginPos, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginPos("tolmarc", &fixture.shell()), "Pos", "QKivPluginPos", "");
}
