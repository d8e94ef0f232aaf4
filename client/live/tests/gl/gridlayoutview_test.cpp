// The grid layout view on a real OpenGL widget: drops by MIME format and
// edit mode, embedded views, double clicks and the group sequence.

#include "client/live/gridlayoutsettings.h"
#include "client/live/gridlayoutview.h"
#include "client/live/tests/layouttreefixture.h"
#include "client/shell/adminmanager.h"
#include "client/shell/shellfactories.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/emptyhint.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/waitfor.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Drives a QGridLayoutView for window.1 with synthesised events and reads the result from the
// window state, the layout's settings and the view's proxies. The fixture starts with a 2x2 layout
// showing the four cameras of one recorder. A change of the window's view takes effect while
// events are processed, so tests set it and then call waitForAreas(); before that, areaRects() may
// still describe the former layout. The initialiser here runs before main(), so the renderer is
// chosen before any widget exists.
const bool g_gridDriver = useSoftwareRenderer();

// An embedded view for the tests.
class TestView : public QLabel
{
public:
    TestView(KivInterface *, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &, QWidget *parent)
        : QLabel(name, parent)
    {
        // The view is handed both settings objects to own. It has no use for them, so it deletes
        // them at once.
        delete local;
        delete global;
    }
};

// Builds the recorder, the tree and the window state first and the view last, so that the view
// comes up with its layout already chosen. The view and the tests share the settings object of
// kLayout: a change made through settings() is a change to what is on screen.
class GridLayoutViewTest : public LayoutTree
{
protected:
    GridLayoutViewTest()
    {
        // Names the view manager already knows are skipped, so a type is not registered twice.
        for (const char *name : {"video", "emap", "testview"})
            if (!shell().viewManager()->contains(name))
                shell().viewManager()->registerView(
                    name, "", "", "", new QGenericViewFactory<TestView>(&shell(), 0));
        // A view type whose items may control a window (flag 8).
        shell().viewManager()->registerView(
            "windowed", "", "", "", new QGenericViewFactory<TestView>(&shell(), 8));
        // All four bits are set, so the user may see each of the four cameras.
        describe("pelkv", firstBits(4));
        tree = "<item object='group.root' group='1'><item object='g1' group='1'>"
               "<item object='pelkv'/></item></item>";
        load();
        state()->setView(kLayout);
        // The window entry ties the view to the state that state() returns; without it a setView()
        // there would not reach this view.
        view = std::make_unique<QGridLayoutView>(services(), "WindowMainView", nullptr, nullptr,
            QHash<QString, QVariant> {{"window", "window.1"}}, nullptr);
        view->resize(400, 300);
        view->show();
        waitForAreas(kLayout, 4);
    }

