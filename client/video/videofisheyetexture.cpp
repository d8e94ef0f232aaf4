/*
 * Renders a camera's fisheye circle through a mesh into a frame-buffer object and draws that
 * picture as a textured quad. A new frame, changed circle parameters or a changed camera angle
 * leads to render(), which samples the three planes in the upload context; drawQuad() then shows
 * the stored result. The panorama class holds the frame buffer, the circle rectangle and the
 * matrix, and the PTZ class derives from it and feeds it a matrix built from pan, tilt and zoom.
 * Until a mesh is set, render() returns at once and the frame buffer keeps its initial black.
 */
#include "client/video/videofisheyetexture.h"

#include "client/video/videorenderergl.h"
#include "core/ifframe.h"

#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>

#include <cmath>

namespace {

void clearErrors(QOpenGLFunctions *gl)
{
    // The bound ends the loop where glGetError keeps reporting an error, as it can without a
    // usable context.
    for (int i = 0; i < 32 && gl->glGetError() != GL_NO_ERROR; ++i) { }
}

bool equal(double a, double b)
{
    return std::abs(a - b) <= 1e-12;
}

} // namespace

namespace QFisheyeMath {

QRectF circleRect(const QSize &picture, const QPointF &centre, double marginX, double marginY)
{
    const double w = picture.width();
    const double h = picture.height();
    if (w <= 0 || h <= 0)
        return QRectF();
    const double a = centre.x() * w;
    const double c = centre.y() * h;
    // The nearer picture edge limits each radius. With a width of 1600, a centre x of 0.4 and a
    // margin of 0.25, a is 640 and rx is 480, so the rectangle starts at 0.1 and is 0.6 wide.
    const double rx = std::min(a, w - a) * (1 - marginX);
    const double ry = std::min(c, h - c) * (1 - marginY);
    return QRectF((a - rx) / w, (c - ry) / h, 2 * rx / w, 2 * ry / h);
}

double wrapPan(double pan)
{
    // fmod keeps the sign of its argument: -0.25 stays -0.25 and becomes 0.75 below.
    double wrapped = std::fmod(pan, 1.0);
    if (wrapped < 0)
        wrapped += 1.0;
    return wrapped;
}

PtzAngles ptzAngles(double pan, double tilt, double zoom, TiltMapping mapping)
{
    PtzAngles angles;
    // The cap of 87 keeps the field of view at 3 degrees or more, so the projection never
    // collapses at full zoom.
    angles.narrowing = qBound(0.0f, 90.0f * float(zoom), 87.0f);
    // The furthest tilt plus half the field of view is 90 degrees at any zoom. At zoom 0.5 the
    // narrowing is 45, the furthest tilt 67.5 and the field of view 45, and 67.5 + 22.5 = 90.
    angles.furthest = 45.0f + angles.narrowing / 2.0f;
    const float scale = mapping == TiltMapping::Absolute ? 90.0f : angles.furthest;
    // Absolute tilt is limited here too: at zoom 0 a tilt of 1 asks for 90 degrees and gets 45.
    angles.tilt = qBound(0.0f, scale * float(tilt), angles.furthest);
    float l = std::fmod(360.0f * float(pan), 360.0f);
    if (l < 0)
        l += 360.0f;
    angles.pan = l;
    return angles;
}

QMatrix4x4 ptzMatrix(double pan, double tilt, double zoom, TiltMapping mapping)
{
    const PtzAngles angles = ptzAngles(pan, tilt, zoom, mapping);
    QMatrix4x4 matrix;
    // QMatrix4x4 multiplies from the right, so a vertex is turned by the pan first, then tilted,
    // then projected. A near plane of 0 gives the points one common depth, which is enough because
    // the frame buffer has no depth attachment.
    matrix.perspective(angles.fieldOfView(), 1.0f, 0.0f, 1.0f);
    matrix.rotate(180.0f - angles.tilt, 1.0f, 0.0f, 0.0f);
    matrix.rotate(angles.pan, 0.0f, 0.0f, 1.0f);
    return matrix;
}

} // namespace QFisheyeMath

// Panorama

QVideoFisheyeTextureYUV::QVideoFisheyeTextureYUV(QVideoRendererGl *renderer,
    QOpenGLShaderProgram *program, const QSize &size, bool yAxisCorrection)
    : QVideoRendererGlTextureYUV(renderer, size)
    , m_program(program)
    , m_yAxisCorrection(yAxisCorrection)
{
    // Frame-buffer objects belong to the context that made them: the
    // upload context renders into it, the widget context draws its texture.
    if (renderer->makeUploadCurrent()) {
        m_frameBuffer = std::make_unique<QOpenGLFramebufferObject>(
            textureSize(), QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA);
        if (m_frameBuffer->isValid() && m_frameBuffer->bind()) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            // Gives the texture defined content, opaque black, for draws that come before the
            // first render().
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            m_frameBuffer->release();
        }
        renderer->makeWidgetCurrent();
    }
    computeCircleRect();
}

