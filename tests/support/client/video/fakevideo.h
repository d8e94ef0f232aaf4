/*
 * Lets video layers run without a graphics card by replacing the display, the renderer and the RGB
 * texture with objects that only hold and record values. A test fills the display's public fields,
 * the layers read them back through the interface, and what the layers upload or draw ends up in
 * the textures for the test to inspect. The renderer lists each texture it creates and the texture
 * removes itself when destroyed, so the renderer must outlive its textures. The display owns none
 * of the layers, channels, settings or renderer it points to.
 */
#pragma once

// A video display and renderer without OpenGL for the video layers' tests:
// the display shows the views the test sets; the renderer hands out textures
// that keep the last image set and count their uploads and draws.

#include "client/shell/videodisplayinterface.h"
#include "client/shell/videorendererinterface.h"
#include "media/ifchannels.h"

#include <QColor>
#include <QImage>
#include <QRecursiveMutex>
#include <QVector>

namespace tolmarc::test {

// Records draws instead of painting them. The draw overloads all end in one of two that append to
// `draws`: the QPoint one uses the texture's current size, the QRect one the destination given.
class QFakeTexture : public VideoRendererTextureRGBInterface
{
public:
    struct Draw
    {
        QRect rect;
        double opacity;
    };

    // allocated: the size on the card (the size asked when empty).
    QFakeTexture(const QSize &size, QVector<QFakeTexture *> *live, const QSize &allocated = {})
        : m_size(size)
        , m_allocated(allocated.isEmpty() ? size : allocated)
        , m_live(live)
    {
        // The list is held by pointer and used again in the destructor, so it has to live longer
        // than the texture.
        m_live->append(this);
    }
    ~QFakeTexture() override { m_live->removeOne(this); }

    // Changed by setImage only; setData counts as an upload but leaves this picture as it was.
    QImage image;
    int uploads = 0;
    QVector<Draw> draws;

    bool draw(const QPointF &topLeft, double opacity) override
    {
        // Rounds to the nearest pixel, so a draw at (10.4, 20.6) is recorded at (10, 21).
        return draw(topLeft.toPoint(), opacity);
    }
    bool draw(const QPoint &topLeft, double opacity) override
    {
        // The size is taken at the time of the draw, so a later setImage does not alter entries
        // already recorded.
        draws.append({QRect(topLeft, m_size), opacity});
        return true;
    }
    bool draw(const QRectF &destination, double opacity) override
    {
        return draw(destination.toRect(), opacity);
    }
    bool draw(const QRect &destination, double opacity) override
    {
        draws.append({destination, opacity});
        return true;
    }
    bool draw(const QPoint &topLeft, const QSize &size, double opacity) override
    {
        return draw(QRect(topLeft, size), opacity);
    }
    QSize textureSize() override { return m_allocated; }
    QSize size() override { return m_size; }
    // As the OpenGL texture: the picture's size is the uploaded one's.
    bool setImage(const QImage &picture) override
    {
        // One fixed pixel format lets tests compare pixels without regard to the format the layer
        // supplied. A null picture is accepted too: it leaves an empty size and still counts as an
        // upload.
        image = picture.convertToFormat(QImage::Format_RGBA8888);
        m_size = image.size();
        ++uploads;
        return true;
    }
    // The bytes and the size are ignored, so size() goes on reporting the earlier value.
    bool setData(const uchar *, int, const QSize &) override
    {
        ++uploads;
        return true;
    }

private:
    QSize m_size;
    const QSize m_allocated;
    QVector<QFakeTexture *> *m_live;
};

// Only RGB textures can be created; the YUV and fisheye creators return null although shaders are
// reported as present. Lines, fills, rectangles and points are dropped without a record, so tests
// can check texture draws only.
class QFakeRenderer : public VideoRendererGlInterface
{
public:
    QVector<QFakeTexture *> textures; // live ones, oldest first
    // Counts successful creations and never goes down, so created minus textures.size() is the
    // number of textures already destroyed.
    int created = 0;
    // While set, createTextureRGB returns null and counts nothing, which lets a test exercise a
    // layer's handling of a failed allocation.
    bool refuse = false;
    // Allocate sides rounded up to powers of two, as without NPOT textures.
    bool powerOfTwo = false;

