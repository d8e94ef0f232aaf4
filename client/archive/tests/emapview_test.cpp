// The e-map view, the e-map tree view and the e-map action (emapfixture.h).

#include "client/archive/emapaction.h"
#include "client/archive/emapmanagerview.h"
#include "client/archive/emapview.h"
#include "client/archive/tests/emapfixture.h"
#include "client/shell/adminmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/xmltreewidget.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

using namespace tolmarc::test;

namespace {

// Each test starts with the recorder tree already published, because the base constructor runs
// first, then loads the settings and makes window.n1 current. Views and items meet in the
// manager's scenes: view() shows the same scene object that item() searches, so a change made to
// an item can be checked through the view and the other way round.
class EmapViewTest : public EmapTest
{
protected:
    EmapViewTest()
    {
        connectSettings();
        shell().windows()->setCurrentWindow(QStringLiteral("window.n1"));
    }

    // The caller owns the view. The check is an EXPECT because a fatal assertion only compiles in
    // a function returning void; a widget of another class gives null here, reported with the
    // requested name.
    std::unique_ptr<QEmapView> view(const QString &name)
    {
        QWidget *made = shell().viewManager()->createView(nullptr, name, nullptr, nullptr, {});
        auto *emapView = qobject_cast<QEmapView *>(made);
        EXPECT_NE(emapView, nullptr) << qPrintable(name);
        return std::unique_ptr<QEmapView>(emapView);
    }
    QWindowState *window(const char *name)
    {
        return shell().windows()->windowStateObject(QLatin1String(name));
    }
    // Null if no item stands for the object. The e-map must have a scene at the time of the call,
    // since it is used unchecked.
    QGraphicsEmapItem *item(const QString &emap, const QString &object)
    {
        for (QGraphicsEmapItem *candidate : manager()->scene(emap)->emapItems())
            if (candidate->object() == object)
                return candidate;
        return nullptr;
    }
    void select(QGraphicsEmapItem *chosen)
    {
        // setSelected() alone would add to an existing selection, so the old one is dropped first
        // to leave exactly one item selected.
        chosen->scene()->clearSelection();
        chosen->setSelected(true);
    }
    static void drag(QEmapView *view, const char *slider, int value)
    {
        // The signal is emitted by hand because setValue() does not send sliderMoved. The slider's
        // own value and range are not involved, so only the view's reaction to the signal is
        // tested.
        emit view->findChild<QSlider *>(QLatin1String(slider))->sliderMoved(value);
    }
};

TEST_F(EmapViewTest, TheViewShowsTheEmapWithItsTitleAndTheWayUp)
{
    // The part after the recorder's e-map is dropped: "emap.001.2" shows "emap.001", which belongs
    // to the recorder pelk.001.
    auto recorderView = view("emap.001.2");
    EXPECT_EQ(recorderView->objectName(), "QEmapView");
    EXPECT_EQ(recorderView->windowTitle(), "E-maps");
    EXPECT_EQ(recorderView->emapName(), "emap.001");
    EXPECT_EQ(recorderView->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->scene(),
        manager()->scene("emap.001"));
    auto *title = recorderView->findChild<QLabel *>("titleLabel");
    EXPECT_EQ(title->text(), "Gate");
    // With plain text, markup in a recorder's name is shown as typed and not rendered.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    for (const char *name : {"itemConfigWidget", "rotationSlider", "aovSlider", "radiusSlider",
             "zoomOutButton", "zoomInButton", "graphicsView"})
        EXPECT_NE(recorderView->findChild<QWidget *>(QLatin1String(name)), nullptr) << name;
    // A QSlider ends at 99 by default, which would clamp a radius of 200 or an angle beyond 99.
    EXPECT_EQ(recorderView->findChild<QSlider *>("radiusSlider")->maximum(), 999);
    EXPECT_EQ(recorderView->findChild<QSlider *>("aovSlider")->maximum(), 360);
    // isHidden() and not isVisible(): the view is never shown, so isVisible() would be false for
    // every child.
    EXPECT_TRUE(recorderView->findChild<QWidget *>(QStringLiteral("itemConfigWidget"))->isHidden());

    QToolButton *up = recorderView->findChild<QToolButton *>(QStringLiteral("patentButton"));
    EXPECT_FALSE(up->isHidden());
    EXPECT_EQ(up->text(), "Site A");
    auto *upAction = qobject_cast<QEmapAction *>(up->defaultAction());
    ASSERT_NE(upAction, nullptr);
    EXPECT_EQ(upAction->emapName(), "emap.A");
    // The action names no window, so the click lands in the current one, window.n1.
    up->click();
    EXPECT_EQ(window("window.n1")->view(), "emap.A");

    // The first level below the root has no way up; an unknown e-map shows nothing.
    EXPECT_TRUE(
        view("emap.A")->findChild<QToolButton *>(QStringLiteral("patentButton"))->isHidden());
    auto unknown = view("emap.unknown");
    EXPECT_EQ(
        unknown->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->scene(), nullptr);
    EXPECT_TRUE(unknown->findChild<QToolButton *>(QStringLiteral("patentButton"))->isHidden());
}

