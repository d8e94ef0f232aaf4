// The built-in plug-in object "Tolmarc".

#include "client/plugins/tolmarc/kivplugintolmarc.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginTolmarc, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginTolmarc(&fixture.shell()), "Tolmarc", "QKivPluginTolmarc", "");
}
