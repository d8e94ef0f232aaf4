// The video tiles' own loops in an operator window of the composed console,
// logged in on the real server's command port and showing a camera of the
// real recorder stand-in through the server's message proxy: under the
// tile's context menu, a camera dragged from its tile, the question whether
// to take the camera off, an action button's menu and drag, the layout
// tree's menu, and a door's panel over the tile (its drag, its menu) and
// its action button's menu, the recorder goes away, then the server. The loop returns into whole
// objects (the layout area, its display and layers are there when it returns), the console shows
// the loss and returns to the connect screen; the sanitizers report nothing.

#include "client/live/gridlayoutmanagerview.h"
#include "client/live/gridlayoutview.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/doorcontrol/videolayerdoors.h"
#include "client/program/kiventry.h"
#include "client/program/tests/gl/clipserverconsoletest.h"
#include "client/shell/messagecenter.h"
#include "client/shell/prompt.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "media/ifchannels.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/doorinstallation.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/client/window/servedrecorder.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

const QString kLoopDvr = QStringLiteral("pelk.loops");
const QString kLoopCamera = QStringLiteral("video..live..0..pelk.loops..0");

class VideoLoopsTest : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        TolmarcServerTest::SetUp();
        if (HasFatalFailure())
            return;
        {
            KivFixture local;
            ASSERT_TRUE(logInLocally(local, *m_server));
            ASSERT_TRUE(createServerUser(local, "vik", "Vik-pw-1", true, {kLoopDvr}));
            local.shell().connection()->disconnect();
        }
        m_recorder = std::make_unique<ServedRecorder>(
            QStringLiteral(TOLMARC_RECORDER_PROGRAM), m_folder.path(), kLoopDvr, m_cameraLines);
        ASSERT_NE(m_recorder->port(), 0) << m_recorder->output().constData();
        m_modules = std::make_unique<QKivModules>(kivShellModules());
        m_console = std::make_unique<KivFixture>(QStringList {}, [](const QString &path) {
            ServedRecorder::copyPlugins(QStringLiteral(TOLMARC_CORE_PLUGIN_DIR), path);
        });
        if (m_withDoors) {
            shell().pluginManager()->add(new QKivPluginDoorControl("tolmarc", &shell()));
            shell().plugins()->loadPlugins(m_console->applicationPath() + "/kivplugins", &shell());
        }
        ASSERT_TRUE(logInOnCommandPort(*m_console, *m_server, "vik", "Vik-pw-1"));
        QString why;
        ASSERT_TRUE(m_recorder->serveThrough(*m_console, *m_server, "vik", "Vik-pw-1", &why))
            << why.toStdString();
        beforeWindow();
        if (HasFatalFailure())
            return;
        m_windows = openFrontWindow(shell());
        ASSERT_EQ(m_windows.size(), 1u);
        shell().windows()->windowState("window.n0")->setView(kLoopCamera);
        // The camera on a display, administrator mode on (its edits).
        ASSERT_TRUE(waitFor(
            [&] {
                QGridLayoutView *v = view();
                return v && v->display() && v->areaRects().size() == 1;
            },
            30000));
        shell().admin()->enterAdministratorMode();
    }
    void TearDown() override
    {
        QPopupRunner::setMenuResponder({});
        QPopupRunner::setDragResponder({});
        if (m_console)
            shell().admin()->logOut();
        m_windows.clear();
        if (m_console && shell().connection()->isConnected())
            shell().connection()->disconnect();
        m_console.reset();
        m_modules.reset();
        m_recorder.reset();
        TolmarcServerTest::TearDown();
    }

    // What a case of doors sets up on the server before the window opens.
    virtual void beforeWindow() { }

    QKiv &shell() { return m_console->shell(); }
    QGridLayoutView *view()
    {
        return m_windows.empty() ? nullptr : m_windows.front()->findChild<QGridLayoutView *>();
    }
    // An action button dropped on the tile's first cell, as an
    // administrator drops one from the toolbox; its place.
    QPoint dropButton(const QString &action = QStringLiteral("AdminLoginAction"))
    {
        QGridLayoutView *area = view();
        const QPoint at = area->areaRects().value(0).topLeft() + QPoint(8, 8);
        QMimeData mime;
        mime.setText(action);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(area, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // Placed from the display's tasks.
        waitFor([] { return false; }, 500);
        return at;
    }
    QString pageName()
    {
        auto *page = qobject_cast<QViewWidget *>(m_windows.front()->page());
        return page ? page->name() : QString();
    }

    // Inside the loop: the recorder goes, the tile lives on connected, then
    // the server goes, and the connection waits for the loop to return.
    void loseBothInside(const char *kind)
    {
        SCOPED_TRACE(kind);
        QPointer<QGridLayoutView> area = view();
        m_recorder.reset();
        waitFor([] { return false; }, 1500);
        EXPECT_TRUE(shell().connection()->isConnected());
        EXPECT_FALSE(area.isNull());
        EXPECT_EQ(m_server->stop(), 0);
        EXPECT_TRUE(waitFor([] { return QPopupRunner::isEndingLoops(); }, 30000));
        EXPECT_EQ(shell().connection()->connectionState(), Connected);
        // What the loop returns into is whole.
        EXPECT_FALSE(area.isNull());
        EXPECT_NE(area ? area->display() : nullptr, nullptr);
        m_held = true;
    }
    void expectTheConnectScreen()
    {
        EXPECT_TRUE(m_held);
        EXPECT_TRUE(waitFor(
            [&] { return shell().connection()->connectionState() == Disconnected; }, 30000));
        EXPECT_TRUE(waitFor([&] { return pageName() == "ConnectionView"; }, 10000))
            << pageName().toStdString();
        EXPECT_TRUE(shell().message()->currentMessage().contains("Tolmarc: Network error !"))
            << shell().message()->currentMessage().toStdString();
    }

    // Further settings of the stand-in's camera.
    QString m_cameraLines;
    // The console's built-in door plug-in, as the program adds it.
    bool m_withDoors = false;
    QTemporaryDir m_folder;
    std::unique_ptr<ServedRecorder> m_recorder;
    std::unique_ptr<QKivModules> m_modules;
    std::unique_ptr<KivFixture> m_console;
    std::vector<std::unique_ptr<QMainApplicationWindow>> m_windows;
    bool m_held = false;
    PromptRecorder m_prompts;
};

