// The layout manager view on a layout tree of the test's own: the groups in
// the combo box, the menu entries by kind of item and administrator mode,
// the layout entries' effects, the recorder entries' questions and failure
// texts without a recorder list, keys beside the layouts and the button for
// other windows.

#include "client/live/actionshortcutmanager.h"
#include "client/live/gridlayoutmanagerview.h"
#include "client/live/tests/layouttreefixture.h"
#include "client/live/tests/shortcutfixture.h"
#include "client/shell/adminmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/windowstandin.h"

#include <QMenu>
#include <QToolButton>

using namespace tolmarc::test;

namespace {

// The entries of a menu, sub-menus as "title >", separators as "-".
QStringList entries(QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions())
        list << (action->isSeparator() ? QString("-")
                : action->menu()       ? action->text() + " >"
                                       : action->text());
    // Separators at the ends are not shown.
    while (!list.isEmpty() && list.last() == "-")
        list.removeLast();
    // Both loops test isEmpty() first, so an empty menu or one made of separators alone ends as an
    // empty list and last() or first() is not called on nothing.
    while (!list.isEmpty() && list.first() == "-")
        list.removeFirst();
    return list;
}

// Runs the view without a user. The constructor puts in a menu responder that notes the entries of
// a popup in menus and answers with the action whose text is choose. A test sets choose and queues
// its prompt answers first, then calls a method of the view; menu and prompts are over when that
// call returns.
class LayoutManagerView : public LayoutTree
{
protected:
    // The order counts: tree is filled before load() reads it, and the commands and the responder
    // are in place before the view is built on the same services.
    LayoutManagerView()
    {
        describe("pelka", firstBits(4));
        // The root holds g1 and empty, and g1 holds the recorder pelka. The tests address these
        // with "layoutGroup." put before the object. Once parsed, the text of g1 reads "Hall &
        // <i>east</i>", so a name with markup in it is in the tree.
        tree = "<item object='group.root' text='DVRs' group='1'>"
               "<item object='group.g1' text='Hall &amp; &lt;i&gt;east&lt;/i&gt;' group='1'>"
               "<item object='pelka' text='Gate'/></item>"
               "<item object='group.empty' text='Empty' group='1'/></item>";
        load();
        // The program registers the recorder commands.
        registerDvrManagerMessages(shell().app()->ioManager());
        registerTmClientMessages(shell().app()->ioManager());
        // The entries are noted before the search, so a menu without a match is recorded too. The
        // lambda holds this, which is why the destructor puts the former responder back.
        m_previous = QPopupRunner::setMenuResponder([this](QMenu *menu) -> QAction * {
            menus.append(entries(menu));
            return find(menu);
        });
        view = std::make_unique<QGridLayoutManagerView>(services(), "GridLayoutManager", nullptr,
            nullptr, QHash<QString, QVariant> {{"window", "window.main"}}, nullptr);
    }
    ~LayoutManagerView() override
    {
        // The view goes first, while the prompts, the menu list and the base class's services
        // still exist. Left to member destruction it would outlive prompts, which is declared
        // after it.
        view.reset();
        QPopupRunner::setMenuResponder(m_previous);
    }

    // Searches depth first and returns the first action without a sub-menu whose text equals
    // choose. The title of a sub-menu is not compared, only descended into, so a layout type
    // inside "Add layout" is found by its own text. Null when nothing matches.
    QAction *find(QMenu *menu)
    {
        for (QAction *action : menu->actions()) {
            if (QMenu *sub = action->menu()) {
                if (QAction *inner = find(sub))
                    return inner;
            } else if (action->text() == choose) {
                return action;
            }
        }
        return nullptr;
    }

    // The list is cleared first, so last() belongs to this call. "(none)" tells a menu that did
    // not open from one that opened empty, which would give an empty list.
    QStringList menuFor(const QString &object)
    {
        menus.clear();
        view->contextMenuForItem(object);
        return menus.isEmpty() ? QStringList {"(none)"} : menus.last();
    }
    QString windowView() { return shell().windowManager()->windowState("window.main")->view(); }

    std::unique_ptr<QGridLayoutManagerView> view;
    // One list of entries for each popup, the newest last.
    QList<QStringList> menus;
    // Compared letter for letter, so the space counts: "Add group ..." has one before the dots,
    // "Edit name..." has none.
    QString choose;
    QPopupRunner::MenuResponder m_previous;
    PromptRecorder prompts;
};

