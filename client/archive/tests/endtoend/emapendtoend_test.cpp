// E-maps end to end: the real server program, the console (with kiv.emap)
// logged in on its local configuration port, a group "Site A" with two
// recorders added there; the e-map tree and the e-maps as the operator opens
// them in a window, the administrator's layout stored in the server's
// settings folder of the console and read back by Python's configparser, and
// a recorder removed from the server and added again.

#include "client/archive/archivekivmodule.h"
#include "client/archive/emapitem.h"
#include "client/archive/emapmanager.h"
#include "client/archive/emapmanagerview.h"
#include "client/archive/emapscene.h"
#include "client/archive/emapview.h"
#include "client/shell/adminmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/archive/emapsupport.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QGraphicsView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The server object that runDvrCommand addresses; adding a group, adding a recorder and deleting
// one go to it.
const QString kDvrs = QStringLiteral("object.dvrs..tolmarc");

// Shows the view that a window's state names, as an operator window does:
// the old view goes once the event that changed the state has ended.
class WindowHost
{
public:
    WindowHost(QKiv &shell, const QString &window)
        : m_shell(shell)
        , m_window(window)
    {
        // The queued call matters because show() destroys the previous view, and the change may
        // come from a mouse click that this very view is still handling. With m_guard as the
        // context object the connection ends with this host, so the lambda cannot run on a dead
        // one.
        QObject::connect(
            shell.windows()->windowStateObject(window), &QWindowState::currentViewChanged, &m_guard,
            [this](const QString &view) { show(view); }, Qt::QueuedConnection);
    }
    // Null until the window's state first changes, and again when no view could be made. The host
    // owns the view, so the pointer holds only until the next change.
    QWidget *view() const { return m_view.get(); }
    QEmapView *emapView() const { return qobject_cast<QEmapView *>(m_view.get()); }
    bool waitForEmap(const QString &name)
    {
        // The view is looked up afresh on each poll, since the queued show() may replace it
        // between two polls; another kind of view casts to null and counts as not there yet.
        return waitFor([&] { return emapView() && emapView()->emapName() == name; });
    }

private:
    void show(const QString &view)
    {
        // The new view is built before reset() deletes the old one, so both exist for a moment.
        // The view is told its window by name through the last argument.
        m_view.reset(m_shell.viewManager()->createView(
            nullptr, view, nullptr, nullptr, {{QStringLiteral("window"), m_window}}));
        if (!m_view)
            return;
        // A fixed size keeps the view points used by the test, such as (600, 400) for the context
        // menu, inside the view.
        m_view->resize(1202, 743);
        m_view->show();
    }

    QKiv &m_shell;
    const QString m_window;
    QObject m_guard;
    // Declared last and so destroyed first, while the guard and the window name still exist.
    std::unique_ptr<QWidget> m_view;
};

// Creates a request of the given type, lets the caller fill it in and then sends it, with false
// for a request that could not be created. Callers must name Command themselves, since a lambda
// does not let the compiler deduce it through std::function. The message types have to be
// registered with the console's io manager beforehand, as the test does for both consoles.
template <class Command>
bool runDvrCommand(KivFixture &console, const std::function<void(Command &)> &fill)
{
    QIfHolder<Command> command = qIoCreate<Command>(console.shell().app()->ioManager());
    if (!command)
        return false;
    fill(*command);
    return QCmdDialog::runObjectCommand(kDvrs, command.get(), nullptr, *console.shell().app(),
        console.shell().appLog(), QStringLiteral("DEFAULT_MESSAGE"));
}

// Both recorders get the same schema, so their e-maps start with the same channels. No recorder
// runs in this test; only its record on the server counts.
bool addRecorder(KivFixture &console, const QString &group, const QString &id, const QString &name)
{
    return runDvrCommand<QDvrAdd>(console, [&](QDvrAdd &add) {
        add.requestRecord().groupId = group;
        QDvrInfo &dvr = add.requestRecord().dvr;
        dvr.dvrId = id;
        dvr.name = name;
        dvr.schema = QString::fromLatin1(kEmapSchema);
        dvr.type = 1;
        dvr.address = QStringLiteral("127.0.0.1");
        dvr.port = 1;
    });
}

// Goes from the item's own coordinates to the scene and from there to the viewport, so the result
// suits events sent to the viewport, not to the view. The default offset aims inside the item
// instead of at its corner: an unturned item at (0, 128) is hit at scene point (16, 144).
// Scrolling or a new scene rectangle makes an earlier result stale.
QPoint onScreen(QEmapView *view, QGraphicsEmapItem *item, QPointF offset = QPointF(16, 16))
{
    return view->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))
        ->mapFromScene(item->mapToScene(offset));
}

