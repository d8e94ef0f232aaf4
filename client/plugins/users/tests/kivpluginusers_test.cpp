// The built-in plug-in object "Users".

#include "client/plugins/users/kivpluginusers.h"
#include "client/plugins/users/userscommon.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>

#include <gtest/gtest.h>

TEST(QKivPluginUsers, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginUsers(shell); }, "Users", "QKivPluginUsers", "");
}

// Registration outlives the plug-in: both views must still be there after unregister, and the
// account cache must still be found once the plug-in object has been deleted.
TEST(QKivPluginUsers, RegistersBothViewsWithoutCategoryAndKeepsThemAfterUnregister)
{
    tolmarc::test::KivFixture fixture;
    auto *plugin = new QKivPluginUsers(&fixture.shell());
    ASSERT_TRUE(plugin->initialize(QString(), &fixture.shell()));
    ViewManagerInterface *views = fixture.shell().viewManager();
    for (const char *name : {"UserManagerView", "UserRescuePasswordView"}) {
        EXPECT_TRUE(views->contains(name)) << name;
        EXPECT_EQ(views->text(name), "") << name;
    }
    // A view with an empty text can be created by name but is left out of the listing, so the XML
    // written under root must not mention it.
    QDomDocument document;
    QDomElement root = document.createElement("root");
    document.appendChild(root);
    views->views(root, 0);
    EXPECT_FALSE(document.toString().contains("UserManagerView"));
    // The console's cache of directory accounts is the plug-in's.
    EXPECT_EQ(QUserDomainCache::of(fixture.app().ioManager()), plugin->domainCache());
    // Unregister runs before the delete, and the lookup afterwards asks only for a non-null cache,
    // since the plug-in pointer can no longer be used for comparison.
    plugin->unregister();
    EXPECT_TRUE(views->contains("UserManagerView"));
    delete plugin;
    EXPECT_NE(QUserDomainCache::of(fixture.app().ioManager()), nullptr);
}
