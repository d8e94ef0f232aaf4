// The built-in plug-in object "Bolid".

#include "client/plugins/bolid/kivpluginbolid.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginBolid, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    // The fixture outlives the helper call, so the shell whose address the new plug-in is given
    // stays valid while the helper works on it.
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginBolid("tolmarc", &fixture.shell()), "Bolid", "QKivPluginBolid", "");
}
