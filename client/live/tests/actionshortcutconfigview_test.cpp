// The shortcut configuration view: the editing tabs per input context with
// their category trees and key column, assignment with the key-capture
// dialog and its question, removal, and the list of used keys.

#include "client/live/actionshortcutconfigview.h"
#include "client/live/tests/shortcutfixture.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTreeWidget>

using namespace tolmarc::test;

namespace {

// Each test gets a fresh view, made in the constructor, and a recorder that answers the message
// boxes in place of a user.
class ShortcutConfigView : public ShortcutShellTest
{
protected:
    ShortcutConfigView()
    {
        // Made by name through the view manager, so the view's registration is tested as well; a
        // result of another class leaves view null.
        QWidget *made = shell().viewManager()->createView(
            nullptr, "ShortcutConfigView", nullptr, nullptr, {});
        view.reset(qobject_cast<QActionShortcutConfigView *>(made));
    }
    // Members go in reverse order of declaration, which would end the recorder before the view;
    // the reset frees the view while recorder and shell are still there.
    ~ShortcutConfigView() override { view.reset(); }

    // The editing tab showing the PTZ category.
    QActionShortcutConfigSubView *tab(int context)
    {
        QActionShortcutConfigSubView *sub = view->subView(context);
        sub->findChild<QXmlComboBox *>(QStringLiteral("categoryComboBox"))
            ->setSelectedObject("Ptz");
        // Fills the tree for the chosen category before a test looks for rows in it.
        sub->refreshShortcutTree();
        return sub;
    }
    QTreeWidgetItem *row(QActionShortcutConfigSubView *sub, const QString &object)
    {
        // Tests look a row up again after an assignment instead of keeping the pointer, which a
        // refilled tree would leave dangling.
        return sub->findChild<QXmlTreeWidget *>(QStringLiteral("actionTreeWidget"))
            ->findItemByObject(object);
    }

    std::unique_ptr<QActionShortcutConfigView> view;
    PromptRecorder prompts;
};

} // namespace

TEST_F(ShortcutConfigView, HasFourEditingTabsAndTheUsedList)
{
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Shortcuts");
    QStringList tabs;
    // One string per tab, such as "ptzTab:PTZ mode", lets a single comparison check order, object
    // names and titles.
    for (int i = 0; i < view->findChild<QTabWidget *>("tabWidget")->count(); ++i)
        tabs << view->findChild<QTabWidget *>("tabWidget")->widget(i)->objectName() + ":"
                + view->findChild<QTabWidget *>("tabWidget")->tabText(i);
    EXPECT_EQ(tabs,
        (QStringList {"globalTab:Global shortcuts", "viewTab:View mode", "ptzTab:PTZ mode",
            "zoomTab:Zoom mode", "usedShortcutTab:Used shortcut list"}));
    // subView() takes a context number, not a tab position: context 1 is the PTZ tab, though that
    // tab stands third. Context 4 has no editing tab and shows up only in the used list.
    EXPECT_EQ(view->subView(4), nullptr);
    EXPECT_EQ(view->subView(1)->objectName(), "ptzTab");
    QStringList contexts;
    for (int i = 0;
         i < view->findChild<QActionShortcutUsedView *>(QStringLiteral("usedShortcutTab"))
                 ->findChild<QComboBox *>(QStringLiteral("contextComboBox"))
                 ->count();
         ++i)
        contexts << view->findChild<QActionShortcutUsedView *>(QStringLiteral("usedShortcutTab"))
                        ->findChild<QComboBox *>(QStringLiteral("contextComboBox"))
                        ->itemText(i);
    // The position in this box is the context number, which the used-list test relies on when it
    // selects 4 to see the set shortcuts(4).
    EXPECT_EQ(contexts, (QStringList {"default", "PTZ", "View", "Zoom", "Text"}));
    EXPECT_EQ(view->subView(0)
                  ->findChild<QXmlTreeWidget *>(QStringLiteral("actionTreeWidget"))
                  ->headerItem()
                  ->text(0),
        "Available actions");
    EXPECT_EQ(view->findChild<QActionShortcutUsedView *>(QStringLiteral("usedShortcutTab"))
                  ->findChild<QTreeWidget *>(QStringLiteral("shortcutTreeWidget"))
                  ->headerItem()
                  ->text(1),
        "Actions");
}