    void initialize() override { }
    VideoRendererTextureRGBInterface *createTextureRGB(int width, int height) override
    {
        if (refuse)
            return nullptr;
        ++created;
        // Finds the smallest power of two not below n: 300 gives 512, 256 stays 256, and 0 gives
        // 1. A 640x360 request is thus allocated as 1024x512 while size() still reports 640x360.
        auto up = [](int n) {
            int p = 1;
            while (p < n)
                p <<= 1;
            return p;
        };
        const QSize asked(width, height);
        // The caller owns the texture; the renderer's list only observes it.
        return new QFakeTexture(
            asked, &textures, powerOfTwo ? QSize(up(width), up(height)) : asked);
    }
    VideoRendererTextureYUVInterface *createTextureYUV(int, int) override { return nullptr; }
    VideoRendererTextureYUVInterface *createFisheyeTexture(
        const QSize &, bool, const QPointF &, double, double) override
    {
        return nullptr;
    }
    VideoRendererTextureYUVInterface *createFisheyePtzTexture(
        const QSize &, bool, const QPointF &, double, double) override
    {
        return nullptr;
    }
    bool isDesktopOpenGL() override { return true; }
    bool hasShaders() override { return true; }
    void clear(const QColor &) override { }
    void drawLine(const QPointF &, const QPointF &, const QColor &) override { }
    void drawLine(const QPoint &, const QPoint &, const QColor &) override { }
    void fillRect(const QRectF &, const QColor &) override { }
    void fillRect(const QRect &, const QColor &) override { }
    void drawRect(const QRectF &, const QColor &) override { }
    void drawRect(const QRect &, const QColor &) override { }
    void setPoints(const QVector<QPointF> &) override { }
    void drawPoints(const QColor &) override { }
    QSize size() override { return QSize(); }
    void resize(const QSize &) override { }
    void swapBuffers() override { }
    void release() override { }
    QOpenGLContext *context() override { return nullptr; }
    QString description() override { return QString(); }
};

// A video display without OpenGL: the views the test sets (rectangles, names,
// archive flags, camera proxies, fisheye flags, streams and PTZ modes) in a
// display of a set size, the grid settings given, a clock the test advances,
// and no renderer unless the test sets one. Every view shows video and is
// visible, as the overlay layers' tests want; with channelViewsOnly only the
// views with a camera proxy show video, as the layers' event and geometry
// tests want.
class QFakeVideoDisplay : public VideoDisplayInterfaceEx
{
public:
    // A view's number is its position in `views`, so inserting or removing an entry renumbers
    // those after it.
    struct View
    {
        QRect rect;
        QString name;
        IfVideoChannel *channel = nullptr; // not owned
        bool fisheye = false;
        bool archive = false;
        int streams = 3;
        int ptz = 0;
    };

    explicit QFakeVideoDisplay(GridLayoutSettingsInterface *gridSettings = nullptr)
        : settings(gridSettings)
    { }

    QSize displaySize {800, 600};
    QVector<View> views;
    // Ordered from bottom to top as far as events go: the last layer is asked first.
    QList<VideoLayerInterface *> layers;
    VideoRendererGlInterface *glRenderer = nullptr;
    GridLayoutSettingsInterface *settings = nullptr;
    qint64 clock = 0;
    int context = 0;
    bool admin = false;
    bool channelViewsOnly = false;

