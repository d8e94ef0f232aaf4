// The built-in plug-in object "TolmarcClient".

#include "client/plugins/tolmarcclient/kivplugintolmarcclient.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginTolmarcClient, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginTolmarcClient(shell); }, "TolmarcClient",
        "QKivPluginTolmarcClient", "");
}
