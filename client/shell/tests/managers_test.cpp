// The view and action managers: registration, catalogue listings by category
// and flags, creation by full name, texts and icons, and invoking by name.

#include "fakeservices.h"
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/actionmanager.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewmanager.h"

#include <QDomDocument>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// "category: object object | category: ..." of a listing.
QString listing(const QDomElement &parent)
{
    // A category element without objects would still add a part such as "Main: ", so an empty
    // result means that the manager appended no category element at all.
    QStringList parts;
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        QStringList objects;
        for (QDomElement e = c.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            objects.append(e.attribute("object"));
        parts.append(c.attribute("category") + ": " + objects.join(' '));
    }
    return parts.join(" | ");
}

// A view factory that counts its creations and may refuse.
class CountingViewFactory : public QViewFactory<RecordingView>
{
public:
    CountingViewFactory(KivInterface *shell, int flags, bool refuse = false)
        : QViewFactory<RecordingView>(shell, flags)
        , m_refuse(refuse)
    { }
    QWidget *create(QWidget *parent, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &context) override
    {
        // Counted before the refusal is decided, so a refused call shows in created and lastName
        // too.
        ++created;
        lastName = name;
        // A refusal returns null without touching local or global. Disposing of the two settings
        // objects is then up to the caller, which the view test checks through its settings
        // counter.
        return m_refuse ? nullptr
                        : QViewFactory<RecordingView>::create(parent, name, local, global, context);
    }
    int created = 0;
    QString lastName;

private:
    const bool m_refuse;
};

// The manager appends below the element it is given and answers true even when nothing matches, so
// a caller has to look at the content and not at the result.
QString listViews(QViewManager &views, const QString &category, unsigned flags)
{
    QDomDocument document;
    QDomElement root = document.createElement("item");
    EXPECT_TRUE(views.views(root, category, flags));
    return listing(root);
}

QString listActions(QActionManager &actions, const QString &category, unsigned flags)
{
    QDomDocument document;
    QDomElement root = document.createElement("item");
    EXPECT_TRUE(actions.actions(root, category, flags));
    return listing(root);
}

} // namespace

