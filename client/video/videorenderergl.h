#pragma once

// The OpenGL renderer of one video display: it clears the widget's window,
// draws lines, rectangles and points in flat colours, owns the shader
// programs with which the textures draw RGB and planar YUV pictures, makes
// those textures and presents the picture. It draws with the widget's own
// context, which the display hands to its video thread, and uploads through a
// second context that shares objects with it on an offscreen surface.
//
// Built on the GUI thread; everything else runs on the display's video
// thread under the display mutex.

#include "client/shell/videorendererinterface.h"

#include <QLineF>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPointer>
#include <QRegion>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QOffscreenSurface;
class QOpenGLFramebufferObject;

class QWindow;

class QVideoRendererGl : public QObject, public VideoRendererGlInterface, public QOpenGLFunctions
{
    Q_OBJECT
    Q_INTERFACES(VideoRendererGlInterface)

public:
    QVideoRendererGl(QOpenGLContext *widgetContext, QWindow *window);
    ~QVideoRendererGl() override;

    void initialize() override;
    VideoRendererTextureRGBInterface *createTextureRGB(int width, int height) override;
    VideoRendererTextureYUVInterface *createTextureYUV(int width, int height) override;
    VideoRendererTextureYUVInterface *createFisheyeTexture(const QSize &size, bool yAxisCorrection,
        const QPointF &centre, double marginX, double marginY) override;
    VideoRendererTextureYUVInterface *createFisheyePtzTexture(const QSize &size,
        bool yAxisCorrection, const QPointF &centre, double marginX, double marginY) override;
    bool isDesktopOpenGL() override;
    bool hasShaders() override;
    void clear(const QColor &colour) override;
    void drawLine(const QPointF &from, const QPointF &to, const QColor &colour) override;
    void drawLine(const QPoint &from, const QPoint &to, const QColor &colour) override;
    void fillRect(const QRectF &rect, const QColor &colour) override;
    void fillRect(const QRect &rect, const QColor &colour) override;
    void drawRect(const QRectF &rect, const QColor &colour) override;
    void drawRect(const QRect &rect, const QColor &colour) override;
    void setPoints(const QVector<QPointF> &points) override;
    void drawPoints(const QColor &colour) override;
    QSize size() override { return m_size; }
    void resize(const QSize &size) override;
    void swapBuffers() override;
    void release() override;
    QOpenGLContext *context() override { return m_widgetContext; }
    QString description() override;

    // Refreshes that draw only what changed. Between beginFrame and endFrame
    // the draws are recorded, not made; endFrame compares them with the last
    // frame's and draws, into a picture of the surface that it keeps, only
    // where they differ (everything when no picture is kept yet), then copies
    // that picture to the back buffer, which the next swap presents; a frame
    // the same as the last presents nothing. Where more than half of the
    // surface changed, the frame is drawn straight to the back buffer
    // instead (the copy would cost more than it saves), and the kept picture
    // is made again at the next frame that changes little or nothing. A
    // texture whose content changes
    // after it was drawn in the frame makes the frame draw everything at
    // once. Off (setDrawsChangesOnly(false)), or where frame-buffer objects
    // are missing, the frame's draws go straight to the back buffer as
    // outside a frame.
    //
    // Where the window's library copies a part of the back buffer to the
    // window (GLX with GLX_MESA_copy_sub_buffer), the back buffer itself is
    // the kept picture: it is never swapped, a frame draws into it only
    // where something changed and copies only that part to the window; no
    // picture of its own, no copy of the whole surface a frame
    // (setPresentsPartially(false) keeps the picture of its own).
    void setDrawsChangesOnly(bool on) { m_changesOnly = on; }
    bool drawsChangesOnly() const { return m_changesOnly; }
    void setPresentsPartially(bool on) { m_partialPresent = on; }
    // Whether frames present only what changed (known after initialize).
    bool presentsChangesOnly() const;
    void beginFrame();
    void endFrame();
    // The window must get the picture again at the next frame, changed or not.
    void requestPresent() { m_presentRequested = true; }
    // Called before a texture's content changes (an upload or a render into
    // it) and before a texture is deleted.
    void textureChanging(GLuint texture);
    // What the last frame drew; empty when nothing changed.
    QRegion lastDamage() const { return m_lastDamage; }
    struct FrameCounts
    {
        qint64 whole = 0; // drawn everywhere
        qint64 partial = 0; // drawn where something changed
        qint64 unchanged = 0; // nothing drawn, nothing presented
        qint64 fallbacks = 0; // a texture changed after it was drawn
        qint64 drawnPixels = 0; // the area drawn, over all frames
        qint64 draws = 0; // draw calls made, clears apart, in frames or not
    };
    FrameCounts frameCounts() const { return m_counts; }

