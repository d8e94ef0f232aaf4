// The built-in plug-in object "Reports".

#include "client/plugins/reports/kivpluginreports.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginReports, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin([](QObject *shell) { return new QKivPluginReports(shell); },
        "Reports", "QKivPluginReports", "");
}
