// The built-in plug-in object "DatabaseManager".

#include "client/plugins/databasemanager/kivplugindatabasemanager.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginDatabaseManager, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginDatabaseManager(shell, false, QString()); },
        "DatabaseManager", "QKivPluginDatabaseManager", "DbGetStatus");
}
