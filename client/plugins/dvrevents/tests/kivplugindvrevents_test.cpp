// The built-in plug-in object "DvrEvents".

#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

// Creates the recorder-events plug-in on a console fixture and hands it to the shared built-in
// plug-in check with the names expected of it.
TEST(QKivPluginDvrEvents, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::KivFixture fixture;
    tolmarc::test::expectBuiltinPlugin(fixture,
        new QKivPluginDvrEvents("tolmarc", &fixture.shell()), "DvrEvents", "QKivPluginDvrEvents",
        "");
}