// Both ids name an object of the fixture's tree, kLayout the recorder pelka and kAll the group g1.
// Renaming either object there means changing the id here.
const QString kLayout = "layout.grid2x2c4.l1.pelka";
const QString kAll = "layout.grid3x3c9.group.g1.allCameras";

} // namespace

TEST_F(LayoutManagerView, ShowsTheGroupsInTheComboAndTheChosenGroupsTreeWithAKeyColumn)
{
    EXPECT_EQ(view->objectName(), "QGridLayoutManagerViewClass");
    EXPECT_EQ(view->findChild<QXmlComboBox *>("comboBox")->objectName(), "comboBox");
    EXPECT_EQ(view->treeWidget()->objectName(), "treeWidget");
    // The combo holds the groups only.
    QStringList groups;
    // The iterator visits a parent before its children, which gives root, g1, empty. The recorder
    // pelka sits between the last two in the fixture's tree, so an entry for it would break the
    // comparison.
    for (QTreeWidgetItemIterator it(view->findChild<QXmlComboBox *>("comboBox")->tree()); *it; ++it)
        groups << static_cast<QXmlTreeWidgetItem *>(*it)->object();
    EXPECT_EQ(groups,
        (QStringList {
            "layoutGroup.group.root", "layoutGroup.group.g1", "layoutGroup.group.empty"}));
    ASSERT_NE(view->treeWidget()->findItemByObject(kLayout), nullptr);
    EXPECT_EQ(view->treeWidget()->columnCount(), 2);

    // The empty group has nothing below it, so the layout must leave the tree. The root is chosen
    // again afterwards because the later steps look the layout up and use the item without a null
    // check.
    view->currentGroupChanged("layoutGroup.group.empty");
    EXPECT_EQ(view->treeWidget()->findItemByObject(kLayout), nullptr);
    view->currentGroupChanged("layoutGroup.group.root");

    // A click shows the item in the view's window, and the window's view is selected.
    view->changeCurrentViewForWindow(kLayout);
    EXPECT_EQ(windowView(), kLayout);
    EXPECT_EQ(view->treeWidget()->selectedObject(), kLayout);

    // Keys beside the layouts follow the bindings.
    auto *shortcuts
        = qobject_cast<QActionShortcutManager *>(shell().plugins()->object("ShortcutsKeyboard"));
    // The key is bound after the view was built, so column 1 has to follow the change by itself.
    // Native text is compared because the spelling of a key sequence differs between platforms.
    shortcuts->shortcuts(0)->setShortcut(int(Qt::CTRL) | Qt::Key_1, kLayout);
    EXPECT_EQ(view->treeWidget()->findItemByObject(kLayout)->text(1),
        QKeySequence(int(Qt::CTRL) | Qt::Key_1).toString(QKeySequence::NativeText));
    // Qt delivers pending resize and layout events once the widget is shown and the event loop
    // runs, so the column width is read after that.
    view->resize(300, 400);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->treeWidget()->columnWidth(1), 50);
}

