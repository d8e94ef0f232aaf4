// The main view base: where its panels and layout area lie for each docked
// and hidden state, border drags with their 0.9 limits, and the mouse rules
// that show and hide undocked panels, all driven through the shell's
// application-wide mouse signals.

#include "client/window/kiv.h"
#include "client/window/mainviewbase.h"
#include "client/window/mainviewpanel.h"
#include "client/window/mainviewpanelitem.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QSplitter>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using tolmarc::test::KivFixture;

namespace {

// Sets up a main view of 1000 by 800 pixels and compares the rectangles of its panels and centre
// with worked-out values after docking, dragging and mouse moves. SetUp connects, builds the view
// on a settings group and gives the panels a tab; the tests then change dock states or send events
// through mouse() and read the geometry back. Sliding in needs the event loop, so the tests wait
// for it, while a drag or a press shows its result as soon as the event has been sent. The view is
// deleted before the settings and the connection it was built on.
class MainViewBaseTest : public ::testing::Test
{
protected:
    // The type "Plain" has to be registered before addView() names it, and the connection has to
    // stand before the view is built. A failed ASSERT here makes gtest skip the test body, yet
    // TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(tolmarc::test::registerTestView(&shell(), "Plain", "Other", "Plain", 1));
        ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
        m_top.reset(shell().settings()->globalSettings(QStringLiteral("baseTest")));
        m_view = std::make_unique<QMainViewBase>(m_fixture.services(), QStringLiteral("LiveView"),
            nullptr, m_top->group(QStringLiteral("LiveView")), QHash<QString, QVariant>(), 0,
            &m_window);
        m_window.resize(1000, 800);
        // The window has no layout, so the view gets its size by hand. The expected rectangles
        // below count from this 1000 by 800.
        m_view->setGeometry(0, 0, 1000, 800);
        // Showing the window shows the view with it, because the view is already its child at this
        // point.
        m_window.show();
        // Every panel holds a tab, so that it may slide in.
        for (QMainViewPanel *panel : panels()) {
            auto *item = new QMainViewPanelItem(
                m_fixture.services(), "item", nullptr, nullptr, {}, panel->orientation(), panel);
            item->addView("Plain", "Plain", "tab", {});
            panel->findChild<QSplitter *>("panelSplitter")->addWidget(item);
        }
        m_view->updateWidgetsGeometry();
    }
    // The view goes first, while its settings objects and the connection still exist.
    void TearDown() override
    {
        m_view.reset();
        m_top.reset();
        shell().connection()->disconnect();
    }
    QKiv &shell() { return m_fixture.shell(); }
    QList<QMainViewPanel *> panels() const
    {
        return {m_view->leftPanel(), m_view->rightPanel(), m_view->bottomPanel()};
    }
    // A mouse event on the widget at the view's point, with the cursor there.
    void mouse(QEvent::Type type, QWidget *widget, const QPoint &viewPoint,
        Qt::MouseButtons buttons = Qt::NoButton)
    {
        // The view's point is turned into a global one and then into the receiving widget's own
        // coordinates, so a test can name one point and send it to a panel, a menu or the view
        // alike.
        const QPoint global = m_view->mapToGlobal(viewPoint);
        QCursor::setPos(global);
        // By Qt's convention a move event has no causing button; a held button shows in buttons()
        // alone.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // On a press buttons() already includes the left button, on a release it no longer does. A
        // move passes on what the caller gave, so a drag step must name Qt::LeftButton itself.
        QMouseEvent event(type, widget->mapFromGlobal(global), global, button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons | button, Qt::NoModifier);
        // sendEvent() delivers before it returns, so results can be read on the next line, and the
        // event may live on the stack.
        QApplication::sendEvent(widget, &event);
    }

    KivFixture m_fixture;
    tolmarc::test::AdminSwitch m_admin {&m_fixture.shell()};
    std::unique_ptr<GlobalSettingsInterface> m_top;
    QWidget m_window;
    // Declared after m_window and so destroyed before it. The other way round the window would
    // delete the view as its child and the pointer would delete it again.
    std::unique_ptr<QMainViewBase> m_view;
};

