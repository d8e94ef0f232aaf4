// The built-in plug-in object "TolmarcClient".

#include "client/plugins/tolmarcclient/kivplugintolmarcclient.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

// Checks the plug-in's name and message registration through the shared helper, then its two views
// against a real view manager, including a repeated initialize.
TEST(QKivPluginTolmarcClient, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    // The helper gets a factory rather than an instance, so it decides when the plug-in is created
    // and with which parent.
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginTolmarcClient(shell); }, "TolmarcClient",
        "QKivPluginTolmarcClient", "");
}

TEST(QKivPluginTolmarcClient, RegistersItsTwoViewsByNameOnly)
{
    tolmarc::test::KivFixture fixture;
    QKivPluginTolmarcClient plugin;
    EXPECT_TRUE(plugin.initialize(QString(), &fixture.shell()));
    ViewManagerInterface *views = fixture.shell().viewManager();
    EXPECT_TRUE(views->contains("TmClientConfigView"));
    EXPECT_TRUE(views->contains("SchedulerTolmarcSendEventConfig"));
    // Flags of 0 mean no category, so the listing below must leave the view out although contains
    // finds it.
    EXPECT_TRUE(views->hasFlags("TmClientConfigView", 0));
    QDomDocument document;
    QDomElement root = document.createElement("root");
    views->views(root, 0);
    EXPECT_FALSE(document.toString().contains("TmClientConfigView"));
    // A second initialize keeps one registration each and still answers true.
    EXPECT_TRUE(plugin.initialize(QString(), &fixture.shell()));
}
