// The built-in plug-in object "Tolmarc".

#include "client/plugins/tolmarc/kivplugintolmarc.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

TEST(QKivPluginTolmarc, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin([](QObject *shell) { return new QKivPluginTolmarc(shell); },
        "Tolmarc", "QKivPluginTolmarc", "");
}

// Checks the registration from two sides: all three names are known to the view manager, but only
// the log view is listed under the category.
TEST(QKivPluginTolmarc, RegistersTheCommandServerViewsByNameAndTheLogInItsCategory)
{
    tolmarc::test::KivFixture fixture;
    QKivPluginTolmarc plugin;
    EXPECT_TRUE(plugin.initialize(QString(), &fixture.shell()));
    ViewManagerInterface *views = fixture.shell().viewManager();
    for (const char *name : {"CmdServerConfigView", "CmdServerConfigViewWizard", "TmeConsoleView"})
        EXPECT_TRUE(views->contains(name)) << name;
    QDomDocument document;
    QDomElement root = document.createElement("root");
    document.appendChild(root);
    views->views(root, "Tme", 0);
    // The first child of the root is the category's element, and the view is an item inside it.
    const QDomElement item = root.firstChildElement().firstChildElement("item");
    EXPECT_EQ(item.attribute("object"), "TmeConsoleView") << document.toString().toStdString();
    EXPECT_EQ(item.attribute("text"), "System logs");
    EXPECT_EQ(item.attribute("icon"), "log");
    // The settings pages can be opened by name but must not show up as entries of the category.
    EXPECT_FALSE(document.toString().contains("CmdServerConfigView"));
    // A second initialize on the same shell has to succeed as well, although the views are already
    // registered.
    EXPECT_TRUE(plugin.initialize(QString(), &fixture.shell()));
}
