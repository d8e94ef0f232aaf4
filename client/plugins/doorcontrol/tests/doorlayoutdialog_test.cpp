// The door's camera and layout pickers and the layout edit dialog with the
// console's real grid layout manager and a device with four cameras.

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutsettings.h"
#include "client/live/livekivmodule.h"
#include "client/plugins/doorcontrol/doorlayoutdialog.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/video/videokivmodule.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlaction.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "client/window/kivmodule.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"

#include <QBitArray>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The tests drive the door's picker dialog and the layout edit dialog against a real layout
// manager, with only prompts, popup menus and modal dialogs answered by test code. The constructor
// builds the world both need: a device whose cameras fill the camera tree and a layout group g1 to
// add layouts to. Each test then works a dialog through its own methods and reads the outcome from
// the manager through views() or from the recorded prompts. Responders set on QPopupRunner are
// static, so a test that sets one clears it again before it ends.
class DoorLayoutDialogTest : public ::testing::Test
{
protected:
    DoorLayoutDialogTest()
    {
        QIfHolder<IfDeviceInfo> device;
        EXPECT_TRUE(m_kiv.app().deviceManager()->device(QStringLiteral("cam"), device.slot()));
        device->setActive(true);
        device->setName(QStringLiteral("Recorder"));
        // One bit for each channel: four set bits stand for the four cameras that the tests count
        // on.
        QBitArray mask(4, true);
        device->setMask(QStringLiteral("video"), mask, 3, -1);
        for (int i = 0; i < 4; ++i)
            device->setChannelName(QStringLiteral("video"), i, QStringLiteral("Cam %1").arg(i + 1));
        // Supplies the group tree with one group below the root. The tests address g1 as
        // "layoutGroup.g1" when they add or list layouts.
        m_kiv.shell().layouts()->setTreeSource([] {
            return QString("<item object='group.root' group='1' text='Layouts'>"
                           "<item object='g1' group='1' text='Doors'/></item>");
        });
        // The shell is told of a connection and then asked to load its settings, with the tree
        // source already in place; m_layouts is fetched last.
        m_kiv.shell().settings()->onConnected("srv");
        emit m_kiv.shell().connection()->loadSettings();
        m_layouts = m_kiv.shell().gridLayoutManager();
    }

    // Collects the object names that start with the prefix, in the order the tree shows them from
    // top to bottom. That order is why cameras[0] is the first camera in the tree and cameras[3]
    // the last.
    QStringList objects(QXmlTreeWidget *tree, const char *prefix)
    {
        QStringList found;
        // The type is checked before the static_cast because the iterator visits plain tree items
        // too, and those have no object().
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->type() == QXmlTreeWidgetItem::kType) {
                const QString object = static_cast<QXmlTreeWidgetItem *>(*it)->object();
                if (object.startsWith(QLatin1String(prefix)))
                    found.append(object);
            }
        return found;
    }

    // Puts the views of all areas into one string, in area order. An area without a view leaves an
    // empty field, so four areas with only the first one set give "a|||".
    QString views(const QString &id)
    {
        GridLayoutSettingsInterface *grid = m_layouts->settings(id);
        QStringList list;
        for (int i = 0; i < grid->areaCount(); ++i)
            list.append(grid->view(i));
        return list.join(QLatin1Char('|'));
    }

    // Declared ahead of m_kiv because members are built in this order: the modules exist before
    // the fixture is constructed and are destroyed after it.
    QKivModules m_modules {{qVideoKivModule(), qLiveKivModule()}};
    KivFixture m_kiv;
    GridLayoutManagerInterface *m_layouts = nullptr;
    PromptRecorder m_prompts;
};

} // namespace

TEST_F(DoorLayoutDialogTest, CameraModeListsEveryCameraAndRefusesADevice)
{
    // The last argument picks the mode: 1 lists cameras, 0 in the later tests lists layouts.
    QDoorLayoutDialog dialog(m_kiv.services(), QString(), 1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Cameras"));
    const QStringList cameras = objects(dialog.tree(), "video.");
    // An assertion that stops the test, since cameras[2] is read further down.
    ASSERT_EQ(cameras.size(), 4);
    ASSERT_GE(dialog.tree()->topLevelItemCount(), 1);
    QTreeWidgetItem *root = dialog.tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Cameras"));
    ASSERT_EQ(root->childCount(), 1);
    dialog.tree()->setCurrentItem(root->child(0)); // the device
    dialog.accept();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests()[0].text, QStringLiteral("No camera has been selected!"));
    EXPECT_EQ(m_prompts.requests()[0].title, QStringLiteral("Warning!"));
    // The refused accept() must leave the dialog open, so its result stays at the initial value.
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // An object handed to the constructor becomes the current selection, so this dialog can be
    // accepted at once.
    QDoorLayoutDialog chosen(m_kiv.services(), cameras[2], 1);
    EXPECT_EQ(chosen.selectedObject(), cameras[2]);
    chosen.accept();
    EXPECT_EQ(chosen.result(), QDialog::Accepted);
}

