// The XML item widgets: a document is shown whole or not at all, choices are
// reported by object and only outside fills, the combo's nested selection and
// popup width, drops as plain text, the hover button and menus.

#include "client/shell/iconmanager.h"
#include "client/widgets/xmlaction.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmlmenu.h"
#include "client/widgets/xmltreewidget.h"

#include <QApplication>
#include <QDomDocument>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The document belongs to the caller, so the returned root element is still part of a living
// document after the call. A parse error only records a failure here and does not stop the test.
QDomElement parse(QDomDocument &document, const QString &xml)
{
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document.documentElement();
}

// "text|object" of every item in iteration order, children indented by ">".
QStringList shown(const QTreeWidget &tree)
{
    QStringList lines;
    // The iterator visits each item depth first, a parent before its children, whether or not the
    // rows are expanded. It takes a non-const tree, hence the cast; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(&tree)); *it; ++it) {
        QString prefix;
        // One mark per ancestor: "Door" is "&gt;Door" when "Cameras" is a top-level item, and
        // "&gt;&gt;Door" when the root "Devices" is shown above it.
        for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent())
            prefix += QLatin1Char('>');
        // The cast is unchecked, so this helper may only be given trees whose items were all made
        // by setContent.
        lines << prefix + (*it)->text(0) + QLatin1Char('|')
                + static_cast<QXmlTreeWidgetItem *>(*it)->object();
    }
    return lines;
}

// Without the root, top-level row 0 is the heading "Cameras", which has no object, and row 1 is
// "Relay". Several tests below rely on these positions, so reordering the items breaks them.
const char *kDevices = "<item text='Devices'>"
                       "<item text='Cameras'>"
                       "<item text='Door' object='camera.dvr.1' icon='camera'/>"
                       "<item text='Yard' object='camera.dvr.2'/>"
                       "</item>"
                       "<item text='Relay' object='output.dvr.1'/>"
                       "</item>";

} // namespace