// The stand-in's camera behind a fisheye lens.
class FisheyeLoopsTest : public VideoLoopsTest
{
protected:
    void SetUp() override
    {
        m_cameraLines = QStringLiteral("fisheye=1\n");
        VideoLoopsTest::SetUp();
    }
};

// The console with its built-in door plug-in, the server's door service on the
// fake installation of door controllers, and the door "Front" shown on the
// stand-in's camera: its panel over the tile.
class DoorLoopsTest : public VideoLoopsTest
{
protected:
    void SetUp() override
    {
        m_withDoors = true;
        VideoLoopsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return !panels().isEmpty(); }, 30000)) << "no door panel";
    }
    void beforeWindow() override
    {
        ASSERT_GT(m_installation.port(), 0);
        ASSERT_TRUE(m_installation.connectServer(&shell()));
        QIfHolder<IfDeviceInfo> device;
        int index = -1;
        ASSERT_TRUE(waitFor(
            [&] {
                if (!device)
                    shell().app()->deviceManager()->device("tolmarc", device.slot());
                const QBitArray mask = device ? device->mask("door", 3, -1) : QBitArray();
                for (int i = 0; i < mask.size() && index < 0; ++i)
                    if (mask.testBit(i))
                        index = i;
                return index >= 0;
            },
            30000))
            << "no door";
        m_door = device->channelPath("door", index, -1);
        QIfHolder<IfDoor> door = shell().app()->objectManager()->object<IfDoor>(m_door);
        ASSERT_TRUE(door);
        QIfHolder<IfDoorSetLayout> command = qCreateCommand<IfDoorSetLayout>(*shell().app());
        ASSERT_TRUE(command);
        QDoorSetLayoutReq *request = qCmdRequest<QDoorSetLayout>(command.get());
        request->index = index;
        request->layout.layout = kLoopCamera;
        door->request(command.get());
        ASSERT_TRUE(QCmdDialog::runCommand(command.get(), nullptr, shell().appLog(), QString()));
        ASSERT_TRUE(waitFor([&] { return door->layout() == kLoopCamera; }, 20000));
    }

    // The door panels over the tile.
    QList<QRect> panels()
    {
        VideoDisplayInterfaceEx *display = view() ? view()->display() : nullptr;
        QVideoLayerDoors *layer = nullptr;
        for (int i = 0; display && i < display->layerCount(); ++i)
            if (auto *doors = dynamic_cast<QVideoLayerDoors *>(display->layer(i)))
                layer = doors;
        QList<QRect> rects;
        if (!layer)
            return rects;
        QMutexLocker locker(display->mutex());
        for (const QVideoLayerDoorItem *item : layer->items(0))
            rects << item->rect();
        return rects;
    }
    // A left press on the panel, and its release at once (a click) or none.
    void pressPanel(bool click)
    {
        QGridLayoutView *area = view();
        const QPoint at = panels().value(0).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, area->mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, {});
        QApplication::sendEvent(area, &press);
        if (!click)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, at, area->mapToGlobal(at), Qt::LeftButton,
            Qt::NoButton, {});
        QApplication::sendEvent(area, &release);
    }

    // The loop opens from the layer's or the action's own task.
    void expectTheConnectScreenOnceHeld()
    {
        EXPECT_TRUE(waitFor([&] { return m_held; }, 10000)) << "no loop was held";
        expectTheConnectScreen();
        keepScreenScreenshot("doorloops_connect_screen");
    }

    DoorInstallation m_installation;
    QString m_door;
};

} // namespace

