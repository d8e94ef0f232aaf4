// The built-in plug-in object "Serial".

#include "client/plugins/serial/kivpluginserial.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// Hands a new plug-in built on the fixture's shell to the shared check, together with the three
// strings it is expected to match.
TEST(QKivPluginSerial, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture, new QKivPluginSerial(&fixture.shell()), "Serial",
        "QKivPluginSerial", "SerialDataMsg");
}