// Runs each document against a tree that is already filled and has a current item, so that a
// refusal must also remove the old items, and losing the current item must go unreported.
TEST(XmlTreeWidget, ADocumentIsShownWholeOrNotAtAllAndFillingReportsNothing)
{
    struct Case
    {
        const char *name;
        const char *xml;
        bool showRoot;
        bool result;
        QStringList items;
    };
    // The root's tag matters only when the root itself is shown: "list" around an item passes
    // without the root and is refused with it. A wrong tag below the root refuses the document at
    // whatever depth it stands.
    const QList<Case> cases {
        {"headings and nesting", kDevices, false, true,
            {"Cameras|", ">Door|camera.dvr.1", ">Yard|camera.dvr.2", "Relay|output.dvr.1"}},
        {"with the root", kDevices, true, true,
            {"Devices|", ">Cameras|", ">>Door|camera.dvr.1", ">>Yard|camera.dvr.2",
                ">Relay|output.dvr.1"}},
        {"another tag deep inside",
            "<item><item text='A' object='a'><item text='B' object='b'/>"
            "<entry text='C' object='c'/></item></item>",
            false, false, {}},
        {"another root without the root", "<list><item text='A' object='a'/></list>", false, true,
            {"A|a"}},
        {"another root with the root", "<list><item text='A' object='a'/></list>", true, false, {}},
        {"nothing inside", "<item/>", false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXmlTreeWidget tree;
        QDomDocument previous;
        ASSERT_TRUE(tree.setContent(parse(previous, kDevices), false));
        // Row 1 is "Relay", which has an object and can be chosen. The spy is created after this
        // line so that this choice is not counted.
        tree.setCurrentItem(tree.topLevelItem(1));
        QSignalSpy changed(&tree, &QXmlTreeWidget::currentItemChanged);
        QDomDocument document;
        EXPECT_EQ(tree.setContent(parse(document, c.xml), c.showRoot), c.result);
        // For a refused document the expected list is empty: neither the previous items nor those
        // before the wrong tag, such as "A" and "B", may remain.
        EXPECT_EQ(shown(tree), c.items);
        EXPECT_EQ(changed.size(), 0);
    }
}

// An item without an object is a heading: enabled, but neither selectable nor draggable, and never
// editable. Items with an object get the full set of flags and follow setItemsTextEditable.
TEST(XmlTreeWidget, HeadingsCannotBeChosenAndItemsCarryTheirLooks)
{
    QXmlTreeWidget tree;
    tree.setColumnCount(2);
    QDomDocument document;
    ASSERT_TRUE(tree.setContent(parse(document,
        "<item><item text='Head' additionalText='x'/>"
        "<item text='Cam' additionalText='  2nd ' object='camera.dvr.1'/></item>")));
    QTreeWidgetItem *heading = tree.topLevelItem(0);
    QTreeWidgetItem *camera = tree.topLevelItem(1);
    EXPECT_EQ(heading->type(), 1000);
    EXPECT_EQ(heading->flags(), Qt::ItemIsEnabled);
    EXPECT_TRUE(heading->font(0).italic());
    EXPECT_EQ(heading->background(0).color(), QColor(Qt::lightGray));
    EXPECT_EQ(camera->flags(),
        Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    EXPECT_EQ(camera->text(1), "  2nd "); // taken as it stands

    // The spy is in place before the flags change, because QTreeWidget emits itemChanged for a
    // change of flags too. Only a change of text may come out as itemTextEdited.
    QSignalSpy edited(&tree, &QXmlTreeWidget::itemTextEdited);
    tree.setItemsTextEditable(true);
    EXPECT_TRUE(camera->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(heading->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(edited.size(), 0);
    // Setting the text from code counts as an edit while the items are editable; the report names
    // the item by its object, followed by the new text.
    camera->setText(0, "Gate");
    ASSERT_EQ(edited.size(), 1);
    EXPECT_EQ(edited[0], (QVariantList {"camera.dvr.1", "Gate"}));
    tree.setItemsTextEditable(false);
    EXPECT_FALSE(camera->flags() & Qt::ItemIsEditable);
}

// Two items share the object "a". The lookup goes in iteration order, so the nested "One" is found
// before the top-level "Two".
TEST(XmlTreeWidget, SelectionIsByObjectAndTheFirstOfTwoItemsWins)
{
    QXmlTreeWidget tree;
    QDomDocument document;
    ASSERT_TRUE(tree.setContent(parse(document,
        "<item><item text='G'><item text='One' object='a'/></item>"
        "<item text='Two' object='a'/><item text='Three' object='b'/></item>")));
    QSignalSpy changed(&tree, &QXmlTreeWidget::currentItemChanged);

    EXPECT_TRUE(tree.selectObject("a"));
    EXPECT_EQ(tree.currentItem()->text(0), "One");
    EXPECT_EQ(tree.findItemByObject("a")->text(0), "One");
    EXPECT_TRUE(tree.selectObject("b"));
    // An unknown object returns false and leaves "b" chosen, whereas the empty string succeeds and
    // clears the choice.
    EXPECT_FALSE(tree.selectObject("missing"));
    EXPECT_EQ(tree.selectedObject(), "b");
    EXPECT_TRUE(tree.selectObject(""));
    EXPECT_EQ(tree.currentItem(), nullptr);
    EXPECT_EQ(tree.selectedObject(), "");
    // The two reports are for "a" and "b". Neither the failed lookup nor the clearing adds one.
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toString(), "b");

    // Positions count all items in iteration order, nested ones and headings included: 0 is "G", 1
    // "One", 2 "Two", 3 "Three". A heading and a position outside 0 to 3 both give the empty
    // string.
    EXPECT_EQ(tree.objectAt(0), "");
    EXPECT_EQ(tree.objectAt(2), "a");
    EXPECT_EQ(tree.objectAt(3), "b");
    EXPECT_EQ(tree.objectAt(4), "");
    EXPECT_EQ(tree.objectAt(-1), "");
}

// Follows the choice from a nested item to a top-level one and back, since the combo has to move
// its root index each time to show the right text.
TEST(XmlComboBox, ANestedChoiceShowsItsTextAndOnlyRealChangesAreReported)
{
    QXmlComboBox combo;
    QSignalSpy changed(&combo, &QXmlComboBox::currentItemChanged);
    QDomDocument document;
    ASSERT_TRUE(combo.setContent(parse(document, kDevices)));
    EXPECT_EQ(changed.size(), 0);

    combo.setSelectedObject("camera.dvr.2");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), "camera.dvr.2");
    EXPECT_EQ(combo.currentText(), "Yard");
    // The combo's root is now the parent of "Yard", because a closed combo box can only show a row
    // directly below its root.
    EXPECT_EQ(combo.rootModelIndex().data().toString(), "Cameras");

    // Choosing the object that is already chosen returns early, so the count stays at 1.
    combo.setSelectedObject("camera.dvr.2");
    EXPECT_EQ(changed.size(), 1);
    combo.setSelectedObjectNoSignals("output.dvr.1");
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(combo.selectedObject(), "output.dvr.1");
    EXPECT_EQ(combo.currentText(), "Relay");
    // "Relay" is a top-level item, so the root goes back to the invalid index, which stands for
    // the top of the model.
    EXPECT_FALSE(combo.rootModelIndex().isValid());

    combo.setSelectedObject("camera.dvr.1");
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toString(), "camera.dvr.1");

    // The popup shows the whole tree; closing it goes back to the choice.
    combo.showPopup();
    // An invalid root is what makes the popup list start at the top level instead of inside
    // "Cameras".
    EXPECT_FALSE(combo.rootModelIndex().isValid());
    EXPECT_GE(combo.tree()->minimumWidth(), 150);
    // Closing moves the root back to "Cameras" so that "Door" shows again. The choice itself has
    // not changed, so there is no further report.
    combo.hidePopup();
    EXPECT_EQ(combo.currentText(), "Door");
    EXPECT_EQ(changed.size(), 2);
}

