#pragma once

// Fisheye pictures dewarped on the graphics card. Both textures take the
// camera's planar 4:2:0 frames like any YUV texture, but after every upload
// and every change of their parameters they render the planes through a mesh
// of the renderer into a frame-buffer object of their own (in the renderer's
// upload context), and every draw shows that frame-buffer's picture:
// - QVideoFisheyeTextureYUV unrolls the circle into a 360-degree panorama
//   (the strip mesh, identity matrix);
// - QVideoFisheyePTZTextureYUV is a virtual pan/tilt/zoom camera looking out
//   from the centre of the hemisphere (the hemisphere mesh).
// Unchanged values render nothing; drawing reuses the last picture.
//
// Video thread only, inside the renderer's contexts; no lock of their own.

#include "client/video/videorenderergltexture.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QRectF>

#include <memory>

class QOpenGLBuffer;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;

class VideoTextureFisheyeInterface
{
public:
    virtual ~VideoTextureFisheyeInterface() = default;
    /** Slot 1: margins clamped to 0 .. 0.999; a null centre changes nothing. */
    virtual void setFisheyeParameters(const QPointF &centre, double marginX, double marginY) = 0;
    /** Slot 2. */
    virtual void setYAxisCorrection(bool on) = 0;
};

class VideoTextureFisheyePTZInterface
{
public:
    virtual ~VideoTextureFisheyePTZInterface() = default;
    /** Slot 1: pan in turns (wrapping), tilt 0 .. 1; absolute tilt mapping. */
    virtual void setPanTilt(double pan, double tilt) = 0;
    /** Slot 2: relative tilt mapping. */
    virtual void movePanTilt(double dPan, double dTilt) = 0;
    /** Slot 3. */
    virtual void setPtzZoom(double zoom) = 0;
    /** Slot 4. */
    virtual void stepPtzZoom(double dZoom) = 0;
    /** Slots 5 to 7: as stored (tilt after the vertical flip). */
    virtual double ptzPan() = 0;
    virtual double ptzTilt() = 0;
    virtual double ptzZoom() = 0;
};

Q_DECLARE_INTERFACE(
    VideoTextureFisheyeInterface, "com.varnholt.Kiv.VideoTextureFisheyeInterface/1.0")
Q_DECLARE_INTERFACE(
    VideoTextureFisheyePTZInterface, "com.varnholt.Kiv.VideoTextureFisheyePTZInterface/1.0")

namespace QFisheyeMath {

// The bounding rectangle of the fisheye image as fractions of a width x
// height picture: the largest axis-parallel ellipse around the centre that
// fits, each radius shrunk by its margin.
QRectF circleRect(const QSize &picture, const QPointF &centre, double marginX, double marginY);

enum class TiltMapping {
    Absolute, // tilt 1 is the horizon
    Relative, // tilt 1 is the furthest the view's edge stays inside the hemisphere
};

// The virtual camera's angles in degrees, in single precision.
struct PtzAngles
{
    float narrowing; // e: 90 x zoom, at most 87
    float furthest; // f: 45 + e / 2
    float tilt; // h: between the view direction and the fisheye centre
    float pan; // l: 0 .. 360
    float fieldOfView() const { return 90.0f - narrowing; }
};
PtzAngles ptzAngles(double pan, double tilt, double zoom, TiltMapping mapping);
QMatrix4x4 ptzMatrix(double pan, double tilt, double zoom, TiltMapping mapping);

// Pan modulo 1, made non-negative.
double wrapPan(double pan);

} // namespace QFisheyeMath

class QVideoFisheyeTextureYUV : public QVideoRendererGlTextureYUV,
                                public VideoTextureFisheyeInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoTextureFisheyeInterface)

public:
    QVideoFisheyeTextureYUV(QVideoRendererGl *renderer, QOpenGLShaderProgram *program,
        const QSize &size, bool yAxisCorrection);
    ~QVideoFisheyeTextureYUV() override;

    void setFisheyeParameters(const QPointF &centre, double marginX, double marginY) override;
    void setYAxisCorrection(bool on) override;
    // The renderer's mesh; renders once it has one.
    void setMesh(QOpenGLBuffer *vertices, QOpenGLBuffer *indices, int vertexCount, int indexCount);

    bool setFrame(IfFrame *frame) override;
    bool drawQuad(float left, float bottom, float right, float top, float opacity) override;

    QPointF centre() const { return m_centre; }
    double marginX() const { return m_marginX; }
    double marginY() const { return m_marginY; }
    QRectF circleRect() const { return m_circleRect; }
    bool yAxisCorrection() const { return m_yAxisCorrection; }
    const QMatrix4x4 &mvpMatrix() const { return m_mvpMatrix; }
    // Passes into the frame-buffer object so far.
    int renderCount() const { return m_renders; }
    // The frame-buffer object's allocated size.
    QSize frameBufferSize() const;

protected:
    void render();
    void setMatrix(const QMatrix4x4 &matrix) { m_mvpMatrix = matrix; }

private:
    void computeCircleRect();

    QOpenGLShaderProgram *m_program;
    QOpenGLBuffer *m_vertexBuffer = nullptr;
    QOpenGLBuffer *m_indexBuffer = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> m_frameBuffer;
    QPointF m_centre {0.5, 0.5};
    double m_marginX = 0;
    double m_marginY = 0;
    QRectF m_circleRect;
    QMatrix4x4 m_mvpMatrix;
    bool m_yAxisCorrection;
    int m_vertexCount = 0;
    int m_indexCount = 0;
    int m_renders = 0;
};

class QVideoFisheyePTZTextureYUV : public QVideoFisheyeTextureYUV,
                                   public VideoTextureFisheyePTZInterface
{
    Q_OBJECT
    Q_INTERFACES(VideoTextureFisheyePTZInterface)

public:
    QVideoFisheyePTZTextureYUV(QVideoRendererGl *renderer, QOpenGLShaderProgram *program,
        const QSize &size, bool yAxisCorrection);

    void setPanTilt(double pan, double tilt) override;
    void movePanTilt(double dPan, double dTilt) override;
    void setPtzZoom(double zoom) override;
    void stepPtzZoom(double dZoom) override;
    double ptzPan() override { return m_pan; }
    double ptzTilt() override { return m_tilt; }
    double ptzZoom() override { return m_zoom; }

private:
    void update(QFisheyeMath::TiltMapping mapping);

    double m_pan = 0;
    double m_tilt = 1.0;
    double m_zoom = 0;
};
