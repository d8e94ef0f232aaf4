// The built-in plug-in object "PelkBackup".

#include "client/plugins/pelkbackup/kivpluginpelkbackup.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginPelkBackup, NamesItselfAndRegistersNoTypesOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginPelkBackup(shell); }, "PelkBackup",
        "QKivPluginPelkBackup", nullptr);
}
