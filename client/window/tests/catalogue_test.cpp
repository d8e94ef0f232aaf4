// The shell's catalogue: with every row bound to a test class the listings
// follow the tables; in the console only the rows whose classes exist are
// registered.

#include "client/shell/actionmanager.h"
#include "client/shell/logview.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewwidget.h"
#include "client/window/catalogue.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/window/kivfixture.h"

#include <QBitArray>
#include <QDomDocument>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;

namespace {

// Takes the constructor arguments that QViewFactory passes and drops the shell, which the base
// class does not take. One class can stand in for every view because the listings depend on the
// rows, not on the widgets.
class CatalogueView : public QViewWidget
{
public:
    CatalogueView(KivInterface *, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &context, QWidget *parent)
        : QViewWidget(name, local, global, context, parent)
    { }
};

class TestAction : public QAction
{
public:
    TestAction(KivInterface *, const QString &, const QHash<QString, QVariant> &, QObject *parent)
        : QAction(parent)
    { }
};

// The key action factory passes its arguments in another order than the other families do, with
// the parent third and then a string, an int and a string. TestAction therefore can't serve it.
class TestKeyAction : public QAction
{
public:
    TestKeyAction(KivInterface *, const QHash<QString, QVariant> &, QObject *parent,
        const QString &, int, const QString &)
        : QAction(parent)
    { }
};

// Every row bound: views to a test view, actions to their family's factory.
QShellCatalogue::Bindings everyRow()
{
    QShellCatalogue::Bindings b;
    // All view rows share one kind of factory. The flags come in as an argument from the
    // catalogue, so the bindings themselves carry no row data.
    for (const QCatalogueRow &row : QShellCatalogue::viewRows())
        b.views.insert(row.name, [](KivInterface *shell, int flags) {
            return new QViewFactory<CatalogueView>(shell, flags);
        });
    using Make = std::function<ActionFactoryInterface *(KivInterface *, int)>;
    // Keyed by row name. These rows need their own factory because one row may stand for several
    // items, such as PtzMove.left under PtzMove. The context change factory takes no action class,
    // so it builds its own actions even here.
    const QHash<QString, Make> families {
        {"QuickAccessAction",
            [](KivInterface *s, int f) { return new QQuickAccessActionFactory<TestAction>(s, f); }},
        {"InputDeviceContextChangeAction",
            [](KivInterface *s, int f) {
                return new QInputDeviceContextChangeActionFactory(s, f);
            }},
        {"current",
            [](KivInterface *s, int f) { return new QWindowCurrActionFactory<TestAction>(s, f); }},
        {"window",
            [](KivInterface *s, int f) { return new QWindowShowActionFactory<TestAction>(s, f); }},
        {"layoutGroup",
            [](KivInterface *s, int f) {
                return new QGridLayoutGroupActionFactory<TestAction>(s, f);
            }},
        {"audioGroup",
            [](KivInterface *s, int f) { return new QAudioGroupActionFactory<TestAction>(s, f); }},
        {"PtzMove",
            [](KivInterface *s, int f) { return new QPtzMoveActionFactory<TestAction>(s, f); }},
        {"PtzZoom",
            [](KivInterface *s, int f) { return new QPtzZoomActionFactory<TestAction>(s, f); }},
        {"PtzFocus",
            [](KivInterface *s, int f) { return new QPtzFocusActionFactory<TestAction>(s, f); }},
        {"PtzIris",
            [](KivInterface *s, int f) { return new QPtzIrisActionFactory<TestAction>(s, f); }},
        {"PtzPreset",
            [](KivInterface *s, int f) { return new QPtzPresetActionsFactory<TestAction>(s, f); }},
        {"PtzSpeed",
            [](KivInterface *s, int f) { return new QPtzSpeedActionFactory<TestAction>(s, f); }},
        {"ArchiveAction",
            [](KivInterface *s, int f) { return new QArchiveActionFactory<TestAction>(s, f); }},
        {"output",
            [](KivInterface *s, int f) { return new QOutputActionFactory<TestAction>(s, f); }},
        {"input", [](KivInterface *s, int f) { return new QInputActionFactory<TestAction>(s, f); }},
        {"VirtualKey",
            [](KivInterface *s, int f) { return new QKeyActionFactory<TestKeyAction>(s, f); }},
    };
    // A row whose name is not in the families table gets the default given to value(), a plain
    // factory for one action. A new row in the catalogue is thus bound without a change here,
    // unless it needs a family.
    for (const QCatalogueRow &row : QShellCatalogue::actionRows()) {
        b.actions.insert(row.name, families.value(row.name, [](KivInterface *s, int f) {
            return new QActionFactory<TestAction>(s, f);
        }));
    }
    return b;
}

// "category: object object | ..." of a listing.
template <class List> QString listing(List list)
{
    // The callback fills root with one element per category, and the items are their children.
    // Only two levels are read, and an item without an "object" attribute adds an empty string.
    // Two such headings under IO therefore give "IO:  " with two spaces, one from the colon's
    // separator and one from the join.
    QDomDocument document;
    QDomElement root = document.createElement("item");
    list(root);
    QStringList parts;
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        QStringList objects;
        for (QDomElement e = c.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            objects.append(e.attribute("object"));
        parts.append(c.attribute("category") + ": " + objects.join(' '));
    }
    return parts.join(" | ");
}

} // namespace