// Null when the scene has no such object; the callers here use the result at once, so they must
// ask for objects known to be placed.
QGraphicsEmapItem *itemOf(QEmapScene *scene, const QString &object)
{
    for (QGraphicsEmapItem *item : scene->emapItems())
        if (item->object() == object)
            return item;
    return nullptr;
}

// For example, "pelk.001" and 2 give "video..live..0..pelk.001..2".
QString cameraOf(const char *dvr, int number)
{
    return QStringLiteral("video..live..0..%1..%2").arg(QLatin1String(dvr)).arg(number);
}

// The keys of one section of an ini file as Python's configparser reads them.
QJsonObject readSection(const QString &file, const QString &section)
{
    // configparser lower-cases keys unless optionxform is replaced, which would lose
    // "backgroundPath", and interpolation is off so that a percent sign in a value stays as it is.
    // A missing file is skipped by read(), and the lookup of the section then fails.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import configparser, json, sys\n"
                           "p = configparser.ConfigParser(interpolation=None)\n"
                           "p.optionxform = str\n"
                           "p.read(sys.argv[1])\n"
                           "print(json.dumps(dict(p[sys.argv[2]])))\n"),
            file, section});
    // A missing section ends Python with an error code, so the caller gets an empty object and its
    // comparisons fail on empty strings.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

class EmapEndToEnd : public TolmarcServerTest
{
};

} // namespace

