// The built-in plug-in object "Smtp".

#include "client/plugins/smtp/kivpluginsmtp.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginSmtp, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginSmtp(shell); }, "Smtp", "QKivPluginSmtp", "");
}