TEST_F(DoorLayoutDialogTest, LayoutModeRefusesAGroupAndMakesANewLayoutOnTheSpot)
{
    // This layout is the group's only one. Later counts of 1 therefore mean that nothing else was
    // left behind.
    const QString kept
        = m_layouts->addLayout("kept", "layout.grid2x2c4", "Kept", 0, "layoutGroup.g1");
    ASSERT_FALSE(kept.isEmpty());
    // A group may be the initial selection, but it is no valid answer: accept() asks for a layout
    // instead.
    QDoorLayoutDialog dialog(m_kiv.services(), QStringLiteral("layoutGroup.g1"), 0);
    EXPECT_EQ(dialog.selectedObject(), QStringLiteral("layoutGroup.g1"));
    dialog.accept();
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests()[0].text, QStringLiteral("No layout has been selected!"));
    const QStringList before = objects(dialog.tree(), "layout.");
    EXPECT_TRUE(before.contains(kept));

    // Cancelled edit: the new layout goes again.
    QPopupRunner::setDialogResponder([](QDialog *) { return int(QDialog::Rejected); });
    EXPECT_TRUE(dialog.createLayout("layout.grid2x2c4", "Door cams", "layoutGroup.g1").isEmpty());
    EXPECT_EQ(m_layouts->items("layoutGroup.g1").size(), 1);

    // Accepted: named from the edit dialog, cameras written, tree refilled.
    QPopupRunner::setDialogResponder([this](QDialog *shown) {
        auto *edit = qobject_cast<QLayoutEditDialog *>(shown);
        // The 2x2 layout has four areas and none is covered, hence a limit of four cameras.
        EXPECT_EQ(edit->cameraLimit(), 4);
        edit->nameEdit()->setText(QStringLiteral("Gate"));
        edit->tree()->setCurrentItem(
            edit->tree()->findItemByObject(objects(edit->tree(), "video.")[0]));
        edit->addCamera();
        edit->addCamera(); // the next camera: the current item moved down
        keepScreenshot(edit, QStringLiteral("layouteditdialog"));
        edit->accept();
        return edit->result();
    });
    // "Door cams" is only the name proposed to the edit dialog; the text typed there, "Gate", is
    // the one that is stored.
    const QString id = dialog.createLayout("layout.grid2x2c4", "Door cams", "layoutGroup.g1");
    // Cleared ahead of the next ASSERT, which would leave the test on failure and keep a responder
    // that points to this fixture.
    QPopupRunner::setDialogResponder({});
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(m_layouts->text(id), QStringLiteral("Gate"));
    EXPECT_EQ(m_layouts->time(id), 5);
    const QStringList cameras = objects(dialog.tree(), "video.");
    EXPECT_TRUE(cameras.isEmpty()); // layout mode: no cameras
    EXPECT_TRUE(
        objects(dialog.tree(), "layout.").contains(id) || dialog.tree()->findItemByObject(id));
    EXPECT_TRUE(views(id).startsWith(QStringLiteral("video.")));
    // Two calls of addCamera() give two camera views; the other two areas of the grid hold none.
    EXPECT_EQ(views(id).count(QLatin1String("video.")), 2);

    // No type, no layout.
    EXPECT_TRUE(dialog.createLayout(QString(), "x", "layoutGroup.g1").isEmpty());
    // With a layout selected in place of the group, the same accept() that was refused above goes
    // through.
    dialog.tree()->selectObject(id);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.show();
    keepScreenshot(&dialog, QStringLiteral("doorlayoutdialog"));
}