TEST_F(EmapEndToEnd, TheOperatorOpensTheSitesEmapsAndTheAdministratorsLayoutStays)
{
    // The site, set up from another console: an e-map made while its group
    // was still empty would keep no defaults for the recorders added later.
    const QString group
        = QStringLiteral("group.") + QUuid::createUuid().toString(QUuid::Id128).toUpper();
    const QString groupEmap = QEmapManager::emapName(group);
    {
        // This console lives only in this block, so it is gone before the one under test starts.
        KivFixture setup;
        registerDvrManagerMessages(setup.shell().app()->ioManager());
        ASSERT_TRUE(logInLocally(setup, *m_server));
        ASSERT_TRUE(runDvrCommand<QDvrAddGroup>(setup, [&](QDvrAddGroup &add) {
            add.requestRecord().groupId = group;
            add.requestRecord().parentId = QStringLiteral("group.root");
            add.requestRecord().name = QStringLiteral("Site A");
        }));
        ASSERT_TRUE(addRecorder(setup, group, "pelk.001", "Pelk 1"));
        ASSERT_TRUE(addRecorder(setup, group, "pelk.002", "Pelk 2"));
        setup.shell().connection()->disconnect();
    }

    // Declared before the console, so the module is there when the shell is built and goes only
    // after it.
    QKivModules modules({qArchiveKivModule()});
    KivFixture console({QStringLiteral("-kiv.emap"), QStringLiteral("1")});
    QKiv &shell = console.shell();
    ChannelActions actions;
    registerChannelActions(shell.actionManager(), &actions);
    registerDvrManagerMessages(console.shell().app()->ioManager());
    auto *emaps = static_cast<QEmapManager *>(shell.emaps());
    ASSERT_TRUE(logInLocally(console, *m_server));
    // Logging in does not yet mean that the e-maps exist. Both recorders are awaited because the
    // tree below is expected to have two children at once.
    ASSERT_TRUE(waitFor([&] { return emaps->scene("emap.001") && emaps->scene("emap.002"); }));

    // The tree of e-maps, and a click opens the group's e-map in the window.
    shell.windows()->setCurrentWindow(QStringLiteral("window.n1"));
    WindowHost window(shell, QStringLiteral("window.n1"));
    std::unique_ptr<QEmapManagerView> tree(qobject_cast<QEmapManagerView *>(
        shell.viewManager()->createView(nullptr, QStringLiteral("EmapManagerView"), nullptr,
            nullptr, {{QStringLiteral("window"), QStringLiteral("window.n1")}})));
    ASSERT_NE(tree, nullptr);
    QXmlTreeWidgetItem *site = tree->treeWidget()->findItemByObject(groupEmap);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->text(0), "Site A");
    ASSERT_EQ(site->childCount(), 2);
    EXPECT_EQ(tree->treeWidget()->findItemByObject("emap.002")->text(0), "Pelk 2");
    // Emitting the signal stands in for the click. The tree changes the state of window.n1, and
    // the host then builds the view in a later event, hence the wait.
    emit tree->treeWidget()->itemLeftClicked(groupEmap);
    ASSERT_TRUE(window.waitForEmap(groupEmap));
    EXPECT_EQ(tree->treeWidget()->selectedObject(), groupEmap);
    QEmapScene *siteScene = emaps->scene(groupEmap);
    // Objects are listed topmost first, so the recorder added last leads; by default it also sits
    // one column of 110 to the right.
    EXPECT_EQ(siteScene->objects(), (QStringList {"emap.002", "emap.001"}));
    EXPECT_EQ(itemOf(siteScene, "emap.002")->pos(), QPointF(110, 0));
    EXPECT_EQ(itemOf(siteScene, "emap.001")->action()->text(), "Pelk 1");

    // A click on a recorder's item opens its e-map.
    QEmapView *view = window.emapView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QTest::mouseClick(view->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->viewport(),
        Qt::LeftButton, {}, onScreen(view, itemOf(siteScene, "emap.001")));

    ASSERT_TRUE(window.waitForEmap("emap.001"));
    // The click made the host replace its view, so the earlier pointer is dead and must be fetched
    // again.
    view = window.emapView();
    QEmapScene *gate = emaps->scene("emap.001");
    QStringList placed;
    // Items come topmost first; prepending turns them round, so the list reads from the bottom of
    // the stack up, starting with video 0.
    for (QGraphicsEmapItem *item : gate->emapItems())
        placed.prepend(QStringLiteral("%1 %2,%3 %4")
                           .arg(item->object())
                           .arg(item->x())
                           .arg(item->y())
                           .arg(item->action() ? item->action()->text() : QString()));
    // Each kind of channel has its own row, 64 apart, and the column follows the channel's number,
    // not its place in the list: video 2 stands at 2 * 110 = 220 although there is no video 1.
    EXPECT_EQ(placed,
        (QStringList {"video..live..0..pelk.001..0 0,0 video 0",
            "video..live..0..pelk.001..2 220,0 video 2", "audio..live..0..pelk.001..0 0,64 audio 0",
            "input..live..0..pelk.001..0 0,128 input 0",
            "input..live..0..pelk.001..1 110,128 input 1",
            "output..live..0..pelk.001..0 0,192 output 0"}));
    EXPECT_FALSE(view->findChild<QToolButton *>(QStringLiteral("patentButton"))->isHidden());
    EXPECT_EQ(view->findChild<QToolButton *>(QStringLiteral("patentButton"))->text(), "Site A");

    // The administrator: a background, an input dragged, a camera's sector
    // turned and widened.
    shell.admin()->enterAdministratorMode();
    // Must outlive the second login: the scene is then expected to have the picture's size again,
    // from the same path.
    QTemporaryDir pictures;
    QImage plan(1000, 800, QImage::Format_RGB32);
    plan.fill(QColor(225, 232, 214));
    {
        // The block ends the painter before the picture is saved.
        QPainter painter(&plan);
        painter.setPen(QPen(QColor(90, 90, 110), 6));
        painter.drawRect(40, 40, 920, 720);
        painter.drawLine(500, 40, 500, 500);
        painter.drawLine(40, 500, 960, 500);
    }
    const QString planPath = pictures.filePath("plan.png");
    ASSERT_TRUE(plan.save(planPath, "PNG"));
    PromptRecorder prompts;
    // The answer is queued before the menu event, because the prompt for the path opens while that
    // event is being handled.
    prompts.queueText(planPath);
    // Picks the menu's first entry in place of a user; value(0) gives null for an empty menu.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().value(0); });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(600, 400),
        view->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))
            ->viewport()
            ->mapToGlobal(QPoint(600, 400)));
    QCoreApplication::sendEvent(
        view->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->viewport(), &menuEvent);
    QPopupRunner::setMenuResponder({});
    EXPECT_EQ(gate->sceneRect(), QRectF(0, 0, 1000, 800));

    // A long press is a drag, not a click.
    qint64 now = 0;
    // The items' clock is replaced by a local variable, so a long press needs no real waiting. It
    // has to be reset after the drag, as the lambda refers to that variable.
    QGraphicsEmapItem::setClock([&now] { return now; });
    QGraphicsEmapItem *door = itemOf(gate, "input..live..0..pelk.001..0");
    QWidget *viewport
        = view->findChild<QGraphicsView *>(QStringLiteral("graphicsView"))->viewport();
    // Taken after the background was set, since the new scene rectangle can shift where items
    // appear in the view.
    const QPoint from = onScreen(view, door);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    now += 400;
    for (int step = 1; step <= 4; ++step) {
        // Built by hand so that the left button is reported as held during the move. The four
        // steps end at (200, 160) from the start, the point of release.
        QMouseEvent move(QEvent::MouseMove, from + QPoint(50 * step, 40 * step),
            viewport->mapToGlobal(from + QPoint(50 * step, 40 * step)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(200, 160));
    QGraphicsEmapItem::setClock({});
    // The input began at (0, 128), so the drag of (200, 160) leaves it at (200, 288).
    EXPECT_EQ(door->pos(), QPointF(200, 288));
    EXPECT_FALSE(actions.triggered.contains("input..live..0..pelk.001..0"));

    QGraphicsEmapItem *yard = itemOf(gate, cameraOf("pelk.001", 2));
    // The sliders act on the selected item, so the camera must be the only one selected.
    gate->clearSelection();
    yard->setSelected(true);
    ASSERT_FALSE(view->findChild<QWidget *>(QStringLiteral("itemConfigWidget"))->isHidden());
    // sliderMoved is what a user's drag emits; setValue() on a slider that is not held down would
    // not emit it.
    emit view->findChild<QSlider *>("rotationSlider")->sliderMoved(135);
    emit view->findChild<QSlider *>("aovSlider")->sliderMoved(90);
    emit view->findChild<QSlider *>("radiusSlider")->sliderMoved(320);
    yard->setPos(600, 260);
    itemOf(gate, cameraOf("pelk.001", 0))->setPos(150, 560);
    keepScreenshot(view, QStringLiteral("emap"));

    // Another layout for the second recorder, to see it come back.
    emaps->scene("emap.002")->emapItems().constLast()->setRotation(30);

    const QString settingsFile = shell.settings()->groupPath(QStringLiteral("emapManager"));
    // The scenes go with the connection, so gate, door and yard must not be used again until they
    // are fetched anew.
    shell.connection()->disconnect();
    EXPECT_FALSE(emaps->isLoaded());
    EXPECT_EQ(emaps->scene("emap.001"), nullptr);
    // The dot of the e-map's name is an underscore in the section name.
    const QJsonObject stored = readSection(settingsFile, QStringLiteral("emapManager.emap_001"));
    EXPECT_EQ(stored.value("backgroundPath").toString(), planPath);
    // Topmost first, as the defaults were stacked.
    const QStringList order {"output..live..0..pelk.001..0", "input..live..0..pelk.001..1",
        "input..live..0..pelk.001..0", "audio..live..0..pelk.001..0", cameraOf("pelk.001", 2),
        cameraOf("pelk.001", 0)};
    EXPECT_EQ(stored.value("objects").toString(), order.join(", "));
    // The stored lists run parallel to "objects": the fifth entry of each belongs to camera 2,
    // with 135, 90 and 320 from the sliders, while the others keep their defaults.
    EXPECT_EQ(stored.value("rotations").toString(), "0, 0, 0, 0, 135, 0");
    EXPECT_EQ(stored.value("angles").toString(), "50, 50, 50, 50, 90, 50");
    EXPECT_EQ(stored.value("radiuses").toString(), "0, 0, 0, 0, 320, 200");

    // A new connection: the layout comes back.
    ASSERT_TRUE(logInLocally(console, *m_server));
    ASSERT_TRUE(waitFor([&] { return emaps->scene("emap.001") != nullptr; }));
    gate = emaps->scene("emap.001");
    EXPECT_EQ(gate->sceneRect(), QRectF(0, 0, 1000, 800));
    EXPECT_EQ(gate->backgroundPath(), planPath);
    EXPECT_EQ(itemOf(gate, "input..live..0..pelk.001..0")->pos(), QPointF(200, 288));
    yard = itemOf(gate, cameraOf("pelk.001", 2));
    EXPECT_EQ(yard->rotation(), 135);
    EXPECT_EQ(yard->angleOfView(), 90);
    EXPECT_EQ(yard->radius(), 320);
    EXPECT_EQ(gate->objects(), order);

    // The second recorder leaves the server and comes back under its id.
    ASSERT_TRUE(runDvrCommand<QDvrDel>(
        console, [](QDvrDel &del) { del.requestRecord().dvrId = QStringLiteral("pelk.002"); }));
    // The e-map disappears once the console learns of the removal, which may be after the command
    // has returned.
    ASSERT_TRUE(waitFor([&] { return emaps->scene("emap.002") == nullptr; }));
    EXPECT_NE(emaps->scene("emap.001"), nullptr);
    ASSERT_TRUE(addRecorder(console, group, "pelk.002", "Pelk 2"));
    ASSERT_TRUE(waitFor([&] { return emaps->scene("emap.002") != nullptr; }));
    // The e-map's name comes from the recorder's id, so the same id finds the stored layout again,
    // with the 30 degrees set before the first disconnect.
    EXPECT_EQ(emaps->scene("emap.002")->emapItems().constLast()->rotation(), 30);
    tree.reset();
    shell.connection()->disconnect();
}
