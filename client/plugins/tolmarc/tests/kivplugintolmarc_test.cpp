// The built-in plug-in object "Tolmarc".

#include "client/plugins/tolmarc/kivplugintolmarc.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginTolmarc, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin([](QObject *shell) { return new QKivPluginTolmarc(shell); },
        "Tolmarc", "QKivPluginTolmarc", "");
}
