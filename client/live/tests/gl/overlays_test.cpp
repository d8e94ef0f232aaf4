// End to end: the video module's overlay layers in the grid layout view of
// an operator window, connected to the local settings root, over clip
// cameras that stamp a real time: names, times and dates, the current
// camera's frame, the input context banner; in administrator mode an action
// dropped as a button, restyled and stored with the layout, a camera's
// preview and drop, a view swap and the grid editor's resizing; as an
// operator the button runs its action.

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutsettings.h"
#include "client/live/gridlayoutview.h"
#include "client/live/livekivmodule.h"
#include "client/shell/adminmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/windowmanager.h"
#include "client/video/actionvideobutton.h"
#include "client/video/videobutton.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayeractions.h"
#include "client/video/videolayerchanneleditor.h"
#include "client/video/videolayercontextinfo.h"
#include "client/video/videolayergrideditor.h"
#include "client/video/videolayertext.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/operatorstandins.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

const bool g_overlaysDriver = useSoftwareRenderer();

const QSize kOverlayClip(320, 180);

QString camera(int channel)
{
    return QString("video..live..0..pelkv..%1").arg(channel);
}

template <class Layer> Layer *findLayer(VideoDisplayInterfaceEx *display)
{
    for (int i = 0; display && i < display->layerCount(); ++i)
        if (auto *layer = dynamic_cast<Layer *>(display->layer(i)))
            return layer;
    return nullptr;
}

class LayoutOverlays : public ::testing::Test
{
protected:
    LayoutOverlays()
        : modules({qVideoKivModule(), qLiveKivModule()})
        // Ten refreshes a second: the software renderer under the sanitizers
        // keeps that pace, so animations take the time they are meant to.
        , fixture(
              {"-refreshInterval", "100"}, [](const QString &folder) { linkCorePlugins(folder); })
    { }

    void SetUp() override
    {
        const QString clip = dir.filePath("clip.h264");
        ASSERT_TRUE(makeClip(clip, kOverlayClip, 30));
        packets = readPackets(clip);
        ASSERT_FALSE(packets.empty());
        for (const char *type : {"ConnectionView", "ConnectionBeginView", "ConnectionEndView"})
            registerTestView(&shell(), type, "", "", 0);
        // One recorder of four cameras in the group "g1".
        QIfHolder<IfDeviceInfo> info;
        ASSERT_TRUE(shell().app()->deviceManager()->device("pelkv", info.slot()));
        info->setActive(true);
        info->setName("PELKV");
        QBitArray live(4);
        live.fill(true);
        info->setMask("video", live, 1, -1);
        for (int i = 0; i < 4; ++i)
            info->setChannelName("video", i, QString("Camera %1").arg(i));
        shell().layouts()->setTreeSource([] {
            return QString("<item object='group.root' group='1'><item object='g1' group='1'>"
                           "<item object='pelkv'/></item></item>");
        });
        for (int i = 0; i < 4; ++i) {
            cameras.push_back(std::make_unique<ClipCamera>(
                shell().app(), camera(i), &packets, kOverlayClip, i == 3 ? 2 : 3));
            cameras.back()->setInterval(120);
            cameras.back()->setTimeBase(timeBase);
        }

        QWindowSettings record;
        record.enabled = true;
        record.title = "Front";
        window = std::make_unique<QMainApplicationWindow>(fixture.services(), "window.n0", record,
            shell().settingsManager()->localSettings("window_n0"),
            QHash<QString, QVariant> {{"window", "window.n0"}, {"winnum", 0}});
        shell().windowManager()->addWindow(
            "window.n0", {{"enabled", true}, {"title", "Front"}}, window.get());
        shell().windows()->setCurrentWindow("window.n0");
        window->show();
        window->setGeometry(0, 0, 1200, 900);
        ASSERT_TRUE(shell().connection()->connect(QString(), QStringLiteral("Local")));
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::processEvents();
            return window->findChild<QGridLayoutView *>() != nullptr;
        }));
        view = window->findChild<QGridLayoutView *>();
    }
    void TearDown() override
    {
        admin.logOut();
        window.reset();
        cameras.clear();
        if (shell().connection()->isConnected())
            shell().connection()->disconnect();
    }

    QKiv &shell() { return fixture.shell(); }
    WindowStateInterface *state() { return shell().windows()->windowState("window.n0"); }
    VideoDisplayInterfaceEx *display() { return view->display(); }
    bool shows(const QString &id)
    {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                return view->currentSettings() && view->currentSettings()->id() == id
                    && view->display() && view->display()->viewCount() > 0;
            },
            20000);
    }
    // Waits until the check holds under the display's mutex.
    bool locked(const std::function<bool()> &check, int ms = 30000)
    {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                QMutexLocker locker(display()->mutex());
                return check();
            },
            ms);
    }
    // The display's layer of the type; the display is made again when the
    // layout's grid changes.
    template <class Layer> Layer *layer() { return findLayer<Layer>(display()); }
    void send(QEvent *event) { QCoreApplication::sendEvent(view, event); }
    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held
            = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(
            type, at, type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        send(&event);
    }
    bool drop(const QPoint &at, const QMimeData &data)
    {
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(&enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        send(&event);
        return event.isAccepted();
    }

    // Noon of a spring day, local time: what a recorder's clock would stamp.
    const qint64 timeBase = QDateTime(QDate(2026, 5, 17), QTime(12, 0)).toMSecsSinceEpoch();
    QKivModules modules;
    KivFixture fixture;
    AdminSwitch admin {&fixture.shell()};
    QTemporaryDir dir;
    std::vector<QByteArray> packets;
    std::vector<std::unique_ptr<ClipCamera>> cameras;
    std::unique_ptr<QMainApplicationWindow> window;
    QGridLayoutView *view = nullptr;
};

} // namespace