QVideoFisheyeTextureYUV::~QVideoFisheyeTextureYUV()
{
    // Announced while the texture still exists; the object is then destroyed with the context that
    // made it current, if that can be had.
    if (m_frameBuffer)
        renderer()->textureChanging(m_frameBuffer->texture());
    const bool current = m_frameBuffer && renderer()->makeUploadCurrent();
    m_frameBuffer.reset();
    if (current)
        renderer()->makeWidgetCurrent();
}

QSize QVideoFisheyeTextureYUV::frameBufferSize() const
{
    return m_frameBuffer ? m_frameBuffer->size() : QSize();
}

void QVideoFisheyeTextureYUV::computeCircleRect()
{
    m_circleRect = QFisheyeMath::circleRect(size(), m_centre, m_marginX, m_marginY);
}

void QVideoFisheyeTextureYUV::setFisheyeParameters(
    const QPointF &centre, double marginX, double marginY)
{
    // QPointF::isNull() needs both coordinates to be 0, so a centre of (0, 0.5) is still taken.
    if (centre.isNull())
        return;
    // Clamping comes before the comparison, so a repeated margin of 1.5 equals the stored 0.999
    // and causes no new pass.
    marginX = qBound(0.0, marginX, 0.999);
    marginY = qBound(0.0, marginY, 0.999);
    if (equal(centre.x(), m_centre.x()) && equal(centre.y(), m_centre.y()) && marginX == m_marginX
        && marginY == m_marginY)
        return;
    m_centre = centre;
    m_marginX = marginX;
    m_marginY = marginY;
    computeCircleRect();
    render();
}

void QVideoFisheyeTextureYUV::setYAxisCorrection(bool on)
{
    if (on == m_yAxisCorrection)
        return;
    m_yAxisCorrection = on;
    render();
}

void QVideoFisheyeTextureYUV::setMesh(
    QOpenGLBuffer *vertices, QOpenGLBuffer *indices, int vertexCount, int indexCount)
{
    // Only borrows the buffers, which must stay alive while render() can use them. Nothing is
    // drawn here; the next frame or parameter change does that.
    m_vertexBuffer = vertices;
    m_indexBuffer = indices;
    m_vertexCount = vertexCount;
    m_indexCount = indexCount;
}

bool QVideoFisheyeTextureYUV::setFrame(IfFrame *frame)
{
    // Taken before the base class handles the frame, which may change the size. An empty size
    // gives an empty circle rectangle, so it has to be computed again once a real one arrives.
    const QSize before = size();
    if (!QVideoRendererGlTextureYUV::setFrame(frame))
        return false;
    if (size() != before)
        computeCircleRect();
    render();
    return true;
}

void QVideoFisheyeTextureYUV::render()
{
    if (m_vertexCount <= 0 || m_indexCount <= 0 || !m_program || !m_frameBuffer || !m_vertexBuffer
        || !m_indexBuffer)
        return;
    renderer()->textureChanging(m_frameBuffer->texture());
    if (!renderer()->makeUploadCurrent())
        return;
    QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
    if (m_frameBuffer->bind()) {
        const QSize picture = size();
        // The viewport is the picture, which may be smaller than the storage; drawQuad() reads
        // back the same part.
        gl->glViewport(0, 0, picture.width(), picture.height());
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        m_program->bind();
        m_vertexBuffer->bind();
        m_indexBuffer->bind();
        // Counting down leaves unit 0 active, the OpenGL default, for code that binds textures
        // afterwards.
        for (int unit : {2, 1, 0}) {
            gl->glActiveTexture(GL_TEXTURE0 + unit);
            gl->glBindTexture(GL_TEXTURE_2D, planeTexture(unit));
        }
        m_program->setUniformValue("tex0", 0);
        m_program->setUniformValue("tex1", 1);
        m_program->setUniformValue("tex2", 2);
        m_program->setUniformValue("alpha", 1.0f);
        m_program->setUniformValue("u_mvpMatrix", m_mvpMatrix);
        m_program->setUniformValue("u_yAxisCorrection", m_yAxisCorrection ? 1.0f : -1.0f);
        // The circle as fractions of the picture, and the picture as the
        // used part of the planes' storage.
        const float s = scaleS();
        const float t = scaleT();
        m_program->setUniformValue(
            "u_textureTopLeft", QPointF(m_circleRect.x() * s, m_circleRect.y() * t));
        m_program->setUniformValue(
            "u_textureSize", QSizeF(m_circleRect.width() * s, m_circleRect.height() * t));
        const int vertex = m_program->attributeLocation("a_vertex");
        const int coord = m_program->attributeLocation("a_texCoord");
        m_program->enableAttributeArray(vertex);
        m_program->enableAttributeArray(coord);
        // A vertex is five floats, 20 bytes: three for the position, then two texture coordinates
        // from byte 12.
        m_program->setAttributeBuffer(vertex, GL_FLOAT, 0, 3, 20);
        m_program->setAttributeBuffer(coord, GL_FLOAT, 12, 2, 20);
        gl->glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, nullptr);
        m_program->disableAttributeArray(vertex);
        m_program->disableAttributeArray(coord);
        m_indexBuffer->release();
        m_vertexBuffer->release();
        m_program->release();
        m_frameBuffer->release();
        ++m_renders;
    }
    // Outside the bind test because the upload context is current on either path and the caller
    // goes on in the widget context.
    renderer()->flushUploads();
    renderer()->makeWidgetCurrent();
}

