// The built-in plug-in object "Pelk".

#include "client/plugins/pelk/kivdevicepelk.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(KivDevicePelk, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new KivDevicePelk(&fixture.shell()), "Pelk", "KivDevicePelk", "");
}