TEST(ViewManager, RegistersListsCreatesAndDescribesViews)
{
    FakeShell shell;
    QViewManager views;
    QDomDocument document;
    QDomElement parent = document.createElement("item");
    // Without any category the view manager answers false, whereas the action manager answers true
    // for its empty catalogue.
    EXPECT_FALSE(views.categories(parent)); // no categories yet
    EXPECT_FALSE(parent.hasChildNodes());
    EXPECT_EQ(listViews(views, QString(), 0), "");

    views.init();
    EXPECT_TRUE(views.categories(parent));
    QStringList ids;
    for (QDomElement c = parent.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        ids.append(c.attribute("category"));
        EXPECT_FALSE(c.hasChildNodes());
    }
    EXPECT_EQ(ids, (QStringList {"Main", "Server", "Pos", "Lpr", "Vca", "Door", "Other"}));
    EXPECT_FALSE(views.addCategory("Main", "Another text", ""));
    EXPECT_EQ(views.root().firstChildElement().attribute("text"), "Main views");

    // The flags are bit masks: 4 is one bit, 7 is 4 + 2 + 1 and 11 is 8 + 2 + 1. The listings
    // further down pick views by these bits.
    auto *live = new CountingViewFactory(&shell, 4);
    auto *second = new CountingViewFactory(&shell, 4);
    auto *refusing = new CountingViewFactory(&shell, 0, true);
    EXPECT_TRUE(views.registerView("LiveView", "Main", "Live View", "live", live));
    // A refused registration, for a taken name or for an unknown category, does not take the
    // factory over, so second can be tried twice and is then deleted by the test.
    EXPECT_FALSE(views.registerView("LiveView", "Other", "Copy", "copy", second));
    EXPECT_FALSE(views.registerView("Nowhere", "Missing", "x", "x", second));
    EXPECT_FALSE(views.contains("Nowhere"));
    auto *web = new CountingViewFactory(&shell, 7);
    EXPECT_TRUE(views.registerView("WebView", "Other", "Web browser", "web", web));
    EXPECT_TRUE(views.registerView(
        "ToolAreaView", "Other", "Toolbar", "toolbar", new CountingViewFactory(&shell, 11)));
    // An empty category is accepted where an unknown one is refused: the view can be asked for by
    // name but is in no listing.
    EXPECT_TRUE(views.registerView("ConfigViewSimple", "", "Simple", "simple", refusing));
    delete second;

    // Listing by category and by flags.
    EXPECT_EQ(listViews(views, QString(), 0), "Main: LiveView | Other: WebView ToolAreaView");
    // Mask 4 fits LiveView (4) and WebView (7) but not ToolAreaView, as 11 & 4 is 0. Mask 0 above
    // lets each view with a category through.
    EXPECT_EQ(listViews(views, QString(), 4), "Main: LiveView | Other: WebView");
    EXPECT_EQ(listViews(views, "Other", 8), "Other: ToolAreaView");
    EXPECT_EQ(listViews(views, "Main", 8), ""); // nothing for a category without matches
    // The name is cut at the dot before the lookup, so WebView.x asks for WebView, and 7 & 3 is 3.
    // An unregistered name fails even for mask 0, which demands no bit.
    EXPECT_TRUE(views.hasFlags("WebView.x", 3));
    EXPECT_FALSE(views.hasFlags("WebView", 8));
    EXPECT_FALSE(views.hasFlags("Nothing", 0));

    // Texts by type name; nothing for a view without category.
    EXPECT_EQ(views.text("LiveView"), "Live View");
    EXPECT_EQ(views.icon("LiveView.tab2"), "live");
    EXPECT_EQ(views.text("ConfigViewSimple"), "");
    EXPECT_EQ(views.icon("ConfigViewSimple"), "");
    EXPECT_TRUE(views.contains("ConfigViewSimple"));

    // Creation by full name with its settings and context.
    SettingsCounter counter;
    // The lookup uses the part before the dot, yet the factory and the view get the full name, so
    // several views of one type can keep names of their own.
    QWidget *view = views.createView(nullptr, "LiveView.tab2", new FakeLocalSettings(counter),
        new FakeGlobalSettings(counter), {{"winnum", 1}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(live->lastName, "LiveView.tab2");
    auto *recorded = qobject_cast<RecordingView *>(view);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->name(), "LiveView.tab2");
    EXPECT_EQ(recorded->context().windowNumber(), 1);
    // The view now owns both settings objects: they live as long as it does and go with it.
    EXPECT_EQ(counter.alive, 2);
    delete view;
    EXPECT_EQ(counter.alive, 0);

    // Nothing created: both settings objects are deleted, also for a refusal.
    for (const QString name : {"Unknown", "ConfigViewSimple"}) {
        // Unknown finds no factory at all, whereas ConfigViewSimple reaches its factory and is
        // refused there. Both paths have to dispose of the settings.
        EXPECT_EQ(views.createView(nullptr, name, new FakeLocalSettings(counter),
                      new FakeGlobalSettings(counter), {}),
            nullptr);
        EXPECT_EQ(counter.alive, 0) << qPrintable(name);
    }
    EXPECT_EQ(refusing->created, 1);
    EXPECT_EQ(views.createView(nullptr, "Unknown", nullptr, nullptr, {}), nullptr);

    // Unregistering hands the factory back and removes the entry.
    EXPECT_TRUE(views.unregisterView("WebView"));
    EXPECT_FALSE(views.unregisterView("WebView"));
    delete web; // handed back
    EXPECT_EQ(listViews(views, "Other", 0), "Other: ToolAreaView");
    // Only the category goes, and with it the listing of ToolAreaView, the one view left in it.
    EXPECT_TRUE(views.removeCategory("Other"));
    EXPECT_FALSE(views.removeCategory("Other"));
    EXPECT_TRUE(views.contains("ToolAreaView")); // the factory stays registered
    EXPECT_EQ(listViews(views, QString(), 0), "Main: LiveView");
}

TEST(ActionManager, ListsPlainEntriesAndTheItemsOfParametrisedFactories)
{
    FakeShell shell;
    QActionManager actions;
    QDomDocument document;
    QDomElement parent = document.createElement("item");
    EXPECT_TRUE(actions.categories(parent)); // an empty catalogue: true, nothing appended
    EXPECT_FALSE(parent.hasChildNodes());
    actions.init();
    EXPECT_TRUE(actions.categories(parent));
    EXPECT_EQ(parent.childNodes().size(), 12);
    EXPECT_EQ(parent.firstChildElement().attribute("category"), "PtzPresets");
    EXPECT_EQ(parent.lastChildElement().attribute("text"), "Virtual keyboard");

    auto *move = new QPtzMoveActionFactory<RecordingAction>(&shell, 3);
    // Refused twice, for the taken name and for the unknown category, this factory stays with the
    // test, which deletes it.
    auto *again = new QPtzMoveActionFactory<RecordingAction>(&shell, 3);
    EXPECT_TRUE(actions.registerAction("PtzMove", "Ptz", "", "ptz", move));
    EXPECT_FALSE(actions.registerAction("PtzMove", "Ptz", "", "ptz", again));
    EXPECT_FALSE(actions.registerAction("Other", "NoSuchCategory", "", "", again));
    delete again;
    auto *zoom = new QPtzZoomActionFactory<RecordingAction>(&shell, 3);
    EXPECT_TRUE(actions.registerAction("PtzZoom", "Ptz", "", "ptz", zoom));
    EXPECT_TRUE(actions.registerAction(
        "JoyPtzMove", "Ptz", "PTZ move", "ptz", new QActionFactory<RecordingAction>(&shell, 4)));
    EXPECT_TRUE(actions.registerAction(
        "output", "IO", "Outputs", "", new QActionFactory<RecordingAction>(&shell, 1)));
    EXPECT_TRUE(actions.registerAction(
        "layout", "", "", "", new QActionFactory<RecordingAction>(&shell, 1)));

    // A parametrised factory is registered once but listed once per item: eight directions, two
    // zoom steps and the plain JoyPtzMove make eleven objects. They come in the order of
    // registration, and within a factory in the order of its items.
    EXPECT_EQ(listActions(actions, "Ptz", 0),
        "Ptz: PtzMove.left PtzMove.right PtzMove.up PtzMove.down PtzMove.up_left "
        "PtzMove.up_right PtzMove.down_left PtzMove.down_right PtzZoom.zoom_in PtzZoom.zoom_out "
        "JoyPtzMove");
    // JoyPtzMove has flags 4, the others in a category have 3 or 1, so mask 4 leaves one object,
    // and IO disappears as a whole.
    EXPECT_EQ(listActions(actions, QString(), 4), "Ptz: JoyPtzMove");
    EXPECT_EQ(listActions(actions, QString(), 2),
        "Ptz: PtzMove.left PtzMove.right PtzMove.up PtzMove.down PtzMove.up_left "
        "PtzMove.up_right PtzMove.down_left PtzMove.down_right PtzZoom.zoom_in PtzZoom.zoom_out");
    EXPECT_EQ(listActions(actions, "IO", 1), "IO: output");
    EXPECT_EQ(listActions(actions, "IO", 2), "");

    // The listing has the item's text; the bare name of the entry answers its own.
    QDomDocument doc;
    QDomElement root = doc.createElement("item");
    actions.actions(root, "Ptz", 0);
    QDomElement zoomIn = root.firstChildElement().firstChildElement();
    while (!zoomIn.isNull() && zoomIn.attribute("object") != "PtzZoom.zoom_in")
        zoomIn = zoomIn.nextSiblingElement();
    ASSERT_FALSE(zoomIn.isNull());
    EXPECT_EQ(zoomIn.attribute("text"), "Zoom in");
    EXPECT_EQ(zoomIn.attribute("icon"), "zoom_in");
    // The name is cut to PtzZoom, whose registered text is empty; "Zoom in" belongs to the item
    // and is found in the listing.
    EXPECT_EQ(actions.text("PtzZoom.zoom_in"), "");
    EXPECT_EQ(actions.text("output"), "Outputs");
    EXPECT_EQ(actions.icon("JoyPtzMove"), "ptz");
    EXPECT_EQ(actions.text("layout"), ""); // registered without category
    EXPECT_TRUE(actions.contains("layout.7"));

    QObject owner;
    // The part after the dot becomes the action's parameter. The owner is its parent and deletes
    // it at the end of the test.
    QAction *action = actions.createAction(&owner, "PtzMove.left", {});
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->parent(), &owner);
    EXPECT_EQ(static_cast<RecordingAction *>(action)->parameter, "left");
    EXPECT_EQ(actions.createAction(&owner, "Unknown.left", {}), nullptr);

    EXPECT_TRUE(actions.unregisterAction("PtzZoom"));
    EXPECT_FALSE(actions.contains("PtzZoom"));
    EXPECT_FALSE(actions.unregisterAction("PtzZoom"));
    delete zoom; // handed back
}