TEST_F(LayoutManagerView, MenuEntriesFollowTheKindOfItemAndAdministratorMode)
{
    // The common tail of the menus for a layout and for the all cameras entry, which differ in
    // "Delete" and its separator.
    const QStringList layoutData {"Edit name...", "Display time...", "Change icon..."};
    struct Case
    {
        const char *kind;
        QString object;
        QStringList entries;
        bool data; // the layout data entries end the menu
    };
    // The root can be neither edited nor removed, and a group offers "Remove group" only while it
    // has no children, which is why g1 and the empty group are separate rows.
    const QList<Case> cases {
        {"root", "layoutGroup.group.root",
            {"Add group ...", "-", "Add DVR ...", "-", "Add layout >"}, false},
        {"group with children", "layoutGroup.group.g1",
            {"Add group ...", "Edit group ...", "-", "Add DVR ...", "-", "Add layout >"}, false},
        {"empty group", "layoutGroup.group.empty",
            {"Add group ...", "Edit group ...", "Remove group", "-", "Add DVR ...", "-",
                "Add layout >"},
            false},
        {"recorder", "layoutGroup.pelka", {"Edit DVR ...", "Remove DVR", "-", "Add layout >"},
            false},
        {"layout", kLayout, QStringList {"Delete", "-"} + layoutData, true},
        {"all cameras", kAll, layoutData, true},
    };
    // Administrator mode off comes first, since the test enters the mode and does not leave it.
    for (const bool admin : {false, true}) {
        if (admin)
            shell().admin()->enterAdministratorMode();
        for (const Case &c : cases) {
            SCOPED_TRACE(QString("%1, admin %2").arg(c.kind).arg(admin).toStdString());
            // Worked for administrator mode: the recorder's menu ends "Add layout >", "-", "Assign
            // shortcut ...", while a layout's ends "Change icon...", "Assign shortcut ..." with no
            // separator, as data is true there.
            QStringList expected = c.entries;
            // Every item here is a layout item, a layout group or a recorder's.
            if (admin)
                expected << (c.data ? QStringList() : QStringList {"-"}) << "Assign shortcut ...";
            EXPECT_EQ(menuFor(c.object), expected);
        }
    }
    // The all cameras entry stays in its own group; it has no "Delete" in its menu either.
    EXPECT_FALSE(manager()->canMove(kAll, "layoutGroup.group.empty"));
}

TEST_F(LayoutManagerView, LayoutEntriesRetimeRenameAddAndDeleteThroughTheManager)
{
    // Display time: the number box with the manager's time.
    prompts.queueNumber(42);
    // The number is queued before the menu is asked for, because the prompt opens and is answered
    // inside contextMenuForItem().
    choose = "Display time...";
    view->contextMenuForItem(kLayout);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, "Layout display time");
    EXPECT_EQ(prompts.requests()[0].text,
        "When the group is selected and administrator mode is off, \nall layouts in this group "
        "are displayed in sequence. \nEnter number of seconds this layout should be displayed:");
    EXPECT_EQ(manager()->time(kLayout), 42);

    // A new layout of a type from the catalogue, shown and up for renaming.
    const int before = childIds(item("layoutGroup.pelka")).size();
    // Two steps down the catalogue lead to the text of the first type in its first group. find()
    // then meets that text inside the "Add layout" sub-menu.
    choose = manager()->layoutTypes().firstChildElement().firstChildElement().attribute("text");
    view->contextMenuForItem("layoutGroup.pelka");
    const QStringList after = childIds(item("layoutGroup.pelka"));
    // An ASSERT, since the lines below take last() as the new layout. Its id holds ".id", which
    // the id in kLayout does not.
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(windowView(), after.last());
    EXPECT_TRUE(after.last().contains(".id")) << qPrintable(after.last());
    EXPECT_EQ(view->treeWidget()->selectedObject(), after.last());

    // A text edited in the tree reaches the manager.
    view->onItemTextEdited(kLayout, "Front <b>door</b>");
    EXPECT_EQ(manager()->text(kLayout), "Front <b>door</b>");

    // Delete asks first; Cancel keeps the layout, OK removes it and clears the window.
    prompts.clear();
    // The window still shows the layout added above. kLayout has to be back in it, or the empty
    // view checked at the end would say nothing about the deletion.
    view->changeCurrentViewForWindow(kLayout);
    view->treeWidget()->selectObject(kLayout);
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    // Only Cancel is queued. The second question finds the queue empty, and the test relies on the
    // recorder's answer for that case letting the removal go on.
    prompts.queue(cancel);
    choose = "Delete";
    view->contextMenuForItem(kLayout);
    EXPECT_TRUE(manager()->contains(kLayout));
    view->contextMenuForItem(kLayout);
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests()[1].title, "Remove element");
    EXPECT_EQ(prompts.requests()[1].text, "Do you really want to remove this element?");
    EXPECT_FALSE(manager()->contains(kLayout));
    EXPECT_EQ(windowView(), "");
}

