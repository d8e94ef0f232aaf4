// The device tree with the shell's action manager: one action per object,
// icons and double clicks through it; and the action tool button.

#include "client/shell/actionmanager.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/inputcontext.h"
#include "client/shell/pluginmanager.h"
#include "client/widgets/actiontoolbutton.h"
#include "client/widgets/devicetreewidget.h"
#include "media/deviceinfo.h"
#include "tests/support/client/widgets/coreshell.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts the actions it makes; each is named after its object.
class CountingFactory : public ActionFactoryInterface
{
public:
    explicit CountingFactory(int *made)
        : m_made(made)
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(
        QObject *parent, const QString &name, const QHash<QString, QVariant> &context) override
    {
        // Counts creations, not living actions: a tree that is shown twice adds to it twice, even
        // when the first actions are gone.
        ++*m_made;
        auto *action = new QAction(name, parent);
        // Keeps the mode the action was made for, so that a test can tell an action of the old
        // context from one of the new.
        action->setProperty("archmode", context.value("archmode"));
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    int *m_made;
};

// The tests compare icons by cacheKey, which copies of one icon share, so they can tell whether
// this very icon has reached an item.
QIcon colourIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A tree shown from a hand-made document, as the device descriptions never
// list one object twice.
class DocumentTree : public QDeviceTreeWidget
{
public:
    using QDeviceTreeWidget::QDeviceTreeWidget;
    // Hides QWidget::show, so a test that wants the window on screen has to call that one by its
    // qualified name. The order matters: the actions are made from the items, and the icons are
    // taken from the actions.
    void show(const QString &xml)
    {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(xml));
        ASSERT_TRUE(setContent(document.documentElement()));
        createActions();
        refreshIcons();
    }
};

class DeviceTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before a test builds its tree, which reaches the action manager through the core's
        // services.
        core.shell.actionService = &actions;
        ASSERT_TRUE(actions.addCategory("IO", "Inputs and outputs", ""));
        ASSERT_TRUE(actions.registerAction("cam", "IO", "Cameras", "", new CountingFactory(&made)));
        // Live channels 0 and 1, an archive-only channel 2.
        device->setGroupTitle("cam", "Cameras");
        for (int n : {0, 1}) {
            device->setChannel("cam", n, true, 1, -1);
            device->setChannelName("cam", n, QString("Live %1").arg(n));
        }
        device->setChannel("cam", 2, true, 2, 0);
        device->setChannelName("cam", 2, "Archive only");
    }

    QStringList objects(const QDeviceTreeWidget &tree) const
    {
        QStringList list;
        // The iterator takes a tree that is not const; the walk changes nothing. It visits a
        // parent before its children, so a group's heading comes before its channels.
        for (QTreeWidgetItemIterator it(const_cast<QDeviceTreeWidget *>(&tree)); *it; ++it)
            list << static_cast<QXmlTreeWidgetItem *>(*it)->object();
        return list;
    }

    // Declared before the core, so that it is destroyed after the shell that points to it.
    QActionManager actions;
    tolmarc::test::CoreShell core;
    int made = 0;
    QIfHolder<QDeviceInfo> device {new QDeviceInfo(nullptr, nullptr, "dev")};
};

} // namespace