TEST_F(VideoLoopsTest, TheTilesMenuOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    QGridLayoutView *area = view();
    ASSERT_NE(area, nullptr);
    QPopupRunner::setMenuResponder([&](QMenu *) -> QAction * {
        loseBothInside("menu");
        return nullptr;
    });
    const QPoint at = area->areaRects().value(0).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    QApplication::sendEvent(area, &event);
    expectTheConnectScreen();
}

TEST_F(VideoLoopsTest, ACameraDraggedFromItsTileOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    QGridLayoutView *area = view();
    ASSERT_NE(area, nullptr);
    QPopupRunner::setDragResponder([&](QDrag *) {
        loseBothInside("drag");
        return Qt::IgnoreAction;
    });
    const QPoint at = area->areaRects().value(0).center();
    QMouseEvent press(
        QEvent::MouseButtonPress, at, area->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(area, &press);
    const QPoint to = at + QPoint(40, 40);
    QMouseEvent move(
        QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(area, &move);
    expectTheConnectScreen();
}

TEST_F(VideoLoopsTest, AnActionButtonDraggedOrItsMenuOutliveTheRecorderAndTheServerGoingUnderThem)
{
    QGridLayoutView *area = view();
    ASSERT_NE(area, nullptr);
    const QPoint at = dropButton();
    // Its menu first, answered with nothing while the recorder stays.
    int menus = 0;
    QPopupRunner::setMenuResponder([&](QMenu *) -> QAction * {
        ++menus;
        return nullptr;
    });
    QMouseEvent right(
        QEvent::MouseButtonPress, at, area->mapToGlobal(at), Qt::RightButton, Qt::RightButton, {});
    QApplication::sendEvent(area, &right);
    ASSERT_EQ(menus, 1) << "no button took the press";
    // Dragged, both go under the drag.
    QPopupRunner::setDragResponder([&](QDrag *) {
        loseBothInside("button drag");
        return Qt::IgnoreAction;
    });
    QMouseEvent press(
        QEvent::MouseButtonPress, at, area->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(area, &press);
    expectTheConnectScreen();
}

TEST_F(VideoLoopsTest, TheTilesRemovalQuestionOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    QGridLayoutView *area = view();
    ASSERT_NE(area, nullptr);
    // The question whether to take the camera off its tile: answered Ok
    // once both have gone, the tile's layout is still there to take it.
    const QPrompt::Responder before = QPrompt::setResponder([&](const QPromptRequest &request) {
        QPromptAnswer answer;
        if (request.text == "Are you sure you want to remove this item?") {
            loseBothInside("removal question");
            answer.button = QMessageBox::Ok;
        }
        return answer;
    });
    area->removeView(0);
    QPrompt::setResponder(before);
    expectTheConnectScreen();
}

TEST_F(VideoLoopsTest, TheLayoutTreesMenuOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    QGridLayoutManagerView *tree = m_windows.front()->findChild<QGridLayoutManagerView *>();
    ASSERT_NE(tree, nullptr);
    int menus = 0;
    QPopupRunner::setMenuResponder([&](QMenu *) -> QAction * {
        ++menus;
        loseBothInside("layout tree menu");
        return nullptr;
    });
    // The recorder's first layout, which an administrator may bind a key to.
    QString layout;
    ASSERT_TRUE(waitFor([&] {
        for (QXmlTreeWidget *items : tree->findChildren<QXmlTreeWidget *>())
            for (QTreeWidgetItemIterator it(items); *it && layout.isEmpty(); ++it)
                if (auto *item = dynamic_cast<QXmlTreeWidgetItem *>(*it);
                    item && item->object().startsWith("layout."))
                    layout = item->object();
        return !layout.isEmpty();
    }));
    tree->contextMenuForItem(layout);
    ASSERT_EQ(menus, 1);
    expectTheConnectScreen();
}

TEST_F(FisheyeLoopsTest, TheLensDialogOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    QGridLayoutView *area = view();
    ASSERT_NE(area, nullptr);
    // The tile's menu offers the lens's configuration to an administrator;
    // both go while its dialog is open.
    QStringList entries;
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions()) {
            entries << action->text();
            if (action->text() == "Fisheye lens configuration")
                return action;
        }
        return nullptr;
    });
    QString opened;
    const auto dialogs = QPopupRunner::setDialogResponder([&](QDialog *dialog) {
        opened = dialog->metaObject()->className();
        loseBothInside("fisheye dialog");
        return int(QDialog::Rejected);
    });
    const QPoint at = area->areaRects().value(0).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    QApplication::sendEvent(area, &event);
    QPopupRunner::setDialogResponder(dialogs);
    EXPECT_EQ(opened, "QFisheyeConfigurationDialog") << entries.join(", ").toStdString();
    expectTheConnectScreen();
}

