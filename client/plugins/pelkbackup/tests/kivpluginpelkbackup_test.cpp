// The built-in plug-in object "PelkBackup".

#include "client/plugins/pelkbackup/kivpluginpelkbackup.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// Hands a new plug-in object, made for the fixture's shell, to the shared built-in plug-in check
// with the names it must report.
TEST(QKivPluginPelkBackup, NamesItselfAndRegistersNoTypesOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture, new QKivPluginPelkBackup(&fixture.shell()),
        "PelkBackup", "QKivPluginPelkBackup", nullptr);
}
