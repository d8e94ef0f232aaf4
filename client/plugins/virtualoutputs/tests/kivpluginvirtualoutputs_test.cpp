// The built-in plug-in object "VirtualOutputs".

#include "client/plugins/virtualoutputs/kivpluginvirtualoutputs.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginVirtualOutputs, NamesItselfAndRegistersNoTypesOnInitialize)
{
    // The fixture comes first because its shell is the new plug-in's parent; the shared helper
    // receives the expected plug-in name and class name.
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture, new QKivPluginVirtualOutputs(&fixture.shell()),
        "VirtualOutputs", "QKivPluginVirtualOutputs", nullptr);
}
