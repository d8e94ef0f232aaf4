// Live layouts end to end against the real server program: recorders added
// through the server's recorder commands come to the console through its
// recorder controller; the layout tree shows their default layouts and the
// group's "All cameras" layout, the operator window's layout area shows
// them, and the same tree comes back after a new connection and after a
// restart of the console.

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutsettings.h"
#include "client/live/gridlayoutview.h"
#include "client/program/kiventry.h"
#include "client/program/tests/gl/clipserverconsoletest.h"
#include "client/shell/actionmanager.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/live/layoutxml.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace tolmarc::test;

namespace {

const bool g_driver = useSoftwareRenderer();

struct Recorder
{
    const char *id;
    const char *group;
    QList<int> live; // visible channels
    int channels;
};

// 3 and 10 cameras in the group "Site", 20 under the root; the second
// recorder's live mask has gaps.
const Recorder kRecorders[] = {
    {"pelk.a", "group.site", {0, 1, 2}, 3},
    {"pelk.b", "group.site", {0, 1, 2, 4, 5, 6, 8, 9, 11, 13}, 14},
    {"pelk.c", "group.root", {}, 20},
};

class LiveLayoutsServerTest : public ClipServerConsoleTest
{
protected:
    void TearDown() override
    {
        m_windows.clear();
        m_cameras.clear();
        ClipServerConsoleTest::TearDown();
    }

    QDvrGridLayoutManager *layouts() { return shell().layouts(); }
    IfDvrController *recorders()
    {
        void *face = nullptr;
        shell().app()->pluginManager()->queryPlugin("DvrController", IfDvrController::kId, &face);
        return static_cast<IfDvrController *>(face);
    }

    // What the video-server connection would fill in.
    void describe()
    {
        for (const Recorder &r : kRecorders) {
            QIfHolder<IfDeviceInfo> info;
            ASSERT_TRUE(shell().app()->deviceManager()->device(r.id, info.slot()));
            info->setActive(true);
            info->setName(QString(r.id).toUpper());
            QBitArray live(r.channels);
            if (r.live.isEmpty())
                live.fill(true);
            for (int channel : r.live)
                live.setBit(channel);
            info->setMask("video", live, 1, -1);
            for (int i = 0; i < r.channels; ++i)
                info->setChannelName("video", i, QString("%1 cam %2").arg(r.id).arg(i));
        }
    }

    // Clip cameras for every visible camera of the group "Site".
    void serveCameras()
    {
        for (const Recorder &r : kRecorders) {
            if (QString(r.group) != "group.site")
                continue;
            for (int channel : r.live) {
                const QString path = QString("video..live..0..%1..%2").arg(r.id).arg(channel);
                m_cameras[path]
                    = std::make_unique<ClipCamera>(shell().app(), path, s_packets, kClip);
            }
        }
    }
    static bool feeding(const ClipCamera &camera)
    {
        return camera.hasConsumers(0) || camera.hasConsumers(1) || camera.hasConsumers(2);
    }
    static int pictures(const ClipCamera &camera)
    {
        return camera.pictures(0) + camera.pictures(1) + camera.pictures(2);
    }

    bool addRecorders()
    {
        IfApp *app = shell().app();
        registerDvrManagerMessages(app->ioManager());
        const QString dvrs = "object.dvrs..tolmarc";
        QIfHolder<QDvrAddGroup> group = qIoCreate<QDvrAddGroup>(app->ioManager());
        group->requestRecord().groupId = "group.site";
        group->requestRecord().parentId = "group.root";
        group->requestRecord().name = "Site";
        if (!QCmdDialog::runObjectCommand(
                dvrs, group.get(), nullptr, *shell().app(), shell().appLog(), "DEFAULT_MESSAGE"))
            return false;
        for (const Recorder &r : kRecorders) {
            QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(app->ioManager());
            add->requestRecord().groupId = r.group;
            add->requestRecord().dvr.dvrId = r.id;
            add->requestRecord().dvr.name = QString(r.id).toUpper();
            add->requestRecord().dvr.type = 1;
            if (!QCmdDialog::runObjectCommand(
                    dvrs, add.get(), nullptr, *shell().app(), shell().appLog(), "DEFAULT_MESSAGE"))
                return false;
        }
        return true;
    }