    void waitForAreas(const QString &id, int areas)
    {
        // The id alone is not enough: the display must exist and the areas must be laid out before
        // a test may aim at them. A timeout ends this helper, not the test that called it, which
        // goes on with the failure recorded.
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::processEvents();
            return view->currentSettings() && view->currentSettings()->id() == id && view->display()
                && view->areaRects().size() == areas;
        }));
    }

    WindowStateInterface *state() { return shell().windows()->windowState("window.1"); }
    QGridLayoutSettings *settings() { return manager()->settingsObject(kLayout); }
    // In the view's coordinates and for the layout shown at the time of the call, so use it after
    // waitForAreas().
    QPoint centre(int area) { return view->areaRects().at(area).center(); }

    // A synthesised drop of plain text (or another format) on the area.
    bool drop(int area, const QString &text, const QString &format = "text/plain")
    {
        // May live on the stack because sendEvent() returns only after the event has been handled.
        QMimeData data;
        data.setData(format, text.toUtf8());
        QDragEnterEvent enter(centre(area), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        // Sent even if the drag was refused, so the refused rows also show that a drop changes
        // nothing by itself.
        QDropEvent event(centre(area), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
        // Tells whether the drag was accepted; what the drop did has to be read from the state and
        // the settings.
        return enter.isAccepted();
    }
    void doubleClick(int area)
    {
        QMouseEvent event(QEvent::MouseButtonDblClick, centre(area), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    const QString kLayout = "layout.grid2x2c4.l1.pelkv";
    std::unique_ptr<QGridLayoutView> view;
};

} // namespace

TEST_F(GridLayoutViewTest, DropsFollowTheirFormatAndTheEditMode)
{
    // Cameras fill the areas in order, both counted from 0, so area 1 holds camera 1.
    EXPECT_EQ(settings()->view(1), path("pelkv", 1));
    keepScreenScreenshot("gridlayoutview_2x2");
    // Out of edit mode an accepted drop changes what the window shows and leaves the layout alone.
    // In edit mode a camera goes into the area and the window keeps its layout, while a layout
    // group still takes over the window. The fourth row is the first one with a different format
    // and is refused for that alone.
    const struct
    {
        bool edit;
        QString text;
        QString format;
        bool accepted;
        QString windowView; // after the drop
        QString area3; // view of area 3 after the drop
    } rows[] = {
        {false, path("pelkv", 2), "text/plain", true, path("pelkv", 2), path("pelkv", 3)},
        {false, "layout.grid3x3c9.g1.allCameras", "text/plain", true,
            "layout.grid3x3c9.g1.allCameras", path("pelkv", 3)},
        {false, "testview.a", "text/plain", false, kLayout, path("pelkv", 3)},
        {false, path("pelkv", 2), "application/x-area", false, kLayout, path("pelkv", 3)},
        {true, path("pelkv", 0), "text/plain", true, kLayout, path("pelkv", 0)},
        {true, "layoutGroup.g1", "text/plain", true, "layoutGroup.g1", path("pelkv", 3)},
        {true, "nothing.a", "text/plain", false, kLayout, path("pelkv", 3)},
    };
    for (const auto &row : rows) {
        // A row may have left another view in the window or another camera in area 3, so both are
        // put back before the next drop.
        state()->setView(kLayout);
        waitForAreas(kLayout, 4);
        settings()->setView(3, path("pelkv", 3));
        view->setEditMode(row.edit);
        EXPECT_EQ(drop(3, row.text, row.format), row.accepted) << row.text.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(state()->view(), row.windowView) << row.text.toStdString();
        EXPECT_EQ(settings()->view(3), row.area3) << row.text.toStdString();
    }
}

TEST_F(GridLayoutViewTest, EmbeddedViewsComeWithADeleteButtonExceptForEmaps)
{
    // Needed for the drops below: out of edit mode a testview is refused.
    view->setEditMode(true);
    EXPECT_TRUE(drop(2, "emap.site"));
    EXPECT_TRUE(drop(3, "testview.x"));
    EXPECT_EQ(settings()->view(2), "emap.site");
    EXPECT_EQ(settings()->view(3), "testview.x");
    // Called directly so that the proxies match the new settings without waiting for the view to
    // update itself.
    view->updateGrid();
    // There is one entry for each area, null where the area shows a camera, as area 0 does.
    ASSERT_EQ(view->proxies().size(), 4);
    ASSERT_NE(view->proxies().at(2), nullptr);
    EXPECT_EQ(view->proxies().at(2)->deleteButton(), nullptr);
    ASSERT_NE(view->proxies().at(3), nullptr);
    ASSERT_NE(view->proxies().at(3)->deleteButton(), nullptr);
    EXPECT_TRUE(view->proxies().at(3)->deleteButton()->isVisible());
    EXPECT_EQ(view->proxies().at(3)->geometry(), view->areaRects().at(3));
    EXPECT_EQ(view->proxies().at(0), nullptr);

    PromptRecorder prompts;
    QPromptAnswer cancel;
    cancel.button = QMessageBox::Cancel;
    // One answer is queued for two clicks: the first prompt is cancelled and the item must stay,
    // the second removes it.
    prompts.queue(cancel);
    view->proxies().at(3)->deleteButton()->click();
    EXPECT_EQ(settings()->view(3), "testview.x");
    view->proxies().at(3)->deleteButton()->click(); // answered OK
    EXPECT_EQ(settings()->view(3), "");
    ASSERT_EQ(prompts.requests().size(), 2);
    // Both clicks asked, the cancelled one included.
    EXPECT_EQ(prompts.requests().at(0).title, "KIV");
    EXPECT_EQ(prompts.requests().at(0).text, "Are you sure you want to remove this item?");
    view->setEditMode(false);
    // Holds whether the proxy is gone or has stayed without its button; either is fine once edit
    // mode ends.
    EXPECT_FALSE(view->proxies().at(2) && view->proxies().at(2)->deleteButton());
}

TEST_F(GridLayoutViewTest, DoubleClicksSwitchBetweenTheLayoutAndOneCamera)
{
    settings()->setView(2, QString());
    // With no camera there is nothing to enlarge, so the window must keep the layout.
    doubleClick(2); // empty area
    QCoreApplication::processEvents();
    EXPECT_EQ(state()->view(), kLayout);
    doubleClick(1);
    waitForAreas(path("pelkv", 1), 1);
    EXPECT_EQ(state()->view(), path("pelkv", 1));
    // The single camera fills the one area there is, so the index is now 0, not 1.
    doubleClick(0);
    // The second double click returns to the layout the first one left.
    waitForAreas(kLayout, 4);
    EXPECT_EQ(state()->view(), kLayout);
}

TEST_F(GridLayoutViewTest, AGroupRunsItsSequenceFromItsFirstEntry)
{
    const QString all = "layout.grid2x2c4.g1.allCameras";
    const QString second = manager()->addLayout("s", "layout.grid3x3c9", "S", 0, "layoutGroup.g1");
    manager()->setTime(second, 2);
    using Seq = QList<QPair<QString, int>>;
    // The added layout comes between the group's all-cameras layout and kLayout. It has its own 2
    // seconds, the others 5.
    ASSERT_EQ(manager()->sequence("layoutGroup.g1"), (Seq {{all, 5}, {second, 2}, {kLayout, 5}}));
    state()->setView("layoutGroup.g1");
    waitForAreas(all, 4);
    EXPECT_EQ(view->sequenceIndex(), 0);
    EXPECT_TRUE(view->isSequenceRunning());
    // Times are kept in seconds and the interval in milliseconds, so 5 becomes 5000.
    EXPECT_EQ(view->sequenceInterval(), 5000);
    // The buttons show only over their corner while the sequence runs.
    QMouseEvent move(QEvent::MouseMove, QPoint(10, 30), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &move);
    EXPECT_TRUE(view->findChild<QPushButton *>("nextButton")->isVisible());
    QMouseEvent away(
        QEvent::MouseMove, QPoint(200, 200), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &away);
    EXPECT_FALSE(view->findChild<QPushButton *>("nextButton")->isVisible());

    // The pressed signal is emitted directly, which needs neither a real mouse nor a visible
    // button.
    emit view->findChild<QPushButton *>("nextButton")->pressed();
    waitForAreas(second, 9);
    // Each entry brings its own time: the step to the second layout also changes the interval to 2
    // seconds.
    EXPECT_EQ(view->sequenceInterval(), 2000);
    emit view->findChild<QPushButton *>(QStringLiteral("previousButton"))->pressed();
    waitForAreas(all, 4);
    // The view is at entry 0, so one step back goes to the last entry, kLayout.
    view->previousLayout(); // wraps to the last
    waitForAreas(kLayout, 4);

    // In edit mode nothing changes; a group whose layouts all have time 0
    // shows "empty".
    view->setEditMode(true);
    view->nextLayout();
    // Compares the objects themselves: the view still works on the settings of kLayout.
    EXPECT_EQ(view->currentSettings(), settings());
    view->setEditMode(false);
    for (const QString &id : {all, second, kLayout})
        manager()->setTime(id, 0);
    // Another view goes first, so that choosing the group again is a real change and starts its
    // sequence anew.
    state()->setView(second);
    waitForAreas(second, 9);
    state()->setView("layoutGroup.g1");
    // With each time at 0 no entry is left to run, and the view falls back to its one-area empty
    // layout.
    waitForAreas("empty", 1);
    EXPECT_FALSE(view->isSequenceRunning());
}

TEST_F(GridLayoutViewTest, AnEmptyViewExplainsItselfUntilAViewIsShown)
{
    // A view inside a window, as the console places it: the hint is a window
    // beside it in that window, above the OpenGL drawing.
    QWidget window;
    // Larger than the view on each side, so the view's geometry differs from the window's and a
    // hint centred in the wrong one would be noticed.
    window.resize(420, 320);
    auto *live = new QGridLayoutView(services(), "WindowMainView", nullptr, nullptr,
        QHash<QString, QVariant> {{"window", "window.1"}}, &window);
    live->setGeometry(10, 10, 400, 300);
    window.show();
    QEmptyHint *hint = live->emptyHint();
    ASSERT_TRUE(hint);
    // As a sibling of the view, the hint uses the same coordinates, which lets the geometries
    // below be compared directly.
    EXPECT_EQ(hint->parentWidget(), &window);
    // isWanted() is what the view decided and isVisible() what is on screen; both must agree with
    // the expected state.
    const auto hintShown = [&](QEmptyHint *which, bool shown) {
        return waitFor([&] {
            QCoreApplication::processEvents();
            return which->isWanted() == shown && which->isVisible() == shown;
        });
    };
    EXPECT_TRUE(hintShown(hint, false)) << "the layout shows cameras";

    // No layout chosen: the hint says how to add a recorder and pick a layout.
    state()->setView(QString());
    // This looks at the fixture's own view, which follows the same window state; the hint of the
    // view under test is waited for separately.
    waitForAreas("empty", 1);
    ASSERT_TRUE(hintShown(hint, true));
    EXPECT_EQ(hint->title(), "No cameras in this view");
    const QString text = hint->lines().join(' ');
    for (const char *step : {"configuration window", "DVR list", "Add", "Layouts tab"})
        EXPECT_TRUE(text.contains(step)) << step;
    EXPECT_TRUE(live->geometry().contains(hint->geometry()));
    EXPECT_EQ(hint->geometry().center(), live->geometry().center());
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents)) << "drops reach the view";
    live->hide();
    // Checked without processing events: the hint has to go in the same call that hides the view.
    EXPECT_FALSE(hint->isVisible()) << "it goes with its view";
    live->show();
    EXPECT_TRUE(hint->isVisible());
    if (!screenshotFolder().isEmpty())
        QTest::qWait(1500); // for the picture only: a few frames of the background
    keepScreenScreenshot("gridlayoutview_empty");

    // A layout with cameras takes it away; emptying every area of it, or a
    // camera dropped into the empty view, toggles it.
    state()->setView(kLayout);
    waitForAreas(kLayout, 4);
    ASSERT_TRUE(hintShown(hint, false));
    for (int area = 0; area < 4; ++area)
        settings()->setView(area, QString());
    // The layout is still the chosen one here, so the hint depends on what the areas hold and not
    // on whether a layout is set.
    EXPECT_TRUE(hintShown(hint, true));
    // One camera in any area is enough to take the hint away, though three stay empty.
    settings()->setView(3, path("pelkv", 1));
    EXPECT_TRUE(hintShown(hint, false));

    // An archive window without a camera says which camera to pick.
    shell().windows()->windowState("window.2")->setView(QString());
    QWidget archiveWindow;
    // The archive entry in the context data is what sets this view apart and gives its hint a
    // different text.
    auto *archive = new QGridLayoutView(services(), "WindowMainView", nullptr, nullptr,
        {{"window", "window.2"}, {QContextData::kArchiveMode, 1}}, &archiveWindow);
    archive->resize(400, 300);
    archiveWindow.show();
    ASSERT_TRUE(hintShown(archive->emptyHint(), true));
    EXPECT_EQ(archive->emptyHint()->title(), "No camera to play back");
    EXPECT_TRUE(archive->emptyHint()->lines().join(' ').contains("Servers tab"));
    // The hint is a child of the window, not of the view, so Qt's parent ownership would keep it
    // until the window goes. The view has to remove it when it is deleted.
    delete archive;
    EXPECT_TRUE(archiveWindow.findChildren<QEmptyHint *>().isEmpty()) << "deleted with its view";
}

