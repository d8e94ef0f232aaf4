// The built-in plug-in object "Pelk".

#include "client/plugins/pelk/kivdevicepelk.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(KivDevicePelk, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new KivDevicePelk(shell); }, "Pelk", "KivDevicePelk", "");
}