    bool treeComplete()
    {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                for (const Recorder &r : kRecorders) {
                    const QDomElement item = QDvrGridLayoutManager::findItem(
                        layouts()->layouts(), QString("layoutGroup.") + r.id);
                    if (item.isNull() || !item.hasChildNodes())
                        return false;
                }
                return true;
            },
            30000);
    }

    // What the screen shows of an area, inside a margin of 4 pixels.
    QImage areaShot(int area)
    {
        QGridLayoutView *v = view();
        const QRect rect = v->areaRects().at(area).adjusted(4, 4, -4, -4);
        const QPoint origin = v->mapToGlobal(rect.topLeft());
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, origin.x(), origin.y(), rect.width(), rect.height())
            .toImage();
    }
    // Distinct colours along the middle row of an area on the screen.
    int colours(int area)
    {
        const QImage shot = areaShot(area);
        QSet<QRgb> seen;
        for (int x = 0; x < shot.width(); x += 4)
            seen.insert(shot.pixel(x, shot.height() / 2 + shot.height() / 4));
        return seen.size();
    }
    // The bright, saturated colours along the same line: the clip's colour
    // bars have them, the dark background of an area without a camera none.
    int vividColours(int area)
    {
        const QImage shot = areaShot(area);
        QSet<QRgb> seen;
        for (int x = 0; x < shot.width(); x += 4) {
            const QColor colour = shot.pixelColor(x, shot.height() / 2 + shot.height() / 4);
            if (colour.hsvSaturation() > 128 && colour.value() > 128)
                seen.insert(colour.rgb());
        }
        return seen.size();
    }
    void trigger(const QString &name)
    {
        std::unique_ptr<QAction> action(shell().actions()->createAction(nullptr, name, {}));
        ASSERT_TRUE(action) << name.toStdString();
        action->trigger();
    }
    void doubleClick(int area)
    {
        QGridLayoutView *v = view();
        QMouseEvent event(QEvent::MouseButtonDblClick, v->areaRects().at(area).center(),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &event);
    }

    std::map<QString, std::unique_ptr<ClipCamera>> m_cameras;
};

} // namespace

