// End to end: the video module's overlay layers on a real OpenGL display
// with clip cameras: names, times and dates, the current camera's frame, the input
// context banner, an action dropped as a button in administrator mode and
// pressed as an operator, and a camera's preview while it is dragged.

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/inputcontext.h"
#include "client/video/actionvideobutton.h"
#include "client/video/tests/support.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayeractions.h"
#include "client/video/videolayerchanneleditor.h"
#include "client/video/videolayercontextinfo.h"
#include "client/video/videolayertext.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

const bool g_overlaysDriver = useSoftwareRenderer();

const QSize kOverlayClip(640, 360);
const QString kFront = QStringLiteral("video.clip..live..0..cam..0");
const QString kBack = QStringLiteral("video.clip..live..0..cam..1");

template <class Layer> Layer *findLayer(VideoDisplayInterfaceEx *display)
{
    for (int i = 0; i < display->layerCount(); ++i)
        if (auto *layer = dynamic_cast<Layer *>(display->layer(i)))
            return layer;
    return nullptr;
}

} // namespace

TEST(Overlays, TextsBannerButtonsAndPreviewOnALiveLayout)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.h264");
    ASSERT_TRUE(makeClip(clip, kOverlayClip, 30));
    const std::vector<QByteArray> packets = readPackets(clip);
    ASSERT_FALSE(packets.empty());

    QKivModules modules({qVideoKivModule()});
    KivFixture fixture({}, [](const QString &folder) { linkCorePlugins(folder); });
    int triggered = 0;
    ASSERT_TRUE(fixture.shell().actionManager()->registerAction("NextLayout", "", "Next layout", "",
        new QCountingActionFactory(&triggered, QStringLiteral("Next layout"))));
    IfApp *app = fixture.shell().app();
    ClipCamera front(app, kFront, &packets, kOverlayClip);
    ClipCamera back(app, kBack, &packets, kOverlayClip);
    front.setInterval(120);
    back.setInterval(120);
    // Noon of a spring day, local time, as a recorder's clock would stamp.
    const qint64 noon = QDateTime(QDate(2026, 5, 17), QTime(12, 0)).toMSecsSinceEpoch();
    front.setTimeBase(noon);
    back.setTimeBase(noon);
    QTestGridSettings settings {2, 2};
    settings.setView(0, kFront);
    settings.setView(1, kBack);
    settings.setView(2, kFront);

    QVideoTestWidget widget;
    widget.resize(640, 480);
    widget.show();
    ASSERT_TRUE(
        waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    std::unique_ptr<VideoDisplayInterfaceEx> display(fixture.shell().video()->createDisplay(
        &fixture.shell(), &settings, &widget, {{"window", "window.n0"}, {"winnum", 0}}));
    ASSERT_TRUE(display);
    display->resize(widget.size());
    ASSERT_TRUE(display->start());
    auto *text = findLayer<QVideoLayerText>(display.get());
    auto *info = findLayer<QVideoLayerContextInfo>(display.get());
    auto *actions = findLayer<QVideoLayerActions>(display.get());
    auto *editor = findLayer<QVideoLayerChannelEditor>(display.get());
    ASSERT_TRUE(text && info && actions && editor);
    auto locked = [&](const std::function<bool()> &check) {
        return waitFor(
            [&] {
                QMutexLocker locker(display->mutex());
                return check();
            },
            30000);
    };

    // The cameras' names, and the time and date of their pictures.
    EXPECT_TRUE(
        locked([&] { return text->shownName(0) == kFront && text->shownName(1) == kBack; }));
    EXPECT_TRUE(locked([&] {
        for (int v = 0; v < 3; ++v)
            if (text->shownDay(v) != noon / 86400000 * 86400000 || text->shownSecond(v) < noon
                || !text->drewTexts(v))
                return false;
        return true;
    }));
    // On the OpenGL renderer every view's texts come from one texture.
    EXPECT_TRUE(locked([&] { return text->usesAtlas(); }));
    fixture.shell().current()->setVideoChannel(kBack);
    EXPECT_TRUE(locked([&] { return text->highlight(1) > 0.99; }));

    // An action dropped in administrator mode becomes a button.
    fixture.shell().admin()->enterAdministratorMode();
    ASSERT_TRUE(waitFor([&] { return display->isAdminMode(); }));
    QMimeData mime;
    mime.setText(QStringLiteral("NextLayout"));
    const QPoint cell(3 * 640 / 30 + 5, 17 * 480 / 20 + 5);
    QDragEnterEvent enter(cell, Qt::CopyAction, &mime, Qt::LeftButton, {});
    ASSERT_TRUE(display->event(&enter));
    QDropEvent drop(cell, Qt::CopyAction, &mime, Qt::LeftButton, {});
    ASSERT_TRUE(display->event(&drop));
    EXPECT_EQ(settings.params.value("actions").toStringList(), QStringList {"NextLayout"});
    EXPECT_TRUE(locked([&] {
        QActionVideoButton *button = actions->buttons().value({3, 17});
        return button && button->isAttached() && button->button()->currentOpacity() > 0.85;
    }));

    // The banner of a context, and a camera's preview under the drag.
    fixture.shell().inputDeviceContext()->setContext(InputContextZoom);
    QMimeData camera;
    camera.setText(kFront);
    QDragEnterEvent hover(
        display->viewRect(3).center(), Qt::CopyAction, &camera, Qt::LeftButton, {});
    ASSERT_TRUE(display->event(&hover));
    EXPECT_TRUE(locked([&] { return editor->previewedPath() == kFront; }));
    QTest::qWait(150);
    keepScreenScreenshot(QStringLiteral("overlays"));
    QDragLeaveEvent leave;
    display->event(&leave);

    // As an operator the button runs its action.
    fixture.shell().admin()->logOut();
    ASSERT_TRUE(waitFor([&] { return !display->isAdminMode(); }));
    QMouseEvent press(
        QEvent::MouseButtonPress, cell, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(display->event(&press));
    QMouseEvent release(
        QEvent::MouseButtonRelease, cell, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    display->event(&release);
    // The action runs from the event loop, once the display's lock is free.
    EXPECT_TRUE(waitFor([&] { return triggered == 1; })) << triggered;
    display.reset();
}
