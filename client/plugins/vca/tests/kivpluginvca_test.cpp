// The built-in plug-in object "Vca".

#include "client/plugins/vca/kivpluginvca.h"
#include "client/plugins/vca/vcadataview.h"
#include "client/plugins/vca/vcaliveview.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/builtinplugintest.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDomDocument>

#include <memory>

#include <gtest/gtest.h>

TEST(QKivPluginVca, NamesItselfAndRegistersItsMessageGroupOnInitialize)
{
    // The lambda makes the plug-in a child of the shell object it is handed.
    tolmarc::test::expectBuiltinPlugin(
        [](QObject *shell) { return new QKivPluginVca(shell); }, "Vca", "QKivPluginVca", "");
}

TEST(QKivPluginVca, RegistersTheLiveEventsAndTheSearchInItsCategory)
{
    tolmarc::test::KivFixture fixture;
    auto plugin = std::make_unique<QKivPluginVca>(&fixture.shell());
    ASSERT_TRUE(plugin->initialize(QString(), &fixture.shell()));
    ViewManagerInterface *views = fixture.shell().viewManager();
    QDomDocument document;
    QDomElement root = document.createElement("root");
    document.appendChild(root);
    views->views(root, "Vca", 0);
    QStringList entries;
    // Entries are read two levels down, and only if that finds none are they taken from the first
    // level, so the test holds whether the manager nests views under a category element or lists
    // them flat. Sorting afterwards removes any dependence on their order.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        for (QDomElement item = e.firstChildElement(); !item.isNull();
             item = item.nextSiblingElement())
            entries << item.attribute("object") + "=" + item.attribute("text");
    if (entries.isEmpty())
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            entries << e.attribute("object") + "=" + e.attribute("text");
    entries.sort();
    EXPECT_EQ(
        entries, QStringList({"VcaDataView=Browse VCA events", "VcaLiveView=VCA Live Events"}));
    EXPECT_EQ(views->icon("VcaLiveView"), "vca");
    // 3 asks for flags 1 and 2 together. The live view was registered with 3 and the search with
    // 11, so neither has 4; flag 8 is checked on the search alone.
    for (int flags : {1, 2, 3})
        EXPECT_TRUE(views->hasFlags("VcaLiveView", flags)) << flags;
    EXPECT_FALSE(views->hasFlags("VcaLiveView", 4));
    for (int flags : {1, 2, 8})
        EXPECT_TRUE(views->hasFlags("VcaDataView", flags)) << flags;
    EXPECT_FALSE(views->hasFlags("VcaDataView", 4));
    // The name carries an object and a device after "VcaDataView", and the manager must still find
    // the factory registered under the bare name. No parent is given, so the unique_ptr owns the
    // widget.
    std::unique_ptr<QWidget> data(views->createView(
        nullptr, "VcaDataView.object.vca..pelk.x", nullptr, nullptr, QHash<QString, QVariant>()));
    EXPECT_NE(qobject_cast<QVcaDataView *>(data.get()), nullptr);
    std::unique_ptr<QWidget> live(
        views->createView(nullptr, "VcaLiveView", nullptr, nullptr, QHash<QString, QVariant>()));
    EXPECT_NE(qobject_cast<QVcaLiveView *>(live.get()), nullptr);
    // Unregistering leaves the factories where they are.
    plugin->unregister();
    EXPECT_TRUE(views->contains("VcaDataView"));
    EXPECT_TRUE(views->contains("VcaLiveView"));
}
