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

class QOffscreenSurface;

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

    // For the textures.
    bool makeWidgetCurrent();
    bool makeUploadCurrent();
    void flushUploads();
    bool isOpenGLES() const;
    bool hasNpotTextures();
    static int nextPowerOfTwo(int n);
    // Widget context current and program bound; false without programs.
    bool bindRgb();
    bool bindYuv();
    void releaseRgb();
    void releaseYuv();
    void drawRgbQuad(const float positions[8], const float coords[8], GLuint texture, float alpha);
    // Triangles (two a quad) from one RGB texture in one draw, with an
    // opacity per vertex: positions and coordinates two floats a vertex,
    // opacities one; through a program of its own that binds and releases
    // itself.
    void drawRgbFadedTriangles(const float *positions, const float *coords, const float *alphas,
        int vertexCount, GLuint texture);
    // Lines of one colour in one draw, each as drawLine draws it.
    void drawLines(const QVector<QLineF> &lines, const QColor &colour);
    // The vertices of one RGB texture in one draw of the mode.
    void drawRgbArrays(GLenum mode, const float *positions, const float *coords, int vertexCount,
        GLuint texture, float alpha);
    // The largest texture side the context takes; 0 without a context.
    int maxTextureSize();
    void drawYuvQuad(const float positions[8], const float coords[8], float alpha);
    // Pixels to device coordinates on the surface.
    float toX(double x) const;
    float toY(double y) const;

    bool programsBuilt() const { return m_programsBuilt; }
    bool hasUploadContext() const { return m_uploadContext != nullptr; }
    QOpenGLShaderProgram *fisheyeProgram() const { return m_fisheyeProgram; }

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

    // Test hooks: behave as a context without non-power-of-two textures, or as OpenGL ES.
    void forcePowerOfTwoTextures(bool on) { m_forcePowerOfTwo = on; }
    void forceOpenGLES(bool on) { m_forceES = on; }

private:
    void buildPrograms();
    void buildBuffers();
    QOpenGLShaderProgram *flat(const QColor &colour);
    void drawFlat(const float *vertices, int count, GLenum mode, const QColor &colour);

    QOpenGLContext *m_widgetContext;
    QWindow *m_window;
    QOpenGLContext *m_uploadContext = nullptr;
    QOffscreenSurface *m_offscreenSurface = nullptr;
    QPointer<QOpenGLShaderProgram> m_yuvProgram;
    QPointer<QOpenGLShaderProgram> m_rgbProgram;
    QPointer<QOpenGLShaderProgram> m_flatProgram;
    QPointer<QOpenGLShaderProgram> m_fisheyeProgram;
    QPointer<QOpenGLShaderProgram> m_rgbFadeProgram;
    QOpenGLBuffer m_pointBuffer {QOpenGLBuffer::VertexBuffer};
    MeshBuffers m_panorama;
    MeshBuffers m_hemisphere;
    int m_pointCount = 0;
    QSize m_size;
    bool m_programsBuilt = false;
    bool m_functionsResolved = false;
    bool m_forcePowerOfTwo = false;
    bool m_forceES = false;
};

class QVideoRendererGlFactory : public VideoRendererFactoryInterface
{
public:
    QString name() override { return QStringLiteral("OpenGL"); }
    // A renderer for a QGLWidget whose context has a QOpenGLContext handle.
    VideoRendererInterface *createRenderer(QObject *widget) override;
};
