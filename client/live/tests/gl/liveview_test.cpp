// End to end: a 2 x 2 grid layout of four cameras that show a real H.264
// clip, drawn by the video layer's display into an OpenGL widget on its video
// thread. A test layer stands in for the camera layer: it uploads every
// decoded picture of a view into a YUV texture and draws it into the view's
// picture rectangle; what reaches the screen is read back and compared with
// the decoded picture converted through the shader's own coefficients.

#include "client/live/gridlayoutsettings.h"
#include "client/shell/actionmanager.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "core/ifframe.h"
#include "media/ifchannels.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/video/clipcamera.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QGLWidget>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

using namespace tolmarc::test;

namespace {

const bool g_driver = useSoftwareRenderer();

int toByte(double c)
{
    return qBound(0, int(c * 255.0 + 0.5), 255);
}

// The shader's conversion of one sample.
QRgb shaderRgb(int y, int u, int v)
{
    const double Y = y / 255.0 - 0.0625, U = u / 255.0 - 0.5, V = v / 255.0 - 0.5;
    return qRgb(toByte(Y + 1.403 * V), toByte(Y - 0.344 * U - 0.714 * V), toByte(Y + 1.770 * U));
}

// Stands in for the camera layer.
class PictureLayer : public VideoLayerInterface
{
public:
    explicit PictureLayer(VideoDisplayInterfaceEx *display)
        : m_display(display)
    { }
    ~PictureLayer() override
    {
        releaseHeld();
        releaseDrawn();
    }

    void onFrame(int view, IfFrame *frame) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (frame->meta()->format() != QMediaFormat::Picture)
            return;
        auto &texture = m_textures[view];
        const QSize size(frame->meta()->width(), frame->meta()->height());
        if (!texture || texture->textureSize() != size)
            texture.reset(m_display->renderer()->createTextureYUV(size.width(), size.height()));
        if (!texture->setFrame(frame))
            return;
        if (view == 0) {
            releaseHeld();
            m_held = frame;
            m_held->addRef();
        }
    }
    void render() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The renderer records a refresh's draws and makes them at its end:
        // what the surface holds now is the picture of the last refresh.
        if (m_drawn)
            compare(m_drawn, m_drawnRect, m_drawnSize);
        for (auto &[view, texture] : m_textures)
            texture->draw(m_display->viewPictureRect(view), 1.0);
        releaseDrawn();
        if (!m_held || !m_textures.count(0))
            return;
        m_drawn = m_held;
        m_drawn->addRef();
        m_drawnRect = m_display->viewPictureRect(0);
        m_drawnSize = m_textures[0]->size();
    }
    // The centre of view 0 against the sample the shader read there, in the
    // picture drawn into rect (shown: the part of the texture drawn).
    void compare(IfFrame *frame, const QRect &rect, const QSize &shown)
    {
        QOpenGLFunctions *gl = m_display->renderer()->context()->functions();
        quint8 rgba[4 * 64] = {0};
        const int y = rect.center().y();
        gl->glReadPixels(rect.center().x() - 32, m_display->size().height() - 1 - y, 64, 1, GL_RGBA,
            GL_UNSIGNED_BYTE, rgba);
        m_lines.insert(qHashBits(rgba, sizeof rgba));
        distinctLines = m_lines.size();
        IfFrameRaw *raw = frame->raw();
        const quint8 *data = frame->data();
        auto sample = [&](int plane, int x, int row) {
            return data[raw->offset(plane) + row * raw->stride(plane) + x];
        };
        // Linear filtering blends neighbouring samples, chroma ones across
        // two luma pixels; so only pixels of the line whose luma and chroma
        // neighbours are all alike are compared with the shader's colour.
        const int ty = int((y + 0.5 - rect.y()) * shown.height() / rect.height());
        for (int j = 1; j < 63; ++j) {
            const int px = rect.center().x() - 32 + j;
            const int tx = int((px + 0.5 - rect.x()) * shown.width() / rect.width());
            if (tx < 2 || ty < 2 || tx >= shown.width() - 2 || ty >= shown.height() - 2)
                continue;
            bool flat = true;
            for (int dy = -1; flat && dy <= 1; ++dy)
                for (int dx = -1; flat && dx <= 1; ++dx) {
                    flat = sample(0, tx + dx, ty + dy) == sample(0, tx, ty)
                        && sample(1, (tx + dx) / 2, (ty + dy) / 2) == sample(1, tx / 2, ty / 2)
                        && sample(2, (tx + dx) / 2, (ty + dy) / 2) == sample(2, tx / 2, ty / 2);
                }
            if (!flat)
                continue;
            ++flatPixels;
            const QRgb seen = qRgb(rgba[4 * j], rgba[4 * j + 1], rgba[4 * j + 2]);
            const QRgb want = shaderRgb(
                sample(0, tx, ty), sample(1, tx / 2, ty / 2), sample(2, tx / 2, ty / 2));
            if (std::abs(qRed(want) - qRed(seen)) <= 3 && std::abs(qGreen(want) - qGreen(seen)) <= 3
                && std::abs(qBlue(want) - qBlue(seen)) <= 3)
                ++matches;
        }
        ++checks;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_textures.clear();
        releaseHeld();
        releaseDrawn();
    }

    std::atomic<int> matches {0};
    std::atomic<int> flatPixels {0};
    std::atomic<int> checks {0};
    // Different read-back lines across the centre of view 0.
    std::atomic<int> distinctLines {0};

