#pragma once

// The OpenGL renderer of a video display and the pictures on the graphics
// card that it draws into rectangles of the display with an opacity. A
// renderer is built on the GUI thread and used afterwards only on its
// display's video thread; its textures are made, filled, drawn and deleted
// there too, and hold no lock of their own (callers draw under the display
// mutex). Every draw returns true when no OpenGL error occurred.

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>

class QColor;
class QImage;
class QOpenGLContext;
struct IfFrame;

class VideoRendererTextureInterface
{
public:
    /** Slot 0. */
    virtual ~VideoRendererTextureInterface() = default;
    /** Slot 1: at the picture's own size. */
    virtual bool draw(const QPointF &topLeft, double opacity) = 0;
    /** Slot 2. */
    virtual bool draw(const QPoint &topLeft, double opacity) = 0;
    /** Slot 3. */
    virtual bool draw(const QRectF &destination, double opacity) = 0;
    /** Slot 4. */
    virtual bool draw(const QRect &destination, double opacity) = 0;
    /** Slot 5. */
    virtual bool draw(const QPoint &topLeft, const QSize &size, double opacity) = 0;
    /** Slot 6: the size allocated on the card. */
    virtual QSize textureSize() = 0;
    /** Slot 7: the size of the picture held. */
    virtual QSize size() = 0;
};

class VideoRendererTextureRGBInterface : public VideoRendererTextureInterface
{
public:
    /** Slot 8: converted to RGBA first. */
    virtual bool setImage(const QImage &image) = 0;
    /** Slot 9: RGBA rows of bytesPerLine bytes. */
    virtual bool setData(const uchar *data, int bytesPerLine, const QSize &size) = 0;
};

class VideoRendererTextureYUVInterface : public VideoRendererTextureInterface
{
public:
    /** Slot 8: a decoded planar 4:2:0 picture no larger than the texture. */
    virtual bool setFrame(IfFrame *frame) = 0;
};

class VideoRendererInterface
{
public:
    /** Slot 0. */
    virtual ~VideoRendererInterface() = default;
    /** Slot 1: on the video thread, once, before any other use. */
    virtual void initialize() = 0;
    /** Slot 2. */
    virtual VideoRendererTextureRGBInterface *createTextureRGB(int width, int height) = 0;
    /** Slot 3. */
    virtual VideoRendererTextureYUVInterface *createTextureYUV(int width, int height) = 0;
    /** Slot 4: null where fisheye pictures are not drawn. */
    virtual VideoRendererTextureYUVInterface *createFisheyeTexture(const QSize &size,
        bool yAxisCorrection, const QPointF &centre, double marginX, double marginY)
        = 0;
    /** Slot 5. */
    virtual VideoRendererTextureYUVInterface *createFisheyePtzTexture(const QSize &size,
        bool yAxisCorrection, const QPointF &centre, double marginX, double marginY)
        = 0;
    /** Slot 6: not OpenGL ES. */
    virtual bool isDesktopOpenGL() = 0;
    /** Slot 7. */
    virtual bool hasShaders() = 0;
    /** Slot 8: the colour with alpha 0. */
    virtual void clear(const QColor &colour) = 0;
    /** Slot 9. */
    virtual void drawLine(const QPointF &from, const QPointF &to, const QColor &colour) = 0;
    /** Slot 10. */
    virtual void drawLine(const QPoint &from, const QPoint &to, const QColor &colour) = 0;
    /** Slot 11. */
    virtual void fillRect(const QRectF &rect, const QColor &colour) = 0;
    /** Slot 12. */
    virtual void fillRect(const QRect &rect, const QColor &colour) = 0;
    /** Slot 13. */
    virtual void drawRect(const QRectF &rect, const QColor &colour) = 0;
    /** Slot 14. */
    virtual void drawRect(const QRect &rect, const QColor &colour) = 0;
    /** Slot 15: widget pixels. */
    virtual void setPoints(const QVector<QPointF> &points) = 0;
    /** Slot 16: the points of setPoints, two pixels wide. */
    virtual void drawPoints(const QColor &colour) = 0;
    /** Slot 17. */
    virtual QSize size() = 0;
    /** Slot 18. */
    virtual void resize(const QSize &size) = 0;
    /** Slot 19: nothing while the window is not exposed. */
    virtual void swapBuffers() = 0;
    /** Slot 20: on the video thread, once, after the last use. */
    virtual void release() = 0;
};

class VideoRendererGlInterface : public VideoRendererInterface
{
public:
    /** Slot 21: the widget's context; all drawing uses it. */
    virtual QOpenGLContext *context() = 0;
    /** Slot 22: vendor, renderer, version and shading language version; empty without a context. */
    virtual QString description() = 0;
};

class VideoRendererFactoryInterface
{
public:
    /** Slot 0. */
    virtual ~VideoRendererFactoryInterface() = default;
    /** Slot 1. */
    virtual QString name() = 0;
    /** Slot 2: a new renderer for an OpenGL widget with a context, else null. */
    virtual VideoRendererInterface *createRenderer(QObject *widget) = 0;
};

Q_DECLARE_INTERFACE(
    VideoRendererTextureRGBInterface, "com.varnholt.Kiv.VideoRendererTextureRGBInterface/1.0")
Q_DECLARE_INTERFACE(
    VideoRendererTextureYUVInterface, "com.varnholt.Kiv.VideoRendererTextureYUVInterface/1.0")
Q_DECLARE_INTERFACE(VideoRendererGlInterface, "com.varnholt.Kiv.VideoRendererGlInterface/1.0")
