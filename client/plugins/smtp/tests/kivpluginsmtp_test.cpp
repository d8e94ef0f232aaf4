// The built-in plug-in object "Smtp".

#include "client/plugins/smtp/kivpluginsmtp.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// Builds the plug-in with the fixture's shell as its parent and leaves the checks to the helper
// shared by built-in plug-ins.
TEST(QKivPluginSmtp, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(
        fixture, new QKivPluginSmtp(&fixture.shell()), "Smtp", "QKivPluginSmtp", "");
}