TEST_F(MainViewBaseTest, DockedPanelsTakeTheirRoomFromTheLayoutArea)
{
    // The panels' sizes at the start, which the test does not set: 260 pixels wide at the sides,
    // 200 high at the bottom.
    const int w = 1000, h = 800, L = 260, R = 260, B = 200;
    // Side panels keep the full height and the bottom panel takes the width between the docked
    // ones. With right and bottom docked, the centre is 1000 - 260 = 740 wide and 800 - 200 = 600
    // high, and the bottom panel is 740 wide at y 600. An undocked panel lies just beyond its
    // border: left at x -260, right at x 1000, bottom at y 800.
    const struct
    {
        bool left, right, bottom;
        QRect central, leftRect, rightRect, bottomRect;
    } cases[] = {
        {false, false, false, {0, 0, w, h}, {-L, 0, L, h}, {w, 0, R, h}, {0, h, w, B}},
        {true, false, false, {L, 0, w - L, h}, {0, 0, L, h}, {w, 0, R, h}, {L, h, w - L, B}},
        {false, true, true, {0, 0, w - R, h - B}, {-L, 0, L, h}, {w - R, 0, R, h},
            {0, h - B, w - R, B}},
        {true, true, true, {L, 0, w - L - R, h - B}, {0, 0, L, h}, {w - R, 0, R, h},
            {L, h - B, w - L - R, B}},
    };
    for (const auto &c : cases) {
        // The same view runs through the rows, so a row inherits the panel positions of the one
        // before; this is why all three dock states are set again.
        m_view->leftPanel()->dockPanel(c.left);
        m_view->rightPanel()->dockPanel(c.right);
        m_view->bottomPanel()->dockPanel(c.bottom);
        // An undocked panel lies outside until it slides in.
        for (QMainViewPanel *panel : panels()) {
            if (!panel->isDocked())
                panel->slideOut(QPoint(), true);
        }
        m_view->updateWidgetsGeometry();
        // Three digits for left, right and bottom, such as "011", tell which row failed.
        const QString state = QString("%1%2%3").arg(c.left).arg(c.right).arg(c.bottom);
        EXPECT_EQ(m_view->centralRect(), c.central) << qPrintable(state);
        EXPECT_EQ(m_view->leftPanel()->geometry(), c.leftRect) << qPrintable(state);
        EXPECT_EQ(m_view->rightPanel()->geometry(), c.rightRect) << qPrintable(state);
        EXPECT_EQ(m_view->bottomPanel()->geometry(), c.bottomRect) << qPrintable(state);
    }
    // Without "WindowMainView" there is no layout area; the rectangle is kept.
    EXPECT_EQ(m_view->layoutArea(), nullptr);

    // With auto-show off, the buttons of undocked panels take their edge.
    m_view->leftPanel()->dockPanel(false);
    m_view->rightPanel()->dockPanel(false);
    m_view->bottomPanel()->dockPanel(false);
    // The last row left the three panels docked, so they are undocked before this. The new
    // rectangle is read with no call to updateWidgetsGeometry() in between.
    m_view->setAutoShowPanels(false);
    // A button strip of 16 pixels on the left, right and bottom leaves 1000 - 32 = 968 by 800 - 16
    // = 784.
    EXPECT_EQ(m_view->centralRect(), QRect(16, 0, w - 32, h - 16));
    EXPECT_TRUE(m_view->findChild<QToolButton *>(QStringLiteral("LeftPanelButton"))->isVisible());
}