// Checks both sides of the limit: a one-letter text falls back to 150 pixels, and 120 wide letters
// take the column's width plus 5.
TEST(XmlComboBox, ThePopupIsNeverNarrowerThan150PixelsAndTheHintIsAsWide)
{
    QXmlComboBox combo;
    QDomDocument narrow;
    ASSERT_TRUE(combo.setContent(parse(narrow, "<item><item text='A' object='a'/></item>")));
    EXPECT_EQ(combo.popupWidth(), 150);
    EXPECT_EQ(combo.sizeHint().width(), 150);

    QDomDocument wide;
    const QString text(120, QLatin1Char('W'));
    ASSERT_TRUE(combo.setContent(
        parse(wide, QString("<item><item text='%1' object='a'/></item>").arg(text))));
    EXPECT_GT(combo.popupWidth(), 150);
    EXPECT_EQ(combo.popupWidth(), combo.tree()->columnWidth(0) + 5);
    EXPECT_EQ(combo.sizeHint().width(), combo.popupWidth());

    // A refused document empties the combo as it does the tree, so the earlier wide item is gone.
    QDomDocument bad;
    EXPECT_FALSE(combo.setContent(parse(bad, "<item><x/></item>")));
    EXPECT_EQ(combo.count(), 0);
}

// Sends enter, move and drop events straight to the viewport. Each of the three stages has its own
// rule, so a case may pass one and fail the next.
TEST(XmlTreeWidget, DroppedTextsAreAcceptedWhenTheyAreObjectsOfTheTreeOrAnyDropIsAllowed)
{
    struct Case
    {
        const char *name;
        bool acceptAny;
        const char *text;
        bool overItem;
        bool accepted;
        QStringList droppedOnAnother; // dropped, target
    };
    const QList<Case> cases {
        {"own object on an item", false, "output.dvr.1", true, true,
            {"output.dvr.1", "camera.dvr.1"}},
        {"own object in empty space", false, "output.dvr.1", false, true, {}},
        {"foreign text", false, "PtzMove.left", true, false, {}},
        {"foreign text, any drop", true, "PtzMove.left", true, true, {}},
        {"foreign text in empty space, any drop", true, "PtzMove.left", false, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QXmlTreeWidget tree;
        tree.setAcceptDrops(true);
        tree.acceptAnyDrop = c.acceptAny;
        tree.resize(300, 300);
        QDomDocument document;
        ASSERT_TRUE(tree.setContent(parse(document, kDevices)));
        // "Door" is nested, so its row has a rectangle to aim at only once its parent is expanded
        // and the tree is laid out.
        tree.expandAll();
        tree.show();
        QCoreApplication::processEvents();
        QSignalSpy onAnother(&tree, &QXmlTreeWidget::itemDroppedOnAnother);
        QSignalSpy dropped(&tree, &QXmlTreeWidget::objectDropped);

        const QPoint pos = c.overItem
            ? tree.visualItemRect(tree.findItemByObject("camera.dvr.1")).center()
            : QPoint(150, 280);
        // Makes sure that the point is what the case says. The fixed point (150, 280) counts as
        // empty space only while the rows end above it.
        ASSERT_EQ(tree.itemAt(pos) != nullptr, c.overItem);
        QMimeData mime;
        mime.setText(c.text);
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &enter);
        // Entering depends on the text alone, not on the position: an object of the tree is
        // accepted even over empty space.
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        if (!c.accepted)
            continue;
        QDragMoveEvent move(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &move);
        // Over empty space only a tree that takes any drop goes on accepting.
        EXPECT_EQ(move.isAccepted(), c.overItem || c.acceptAny);
        // The drop is sent even where the move was refused, as for the tree's own object in empty
        // space, and objectDropped must still come exactly once.
        QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &drop);
        ASSERT_EQ(dropped.size(), 1);
        EXPECT_EQ(dropped[0][0].toString(), c.text);
        // itemDroppedOnAnother needs both ends to be objects of the tree. Foreign text dropped on
        // "Door" is therefore reported through objectDropped only.
        if (c.droppedOnAnother.isEmpty()) {
            EXPECT_EQ(onAnother.size(), 0);
        } else {
            ASSERT_EQ(onAnother.size(), 1);
            EXPECT_EQ(onAnother[0][0].toString(), c.droppedOnAnother[0]);
            EXPECT_EQ(onAnother[0][1].toString(), c.droppedOnAnother[1]);
        }
    }
}