TEST_F(ShortcutConfigView, AssigningAsksOnlyForAKeyOfTheSameContextAndEveryTabFollows)
{
    manager()->shortcuts(0)->setShortcut(Qt::Key_F9, "Test.a");
    QActionShortcutConfigSubView *global = tab(0);
    QActionShortcutConfigSubView *ptz = tab(1);
    QTreeWidgetItem *a = row(global, "Test.a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(1), "F9");

    // The first column and category rows do nothing.
    global->assignSequence(a, 0);
    global->assignSequence(
        global->findChild<QXmlTreeWidget *>(QStringLiteral("actionTreeWidget"))->topLevelItem(0),
        1);
    EXPECT_TRUE(prompts.requests().isEmpty());

    // A key of another context: no question.
    answerKeyDialog(Qt::Key_F9);
    // The key is queued beforehand because assignSequence() returns only after its key dialog has
    // closed.
    ptz->assignSequence(row(ptz, "Test.b"), 1);
    EXPECT_TRUE(prompts.requests().isEmpty());
    EXPECT_EQ(manager()->shortcuts(1)->actionName(Qt::Key_F9), "Test.b");
    EXPECT_EQ(row(ptz, "Test.b")->text(1), "F9");

    // A key of the same context: asked; Cancel keeps it, OK moves it.
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    prompts.queue(cancel);
    answerKeyDialog(Qt::Key_F9);
    global->assignSequence(row(global, "Test.b"), 1);
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, "Shortcut F9 already exists");
    EXPECT_EQ(prompts.requests()[0].text,
        "This shortcut is already assigned for action \"Test.a\". If you continue, it will be "
        "replaced.");
    EXPECT_EQ(manager()->shortcuts(0)->actionName(Qt::Key_F9), "Test.a");
    // No prompt answer is queued this time, so the recorder's own answer applies, and the test
    // counts on it letting the replacement go on.
    answerKeyDialog(Qt::Key_F9);
    global->assignSequence(row(global, "Test.b"), 1);
    EXPECT_EQ(manager()->shortcuts(0)->actionName(Qt::Key_F9), "Test.b");
    EXPECT_EQ(row(global, "Test.b")->text(1), "F9");
    // A key has one action per context, so the move must also empty the old row.
    EXPECT_EQ(row(global, "Test.a")->text(1), "");

    // Escape leaves the bindings as they are.
    answerKeyDialog(Qt::Key_Escape);
    global->assignSequence(row(global, "Test.a"), 1);
    // 0 means no key: Test.a lost F9 to Test.b above, and Escape gives it nothing new.
    EXPECT_EQ(manager()->shortcuts(0)->key("Test.a"), 0);

    // Removing in an editing tab asks nothing.
    prompts.clear();
    // deleteShortcut() without an argument works on the selected row, so the selection has to come
    // first.
    global->findChild<QXmlTreeWidget *>(QStringLiteral("actionTreeWidget"))->selectObject("Test.b");
    global->deleteShortcut();
    EXPECT_TRUE(prompts.requests().isEmpty());
    EXPECT_FALSE(manager()->shortcuts(0)->contains(Qt::Key_F9));
}

TEST_F(ShortcutConfigView, TheUsedListShowsEveryContextAndRemovesAfterAQuestion)
{
    // F1 is bound last but expected in the first row, so rows do not follow the order of binding.
    // Gone.away has no action behind it: the list shows its raw name with a suffix, in italics,
    // while Test.a appears under its text.
    manager()->shortcuts(4)->setShortcut(int(Qt::SHIFT) | Qt::Key_F2, "Test.a");
    manager()->shortcuts(4)->setShortcut(Qt::Key_F1, "Gone.away");
    QActionShortcutUsedView *used
        = view->findChild<QActionShortcutUsedView *>(QStringLiteral("usedShortcutTab"));
    used->findChild<QComboBox *>(QStringLiteral("contextComboBox"))->setCurrentIndex(4);
    QTreeWidget *tree = used->findChild<QTreeWidget *>(QStringLiteral("shortcutTreeWidget"));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "F1");
    EXPECT_EQ(tree->topLevelItem(0)->text(1), "Gone.away [inactive or removed]");
    EXPECT_TRUE(tree->topLevelItem(0)->font(1).italic());
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Shift+F2");
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "Text of Test.a");

    QPromptAnswer no;
    no.button = QMessageBox::No;
    prompts.queue(no);
    used->deleteShortcut(tree->topLevelItem(1));
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, "Remove shortcut");
    EXPECT_EQ(prompts.requests()[0].text, "Do you really want to remove this shortcut?");
    EXPECT_EQ(manager()->shortcuts(4)->keys().size(), 2);
    // Again no queued answer: the recorder's own one confirms the removal.
    used->deleteShortcut(tree->topLevelItem(1));
    EXPECT_FALSE(manager()->shortcuts(4)->contains(int(Qt::SHIFT) | Qt::Key_F2));
    EXPECT_EQ(tree->topLevelItemCount(), 1);
}

TEST_F(ShortcutConfigView, PictureOfTheGlobalTab)
{
    manager()->shortcuts(0)->setShortcut(int(Qt::SHIFT) | Qt::Key_F3, "Test.a");
    tab(0);
    view->resize(695, 300);
    view->show();
    // Lets the pending show, layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    keepScreenshot(view.get(), "shortcutconfigview");
    view->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(4);
    QCoreApplication::processEvents();
    keepScreenshot(view.get(), "shortcutusedview");
    // The global tab is hidden behind the used list by now, yet its row must still show the key.
    EXPECT_EQ(view->subView(0)
                  ->findChild<QXmlTreeWidget *>(QStringLiteral("actionTreeWidget"))
                  ->findItemByObject("Test.a")
                  ->text(1),
        "Shift+F3");
}
