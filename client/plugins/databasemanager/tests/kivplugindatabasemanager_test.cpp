// The built-in plug-in object "DatabaseManager".

#include "client/plugins/databasemanager/kivplugindatabasemanager.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// The fixture is declared first, so its shell exists when the plug-in is constructed, and
// expectBuiltinPlugin compares the new object with the three names passed beside it.
TEST(QKivPluginDatabaseManager, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture,
        new QKivPluginDatabaseManager(&fixture.shell(), false, QString()), "DatabaseManager",
        "QKivPluginDatabaseManager", "DbGetStatus");
}