TEST(Catalogue, EveryRowBoundListsByCategoryAndFlagsInTableOrder)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    QViewManager views;
    views.init();
    // The false leaves the emap rows out even though everyRow() binds them, so the argument
    // decides and not the binding.
    QShellCatalogue::registerViews(&views, &shell, false, everyRow());
    EXPECT_EQ(listing([&](QDomElement &root) { views.views(root, 4); }),
        "Main: LiveView ArchView ConfigView | Other: WebView LogView");
    EXPECT_EQ(listing([&](QDomElement &root) { views.views(root, 32); }),
        "Main: ArchView | Other: ArchPlayerView");
    EXPECT_FALSE(views.contains("emap"));
    EXPECT_FALSE(views.contains("EmapManagerView"));
    // A row can be registered without turning up in a listing: this view has an empty text and is
    // in neither of the two listings above, yet it can be found by name.
    EXPECT_TRUE(views.contains("ShortcutConfigView"));
    EXPECT_EQ(views.text("ShortcutConfigView"), "");
    EXPECT_EQ(views.text("ArchView"), "Archive browser");
    // 60 is 4 + 8 + 16 + 32, so the query takes in the flags 4 and 32 used above and the 8 used
    // below.
    EXPECT_TRUE(views.hasFlags("WindowMainView", 60));

    // A second manager is needed because the first was already filled without the emap rows.
    QViewManager withEmap;
    withEmap.init();
    QShellCatalogue::registerViews(&withEmap, &shell, true, everyRow());
    EXPECT_TRUE(withEmap.contains("emap"));
    // The category argument narrows the listing to "Other". The emap rows stand between
    // ToolAreaView and GridLayoutManager, which shows that they keep their place in the table and
    // are not appended.
    EXPECT_EQ(listing([&](QDomElement &root) { withEmap.views(root, "Other", 8); }),
        "Other: ToolAreaView emap EmapManagerView GridLayoutManager ToolboxView ServersView");

    QActionManager actions;
    actions.init();
    QShellCatalogue::registerActions(&actions, &shell, false, everyRow());
    EXPECT_FALSE(actions.contains("emap"));
    QActionManager actionsWithEmap;
    actionsWithEmap.init();
    QShellCatalogue::registerActions(&actionsWithEmap, &shell, true, everyRow());
    EXPECT_TRUE(actionsWithEmap.contains("emap"));

    // A device with an input and an output channel.
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(fixture.app().deviceManager()->device("dvr1", device.slot()));
    device->setName("First");
    // One bit, set, describes a single channel with index 0. The loop gives both kinds that
    // channel under the selectors 1, 2 and 3, so that each kind has something to list.
    QBitArray bits(1);
    bits.setBit(0);
    for (const QString kind : {"input", "output"}) {
        for (int selector : {1, 2, 3})
            device->setMask(kind, bits, selector, -1);
    }
    device->setActive(true);

    // Flag 2 selects the toolbox items and flag 1, further down, the shortcut items. The colon in
    // the names checked next makes them match a category heading and not a part of some object
    // name.
    const QString toolbox = listing([&](QDomElement &root) { actions.actions(root, 2); });
    for (const QString category : {"QuickAccess:", "IO:", "VirtualKeyboard:"})
        EXPECT_FALSE(toolbox.contains(category)) << qPrintable(toolbox);
    EXPECT_TRUE(toolbox.contains("Ptz: PtzMove.left")) << qPrintable(toolbox);
    EXPECT_TRUE(toolbox.contains("Server: AdminLoginAction ConnectionAction logViewAction"))
        << qPrintable(toolbox);

    const QString shortcuts = listing([&](QDomElement &root) { actions.actions(root, 1); });
    // The channel items come as device headings under IO, one per kind.
    EXPECT_TRUE(shortcuts.contains("IO:  ")) << qPrintable(shortcuts);
    // These rows are registered as well but must not show under flag 1. The text "VirtualKey" also
    // matches the heading "VirtualKeyboard", so its absence rules out the whole category.
    for (const QString absent :
        {"JoyPtzMove", "JoyPtzZoom", "JoyPtzFocus", "JoyPtzIris", "VirtualKey"})
        EXPECT_FALSE(shortcuts.contains(absent)) << qPrintable(absent);
    QDomDocument document;
    QDomElement root = document.createElement("item");
    // The elements are counted directly here because listing() shows the device headings only as
    // blanks. One device with both kinds of channel gives two headings, one for inputs and one for
    // outputs.
    actions.actions(root, "IO", 1);
    EXPECT_EQ(root.firstChildElement().childNodes().size(), 2);
    EXPECT_EQ(actions.text("output"), "Outputs");
    // The one row InputDeviceContextChangeAction expands to three items, each named by the row, a
    // dot and a suffix.
    EXPECT_EQ(listing([&](QDomElement &r) { actions.actions(r, "Input", 0); }),
        "Input: InputDeviceContextChangeAction.ptz InputDeviceContextChangeAction.view "
        "InputDeviceContextChangeAction.zoom");
}