// The text is an object of the tree, so entering succeeds and a refusal of the move can only come
// from the heading under the pointer. With acceptAnyDrop the same move is accepted.
TEST(XmlTreeWidget, MovingOverAHeadingIsRefusedWithoutAnyDrop)
{
    QXmlTreeWidget tree;
    tree.setAcceptDrops(true);
    tree.resize(300, 300);
    QDomDocument document;
    ASSERT_TRUE(tree.setContent(parse(document, kDevices)));
    tree.show();
    QCoreApplication::processEvents();
    const QPoint heading = tree.visualItemRect(tree.topLevelItem(0)).center();
    QMimeData mime;
    mime.setText("output.dvr.1");
    QDragEnterEvent enter(heading, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(heading, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
    tree.acceptAnyDrop = true;
    // A new event is needed because the first one already carries its refusal.
    QDragMoveEvent again(heading, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &again);
    EXPECT_TRUE(again.isAccepted());
}

// The button follows the mouse from row to row, and it must disappear both over empty space and
// when the mouse leaves the tree.
TEST(XmlTreeWidget, TheHoverButtonSitsAtTheRowsRightEndAndReportsItsItem)
{
    QXmlTreeWidget tree;
    tree.resize(300, 300);
    QDomDocument document;
    ASSERT_TRUE(tree.setContent(parse(document, kDevices)));
    tree.expandAll();
    auto *button = new QToolButton;
    tree.setToolButton(button);
    tree.show();
    QCoreApplication::processEvents();
    QSignalSpy clicked(&tree, &QXmlTreeWidget::toolButtonClicked);

    const QRect row = tree.visualItemRect(tree.findItemByObject("camera.dvr.2"));
    QTest::mouseMove(tree.viewport(), row.center());
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->width(), row.height());
    EXPECT_EQ(button->height(), row.height());
    // The button's geometry is in the tree's coordinates and the row's rectangle in the
    // viewport's, so one has to be mapped before they can be compared.
    EXPECT_EQ(tree.viewport()->mapFrom(&tree, button->geometry().topRight()).x(), row.right());
    button->click();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].toString(), "camera.dvr.2");

    QTest::mouseMove(tree.viewport(), QPoint(150, 290));
    EXPECT_FALSE(button->isVisible());
    // Brings the button back first; otherwise it would already be hidden and the leave event would
    // prove nothing.
    QTest::mouseMove(tree.viewport(), row.center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tree, &leave);
    EXPECT_FALSE(button->isVisible());

    // The tree owns the button it was given: replacing it with null deletes it, which the QPointer
    // shows by becoming null.
    QPointer<QToolButton> old(button);
    tree.setToolButton(nullptr);
    EXPECT_TRUE(old.isNull());
}

// The tags differ on purpose, since only the presence of child elements decides between a sub-menu
// and an action.
TEST(XmlMenu, ElementsWithChildrenBecomeSubMenusAndLeavesActions)
{
    QIconManager icons;
    QXmlMenu menu(icons);
    QDomDocument document;
    ASSERT_TRUE(menu.setContent(parse(document,
        "<views text='Views'><view text='Live' object='LiveView'/>"
        "<group text='More'><x text='Map' object='EmapView'/><x text='Empty'/></group>"
        "<note text='Heading'/></views>")));
    EXPECT_EQ(menu.title(), "Views");
    const QList<QAction *> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    auto *live = qobject_cast<QXmlAction *>(actions[0]);
    // The cast tells an entry made from a leaf from the plain QAction that a sub-menu brings with
    // it.
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->object(), "LiveView");
    EXPECT_EQ(live->text(), "Live");
    QMenu *more = actions[1]->menu();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->title(), "More");
    ASSERT_EQ(more->actions().size(), 2);
    EXPECT_EQ(qobject_cast<QXmlAction *>(more->actions()[0])->object(), "EmapView");
    // A leaf without an object is still a QXmlAction, so code that handles a triggered action has
    // to expect an empty string.
    EXPECT_EQ(qobject_cast<QXmlAction *>(more->actions()[1])->object(), "");
    auto *heading = qobject_cast<QXmlAction *>(actions[2]);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->object(), "");
    EXPECT_EQ(heading->text(), "Heading");
}
