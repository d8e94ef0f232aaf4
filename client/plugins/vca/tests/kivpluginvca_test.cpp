// The built-in plug-in object "Vca".

#include "client/plugins/vca/kivpluginvca.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginVca, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginVca(&fixture.shell()), "Vca", "QKivPluginVca", "");
}
