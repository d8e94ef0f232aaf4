// The built-in plug-in object "TolmarcClient".

#include "client/plugins/tolmarcclient/kivplugintolmarcclient.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginTolmarcClient, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture, new QKivPluginTolmarcClient(&fixture.shell()),
        "TolmarcClient", "QKivPluginTolmarcClient", "");
}