TEST_F(DoorLayoutDialogTest, GroupMenuOffersTheLayoutTypesAndANewLayoutWithoutIdShowsNoEdit)
{
    const QString kept
        = m_layouts->addLayout("kept", "layout.grid2x2c4", "Kept", 0, "layoutGroup.g1");
    QDoorLayoutDialog dialog(m_kiv.services(), kept, 0);
    // Counts the dialogs that were run, so the test can tell a cancelled edit from one that was
    // never opened.
    int edits = 0;
    QPopupRunner::setDialogResponder([&edits](QDialog *) {
        ++edits;
        return int(QDialog::Rejected);
    });
    QStringList entries;
    // Notes the entries of the menu and then picks the 2x2 type from the submenu of the first
    // entry. Returning null stands for a menu closed without a choice.
    QPopupRunner::setMenuResponder([&entries](QMenu *menu) -> QAction * {
        // Only the latest menu is kept, so each check below sees the entries of its own call.
        entries.clear();
        for (QAction *action : menu->actions())
            entries.append(action->text());
        QMenu *types = menu->actions().isEmpty() ? nullptr : menu->actions()[0]->menu();
        if (!types)
            return nullptr;
        QList<QXmlAction *> picked = types->findChildren<QXmlAction *>();
        for (QXmlAction *type : picked)
            if (type->object() == QLatin1String("layout.grid2x2c4"))
                return type;
        return nullptr;
    });

    // A layout is no group: an empty menu.
    dialog.contextMenuForItem(kept);
    EXPECT_TRUE(entries.isEmpty());
    EXPECT_EQ(edits, 0);

    // A group: "New layout" with the types; the picked type is edited, and
    // the cancelled edit leaves the group as it was.
    dialog.contextMenuForItem(QStringLiteral("layoutGroup.g1"));
    EXPECT_EQ(entries, QStringList({QStringLiteral("New layout")}));
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(m_layouts->items("layoutGroup.g1").size(), 1);

    // The manager makes no layout (unknown group): no edit dialog, the
    // selection stays.
    EXPECT_TRUE(dialog.createLayout("layout.grid2x2c4", "Lost", "layoutGroup.none").isEmpty());
    // Still the one edit from the menu above.
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(dialog.selectedObject(), kept);
    // Both responders hold references to locals of this test. The checks here are all EXPECT, so
    // these two lines are reached even after a failed one.
    QPopupRunner::setMenuResponder({});
    QPopupRunner::setDialogResponder({});
}

TEST_F(DoorLayoutDialogTest, EditAssignsVisibleAreasInListOrderUpToTheLimit)
{
    const QString id
        = m_layouts->addLayout("merged", "layout.grid2x2c4", "Merged", 0, "layoutGroup.g1");
    ASSERT_FALSE(id.isEmpty());
    GridLayoutSettingsInterface *grid = m_layouts->settings(id);
    // These texts name no camera. They mark each area, so the final comparison shows which ones
    // were overwritten and which were left alone.
    for (int i = 0; i < 4; ++i)
        grid->setView(i, QStringLiteral("old%1").arg(i));
    // Areas count row by row: 0 and 1 on top, 2 and 3 below. A rectangle one column wide and two
    // rows high at area 0 therefore swallows area 2.
    ASSERT_TRUE(m_layouts->settingsObject(id)->setRect(
        0, QRect(0, 0, 1, 2))); // the left column: area 2 covered
    ASSERT_TRUE(grid->isAreaEmpty(2));

    QLayoutEditDialog edit(m_kiv.services(), id, QStringLiteral("Merged"));
    // Four areas less the covered one.
    EXPECT_EQ(edit.cameraLimit(), 3);
    EXPECT_EQ(edit.findChild<QListWidget *>("listWidget")->count(), 0); // old views name no camera
    const QStringList cameras = objects(edit.tree(), "video.");
    edit.accept();
    EXPECT_EQ(m_prompts.requests().last().text, QStringLiteral("No camera is selected!"));
    // Picked against the tree's order, so that a result sorted by camera would not pass. The
    // current item is set each time because addCamera() moves it on.
    for (int i : {3, 1, 0}) {
        edit.tree()->setCurrentItem(edit.tree()->findItemByObject(cameras[i]));
        edit.addCamera();
    }
    // A fourth camera for three visible areas is turned down, and the list stays at three.
    edit.addCamera();
    EXPECT_EQ(m_prompts.requests().last().text, QStringLiteral("Only 3 cameras can be selected!"));
    EXPECT_EQ(edit.findChild<QListWidget *>("listWidget")->count(), 3);
    edit.accept();
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    // The covered area before the last one assigned keeps its view.
    EXPECT_EQ(views(id), QStringList({cameras[3], cameras[1], "old2", cameras[0]}).join('|'));

    // Fewer cameras: a covered area after the last assigned is emptied.
    QLayoutEditDialog again(m_kiv.services(), id, QStringLiteral("Merged"));
    // The dialog reads the stored views back; "old2" in the covered area is not counted as a
    // camera.
    EXPECT_EQ(again.findChild<QListWidget *>("listWidget")->count(), 3);
    // The list holds cameras 3, 1, 0. Removing row 1 twice drops camera 1 and then camera 0, which
    // has moved up into that row.
    again.findChild<QListWidget *>("listWidget")->setCurrentRow(1);
    again.removeCamera();
    again.findChild<QListWidget *>("listWidget")->setCurrentRow(1);
    again.removeCamera();
    again.accept();
    // Camera 3 goes to area 0 and everything behind it is emptied, including "old2", which
    // survived the first edit only because area 3 was assigned after it.
    EXPECT_EQ(views(id), QStringList({cameras[3], QString(), QString(), QString()}).join('|'));
}