    // For the textures.
    bool makeWidgetCurrent();
    bool makeUploadCurrent();
    // Waits until the upload context's work is done.
    void flushUploads();
    bool isOpenGLES() const;
    // Whether textures may have sides that are not powers of two: the
    // context's feature, unless the environment variable
    // TOLMARC_GL_POWER_OF_TWO_TEXTURES is a number other than 0 (read at
    // construction; for a driver that claims them and draws them wrong).
    bool hasNpotTextures();
    static int nextPowerOfTwo(int n);
    // Widget context current and programs built; false without programs.
    // A draw binds its program and leaves it bound: on a software
    // rasteriser a program unbound and bound again between two draws costs
    // the second draw its whole state again.
    bool readyToDraw();
    void drawRgbQuad(const float positions[8], const float coords[8], GLuint texture, float alpha);
    // Vertices of one RGB texture in one draw of the mode (triangles, two a
    // quad, or lines), with an opacity per vertex: positions and coordinates
    // two floats a vertex, opacities one; through a program of its own.
    void drawRgbFaded(GLenum mode, const float *positions, const float *coords, const float *alphas,
        int vertexCount, GLuint texture);
    // Lines of one colour in one draw, each as drawLine draws it.
    void drawLines(const QVector<QLineF> &lines, const QColor &colour);
    // The vertices of one RGB texture in one draw of the mode.
    void drawRgbArrays(GLenum mode, const float *positions, const float *coords, int vertexCount,
        GLuint texture, float alpha);
    // The largest texture side the context takes; 0 without a context.
    int maxTextureSize();
    // The three planes' textures, Y, U, V.
    void drawYuvQuad(
        const float positions[8], const float coords[8], float alpha, const GLuint planes[3]);
    // Pixels to device coordinates on the surface.
    float toX(double x) const;
    float toY(double y) const;

    bool programsBuilt() const { return m_programsBuilt; }
    bool hasUploadContext() const { return m_uploadContext != nullptr; }

    // The fisheye meshes' buffers, built in the upload context with the
    // programs and kept for the fisheye textures.
    struct MeshBuffers
    {
        QOpenGLBuffer vertices {QOpenGLBuffer::VertexBuffer};
        QOpenGLBuffer indices {QOpenGLBuffer::IndexBuffer};
        int vertexCount = 0;
        int indexCount = 0;
    };
    const MeshBuffers &panoramaMesh() const { return m_panorama; }
    const MeshBuffers &hemisphereMesh() const { return m_hemisphere; }

private:
    // One draw as recorded: what it draws with, and where.
    struct DrawOp
    {
        enum Kind : quint8 { Clear, Flat, Rgb, RgbFaded, Yuv };
        Kind kind = Clear;
        GLenum mode = 0;
        int count = 0;
        std::vector<float> positions;
        std::vector<float> coords;
        std::vector<float> alphas;
        QRgb colour = 0;
        int colourAlpha = 0;
        float alpha = 1;
        GLuint textures[3] = {0, 0, 0};
        quint64 generations[3] = {0, 0, 0};
        QRect bounds; // pixels, with a margin
        // Of a draw of several quads (six vertices each), each quad's.
        std::vector<QRect> parts;

        bool operator==(const DrawOp &other) const;
    };

