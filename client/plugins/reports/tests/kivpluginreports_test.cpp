// The built-in plug-in object "Reports".

#include "client/plugins/reports/kivpluginreports.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// The checks themselves are in expectBuiltinPlugin; this test supplies a new plug-in on the
// fixture's shell and the strings expected of it.
TEST(QKivPluginReports, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginReports(&fixture.shell()), "Reports", "QKivPluginReports", "");
}
