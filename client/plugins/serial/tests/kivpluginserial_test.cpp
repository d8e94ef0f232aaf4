// The built-in plug-in object "Serial".

#include "client/plugins/serial/kivpluginserial.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginSerial, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin([](QObject *shell) { return new QKivPluginSerial(shell); },
        "Serial", "QKivPluginSerial", "SerialDataMsg");
}