    void buildPrograms();
    void buildBuffers();
    QOpenGLShaderProgram *flat(const QColor &colour);
    void drawFlat(const float *vertices, int count, GLenum mode, const QColor &colour);
    void submit(DrawOp &&op, int margin);
    // The op binds its program and textures itself.
    void execute(const DrawOp &op);
    void executeFlat(const float *vertices, int count, GLenum mode, const QColor &colour);
    // The positions as drawn now: upside down into the canvas.
    const float *placed(const float *positions, int count);
    const float *placed(const DrawOp &op) { return placed(op.positions.data(), op.count); }
    void drawEverythingNow();
    QRegion damage() const;
    bool ensureCanvas();
    void present();
    void resolveSubBufferCopy();
    // endFrame where the back buffer keeps the picture.
    void endFrameInBackBuffer();
    // Copies the parts of the back buffer to the window.
    void presentParts(const QRegion &region);

    QOpenGLContext *m_widgetContext;
    QWindow *m_window;
    QOpenGLContext *m_uploadContext = nullptr;
    QOffscreenSurface *m_offscreenSurface = nullptr;
    QPointer<QOpenGLShaderProgram> m_yuvProgram;
    QPointer<QOpenGLShaderProgram> m_rgbProgram;
    QPointer<QOpenGLShaderProgram> m_flatProgram;
    QPointer<QOpenGLShaderProgram> m_fisheyeProgram;
    QPointer<QOpenGLShaderProgram> m_rgbFadeProgram;
    // The programs' attribute and uniform locations (-1 where a program has none).
    struct Locations
    {
        int position = -1, texCoord = -1, alpha = -1;
        int texture = -1, opacity = -1, colour = -1;
        int planes[3] = {-1, -1, -1};
    };
    Locations m_rgbLocations;
    Locations m_fadeLocations;
    Locations m_yuvLocations;
    Locations m_flatLocations;
    std::vector<float> m_points;
    MeshBuffers m_panorama;
    MeshBuffers m_hemisphere;
    QSize m_size;
    bool m_programsBuilt = false;
    bool m_functionsResolved = false;
    // Textures get power-of-two storage even where the context has others.
    bool m_forcePowerOfTwo = false;

    // Frames.
    std::atomic<bool> m_changesOnly {true};
    bool m_inFrame = false;
    bool m_recording = false; // false inside a frame: drawing into the canvas at once
    bool m_canvasValid = false;
    bool m_presentRequested = false;
    // The back buffer holds a picture the last swap did not present.
    bool m_backBufferNew = false;
    // The last frame kept the picture: a swap without a new one is skipped.
    bool m_framesKept = false;
    std::unique_ptr<QOpenGLFramebufferObject> m_canvas;
    // The copy of parts of the back buffer to the window, null where the
    // window's library has none (its display then null too).
    using CopySubBuffer = void (*)(void *, unsigned long, int, int, int, int);
    using CurrentDrawable = unsigned long (*)();
    CopySubBuffer m_copySubBuffer = nullptr;
    CurrentDrawable m_currentDrawable = nullptr;
    void *m_display = nullptr;
    std::atomic<bool> m_partialPresent {true};
    // The frame under way keeps its picture in the back buffer.
    bool m_inBackBuffer = false;
    // The back buffer holds the whole picture of the last frame.
    bool m_backValid = false;
    // The canvas is drawn upside down and copied back turned: a window's
    // buffers are drawn so by software rasterisers, whose choice of pixel
    // for a line or an edge that falls between two then stays the same.
    bool m_flipY = false;
    std::vector<float> m_flipped;
    std::vector<DrawOp> m_ops;
    std::vector<DrawOp> m_lastOps;
    std::unordered_set<GLuint> m_frameTextures;
    std::unordered_map<GLuint, quint64> m_generations;
    QRegion m_lastDamage;
    FrameCounts m_counts;
};

class QVideoRendererGlFactory : public VideoRendererFactoryInterface
{
public:
    QString name() override { return QStringLiteral("OpenGL"); }
    // A renderer for a QGLWidget whose context has a QOpenGLContext handle.
    VideoRendererInterface *createRenderer(QObject *widget) override;
};