private:
    void releaseHeld()
    {
        if (m_held)
            std::exchange(m_held, nullptr)->release();
    }
    void releaseDrawn()
    {
        if (m_drawn)
            std::exchange(m_drawn, nullptr)->release();
    }

    VideoDisplayInterfaceEx *m_display;
    std::mutex m_lock;
    std::map<int, std::unique_ptr<VideoRendererTextureYUVInterface>> m_textures;
    IfFrame *m_held = nullptr;
    // View 0's picture as the last refresh drew it.
    IfFrame *m_drawn = nullptr;
    QRect m_drawnRect;
    QSize m_drawnSize;
    QSet<uint> m_lines;
};

using PictureFactory = QTestLayerFactory<PictureLayer>;

const QSize kClip(1920, 1080);

class LiveView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString clip = s_dir->filePath("clip.h264");
        ASSERT_TRUE(makeClip(clip, kClip, 30));
        s_packets = new std::vector<QByteArray>(readPackets(clip));
        ASSERT_FALSE(s_packets->empty());
    }
    static void TearDownTestSuite()
    {
        delete s_packets;
        delete s_dir;
    }

    LiveView()
        : modules({qVideoKivModule()})
        , fixture({}, [](const QString &folder) { linkCorePlugins(folder); })
    { }

    QVideoDisplayFactory *factory() const { return fixture.shell().video(); }

    // A 2 x 2 layout stored on the server the console is connected to.
    std::unique_ptr<QGridLayoutSettings> storedLayout(const QString &id)
    {
        QSettingsManager *manager = fixture.shell().settings();
        manager->onConnected("server1");
        std::unique_ptr<GlobalSettingsInterface> group(
            manager->globalSettings(QString(id).replace('.', '_')));
        group->validate();
        EXPECT_TRUE(group->lock());
        group->setValue("gridDataSize", QSize(2, 2));
        group->setValue("gridData",
            QVariantList {
                QRect(0, 0, 1, 1), QRect(1, 0, 1, 1), QRect(0, 1, 1, 1), QRect(1, 1, 1, 1)});
        group->commit();
        group.reset();
        return std::make_unique<QGridLayoutSettings>(fixture.services(), id, QString());
    }

    static QTemporaryDir *s_dir;
    static std::vector<QByteArray> *s_packets;
    QKivModules modules;
    KivFixture fixture;
};

QTemporaryDir *LiveView::s_dir = nullptr;
std::vector<QByteArray> *LiveView::s_packets = nullptr;

} // namespace