TEST_F(DeviceTree, ListsTheChannelsOfTheContextsModeWithOneLiveActionEach)
{
    QDeviceTreeWidget tree(nullptr, core.services(), {{"archmode", 0}});
    tree.setDevice(device.get(), -1);
    const QString live0 = "cam..live..0..dev..0";
    // The empty first entry is the heading of the group, which has no object and gets no action:
    // three items, two actions made. Channel 2 is left out in live mode.
    EXPECT_EQ(objects(tree), (QStringList {"", live0, "cam..live..0..dev..1"}));
    EXPECT_EQ(made, 2);
    ASSERT_NE(tree.actionFor(live0), nullptr);
    EXPECT_EQ(tree.actionFor(live0)->data().toString(), live0);
    EXPECT_EQ(tree.actionFor(live0)->property("archmode").toInt(), 0);

    // Showing again replaces the actions instead of piling them up.
    tree.setDevice(device.get(), -1);
    // Counts what the tree still owns without running the event loop in between, so the old pair
    // must be gone at once and not wait for a deferred delete.
    EXPECT_EQ(tree.findChildren<QAction *>().size(), 2);

    // In archive mode the archive channels show, with actions for the new context.
    tree.setContext({{"archmode", 1}});
    // The context is changed before the device is shown again, because the actions made then take
    // their archmode from it.
    tree.setDevice(device.get(), 0);
    EXPECT_EQ(objects(tree), (QStringList {"", "cam..arch..0..dev..2"}));
    EXPECT_EQ(tree.actionFor("cam..arch..0..dev..2")->property("archmode").toInt(), 1);
    EXPECT_EQ(tree.findChildren<QAction *>().size(), 1);

    // A null device empties the tree and drops its actions.
    tree.setDevice(nullptr, -1);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_EQ(tree.actionCount(), 0);
}

TEST_F(DeviceTree, TwoItemsWithOneObjectShareOneActionForIconsAndDoubleClicks)
{
    DocumentTree tree(nullptr, core.services());
    tree.resize(300, 300);
    // The children of the outer item become the top-level rows 0, 1 and 2; rows 0 and 2 name the
    // same object.
    const QString xml = "<item><item text='A' object='cam.x'/><item text='B' object='cam.y'/>"
                        "<item text='A again' object='cam.x'/></item>";
    tree.show(xml);
    tree.show(xml);
    // Three rows name two objects, so each show makes two actions. After two shows four have been
    // made and two are left.
    EXPECT_EQ(tree.actionCount(), 2);
    EXPECT_EQ(tree.findChildren<QAction *>().size(), 2);
    EXPECT_EQ(made, 4);

    tree.QWidget::show();
    // The rows need their layout before visualItemRect can give the place to click.
    QCoreApplication::processEvents();
    QAction *action = tree.actionFor("cam.x");
    ASSERT_NE(action, nullptr);
    QSignalSpy triggered(action, &QAction::triggered);
    for (int row : {0, 2}) {
        QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
            tree.visualItemRect(tree.topLevelItem(row)).center());
    }
    EXPECT_EQ(triggered.size(), 2);
    // This point lies below the third row of the 300 pixel high tree, so it hits no item and the
    // count stays at 2.
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 290));
    EXPECT_EQ(triggered.size(), 2);

    // A changed icon reaches the first item of the object at once.
    const QIcon red = colourIcon(Qt::red);
    action->setIcon(red);
    // The action's change signal updates one item for each object; row 2 keeps its old icon until
    // refreshIcons goes through the items.
    EXPECT_EQ(tree.topLevelItem(0)->icon(0).cacheKey(), red.cacheKey());
    EXPECT_NE(tree.topLevelItem(2)->icon(0).cacheKey(), red.cacheKey());
    tree.refreshIcons();
    EXPECT_EQ(tree.topLevelItem(2)->icon(0).cacheKey(), red.cacheKey());
}

TEST(ActionToolButton, HeldWithUncheckAfterReleaseTheActionIsOnOnlyWhileTheButtonIsDown)
{
    for (bool momentary : {true, false}) {
        SCOPED_TRACE(momentary);
        QAction action("Talk");
        action.setCheckable(true);
        if (momentary)
            action.setProperty("uncheckAfterRelease", true);
        QActionToolButton button;
        button.setDefaultAction(&action);
        button.resize(40, 40);
        QSignalSpy triggered(&action, &QAction::triggered);

        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // With the property the action is on as soon as the button is down; an ordinary checkable
        // action changes on release, so it is still off here.
        EXPECT_EQ(action.isChecked(), momentary);
        QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        // The held button triggers twice, on at the press and off at the release. The ordinary one
        // triggers once, at the release, and stays on.
        const QList<bool> expected = momentary ? QList<bool> {true, false} : QList<bool> {true};
        QList<bool> seen;
        for (const QList<QVariant> &args : triggered)
            seen << args[0].toBool();
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(action.isChecked(), !momentary);
    }
}