TEST(ActionManager, InvokeActionTellsWhetherAnActionRan)
{
    FakeShell shell;
    QActionManager actions;
    actions.init();
    actions.registerAction("VirtualKey", "VirtualKeyboard", "", "keyboard",
        new QKeyActionFactory<RecordingKeyAction>(&shell, 16));
    actions.registerAction(
        "logViewAction", "Server", "Logs", "log", new QActionFactory<RecordingAction>(&shell, 3));

    struct Case
    {
        const char *name;
        bool result;
        int triggers;
    };
    const Case cases[] {
        {"NotRegistered", false, 0},
        {"VirtualKey.NoSuchKey", false, 0}, // the factory refuses the key
        {"logViewAction", true, 1},
    };
    for (const Case &c : cases) {
        // The counter is shared by the actions of the class, so each case starts it from zero.
        RecordingAction::triggers() = 0;
        // Starts as the opposite of the expected value, so a call that never wrote its result
        // would fail the check.
        bool result = !c.result;
        // Through the meta-object, as callers by name do.
        ASSERT_TRUE(QMetaObject::invokeMethod(
            &actions, "invokeAction", Q_RETURN_ARG(bool, result), Q_ARG(QString, c.name)));
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(RecordingAction::triggers(), c.triggers) << c.name;
        EXPECT_TRUE(actions.children().isEmpty()) << c.name; // the action is deleted
    }
}
