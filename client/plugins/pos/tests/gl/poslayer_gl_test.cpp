// The POS text over live video on a real OpenGL display: a 2 x 2 layout of
// clip cameras whose pictures carry a text attachment, drawn by the video
// module's layers and the POS text layer on the display's video thread.

#include "client/plugins/pos/posconfigview.h"
#include "client/plugins/pos/videolayerpos.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/shell/settingsmanager.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/frametext.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QMutexLocker>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// Four cameras feed one display, and the test follows the POS layer through first paint, a
// replaced attachment, applied page settings and a lowered layout limit. The display's video
// thread paints while the test thread polls texture() and paintCount(), so these reads hold the
// display's mutex. Counts run on from stage to stage, which is why the awaited minimum rises from
// 1 to 2 to 3. The assertions cover counts and stored settings; the look of the text is kept in
// screenshots. g_driver exists for its initializer, which selects the renderer during static
// initialization, ahead of the test body.
const bool g_driver = useSoftwareRenderer();

// Used both to encode the clip and to describe it to the cameras, so the two sizes cannot drift
// apart.
const QSize kClip(320, 180);

// Parent for the configuration page that stands in for the dialog around it: the page reacts to
// its parent's apply() signal. Q_OBJECT in a .cpp file needs the .moc include at the end.
class ApplyHost : public QWidget
{
    Q_OBJECT
signals:
    void apply();
};

} // namespace

TEST(PosLayerGl, TheReceiptLinesShowOnTheTilesOfA2x2Grid)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.h264");
    ASSERT_TRUE(makeClip(clip, kClip, 30));
    // All four cameras read these packets through a pointer, so the vector must outlive them.
    const std::vector<QByteArray> packets = readPackets(clip);
    ASSERT_FALSE(packets.empty());
    QKivModules modules({qVideoKivModule()});
    KivFixture fixture({}, [](const QString &folder) { linkCorePlugins(folder); });
    IfApp *app = fixture.shell().app();
    VideoLayerPosConfig config(&fixture.shell());
    QVideoDisplayFactory *factory = fixture.shell().video();
    // Registered before createDisplay(), so that the display built below contains the POS layer.
    factory->addLayerFactory(31, new QVideoLayerPosFactory(&config));

    QTestGridSettings settings {2, 2};
    std::vector<std::unique_ptr<ClipCamera>> cameras;
    // One attachment serves all four cameras; the holder keeps it alive while they use it.
    QIfHolder<IfFrameTextAttachment> six(new QFrameTextStandIn(numberedLines("Item", 6)));
    for (int i = 0; i < 4; ++i) {
        const QString path = QStringLiteral("video.clip..live..0..cam..%1").arg(i);
        cameras.push_back(std::make_unique<ClipCamera>(app, path, &packets, kClip));
        cameras.back()->setInterval(120);
        cameras.back()->setFrameText(six.get());
        settings.setView(i, path);
    }

    QVideoTestWidget widget;
    widget.resize(800, 600);
    widget.show();
    // Rendering starts only once the window system has exposed the window; before that there is
    // nothing to draw on.
    ASSERT_TRUE(
        waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    std::unique_ptr<VideoDisplayInterfaceEx> display(factory->createDisplay(
        &fixture.shell(), &settings, &widget, {{"window", "window.n0"}, {"winnum", 0}}));
    ASSERT_TRUE(display);
    display->resize(widget.size());
    ASSERT_TRUE(display->start());
    // The layer is found by its type, not by a fixed index. It belongs to the display, so the
    // pointer is dead after display.reset().
    QVideoLayerPos *pos = nullptr;
    for (int i = 0; i < display->layerCount(); ++i)
        if (auto *layer = dynamic_cast<QVideoLayerPos *>(display->layer(i)))
            pos = layer;
    ASSERT_NE(pos, nullptr);
    // Every new layer rereads the settings; "2x2, 1x1" from here on.
    config.setMaxLayout(1);
    auto allShown = [&] {
        // The lock is taken anew for each check and dropped on return, so the video thread can go
        // on painting between checks.
        QMutexLocker locker(display->mutex());
        for (int i = 0; i < 4; ++i)
            if (!pos->texture(i) || pos->paintCount(i) < 1)
                return false;
        return true;
    };
    ASSERT_TRUE(waitFor(allShown, 30000));
    // A new attachment with nine lines repaints every box.
    QIfHolder<IfFrameTextAttachment> nine(new QFrameTextStandIn(numberedLines("Line", 9)));
    for (auto &camera : cameras)
        camera->setFrameText(nine.get());
    ASSERT_TRUE(waitFor(
        [&] {
            QMutexLocker locker(display->mutex());
            for (int i = 0; i < 4; ++i)
                if (pos->paintCount(i) < 2)
                    return false;
            return true;
        },
        30000));
    // The paint count tells of the layer's own painting; the pause gives that frame time to reach
    // the screen before the shot.
    QTest::qWait(400);
    keepScreenScreenshot(QStringLiteral("poslayer_2x2"));

    // The page's Apply: left 10 %, width 50 %, red, no transparency.
    fixture.shell().settings()->onConnected(QStringLiteral("srv"));
    PromptRecorder prompts;
    ApplyHost host;
    QPosConfigView page(&fixture.shell(), &config, {}, &host);
    page.findChild<QComboBox *>(QStringLiteral("layoutBox"))->setCurrentIndex(1);
    page.findChild<QComboBox *>(QStringLiteral("colorBox"))->setCurrentIndex(2);
    page.findChild<QSpinBox *>(QStringLiteral("transparencyBox"))->setValue(0);
    page.findChild<QSpinBox *>(QStringLiteral("xBox"))->setValue(10);
    page.findChild<QSpinBox *>(QStringLiteral("widthBox"))->setValue(50);
    // The save runs inside the emit: the prompt is checked right after it, without waiting.
    emit host.apply();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].text, QStringLiteral("Configuration saved."));
    {
        // The box moves at once; its colours come with the next repaint.
        QMutexLocker locker(display->mutex());
        pos->resized();
    }
    ASSERT_TRUE(waitFor(
        [&] {
            QMutexLocker locker(display->mutex());
            for (int i = 0; i < 4; ++i)
                if (!pos->texture(i) || pos->paintCount(i) < 3)
                    return false;
            return true;
        },
        30000));
    QTest::qWait(400);
    keepScreenScreenshot(QStringLiteral("poslayer_2x2_applied"));
    // A second object loaded from the settings shows that the values were stored and not merely
    // set on the config in use.
    VideoLayerPosConfig reread(&fixture.shell());
    reread.load();
    EXPECT_EQ(reread.fontColor(), QColor(Qt::red));
    // The page's transparency runs opposite to the stored value: 0 in the box is stored as 255,
    // fully opaque. Likewise 10 % in the x box becomes the fraction 0.1.
    EXPECT_EQ(reread.transparency(), 255);
    EXPECT_DOUBLE_EQ(reread.rect().x(), 0.1);

    // "1x1" only: no text on the 2 x 2 tiles.
    config.setMaxLayout(0);
    QTest::qWait(400);
    keepScreenScreenshot(QStringLiteral("poslayer_2x2_maxlayout0"));
    // The display goes first, so that nothing draws from the cameras while they are destroyed.
    display.reset();
    cameras.clear();
}

#include "poslayer_gl_test.moc"