TEST_F(LayoutManagerView, AssignShortcutCapturesTheKeyForTheLayoutInAdministratorMode)
{
    // The menu has "Assign shortcut ..." in administrator mode only, so without this find() would
    // return null.
    shell().admin()->enterAdministratorMode();
    shell().settings()->onDisconnected(); // nothing can be stored here
    choose = "Assign shortcut ...";
    // Prepared before the menu call, because the key dialog opens within it.
    answerKeyDialog(int(Qt::ALT) | Qt::Key_7);
    view->contextMenuForItem(kLayout);
    auto *shortcuts
        = qobject_cast<QActionShortcutManager *>(shell().plugins()->object("ShortcutsKeyboard"));
    // The key is bound although it could not be stored; the failure is a message and does not undo
    // the binding.
    EXPECT_EQ(shortcuts->shortcuts(0)->key(kLayout), int(Qt::ALT) | Qt::Key_7);
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests().last().text, "Shortcut `Alt+7` could not be stored.");
}

TEST_F(LayoutManagerView, RecorderEntriesAskFirstAndReportWhatCouldNotBeSent)
{
    // Not connected: every command is refused at once with its own text.
    prompts.queueText("Hall");
    choose = "Add group ...";
    view->contextMenuForItem("layoutGroup.group.root");
    // Two requests: the question for the name, answered "Hall", and the warning that follows when
    // the command is refused. The name typed is repeated in the warning.
    ASSERT_EQ(prompts.requests().size(), 2);
    EXPECT_EQ(prompts.requests()[0].title, "New group");
    EXPECT_EQ(prompts.requests()[0].text, "Group name:");
    EXPECT_EQ(prompts.requests()[1].title, "Warning!");
    EXPECT_EQ(prompts.requests()[1].text, "Unable to add group: Hall!");

    // The group's name is shown as it stands in the question.
    prompts.clear();
    QPromptAnswer no;
    no.button = QMessageBox::No;
    prompts.queue(no);
    choose = "Remove group";
    view->contextMenuForItem("layoutGroup.group.empty");
    // One request means that No ends the matter. Had the command been tried, its failure text
    // would have followed, as it does for the new group above.
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].text, "Do you really want to remove group: Empty?");
    EXPECT_EQ(prompts.requests()[0].format, Qt::PlainText);

    // An Active recorder whose release fails: asked again; No keeps it,
    // Yes goes on to the removal.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        prompts.clear();
        QPromptAnswer yes;
        yes.button = QMessageBox::Yes;
        prompts.queue(yes);
        prompts.queue(keep ? no : yes);
        choose = "Remove DVR";
        view->contextMenuForItem("layoutGroup.pelka");
        QStringList texts;
        for (const QPromptRequest &request : prompts.requests())
            texts << request.text;
        QStringList expected {"Do you really want to remove DVR: Gate?",
            "Can't connect to DVR. You will have to change its configuration manually. Do you "
            "still want to remove this DVR?"};
        if (!keep)
            expected << "Unable to remove DVR!";
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(LayoutManagerView, TheButtonForOtherWindowsExistsOnlyWithTwoWindows)
{
    // Zero windows or one, depending on the shell, so the test does not fix the number here and
    // makes up the difference below.
    EXPECT_LE(shell().windowManager()->windows().size(), 1);
    EXPECT_EQ(view->findChild<QToolButton *>(QStringLiteral("transparentButton")), nullptr);
    WindowStandIn second("Second <b>window</b>"), third("Second <b>window</b>");
    ASSERT_TRUE(shell().windows()->addWindow("window.n2", {}, &second));
    if (shell().windowManager()->windows().size() < 2)
        ASSERT_TRUE(shell().windows()->addWindow("window.n3", {}, &third));
    // Looked up afresh after each change, since the button is expected to be missing from the
    // view's children, not just hidden.
    ASSERT_NE(view->findChild<QToolButton *>(QStringLiteral("transparentButton")), nullptr);
    EXPECT_EQ(view->findChild<QToolButton *>(QStringLiteral("transparentButton"))->objectName(),
        "transparentButton");

    // The chosen window shows the item; titles are plain text in the menu.
    choose = "Second <b>window</b>";
    view->showLayoutOnMonitor(kLayout);
    ASSERT_FALSE(menus.isEmpty());
    EXPECT_TRUE(menus.last().contains("Second <b>window</b>"));
    EXPECT_EQ(shell().windowManager()->windowState("window.n2")->view(), kLayout);

    shell().windows()->removeWindow("window.n2");
    shell().windows()->removeWindow("window.n3");
    EXPECT_EQ(view->findChild<QToolButton *>(QStringLiteral("transparentButton")), nullptr);
}
