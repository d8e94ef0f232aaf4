// The built-in plug-in object "Archive".

#include "client/plugins/archive/kivpluginarchive.h"
#include "tests/support/client/window/builtinplugintest.h"

#include <gtest/gtest.h>

TEST(QKivPluginArchive, NamesItselfAndRegistersNoTypesOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin([](QObject *shell) { return new QKivPluginArchive(shell); },
        "Archive", "QKivPluginArchive", nullptr);
}