TEST_F(LiveLayoutsServerTest, RecordersOfTheServerGetTheirLayoutsWhichComeBackInOrder)
{
    describe();
    serveCameras();
    openWindow();
    ASSERT_TRUE(logInLocally(*m_fixture, *m_server));
    ASSERT_TRUE(addRecorders());
    ASSERT_TRUE(treeComplete()) << shape(layouts()->layouts()).toStdString();

    const QString tree = shape(layouts()->layouts());
    EXPECT_EQ(tree.toStdString(),
        "layoutGroup.group.root(layoutGroup.group.site(layout.grid4x4c16.group.site.allCameras "
        "layoutGroup.pelk.a(layout.grid1x1.l1.pelk.a layout.grid1x1.l2.pelk.a "
        "layout.grid1x1.l3.pelk.a) layoutGroup.pelk.b(layout.grid2x2c4.l1.pelk.b "
        "layout.grid2x2c4.l2.pelk.b layout.grid2x2c4.l3.pelk.b layout.grid4x4c16.l4.pelk.b)) "
        "layoutGroup.pelk.c(layout.grid2x2c4.l1.pelk.c layout.grid2x2c4.l2.pelk.c "
        "layout.grid2x2c4.l3.pelk.c layout.grid2x2c4.l4.pelk.c layout.grid2x2c4.l5.pelk.c "
        "layout.grid4x4c16.l6.pelk.c layout.grid4x4c16.l7.pelk.c layout.grid5x5c25.l8.pelk.c))");
    // The gapped mask: the third 2x2 layout starts at the ninth visible camera.
    QGridLayoutSettings *third = layouts()->settingsObject("layout.grid2x2c4.l3.pelk.b");
    EXPECT_EQ(third->view(0), "video..live..0..pelk.b..11");
    EXPECT_EQ(third->view(1), "video..live..0..pelk.b..13");
    EXPECT_EQ(third->view(2), "");

    // The first layout of the tree in the operator window.
    ASSERT_NE(view(), nullptr);
    trigger("NextLayout");
    const QString all = "layout.grid4x4c16.group.site.allCameras";
    ASSERT_TRUE(shows(all, 16));
    EXPECT_EQ(view()->currentSettings()->view(3), "video..live..0..pelk.b..0");
    // Live pictures of all 13 cameras reach the window's display.
    for (const auto &[path, camera] : m_cameras)
        EXPECT_TRUE(waitFor(
            [&, &shown = *camera] {
                QCoreApplication::processEvents();
                return pictures(shown) > 0;
            },
            30000))
            << path.toStdString();
    // ... and are drawn: the colour bars of the clip in a camera's area, only
    // the dark background in an area without a camera.
    EXPECT_TRUE(waitFor(
        [&] {
            QCoreApplication::processEvents();
            return colours(3) >= 5 && vividColours(3) >= 3 && vividColours(15) == 0;
        },
        30000))
        << colours(3) << " " << vividColours(3) << " " << vividColours(15);
    keepScreenScreenshot("liveserver_all_cameras");

    // A double click shows one camera alone, a second one returns.
    doubleClick(3);
    ASSERT_TRUE(shows("video..live..0..pelk.b..0", 1));
    // The other cameras are no longer watched.
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return !feeding(*m_cameras.at("video..live..0..pelk.a..0"));
    }));
    EXPECT_TRUE(feeding(*m_cameras.at("video..live..0..pelk.b..0")));
    doubleClick(0);
    ASSERT_TRUE(shows(all, 16));

    // The group runs its sequence from its first layout.
    state()->setView("layoutGroup.group.site");
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return view()->isSequenceRunning();
    }));
    EXPECT_TRUE(shows(all, 16));
    emit view()->findChild<QPushButton *>("nextButton")->pressed();
    EXPECT_TRUE(shows("layout.grid1x1.l1.pelk.a", 1));
    emit view()->findChild<QPushButton *>(QStringLiteral("previousButton"))->pressed();
    EXPECT_TRUE(shows(all, 16));

    // The layout actions.
    state()->setView("layout.grid2x2c4.l3.pelk.b");
    ASSERT_TRUE(shows("layout.grid2x2c4.l3.pelk.b", 4));
    trigger("NextLayout");
    EXPECT_TRUE(shows("layout.grid4x4c16.l4.pelk.b", 16));
    trigger("NextLayout");
    EXPECT_TRUE(shows("layout.grid2x2c4.l1.pelk.b", 4));
    trigger("PrevLayout");
    EXPECT_TRUE(shows("layout.grid4x4c16.l4.pelk.b", 16));
    shell().current()->setDevice("pelk.b");
    trigger("ShowGrid.layout.grid2x2c4");
    EXPECT_TRUE(shows("layout.grid2x2c4.l1.pelk.b", 4));
    trigger("ShowGrid.layout.grid2x2c4");
    EXPECT_TRUE(shows("layout.grid2x2c4.l2.pelk.b", 4));
    keepScreenScreenshot("liveserver_2x2");

    // An added layout and a move are stored with the rest.
    const QString mine
        = layouts()->addLayout("mine", "layout.grid3x3c9", "Mine", 5, "layoutGroup.group.site");
    ASSERT_FALSE(mine.isEmpty());
    layouts()->move("layout.grid1x1.l1.pelk.a", "layout.grid1x1.l3.pelk.a");
    const QString edited = shape(layouts()->layouts());
    EXPECT_NE(edited, tree);

    // A new connection brings the same tree back.
    ASSERT_TRUE(shell().connection()->disconnect());
    EXPECT_TRUE(layouts()->layouts().isNull() || !layouts()->layoutSettings());
    ASSERT_TRUE(logInLocally(*m_fixture, *m_server));
    ASSERT_TRUE(treeComplete());
    EXPECT_EQ(shape(layouts()->layouts()).toStdString(), edited.toStdString());

    // So does a restart of the console, from the server's settings folder.
    ASSERT_TRUE(shell().connection()->disconnect());
    m_windows.clear();
    m_fixture->rebuildShell(
        QStringList {"-serverManager.localPort", QString::number(m_server->localPort())});
    describe();
    ASSERT_TRUE(logInLocally(*m_fixture, *m_server));
    ASSERT_TRUE(treeComplete());
    EXPECT_EQ(shape(layouts()->layouts()).toStdString(), edited.toStdString());
    // The items are in the settings folder of the server's connection.
    bool stored = false;
    QDirIterator files(m_fixture->settingsPath(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray text = file.readAll();
            stored |= text.contains("layoutGroup_pelk_a") && text.contains("layoutItems");
        }
    }
    EXPECT_TRUE(stored);
}