TEST_F(LiveView, AGridOfFourClipCamerasIsDrawnThroughTheShader)
{
    auto *pictures = new PictureFactory;
    factory()->addLayerFactory(20, pictures);
    std::unique_ptr<QGridLayoutSettings> layout = storedLayout("layout.grid2x2c4.live");
    ASSERT_EQ(layout->areaCount(), 4);
    std::vector<std::unique_ptr<ClipCamera>> cameras;
    for (int i = 0; i < 4; ++i) {
        const QString path = QStringLiteral("video.clip..live..0..cam..%1").arg(i);
        cameras.push_back(
            std::make_unique<ClipCamera>(fixture.shell().app(), path, s_packets, kClip));
        layout->setView(i, path);
    }

    QVideoTestWidget widget;
    widget.resize(640, 480);
    widget.show();
    ASSERT_TRUE(
        waitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
    std::unique_ptr<VideoDisplayInterfaceEx> display(factory()->createDisplay(
        &fixture.shell(), layout.get(), &widget, {{"window", "window.n0"}, {"winnum", 0}}));
    ASSERT_TRUE(display);
    display->resize(widget.size());
    ASSERT_TRUE(display->start());

    // Stream 2 first, until stream 0's first picture; then only stream 0.
    ASSERT_TRUE(waitFor([&] { return cameras[0]->pictures(0) > 0; }, 30000));
    ASSERT_TRUE(waitFor([&] { return !cameras[0]->hasConsumers(2); }, 30000));
    // A loaded machine may draw the first checks while view 0 still changes
    // its picture size; a match must come within the wait all the same.
    ASSERT_TRUE(waitFor([&] { return pictures->last->checks > 20; }, 60000));
    EXPECT_TRUE(waitFor([&] { return pictures->last->matches > 0; }, 30000))
        << pictures->last->checks << " checks";
    // Nearly every pixel compared has the shader's colour; a picture that
    // was just replaced may differ for a refresh.
    EXPECT_GE(pictures->last->matches * 10, pictures->last->flatPixels * 9)
        << pictures->last->matches << " of " << pictures->last->flatPixels;
    // The stream-2 request of 65535 x 65535 grew no picture past the clip.
    for (const auto &camera : cameras) {
        const QSize largest = camera->largestPicture();
        EXPECT_LE(largest.width(), kClip.width());
        EXPECT_LE(largest.height(), kClip.height());
    }
    keepScreenScreenshot(QStringLiteral("liveview_2x2_first"));

    // The aspect-ratio action letterboxes the pictures and persists the choice.
    const QRect cell = display->viewRect(0);
    EXPECT_EQ(display->viewPictureRect(0), cell);
    std::unique_ptr<QAction> action(
        fixture.shell().actions()->createAction(nullptr, QStringLiteral("AspectRatioAction"), {}));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("Keep image aspect ratio"));
    action->trigger();
    EXPECT_EQ(action->text(), QStringLiteral("Ignore image aspect ratio"));
    ASSERT_TRUE(waitFor([&] { return display->viewPictureRect(0).height() < cell.height(); }));
    EXPECT_EQ(display->viewPictureRect(0).width(), cell.width());
    std::unique_ptr<LocalSettingsInterface> video(
        fixture.shell().settings()->localSettings("videoSettings"));
    EXPECT_TRUE(video->value("keepAspectRatio").toBool());
    QTest::qWait(300);
    keepScreenScreenshot(QStringLiteral("liveview_2x2_aspect"));

    // The clip's pattern moves: a second read-back line differs from the
    // first, however slowly a loaded machine draws.
    EXPECT_TRUE(waitFor([&] { return pictures->last->distinctLines >= 2; }, 30000))
        << pictures->last->distinctLines << " distinct lines";

    // Closing stops the display: no consumer is left and the feeders stop.
    widget.close();
    display.reset();
    for (const auto &camera : cameras) {
        for (int stream = 0; stream < 3; ++stream)
            EXPECT_FALSE(camera->hasConsumers(stream)) << stream;
        EXPECT_FALSE(camera->isFeeding());
    }
}
