// The built-in plug-in object "Http".

#include "client/plugins/http/kivpluginhttp.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(QKivPluginHttp, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    // Must be built before the plug-in, whose constructor takes this fixture's shell, and must
    // stay alive through the check below.
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginHttp(&fixture.shell()), "Http", "QKivPluginHttp", "");
}