TEST_F(DoorLoopsTest, ADoorPanelDraggedOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    ASSERT_NE(view(), nullptr);
    // The administrator holds the panel: its drag starts, and both go under
    // it.
    QString dragged;
    QPopupRunner::setDragResponder([&](QDrag *drag) {
        dragged = drag->mimeData()->text();
        keepScreenScreenshot("doorloops_panel_drag");
        loseBothInside("door panel drag");
        return Qt::IgnoreAction;
    });
    pressPanel(false);
    expectTheConnectScreenOnceHeld();
    EXPECT_TRUE(dragged.startsWith("door")) << dragged.toStdString();
}

TEST_F(DoorLoopsTest, ADoorsMenuOnItsPanelOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    ASSERT_NE(view(), nullptr);
    QStringList entries;
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions())
            entries << action->text();
        keepScreenScreenshot("doorloops_panel_menu");
        loseBothInside("door panel menu");
        return nullptr;
    });
    pressPanel(true);
    expectTheConnectScreenOnceHeld();
    EXPECT_TRUE(entries.value(0).startsWith("Front")) << entries.join(", ").toStdString();
}

TEST_F(DoorLoopsTest, ADoorButtonsMenuOnTheTileOutlivesTheRecorderAndTheServerGoingUnderIt)
{
    QGridLayoutView *area = view();
    ASSERT_NE(area, nullptr);
    // The door dropped on the tile as an action button by the administrator;
    // the operator's press on it opens the door's menu.
    const QPoint at = dropButton(m_door);
    shell().admin()->logOut();
    QStringList entries;
    QPopupRunner::setMenuResponder([&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions())
            entries << action->text();
        keepScreenScreenshot("doorloops_button_menu");
        loseBothInside("door button menu");
        return nullptr;
    });
    QMouseEvent press(
        QEvent::MouseButtonPress, at, area->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(area, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, area->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(area, &release);
    // The action opens its menu from its own timer, not under the press.
    EXPECT_TRUE(entries.isEmpty());
    expectTheConnectScreenOnceHeld();
    EXPECT_TRUE(entries.value(0).startsWith("Front")) << entries.join(", ").toStdString();
}