TEST_F(EmapViewTest, FourMagnificationsStartingAtOne)
{
    auto in = view("emap.A");
    // The levels 0 to 3 stand for 0.5, 1, 2 and 4, and a view starts at level 1. Three clicks go
    // 2, 3, 3, so the last one leaves the factor at 4. Powers of two are exact in a double, so
    // EXPECT_EQ is enough.
    const double expectedIn[] = {2, 4, 4};
    for (double magnification : expectedIn) {
        in->findChild<QToolButton *>("zoomInButton")->click();
        EXPECT_EQ(in->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->transform().m11(),
            magnification);
    }
    EXPECT_EQ(in->zoomLevel(), 3);
    // The magnification belongs to the view and not to the shared scene: this second view of
    // emap.A starts at 1 although the first stands at 4.
    auto out = view("emap.A");
    const double expectedOut[] = {0.5, 0.5};
    for (double magnification : expectedOut) {
        out->findChild<QToolButton *>("zoomOutButton")->click();
        EXPECT_EQ(
            out->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->transform().m11(),
            magnification);
    }
    EXPECT_EQ(out->zoomLevel(), 0);
}

TEST_F(EmapViewTest, TheSectorPanelServesCamerasInAdministratorMode)
{
    auto v = view("emap.001");
    QWidget *panel = v->findChild<QWidget *>(QStringLiteral("itemConfigWidget"));
    QGraphicsEmapItem *camera = item("emap.001", channel("video", "pelk.001", 2));
    QGraphicsEmapItem *audio = item("emap.001", channel("audio", "pelk.001", 0));
    ASSERT_TRUE(camera && audio);

    select(camera);
    EXPECT_EQ(v->selectedItem(), camera);
    EXPECT_TRUE(panel->isHidden());
    // The camera stays selected across the change of mode, so the panel has to react to the mode
    // as well as to the selection.
    shell().admin()->enterAdministratorMode();
    EXPECT_FALSE(panel->isHidden());
    select(audio);
    EXPECT_TRUE(panel->isHidden());
    select(camera);
    EXPECT_FALSE(panel->isHidden());
    // The sliders take over the selected camera's values, here those it has before any drag.
    EXPECT_EQ(v->findChild<QSlider *>("radiusSlider")->value(), 200);
    EXPECT_EQ(v->findChild<QSlider *>("aovSlider")->value(), 50);

    drag(v.get(), "rotationSlider", 45);
    drag(v.get(), "aovSlider", 80);
    drag(v.get(), "radiusSlider", 300);
    EXPECT_EQ(camera->rotation(), 45);
    EXPECT_EQ(camera->angleOfView(), 80);
    EXPECT_EQ(camera->radius(), 300);
    // Stored at once, topmost first: the camera at index 4.
    auto stored = this->stored("emap_001");
    // The stored lists run parallel, one entry per item. value(4) on a list that is too short
    // gives an empty variant, so the comparison fails without reading out of range.
    EXPECT_EQ(stored->value("rotations").toList().value(4).toDouble(), 45);
    EXPECT_EQ(stored->value("angles").toList().value(4).toInt(), 80);
    EXPECT_EQ(stored->value("radiuses").toList().value(4).toDouble(), 300);
    // A small radius becomes 0, while the 300 above was kept as given.
    drag(v.get(), "radiusSlider", 20);
    EXPECT_EQ(camera->radius(), 0);

    // The camera is still selected here, so the panel hides because of the mode alone.
    shell().admin()->logOut();
    EXPECT_TRUE(panel->isHidden());
    camera->scene()->clearSelection();
    EXPECT_EQ(v->selectedItem(), nullptr);
}