    bool start() override { return true; }
    void resize(const QSize &size) override { displaySize = size; }
    bool event(QEvent *event) override
    {
        // Stops at the first layer that takes the event, so the layers before it in the list never
        // see it.
        for (int i = layers.size() - 1; i >= 0; --i)
            if (layers[i]->handleEvent(event))
                return true;
        return false;
    }
    QList<QRect> viewRects() override
    {
        QList<QRect> rects;
        for (const View &view : qAsConst(views))
            rects.append(view.rect);
        return rects;
    }
    QList<QAction *> contextActions(const QPoint &point, int view) override
    {
        QList<QAction *> actions;
        // Unlike events, this asks every layer, in list order, and joins the results.
        for (VideoLayerInterface *layer : qAsConst(layers))
            actions += layer->contextActions(point, view);
        return actions;
    }
    // With no notifiers, a change to the views or to the display size is not announced; the test
    // has to prompt the layers itself.
    QNotify *gridChangedNotify() override { return nullptr; }
    QNotify *resizedNotify() override { return nullptr; }
    // Both thread checks answer true, so a test can run GUI and video work on its single thread.
    bool isGuiThread() override { return true; }
    bool isVideoThread() override { return true; }
    int layerCount() override { return layers.size(); }
    VideoLayerInterface *layer(int index) override { return layers.value(index); }
    VideoRendererGlInterface *renderer() override { return glRenderer; }
    GridLayoutSettingsInterface *gridLayoutSettings() override { return settings; }
    // Hands out the address of the field, so a value the test writes to `clock` is seen at once by
    // code that kept the pointer.
    qint64 *animationClock() override { return &clock; }
    // Recursive, so a thread that already holds it can lock it again. The display's own methods do
    // not take it.
    QRecursiveMutex *mutex() override { return &m_mutex; }
    QSize size() override { return displaySize; }
    int viewCount() override { return views.size(); }
    QList<int> videoViews() override
    {
        QList<int> shown;
        // With channelViewsOnly set and a proxy on view 1 alone out of three, the result is just
        // {1}; otherwise it is {0, 1, 2}.
        for (int i = 0; i < views.size(); ++i)
            if (!channelViewsOnly || views[i].channel)
                shown.append(i);
        return shown;
    }
    QList<int> visibleViews() override { return videoViews(); }
    // QVector::value returns a default View for an index out of range, so this and the similar
    // getters give an empty result instead of asserting.
    QRect viewRect(int view) override { return views.value(view).rect; }
    // The picture fills the whole view; no borders for a differing aspect ratio are modelled.
    QRect viewPictureRect(int view) override { return views.value(view).rect; }
    QString viewName(int view) override { return views.value(view).name; }
    bool hasViewChannel(int view) override { return views.value(view).channel != nullptr; }
    bool viewChannel(int view, IfVideoChannel **out) override
    {
        *out = views.value(view).channel;
        // The reference added here belongs to the caller, who must release it. When the view has
        // no channel, `out` is set to null and the result is false.
        if (*out)
            (*out)->addRef();
        return *out != nullptr;
    }
    int viewPtzMode(int view) override { return views.value(view).ptz; }
    bool isViewFisheye(int view) override { return views.value(view).fisheye; }
    bool isViewArchive(int view) override { return views.value(view).archive; }
    bool isViewStreamBusy(int) override { return false; }
    int viewStreamCount(int view) override
    {
        // The stream count is reported only for a view with a channel; the default of 3 is
        // otherwise hidden behind -1.
        return views.value(view).channel ? views.value(view).streams : -1;
    }
    // Fixed, whatever number of views the test sets; viewGridRect likewise has no real geometry to
    // offer.
    QSize gridSize() override { return QSize(2, 2); }
    QRect viewGridRect(int) override { return QRect(); }
    QRect mapGridRect(const QRect &rect) override { return rect; }
    double viewFade(int) override { return 1.0; }
    int viewAt(const QPoint &point) override
    {
        // Where views overlap, the lowest index wins. A 400x300 view at the origin contains (399,
        // 299) but not (400, 300).
        for (int i = 0; i < views.size(); ++i)
            if (views[i].rect.contains(point))
                return i;
        return -1;
    }
    bool isAdminMode() override { return admin; }
    int inputContext() override { return context; }

private:
    QRecursiveMutex m_mutex;
};

} // namespace tolmarc::test
