// The built-in plug-in object "Persons".

#include "client/plugins/persons/kivpluginpersons.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginPersons, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginPersons("tolmarc", shell); }, "Persons",
        "QKivPluginPersons", "");
}