TEST_F(MainViewBaseTest, BorderDragsStopAtNineTenthsAndDockedPanelsFollowOnRelease)
{
    QMainViewPanel *left = m_view->leftPanel();
    left->dockPanel(true);
    m_view->updateWidgetsGeometry();
    ASSERT_EQ(left->width(), 260);

    // x 258 is two pixels inside the panel's border at 260. The move without a button is enough to
    // switch the view to resizing; the press then begins the drag.
    mouse(QEvent::MouseMove, left, QPoint(258, 400));
    ASSERT_TRUE(m_view->isResizing());
    mouse(QEvent::MouseButtonPress, left, QPoint(258, 400));
    mouse(QEvent::MouseMove, left, QPoint(400, 400), Qt::LeftButton);
    EXPECT_TRUE(m_view->findChild<QRubberBand *>(QStringLiteral("leftBand"))->isVisible());
    // The band stands two pixels left of the cursor, 400 - 2 = 398, and the docked panel keeps its
    // 260 until the release.
    EXPECT_EQ(m_view->findChild<QRubberBand *>(QStringLiteral("leftBand"))->x(), 398);
    EXPECT_EQ(left->width(), 260);
    // The right panel's 260 pixels count: 640 + 260 = 0.9 of 1000 is the limit.
    mouse(QEvent::MouseMove, left, QPoint(640, 400), Qt::LeftButton);
    EXPECT_EQ(m_view->findChild<QRubberBand *>(QStringLiteral("leftBand"))->x(), 638);
    // 641 + 260 = 901 is past the limit of 900, so the step is ignored and the band stays where
    // the last accepted step put it. The right panel counts although it is hidden.
    mouse(QEvent::MouseMove, left, QPoint(641, 400), Qt::LeftButton);
    EXPECT_EQ(m_view->findChild<QRubberBand *>(QStringLiteral("leftBand"))->x(), 638);
    // Never down to the minimum size hint.
    mouse(QEvent::MouseMove, left, QPoint(left->minimumSizeHint().width(), 400), Qt::LeftButton);
    EXPECT_EQ(m_view->findChild<QRubberBand *>(QStringLiteral("leftBand"))->x(), 638);
    // The release point is one of the refused ones. The panel gets the last accepted position,
    // 640, which is the cursor's x itself and not the old width plus the distance moved.
    mouse(QEvent::MouseButtonRelease, left, QPoint(641, 400));
    EXPECT_FALSE(m_view->findChild<QRubberBand *>(QStringLiteral("leftBand"))->isVisible());
    EXPECT_EQ(left->width(), 640);
    EXPECT_EQ(m_view->centralRect().x(), 640);
    EXPECT_FALSE(m_view->isResizing());

    // An undocked bottom panel follows the drag at once, up to 0.9 of the height.
    QMainViewPanel *bottom = m_view->bottomPanel();
    m_view->showBottomPanel();
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return !bottom->isPanelHidden(); }));
    // The panel is 200 high, so its upper border lies at y 600, and a cursor there arms the
    // resize.
    mouse(QEvent::MouseMove, bottom, QPoint(800, 800 - 200));
    ASSERT_TRUE(m_view->isResizing());
    mouse(QEvent::MouseButtonPress, bottom, QPoint(800, 800 - 200));
    mouse(QEvent::MouseMove, bottom, QPoint(800, 500), Qt::LeftButton);
    // The height is 800 - 500 = 300. The width is what the widened left panel leaves, 1000 - 640 =
    // 360.
    EXPECT_EQ(bottom->geometry(), QRect(640, 500, 360, 300));
    mouse(QEvent::MouseMove, bottom, QPoint(800, 79), Qt::LeftButton);
    // y 79 would give 721, above 0.9 of 800 = 720. The step is dropped as a whole, not cut to the
    // limit, so the height stays 300 until y 80 gives exactly 720.
    EXPECT_EQ(bottom->height(), 300);
    mouse(QEvent::MouseMove, bottom, QPoint(800, 80), Qt::LeftButton);
    EXPECT_EQ(bottom->height(), 720);
    mouse(QEvent::MouseButtonRelease, bottom, QPoint(800, 80));
}

