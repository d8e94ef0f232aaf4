// The built-in plug-in object "Persons".

#include "client/plugins/persons/kivpluginpersons.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// The fixture comes first because the plug-in's constructor takes its shell; the expected plug-in
// name and class name go to the shared check.
TEST(QKivPluginPersons, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture, new QKivPluginPersons("tolmarc", &fixture.shell()),
        "Persons", "QKivPluginPersons", "");
}