TEST_F(LayoutOverlays, TheLayersWorkInTheOperatorWindowsLayout)
{
    // A 4 x 4 layout of seven areas, each at the index of its top left cell:
    // three large ones (0, 2, 8) and four small ones (10, 11, 14, 15).
    const QString id
        = shell().layouts()->addLayout("mine", "layout.grid4x4c7", "Mine", 5, "layoutGroup.g1");
    ASSERT_FALSE(id.isEmpty());
    QGridLayoutSettings *layout = shell().layouts()->settingsObject(id);
    ASSERT_NE(layout, nullptr);
    const int views[] = {0, 2, 8, 10};
    const QString shown[] = {camera(0), camera(1), camera(2), camera(0)};
    for (int i = 0; i < 4; ++i)
        layout->setView(views[i], shown[i]);
    state()->setView(id);
    ASSERT_TRUE(shows(id));
    ASSERT_TRUE(layer<QVideoLayerText>() && layer<QVideoLayerContextInfo>()
        && layer<QVideoLayerActions>() && layer<QVideoLayerChannelEditor>()
        && layer<QVideoLayerGridEditor>());
    auto *text = layer<QVideoLayerText>();

    // Every view: its camera's name, the time and the date of its pictures
    // in the size class of its height.
    const qint64 day = timeBase / 86400000 * 86400000;
    EXPECT_TRUE(locked([&] {
        for (int i = 0; i < 4; ++i) {
            const int v = views[i];
            if (text->shownName(v) != shown[i] || text->shownDay(v) != day
                || text->shownSecond(v) < timeBase || !text->drewTexts(v))
                return false;
        }
        return true;
    })) <<
        [&] {
            QMutexLocker locker(display()->mutex());
            std::string seen;
            for (int v : views)
                seen += QString("view %1: '%2' second %3 day %4 texts %5; ")
                            .arg(v)
                            .arg(text->shownName(v))
                            .arg(text->shownSecond(v))
                            .arg(text->shownDay(v))
                            .arg(text->drewTexts(v))
                            .toStdString();
            return seen;
        }();
    {
        QMutexLocker locker(display()->mutex());
        for (int v : {0, 10}) {
            const int c = QVideoLayerText::sizeClass(display()->viewRect(v).height());
            EXPECT_EQ(text->timeImage(v).height(), QVideoLayerText::classSize(c)) << v;
        }
        EXPECT_EQ(QVideoLayerText::sizeClass(display()->viewRect(0).height()), 1);
        EXPECT_EQ(QVideoLayerText::sizeClass(display()->viewRect(10).height()), 0);
        EXPECT_LT(text->shownSecond(0), timeBase + 600000);
    }

    // The current camera's red frame overshoots, then settles.
    shell().current()->setVideoChannel(camera(1));
    EXPECT_TRUE(locked([&] { return text->highlight(2) > 1.01; }));
    EXPECT_TRUE(locked([&] { return qAbs(text->highlight(2) - 1.0) < 1e-9; }));
    EXPECT_EQ(text->highlight(0), 0.0);

    // The input context banner.
    shell().inputDeviceContext()->setContext(InputContextZoom);
    EXPECT_TRUE(
        locked([&] { return layer<QVideoLayerContextInfo>()->paintedTitle() == "ZOOM mode"; }));

    // Administrator mode: an action dropped as a button on the 30 x 20 grid.
    admin.logIn();
    ASSERT_TRUE(waitFor([&] { return display()->isAdminMode() && view->editMode(); }));
    const QSize size = display()->size();
    auto cellPoint = [&](int column, int row) {
        return QPoint(column * size.width() / 30 + 5, row * size.height() / 20 + 5);
    };
    QMimeData action;
    action.setText("NextLayout");
    EXPECT_TRUE(drop(cellPoint(3, 17), action));
    EXPECT_TRUE(locked([&] {
        QActionVideoButton *button = layer<QVideoLayerActions>()->buttons().value({3, 17});
        return button && button->isAttached() && button->button()->currentOpacity() > 0.85;
    }));
    // ... restyled through its menu to icon and text, stored with the layout.
    const QPopupRunner::MenuResponder previousMenu
        = QPopupRunner::setMenuResponder([](QMenu *menu) -> QAction * {
              for (QAction *entry : menu->actions())
                  if (entry->text() == "Icon and text")
                      return entry;
              return nullptr;
          });
    mouse(QEvent::MouseButtonPress, cellPoint(3, 17), Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, cellPoint(3, 17), Qt::RightButton);
    QPopupRunner::setMenuResponder(previousMenu);
    EXPECT_EQ(layout->param("columns").toList(), QVariantList {3});
    EXPECT_EQ(layout->param("rows").toList(), QVariantList {17});
    EXPECT_EQ(layout->param("actions").toStringList(), QStringList {"NextLayout"});
    EXPECT_EQ(layout->param("buttonStyles").toList(), QVariantList {2});

    // A camera of two streams dragged from the device tree previews its
    // second stream under the pointer, and is assigned with it on drop.
    QMimeData dragged;
    dragged.setText(camera(3));
    const QPoint small14 = display()->viewRect(14).center();
    QDragEnterEvent hover(small14, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    send(&hover);
    EXPECT_TRUE(hover.isAccepted());
    auto *editor = layer<QVideoLayerChannelEditor>();
    EXPECT_TRUE(locked([&] { return editor->previewedPath() == camera(3); }));
    EXPECT_TRUE(locked([&] { return editor->veil() > 0.29; }));
    EXPECT_EQ(editor->previewedStream(), 1);
    EXPECT_TRUE(waitFor([&] { return cameras[3]->pictures(1) > 0; }, 20000));
    // The banner of another context reaches the screen: a dark band across
    // the middle of the picture, kept as the grab.
    auto bandLevel = [&](QPixmap *shot) {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (shot)
            *shot = screen;
        const QImage image = screen.toImage();
        const QPoint top = view->mapToGlobal(QPoint(0, (view->height() - 200) / 2 + 10));
        qint64 sum = 0;
        for (int x = 0; x < view->width(); x += 4) {
            const QRgb pixel = image.pixel(top.x() + x, top.y());
            sum += qRed(pixel) + qGreen(pixel) + qBlue(pixel);
        }
        return double(sum) / (view->width() / 4 + 1);
    };
    const double without = bandLevel(nullptr);
    shell().inputDeviceContext()->setContext(InputContextView);
    EXPECT_TRUE(
        locked([&] { return layer<QVideoLayerContextInfo>()->paintedTitle() == "VIEW mode"; }));
    QPixmap grab;
    EXPECT_TRUE(waitFor([&] { return bandLevel(&grab) < without * 0.5; }, 20000)) << without;
    keepPicture(grab, "layout_overlays");
    QDropEvent put(small14, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    send(&put);
    EXPECT_EQ(layout->view(14), camera(3));
    EXPECT_EQ(layout->stream(14), 1);

    // A view dragged onto another one swaps them with their streams.
    layout->setStream(2, 2);
    ASSERT_TRUE(shows(id));
    editor = layer<QVideoLayerChannelEditor>();
    ASSERT_NE(editor, nullptr);
    const QPopupRunner::DragResponder previousDrag
        = QPopupRunner::setDragResponder([&](QDrag *drag) {
              drop(display()->viewRect(2).center(), *drag->mimeData());
              return Qt::MoveAction;
          });
    const QPoint from = display()->viewRect(0).center();
    mouse(QEvent::MouseButtonPress, from);
    mouse(QEvent::MouseMove, from + QPoint(40, 40));
    mouse(QEvent::MouseButtonRelease, from + QPoint(40, 40));
    QPopupRunner::setDragResponder(previousDrag);
    EXPECT_EQ(layout->view(0), camera(1));
    EXPECT_EQ(layout->view(2), camera(0));
    EXPECT_EQ(layout->stream(0), 2);

    // The grid editor: the right edge of a small area dragged to the grid's
    // right end takes in its neighbour; the bottom edge of a large one
    // dragged across another is refused.
    ASSERT_TRUE(shows(id));
    auto gridRects = [&] {
        QSize s;
        QList<QRect> rects;
        layout->gridData(s, rects);
        return rects;
    };
    ASSERT_EQ(gridRects().at(10), QRect(2, 2, 1, 1));
    const QRect small = display()->viewRect(10);
    mouse(QEvent::MouseButtonPress, QPoint(small.right(), small.center().y()));
    mouse(QEvent::MouseMove, QPoint(size.width() - 1, small.center().y()));
    mouse(QEvent::MouseButtonRelease, QPoint(size.width() - 1, small.center().y()));
    EXPECT_EQ(gridRects().at(10), QRect(2, 2, 2, 1));
    ASSERT_TRUE(shows(id));
    const QRect large = display()->viewRect(0);
    mouse(QEvent::MouseButtonPress, QPoint(large.center().x(), large.bottom()));
    mouse(QEvent::MouseMove, QPoint(large.center().x(), size.height() * 3 / 4));
    mouse(QEvent::MouseButtonRelease, QPoint(large.center().x(), size.height() * 3 / 4));
    EXPECT_EQ(gridRects().at(0), QRect(0, 0, 2, 2));

    // The buttons are part of the layout's stored values.
    emit shell().connection()->saveSettings();
    std::unique_ptr<GlobalSettingsInterface> stored(
        shell().settings()->globalSettings(QString(id).replace('.', '_')));
    const QVariantMap params = stored->value("params").toMap();
    EXPECT_EQ(params.value("actions").toStringList(), QStringList {"NextLayout"});
    EXPECT_EQ(params.value("buttonStyles").toList(), QVariantList {2});

    // As an operator, pressing the button runs its action: the next layout.
    admin.logOut();
    ASSERT_TRUE(waitFor([&] { return !display()->isAdminMode() && !view->editMode(); }));
    shell().inputDeviceContext()->setContext(InputContextDefault);
    ASSERT_TRUE(locked([&] {
        QActionVideoButton *button = layer<QVideoLayerActions>()->buttons().value({3, 17});
        return button && button->isAttached();
    }));
    mouse(QEvent::MouseButtonPress, cellPoint(3, 17));
    mouse(QEvent::MouseButtonRelease, cellPoint(3, 17));
    EXPECT_TRUE(waitFor([&] {
        QCoreApplication::processEvents();
        return state()->view() != id;
    })) << state()->view().toStdString();
}