TEST_F(MainViewBaseTest, APanelsEdgeShowsTheResizeCursorAndADragOnItWidensThePanelForGood)
{
    // As a user meets it: no move without a button reaches a widget that does
    // not track the mouse, so the press on the edge alone must start it.
    QMainViewPanel *left = m_view->leftPanel();
    QMainViewPanel *right = m_view->rightPanel();
    left->dockPanel(true);
    right->dockPanel(true);
    m_view->updateWidgetsGeometry();
    ASSERT_EQ(left->width(), 260);
    ASSERT_EQ(right->width(), 260);
    // A side panel's new width is the cursor's distance from its own side of the view: 420 for the
    // left, 1000 - 600 = 400 for the right. Both stay within the limit, since 420 + 400 = 820 is
    // below 900.
    const struct
    {
        QMainViewPanel *panel;
        QPoint edge, to;
        int width;
    } drags[] = {
        {left, {258, 400}, {420, 400}, 420},
        {right, {1000 - 260 + 1, 300}, {600, 300}, 400},
    };
    for (const auto &d : drags) {
        // The events go to the widget that really lies under the point, as the window system would
        // deliver them, so a strip covered by other content would be noticed here.
        QWidget *under = m_view->childAt(d.edge);
        ASSERT_TRUE(under) << d.width;
        EXPECT_EQ(under->objectName(), "resizeEdge");
        EXPECT_EQ(under->cursor().shape(), Qt::SplitHCursor);
        mouse(QEvent::MouseButtonPress, under, d.edge);
        EXPECT_TRUE(m_view->isResizing());
        mouse(QEvent::MouseMove, under, d.to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, under, d.to);
        EXPECT_EQ(d.panel->width(), d.width);
        EXPECT_FALSE(m_view->isResizing());
    }
    EXPECT_EQ(m_view->centralRect(), QRect(420, 0, 1000 - 420 - 400, 800));
    tolmarc::test::keepScreenshot(&m_window, "mainview_panels_widened");
    // The bottom panel is not docked here, so its strip is found by name instead of by a point. It
    // changes a height, hence the vertical split cursor.
    QWidget *bottomEdge = m_view->bottomPanel()->findChild<QWidget *>(QStringLiteral("resizeEdge"));
    EXPECT_EQ(bottomEdge->cursor().shape(), Qt::SplitVCursor);

    // The next start of the window: the panels come back as wide.
    m_view.reset();
    m_view
        = std::make_unique<QMainViewBase>(m_fixture.services(), QStringLiteral("LiveView"), nullptr,
            m_top->group(QStringLiteral("LiveView")), QHash<QString, QVariant>(), 0, &m_window);
    m_view->setGeometry(0, 0, 1000, 800);
    // The window is already visible, and Qt does not show a child that is added to a visible
    // parent until it is asked to.
    m_view->show();
    m_view->updateWidgetsGeometry();
    EXPECT_TRUE(m_view->leftPanel()->isDocked());
    EXPECT_EQ(m_view->leftPanel()->width(), 420);
    EXPECT_EQ(m_view->rightPanel()->width(), 400);
    EXPECT_EQ(m_view->centralRect(), QRect(420, 0, 180, 800));
}

TEST_F(MainViewBaseTest, EdgesShowPanelsAndAPressInTheLayoutAreaHidesThemAtOnce)
{
    QMainViewPanel *left = m_view->leftPanel();
    QMainViewPanel *right = m_view->rightPanel();
    ASSERT_TRUE(left->isPanelHidden());
    // Over a panel, over a menu or a dialog the edge shows nothing.
    QMenu menu;
    // The point (2, 400) is near enough to the left border to call the panel, as the same move
    // sent to the view shows further down. What differs here is the receiving widget.
    for (QWidget *over : {static_cast<QWidget *>(right), static_cast<QWidget *>(&menu)}) {
        mouse(QEvent::MouseMove, over, QPoint(2, 400));
        // Gives a slide-in the chance to begin, so that the unchanged position means something.
        QCoreApplication::processEvents();
        EXPECT_EQ(left->pos(), QPoint(-260, 0));
    }
    mouse(QEvent::MouseMove, m_view.get(), QPoint(2, 400));
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return !left->isPanelHidden(); }));
    EXPECT_EQ(left->pos(), QPoint(0, 0));

    // Moves outside the panel keep one hide check pending, however many.
    for (int x = 300; x < 400; ++x)
        mouse(QEvent::MouseMove, m_view.get(), QPoint(x, 400));
    // The loop sends 100 moves and runs no events between them, so whatever they scheduled is
    // still waiting and can be counted.
    EXPECT_EQ(m_view->pendingHideChecks(), 1);

    m_view->showRightPanel();
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return !right->isPanelHidden(); }));
    // x 500 lies outside both panels. The expectations follow without a wait, so the press must
    // put the panels outside directly instead of letting them slide.
    mouse(QEvent::MouseButtonPress, m_view.get(), QPoint(500, 400));
    EXPECT_TRUE(left->isPanelHidden());
    EXPECT_TRUE(right->isPanelHidden());
    EXPECT_EQ(left->pos(), QPoint(-260, 0));
    EXPECT_EQ(right->pos(), QPoint(1000, 0));
    mouse(QEvent::MouseButtonRelease, m_view.get(), QPoint(500, 400));
}

} // namespace
