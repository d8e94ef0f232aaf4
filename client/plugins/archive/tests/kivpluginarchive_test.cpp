// The built-in plug-in object "Archive".

#include "client/plugins/archive/kivpluginarchive.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginArchive, NamesItselfAndRegistersNoTypesOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginArchive(&fixture.shell()), "Archive", "QKivPluginArchive", nullptr);
}
