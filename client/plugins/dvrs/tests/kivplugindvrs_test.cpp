// The built-in plug-in object "Dvrs".

#include "client/plugins/dvrs/kivplugindvrs.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// The fixture comes first because the plug-in is built on its shell; the shared helper then checks
// it against the expected names.
TEST(QKivPluginDvrs, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginDvrs(&fixture.shell()), "Dvrs", "QKivPluginDvrs", "");
}
