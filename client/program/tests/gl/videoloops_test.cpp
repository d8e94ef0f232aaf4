// The video tiles' own loops in an operator window of the composed console,
// logged in on the real server's command port and showing a camera of the
// real recorder stand-in through the server's message proxy: under the
// tile's context menu, a camera dragged from its tile, the question whether
// to take the camera off, an action button's menu and drag and the layout
// tree's menu, the recorder goes away, then the server. The loop returns into whole objects
// (the layout area, its display and layers are there when it returns), the
// console shows the loss and returns to the connect screen; the sanitizers
// report nothing.

#include "client/live/gridlayoutmanagerview.h"
#include "client/live/gridlayoutview.h"
#include "client/program/kiventry.h"
#include "client/program/tests/gl/clipserverconsoletest.h"
#include "client/shell/messagecenter.h"
#include "client/shell/prompt.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "tests/support/client/shell/promptrecorder.h"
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
        ASSERT_TRUE(logInOnCommandPort(*m_console, *m_server, "vik", "Vik-pw-1"));
        QString why;
        ASSERT_TRUE(m_recorder->serveThrough(*m_console, *m_server, "vik", "Vik-pw-1", &why))
            << why.toStdString();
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

    QKiv &shell() { return m_console->shell(); }
    QGridLayoutView *view()
    {
        return m_windows.empty() ? nullptr : m_windows.front()->findChild<QGridLayoutView *>();
    }
    // An action button dropped on the tile's first cell, as an
    // administrator drops one from the toolbox; its place.
    QPoint dropButton()
    {
        QGridLayoutView *area = view();
        const QPoint at = area->areaRects().value(0).topLeft() + QPoint(8, 8);
        QMimeData mime;
        mime.setText("AdminLoginAction");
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
