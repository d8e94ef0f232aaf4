// The built-in plug-in object "Http".

#include "client/plugins/http/kivpluginhttp.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginHttp, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginHttp(shell); }, "Http", "QKivPluginHttp", "");
}