TEST_F(EmapViewTest, SlidersChangeNothingOnceTheSceneWent)
{
    auto v = view("emap.001");
    shell().admin()->enterAdministratorMode();
    select(item("emap.001", channel("video", "pelk.001", 0)));
    ASSERT_NE(v->selectedItem(), nullptr);
    // Saving takes the scene away from the view, and the selected item goes with it. The assertion
    // before it proves that there was a selection to lose.
    emit shell().connection()->saveSettings();
    EXPECT_EQ(v->selectedItem(), nullptr);
    EXPECT_EQ(v->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->scene(), nullptr);
    // Nothing is compared after these: the test passes if the handlers cope with having no
    // selected item.
    drag(v.get(), "rotationSlider", 10);
    drag(v.get(), "aovSlider", 10);
    drag(v.get(), "radiusSlider", 100);
}

TEST_F(EmapViewTest, TheTreeViewOpensEmapsInItsWindowAndFollowsIt)
{
    // The tree is tied to window.n2 while window.n1 is current, so the checks below can tell its
    // own window from the current one.
    QWidget *made = shell().viewManager()->createView(
        nullptr, "EmapManagerView", nullptr, nullptr, {{"window", "window.n2"}});
    std::unique_ptr<QEmapManagerView> tree(qobject_cast<QEmapManagerView *>(made));
    ASSERT_NE(tree, nullptr);
    QXmlTreeWidget *widget = tree->treeWidget();
    EXPECT_EQ(widget->objectName(), "treeWidget");
    ASSERT_EQ(widget->topLevelItemCount(), 1);
    EXPECT_EQ(widget->topLevelItem(0)->text(0), "DVRs");
    EXPECT_NE(widget->findItemByObject("emap.ACT7"), nullptr);
    EXPECT_TRUE(widget->findItemByObject("emap.ACT7")->parent()->isExpanded());

    emit widget->itemLeftClicked("emap.A");
    EXPECT_EQ(window("window.n2")->view(), "emap.A");
    EXPECT_EQ(window("window.n1")->view(), "");
    window("window.n2")->setView("emap.004");
    EXPECT_EQ(widget->selectedObject(), "emap.004");
    // Another window's view, or a view that is no e-map, changes nothing.
    window("window.n1")->setView("emap.001");
    window("window.n2")->setView("layout.1");
    EXPECT_EQ(widget->selectedObject(), "emap.004");

    // A rebuild keeps the window's e-map current.
    window("window.n2")->setView("emap.004");
    // The manager announces a rebuild even for an unchanged tree. The window was left on layout.1
    // above, so it had to return to an e-map first.
    publish(kTree, {"pelk.001", "ACT7", "pelk.003", "pelk.004"});
    EXPECT_EQ(widget->selectedObject(), "emap.004");
    publish(QStringLiteral("<item text=\"DVRs\" object=\"group.root\" group=\"1\">"
                           "<item text=\"New\" object=\"pelk.005\"/></item>"),
        {"pelk.005"});
    EXPECT_NE(widget->findItemByObject("emap.005"), nullptr);
    EXPECT_EQ(widget->findItemByObject("emap.A"), nullptr);
}

TEST_F(EmapViewTest, TheActionOpensTheEmapInItsOrTheCurrentWindow)
{
    // Without a window parameter the action uses the window that is current, and it takes its text
    // from the tree's entry.
    std::unique_ptr<QAction> plain(shell().actionManager()->createAction(nullptr, "emap.001", {}));
    ASSERT_NE(qobject_cast<QEmapAction *>(plain.get()), nullptr);
    EXPECT_EQ(plain->text(), "Gate");
    EXPECT_FALSE(plain->icon().isNull());
    plain->trigger();
    EXPECT_EQ(window("window.n1")->view(), "emap.001");
    std::unique_ptr<QAction> placed(
        shell().actionManager()->createAction(nullptr, "emap.A", {{"window", "window.n3"}}));
    placed->trigger();
    EXPECT_EQ(window("window.n3")->view(), "emap.A");
    EXPECT_EQ(window("window.n1")->view(), "emap.001");

    // An item of a sub-map is a link to it: a click opens it in the current window.
    QGraphicsEmapItem *link = item("emap.A", "emap.ACT7");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->action()->text(), "Hall");
    // A click needs the press and the release, both at the same point.
    for (QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
        QGraphicsSceneMouseEvent event(type);
        // The offset puts the point inside the item, away from its corner.
        event.setScenePos(link->pos() + QPointF(16, 16));
        event.setButton(Qt::LeftButton);
        // The event goes straight to the scene, so no visible view is needed, and it is handled
        // before sendEvent() returns.
        QCoreApplication::sendEvent(link->scene(), &event);
    }
    EXPECT_EQ(window("window.n1")->view(), "emap.ACT7");
}

} // namespace
