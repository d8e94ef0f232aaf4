// The built-in plug-in object "Pos".

#include "client/plugins/pos/kivpluginpos.h"
#include "client/plugins/pos/posbrowserview.h"
#include "client/plugins/pos/posliveview.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>

#include <memory>

#include <gtest/gtest.h>

// Checks the plug-in from both sides: its identity through the shared built-in plug-in check, and
// its views through the shell's view manager. The second test runs one life cycle in order:
// initialize, list the views, create two of them, unregister, delete.
TEST(QKivPluginPos, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginPos("tolmarc", shell); }, "Pos", "QKivPluginPos",
        "");
}

TEST(QKivPluginPos, RegistersTheEventViewsInTheGroupPos)
{
    tolmarc::test::KivFixture fixture;
    auto *plugin = new QKivPluginPos("tolmarc", &fixture.shell());
    ASSERT_TRUE(plugin->initialize(QString(), &fixture.shell()));
    ViewManagerInterface *views = fixture.shell().viewManager();
    QDomDocument document;
    QDomElement root = document.createElement("root");
    document.appendChild(root);
    // Fills root with group elements whose children are the view entries, hence the two nested
    // loops below. Each entry is flattened to "object=text" for the comparison.
    views->views(root, "Pos", 0);
    QStringList entries;
    for (QDomElement group = root.firstChildElement(); !group.isNull();
         group = group.nextSiblingElement())
        for (QDomElement e = group.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            entries << e.attribute("object") + "=" + e.attribute("text");
    for (const char *entry : {"PosBrowserView=POS browser", "PosLiveView=POS live events",
             "PosArchiveView=POS archive events"})
        EXPECT_TRUE(entries.contains(entry)) << entry << " in " << entries.join(", ").toStdString();
    // The event views are panel tabs offered in the toolbox (2), not main tabs
    // (4); the manager, configuration and trigger views are offered nowhere.
    for (const char *name : {"PosBrowserView", "PosLiveView", "PosArchiveView"}) {
        EXPECT_TRUE(views->hasFlags(name, 2)) << name;
        // 11 is 8 + 2 + 1, so it includes the 2 checked above and leaves out the 4 checked below.
        EXPECT_TRUE(views->hasFlags(name, 11)) << name;
        EXPECT_FALSE(views->hasFlags(name, 4)) << name;
    }
    for (const char *name : {"PosManagerView", "PosConfigView", "PosSchedulerEventConfig"})
        EXPECT_FALSE(views->hasFlags(name, 2)) << name;
    // The part before ".." picks the view class; the rest goes along as the view's argument.
    std::unique_ptr<QWidget> browser(views->createView(
        nullptr, "PosBrowserView..pos.rec", nullptr, nullptr, QHash<QString, QVariant>()));
    // The cast gives null for a missing widget as well as for one of another class, so one check
    // covers both.
    EXPECT_NE(qobject_cast<QPosBrowserView *>(browser.get()), nullptr);
    std::unique_ptr<QWidget> live(
        views->createView(nullptr, "PosLiveView", nullptr, nullptr, QHash<QString, QVariant>()));
    EXPECT_NE(qobject_cast<QPosLiveView *>(live.get()), nullptr);
    // Unregistering alone must remove the names, while the plug-in object still exists. The two
    // widgets live on until the end of the test.
    plugin->unregister();
    EXPECT_FALSE(views->contains("PosBrowserView"));
    EXPECT_FALSE(views->contains("PosArchiveView"));
    delete plugin;
}