// A user who may see a recorder but none of its cameras gets its
// description with every camera's bit cleared: the empty view says what
// that user lacks instead of how to add a recorder, and says the usual once
// a camera is there again.
TEST_F(GridLayoutViewTest, AnEmptyViewTellsAUserWithoutCameraRightsSo)
{
    // Waits for the title as well, because the hint stays visible throughout and just its text
    // changes.
    const auto hintReads = [&](const QString &title) {
        return waitFor([&] {
            QCoreApplication::processEvents();
            return view->emptyHint()->isWanted() && view->emptyHint()->title() == title;
        });
    };
    state()->setView(QString());
    waitForAreas("empty", 1);
    ASSERT_TRUE(hintReads("No cameras in this view"));

    // A QBitArray of a given size starts with its bits cleared: a recorder with four cameras, none
    // of which the user may see.
    describe("pelkv", QBitArray(4));
    ASSERT_TRUE(hintReads("No rights to the cameras"));
    const QString text = view->emptyHint()->lines().join(' ');
    EXPECT_TRUE(text.contains("recorder PELKV, but none of its cameras")) << text.toStdString();
    // Advice on adding a recorder would mislead here, since the user already has one and lacks the
    // rights.
    EXPECT_FALSE(text.contains("DVR list")) << text.toStdString();
    if (!screenshotFolder().isEmpty())
        QTest::qWait(1500); // for the picture only
    keepScreenScreenshot("gridlayoutview_norights");

    // A second recorder with a camera the user may see: the usual hint.
    describe("pelkw", mask({2}, 4));
    EXPECT_TRUE(hintReads("No cameras in this view"));
}