TEST(Catalogue, TheConsoleRegistersTheRowsWhoseClassesExist)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    // With flag 0 the listing is not held to one use: it has LiveView, which flag 4 gives above,
    // next to ToolAreaView, which flag 8 gives.
    EXPECT_EQ(listing([&](QDomElement &root) { shell.views()->views(root, 0); }),
        "Main: LiveView ArchView ConfigView | Other: WebView ToolAreaView LogView ToolboxView "
        "ServersView");
    // These views are absent from the listing just checked, so a lookup by name is the way to see
    // that they are registered.
    for (const char *name :
        {"ConfigViewSimple", "ConnectionView", "ConnectionBeginView", "ConnectionEndView"})
        EXPECT_TRUE(shell.views()->contains(name)) << name;
    EXPECT_EQ(shell.views()->root().attribute("text"), "Categories");
    EXPECT_EQ(shell.actions()->root().attribute("text"), "Categories");
    EXPECT_TRUE(shell.actions()->contains("logViewAction"));
    for (const char *name : {"AdminLoginAction", "KivExitApp", "showFullScreen",
             "AutoShowPanelsAction", "ConnectionAction", "ToolboxViewAction"})
        EXPECT_TRUE(shell.actions()->contains(name)) << name;
    // contains() takes the full item name with its suffix. PtzMove is a row of the catalogue, but
    // the console has no class bound to it, so its name is unknown here.
    EXPECT_TRUE(shell.actions()->contains("InputDeviceContextChangeAction.ptz"));
    EXPECT_FALSE(shell.actions()->contains("PtzMove"));
    EXPECT_FALSE(shell.views()->contains("emap"));

    // The log view by name, with its settings group.
    QWidget *view = shell.views()->createView(
        nullptr, "LogView", shell.settings()->localSettings("logview.test"), nullptr, {});
    // The view was created without a parent, so the test owns it and deletes it below while the
    // shell it came from still exists.
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->objectName(), "LogView");
    delete view;

    // The main menu: the actions that exist and the two separators.
    const QList<QAction *> menu = shell.menu()->menuActions();
    // An ASSERT, because the at() calls below must not run on a shorter list.
    ASSERT_EQ(menu.size(), 6);
    EXPECT_EQ(menu.at(0)->text(), "Auto hide side panels");
    EXPECT_EQ(menu.at(1)->text(), "Show full screen");
    EXPECT_TRUE(menu.at(2)->isSeparator());
    EXPECT_TRUE(menu.at(3)->isSeparator());
    // The separators have to be two objects: a Qt widget holds an action only once, so adding the
    // same separator again would move it instead of showing two.
    EXPECT_NE(menu.at(2), menu.at(3));
    EXPECT_EQ(menu.at(4)->text(), "Application logs");
    EXPECT_EQ(menu.at(5)->text(), "UI Toolbox");

    // invokeMethod() returns whether the call could be made, and the result of the action itself
    // arrives in this variable, so both are checked. The call goes by name, so the slot's name and
    // argument types must match the ones given here exactly.
    bool invoked = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(shell.actions(), "invokeAction",
        Q_RETURN_ARG(bool, invoked), Q_ARG(QString, "InputDeviceContextChangeAction.view")));
    EXPECT_TRUE(invoked);
    // The action's effect is visible in the shell's input object, which shows that the name led to
    // the view context and not to its ptz or zoom neighbours.
    EXPECT_EQ(shell.input()->context(), InputContextView);
}