bool QVideoFisheyeTextureYUV::drawQuad(
    float left, float bottom, float right, float top, float opacity)
{
    if (!m_frameBuffer || !renderer()->readyToDraw())
        return false;
    // Drops errors left by earlier calls, so the check at the end reports on this draw.
    clearErrors(this);
    // Only the part of the storage the picture was rendered into.
    const QSize storage = m_frameBuffer->size();
    // A picture 1920 wide in storage 2048 wide gives 0.9375.
    const float s1 = storage.width() > 0 ? float(size().width()) / storage.width() : 0;
    const float t1 = storage.height() > 0 ? float(size().height()) / storage.height() : 0;
    const float positions[] = {left, bottom, right, bottom, left, top, right, top};
    const float coords[] = {0, t1, s1, t1, 0, 0, s1, 0};
    renderer()->drawRgbQuad(positions, coords, m_frameBuffer->texture(), opacity);
    return glGetError() == GL_NO_ERROR;
}

// PTZ

QVideoFisheyePTZTextureYUV::QVideoFisheyePTZTextureYUV(QVideoRendererGl *renderer,
    QOpenGLShaderProgram *program, const QSize &size, bool yAxisCorrection)
    : QVideoFisheyeTextureYUV(renderer, program, size, yAxisCorrection)
{
    setMatrix(QFisheyeMath::ptzMatrix(m_pan, m_tilt, m_zoom, QFisheyeMath::TiltMapping::Relative));
}

// The mapping is not stored, so each caller picks how the kept tilt is read: at zoom 0 a tilt of
// 0.25 is 22.5 degrees in Absolute and 11.25 in Relative.
void QVideoFisheyePTZTextureYUV::update(QFisheyeMath::TiltMapping mapping)
{
    setMatrix(QFisheyeMath::ptzMatrix(m_pan, m_tilt, m_zoom, mapping));
    render();
}

void QVideoFisheyePTZTextureYUV::setPanTilt(double pan, double tilt)
{
    // With the correction on, a tilt of 0.2 is stored, compared and reported as 0.8.
    const double t = yAxisCorrection() ? 1 - tilt : tilt;
    if (pan == m_pan && t == m_tilt)
        return;
    m_pan = QFisheyeMath::wrapPan(pan);
    m_tilt = qBound(0.0, t, 1.0);
    update(QFisheyeMath::TiltMapping::Absolute);
}

void QVideoFisheyePTZTextureYUV::movePanTilt(double dPan, double dTilt)
{
    if (dPan == 0 && dTilt == 0)
        return;
    m_pan = QFisheyeMath::wrapPan(m_pan + dPan);
    // The stored tilt is already flipped, so a step changes its sign instead of being subtracted
    // from 1.
    m_tilt = qBound(0.0, m_tilt + (yAxisCorrection() ? -dTilt : dTilt), 1.0);
    update(QFisheyeMath::TiltMapping::Relative);
}

void QVideoFisheyePTZTextureYUV::setPtzZoom(double zoom)
{
    if (zoom == m_zoom)
        return;
    m_zoom = qBound(0.0, zoom, 1.0);
    update(QFisheyeMath::TiltMapping::Relative);
}

void QVideoFisheyePTZTextureYUV::stepPtzZoom(double dZoom)
{
    if (dZoom == 0)
        return;
    m_zoom = qBound(0.0, m_zoom + dZoom, 1.0);
    update(QFisheyeMath::TiltMapping::Relative);
}