TEST_F(GridLayoutViewTest, TheAreaMenuOffersTheWindowEntriesInEditMode)
{
    // Records the entries of the area menu instead of running it.
    QStringList entries;
    // The responder is a static setting, so the former one is kept and put back at the end.
    const QPopupRunner::MenuResponder previous
        = QPopupRunner::setMenuResponder([&entries](QMenu *menu) -> QAction * {
              // Cleared for each menu, so the list describes the latest one and not a mixture of
              // both.
              entries.clear();
              for (QAction *action : menu->actions())
                  if (!action->isSeparator())
                      entries.append(action->text());
              // Null stands for a menu closed without a choice, so no entry is carried out.
              return nullptr;
          });
    // The old view is destroyed first. A single reset(new ...) would build the new one while the
    // old one is still alive on the same window.
    view.reset();
    view.reset(new QGridLayoutView(services(), "WindowMainView", nullptr, nullptr,
        QHash<QString, QVariant> {{"window", "window.1"}}, nullptr));
    view->resize(400, 300);
    view->show();
    waitForAreas(kLayout, 4);
    // This type was registered with flag 8, without which its items could not offer to control the
    // window.
    settings()->setView(0, "windowed.a");
    QContextMenuEvent event(QContextMenuEvent::Mouse, centre(0), view->mapToGlobal(centre(0)));
    QCoreApplication::sendEvent(view.get(), &event);
    // The item is the same in both menus; edit mode alone makes the difference.
    EXPECT_FALSE(entries.contains("Control this window"));
    view->setEditMode(true);
    QCoreApplication::sendEvent(view.get(), &event);
    EXPECT_TRUE(entries.contains("Control this window")) << entries.join(", ").toStdString();
    // The responder refers to the local list, so it must be replaced before this function returns,
    // or a later menu would write to a list that no longer exists.
    QPopupRunner::setMenuResponder(previous);
}
