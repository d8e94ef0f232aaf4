#include "client/video/videorenderergl.h"

#include "client/video/fisheyemesh.h"
#include "client/video/videofisheyetexture.h"
#include "client/video/videorenderergltexture.h"

#include <QColor>
#include <QCoreApplication>
#include <QGLContext>
#include <QGLWidget>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QWindow>

#include <limits>
#include <utility>
#include <vector>

namespace {

const char kYuvVertex[] = R"(attribute highp vec4 a_position;
attribute highp vec4 a_texCoord;
varying highp vec2 v_texCoord;
void main()
{
    gl_Position = a_position;
    v_texCoord = a_texCoord.xy;
}
)";

const char kYuvFragment[] = R"(varying highp vec2 v_texCoord;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
uniform lowp float alpha;
void main()
{
    highp vec3 yuv = vec3(texture2D(tex0, v_texCoord).r, texture2D(tex1, v_texCoord).r,
        texture2D(tex2, v_texCoord).r) + vec3(-0.0625, -0.5, -0.5);
    highp float r = dot(yuv, vec3(1.000, 0.000, 1.403));
    highp float g = dot(yuv, vec3(1.000, -0.344, -0.714));
    highp float b = dot(yuv, vec3(1.000, 1.770, 0.000));
    gl_FragColor = vec4(r, g, b, alpha);
}
)";

const char kFlatVertex[] = R"(attribute highp vec4 a_position;
void main()
{
    gl_Position = a_position;
    gl_PointSize = 2.0;
}
)";

const char kFlatFragment[] = R"(uniform lowp vec4 u_color;
void main()
{
    gl_FragColor = u_color;
}
)";

const char kRgbVertex[] = R"(attribute highp vec4 a_position;
attribute highp vec2 a_texCoord;
varying highp vec2 v_texCoord;
void main()
{
    gl_Position = a_position;
    v_texCoord = a_texCoord;
}
)";

const char kRgbFragment[] = R"(varying highp vec2 v_texCoord;
uniform sampler2D texture;
uniform lowp float alpha;
void main()
{
    lowp vec4 colour = texture2D(texture, v_texCoord);
    gl_FragColor = vec4(colour.rgb, colour.a * alpha);
}
)";

// The RGB program with an opacity per vertex: parts of one texture at
// opacities of their own in one draw.
const char kRgbFadeVertex[] = R"(attribute highp vec4 a_position;
attribute highp vec2 a_texCoord;
attribute lowp float a_alpha;
varying highp vec2 v_texCoord;
varying lowp float v_alpha;
void main()
{
    gl_Position = a_position;
    v_texCoord = a_texCoord;
    v_alpha = a_alpha;
}
)";

const char kRgbFadeFragment[] = R"(varying highp vec2 v_texCoord;
varying lowp float v_alpha;
uniform sampler2D texture;
void main()
{
    lowp vec4 colour = texture2D(texture, v_texCoord);
    gl_FragColor = vec4(colour.rgb, colour.a * v_alpha);
}
)";

const char kFisheyeVertex[] = R"(attribute highp vec4 a_vertex;
attribute highp vec2 a_texCoord;
uniform highp mat4 u_mvpMatrix;
uniform lowp float u_yAxisCorrection;
uniform highp vec2 u_textureTopLeft;
uniform highp vec2 u_textureSize;
varying highp vec2 v_texCoord;
void main()
{
    highp vec4 position = u_mvpMatrix * a_vertex;
    position.y = position.y * u_yAxisCorrection;
    gl_Position = position;
    highp vec2 coord = a_texCoord;
    if (u_yAxisCorrection > 0.0)
        coord = vec2(a_texCoord.s, 1.0 - a_texCoord.t);
    v_texCoord = coord * u_textureSize + u_textureTopLeft;
}
)";

constexpr GLenum kProgramPointSize = 0x8642;

} // namespace

QVideoRendererGl::QVideoRendererGl(QOpenGLContext *widgetContext, QWindow *window)
    : m_widgetContext(widgetContext)
    , m_window(window)
{
    m_offscreenSurface = new QOffscreenSurface;
    if (m_widgetContext)
        m_offscreenSurface->setFormat(m_widgetContext->format());
    m_offscreenSurface->create();
}

QVideoRendererGl::~QVideoRendererGl()
{
    delete m_uploadContext;
    delete m_offscreenSurface;
}

void QVideoRendererGl::initialize()
{
    if (!m_widgetContext)
        return;
    m_uploadContext = new QOpenGLContext;
    m_uploadContext->setShareContext(m_widgetContext);
    m_uploadContext->setFormat(m_widgetContext->format());
    m_uploadContext->create();

    if (!makeWidgetCurrent())
        return;
    initializeOpenGLFunctions();
    m_functionsResolved = true;
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    if (!QCoreApplication::testAttribute(Qt::AA_UseOpenGLES))
        glEnable(kProgramPointSize);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (hasShaders() && !m_programsBuilt) {
        buildPrograms();
        buildBuffers();
    }
}

void QVideoRendererGl::buildPrograms()
{
    auto make = [this](const char *vertex, const char *fragment) {
        auto *program = new QOpenGLShaderProgram(m_widgetContext);
        program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex);
        program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment);
        return program;
    };
    m_yuvProgram = make(kYuvVertex, kYuvFragment);
    m_flatProgram = make(kFlatVertex, kFlatFragment);
    m_rgbProgram = make(kRgbVertex, kRgbFragment);
    m_fisheyeProgram = make(kFisheyeVertex, kYuvFragment);
    m_rgbFadeProgram = make(kRgbFadeVertex, kRgbFadeFragment);
    m_rgbFadeProgram->link();
    m_yuvProgram->link();
    m_flatProgram->link();
    m_rgbProgram->link();
    m_fisheyeProgram->link();
    m_programsBuilt = true;
}

void QVideoRendererGl::buildBuffers()
{
    if (!makeUploadCurrent())
        return;
    const auto fill = [](MeshBuffers &buffers, const QFisheyeMesh &mesh) {
        for (QOpenGLBuffer *buffer : {&buffers.vertices, &buffers.indices}) {
            buffer->create();
            buffer->bind();
            buffer->setUsagePattern(QOpenGLBuffer::StaticDraw);
        }
        buffers.vertices.allocate(mesh.vertices.data(), int(mesh.vertices.size() * sizeof(float)));
        buffers.indices.allocate(mesh.indices.data(), int(mesh.indices.size() * sizeof(quint32)));
        buffers.vertices.release();
        buffers.indices.release();
        buffers.vertexCount = mesh.vertexCount();
        buffers.indexCount = mesh.indexCount();
    };
    fill(m_panorama, fisheyePanoramaMesh());
    fill(m_hemisphere, fisheyeHemisphereMesh());
    makeWidgetCurrent();
}

void QVideoRendererGl::release()
{
    if (m_uploadContext) {
        makeUploadCurrent();
        for (MeshBuffers *mesh : {&m_panorama, &m_hemisphere}) {
            mesh->vertices.destroy();
            mesh->indices.destroy();
            mesh->vertexCount = mesh->indexCount = 0;
        }
        m_uploadContext->doneCurrent();
        delete std::exchange(m_uploadContext, nullptr);
    }
    if (!makeWidgetCurrent())
        return;
    if (m_pointBuffer.isCreated())
        m_pointBuffer.destroy();
    m_pointCount = 0;
    delete m_yuvProgram.data();
    delete m_flatProgram.data();
    delete m_rgbProgram.data();
    delete m_fisheyeProgram.data();
    delete m_rgbFadeProgram.data();
    m_programsBuilt = false;
    m_widgetContext->doneCurrent();
}

VideoRendererTextureRGBInterface *QVideoRendererGl::createTextureRGB(int width, int height)
{
    return new QVideoRendererGlTextureRGB(this, QSize(width, height));
}

VideoRendererTextureYUVInterface *QVideoRendererGl::createTextureYUV(int width, int height)
{
    return new QVideoRendererGlTextureYUV(this, QSize(width, height));
}

VideoRendererTextureYUVInterface *QVideoRendererGl::createFisheyeTexture(
    const QSize &size, bool yAxisCorrection, const QPointF &centre, double marginX, double marginY)
{
    if (!m_programsBuilt || !m_fisheyeProgram)
        return nullptr;
    auto *texture = new QVideoFisheyeTextureYUV(this, m_fisheyeProgram, size, yAxisCorrection);
    texture->setFisheyeParameters(centre, marginX, marginY);
    texture->setMesh(
        &m_panorama.vertices, &m_panorama.indices, m_panorama.vertexCount, m_panorama.indexCount);
    return texture;
}

VideoRendererTextureYUVInterface *QVideoRendererGl::createFisheyePtzTexture(
    const QSize &size, bool yAxisCorrection, const QPointF &centre, double marginX, double marginY)
{
    if (!m_programsBuilt || !m_fisheyeProgram)
        return nullptr;
    auto *texture = new QVideoFisheyePTZTextureYUV(this, m_fisheyeProgram, size, yAxisCorrection);
    texture->setFisheyeParameters(centre, marginX, marginY);
    texture->setMesh(&m_hemisphere.vertices, &m_hemisphere.indices, m_hemisphere.vertexCount,
        m_hemisphere.indexCount);
    return texture;
}

bool QVideoRendererGl::isOpenGLES() const
{
    return m_forceES || (m_widgetContext && m_widgetContext->isOpenGLES());
}

bool QVideoRendererGl::isDesktopOpenGL()
{
    return !isOpenGLES();
}

bool QVideoRendererGl::hasShaders()
{
    if (!makeWidgetCurrent())
        return false;
    return QOpenGLShader::hasOpenGLShaders(QOpenGLShader::Vertex, m_widgetContext)
        && QOpenGLShader::hasOpenGLShaders(QOpenGLShader::Fragment, m_widgetContext)
        && m_widgetContext->functions()->hasOpenGLFeature(QOpenGLFunctions::Shaders);
}

bool QVideoRendererGl::hasNpotTextures()
{
    if (m_forcePowerOfTwo || !makeWidgetCurrent())
        return false;
    return m_widgetContext->functions()->hasOpenGLFeature(QOpenGLFunctions::NPOTTextures);
}

int QVideoRendererGl::nextPowerOfTwo(int n)
{
    if (n <= 1)
        return 1;
    qint64 power = 1;
    while (power < n && power < (qint64(1) << 30))
        power <<= 1;
    return power < n ? std::numeric_limits<int>::max() : static_cast<int>(power);
}

bool QVideoRendererGl::makeWidgetCurrent()
{
    if (!m_widgetContext || !m_widgetContext->isValid() || !m_window)
        return false;
    if (QOpenGLContext::currentContext() == m_widgetContext
        && m_widgetContext->surface() == m_window)
        return true;
    return m_widgetContext->makeCurrent(m_window);
}

bool QVideoRendererGl::makeUploadCurrent()
{
    if (!m_uploadContext || !m_uploadContext->isValid())
        return false;
    return m_uploadContext->makeCurrent(m_offscreenSurface);
}

void QVideoRendererGl::flushUploads()
{
    if (makeUploadCurrent())
        m_uploadContext->swapBuffers(m_offscreenSurface);
}

float QVideoRendererGl::toX(double x) const
{
    return static_cast<float>(x * 2.0 / m_size.width() - 1.0);
}

float QVideoRendererGl::toY(double y) const
{
    return static_cast<float>(-(y * 2.0 / m_size.height() - 1.0));
}

void QVideoRendererGl::clear(const QColor &colour)
{
    if (!makeWidgetCurrent() || !m_functionsResolved)
        return;
    glClearColor(colour.redF(), colour.greenF(), colour.blueF(), 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void QVideoRendererGl::drawFlat(const float *vertices, int count, GLenum mode, const QColor &colour)
{
    if (!m_programsBuilt || !makeWidgetCurrent() || m_size.isEmpty())
        return;
    m_flatProgram->bind();
    m_flatProgram->setUniformValue("u_color", colour);
    const int location = m_flatProgram->attributeLocation("a_position");
    m_flatProgram->enableAttributeArray(location);
    m_flatProgram->setAttributeArray(location, GL_FLOAT, vertices, 2);
    // An opaque colour blends to itself; unblended, a software rasteriser
    // also drops what the fill covers.
    const bool opaque = colour.alpha() == 255;
    if (opaque)
        glDisable(GL_BLEND);
    glDrawArrays(mode, 0, count);
    if (opaque)
        glEnable(GL_BLEND);
    m_flatProgram->disableAttributeArray(location);
    m_flatProgram->release();
}

void QVideoRendererGl::drawLine(const QPointF &from, const QPointF &to, const QColor &colour)
{
    const float vertices[] = {toX(from.x()), toY(from.y()), toX(to.x() + 1.0), toY(to.y() + 1.0)};
    drawFlat(vertices, 2, GL_LINES, colour);
}

void QVideoRendererGl::drawLines(const QVector<QLineF> &lines, const QColor &colour)
{
    if (lines.isEmpty())
        return;
    std::vector<float> vertices;
    vertices.reserve(size_t(lines.size()) * 4);
    for (const QLineF &line : lines)
        vertices.insert(vertices.end(),
            {toX(line.x1()), toY(line.y1()), toX(line.x2() + 1.0), toY(line.y2() + 1.0)});
    drawFlat(vertices.data(), lines.size() * 2, GL_LINES, colour);
}

void QVideoRendererGl::drawLine(const QPoint &from, const QPoint &to, const QColor &colour)
{
    drawLine(QPointF(from), QPointF(to), colour);
}

void QVideoRendererGl::fillRect(const QRectF &rect, const QColor &colour)
{
    const double left = rect.x();
    const double top = rect.y();
    const double right = rect.x() + rect.width();
    const double bottom = rect.y() + rect.height();
    const float vertices[] = {
        toX(left), toY(top), toX(right), toY(top), toX(left), toY(bottom), toX(right), toY(bottom)};
    drawFlat(vertices, 4, GL_TRIANGLE_STRIP, colour);
}

void QVideoRendererGl::fillRect(const QRect &rect, const QColor &colour)
{
    fillRect(QRectF(rect), colour);
}

void QVideoRendererGl::drawRect(const QRectF &rect, const QColor &colour)
{
    const double left = rect.x();
    const double top = rect.y();
    const double right = rect.x() + rect.width();
    const double bottom = rect.y() + rect.height();
    const float vertices[] = {toX(left), toY(top), toX(right), toY(top), toX(right + 1.0),
        toY(bottom + 1.0), toX(left), toY(bottom + 1.0)};
    drawFlat(vertices, 4, GL_LINE_LOOP, colour);
}

void QVideoRendererGl::drawRect(const QRect &rect, const QColor &colour)
{
    drawRect(QRectF(rect), colour);
}

void QVideoRendererGl::setPoints(const QVector<QPointF> &points)
{
    if (!makeWidgetCurrent())
        return;
    if (m_pointBuffer.isCreated() && points.size() != m_pointCount)
        m_pointBuffer.destroy();
    m_pointCount = points.size();
    if (!m_pointBuffer.isCreated()) {
        m_pointBuffer.create();
        m_pointBuffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
        m_pointBuffer.bind();
        m_pointBuffer.allocate(m_pointCount * 8);
    } else {
        m_pointBuffer.bind();
    }
    QVector<float> vertices;
    vertices.reserve(m_pointCount * 2);
    for (const QPointF &point : points)
        vertices << toX(point.x()) << toY(point.y());
    m_pointBuffer.write(0, vertices.constData(), m_pointCount * 8);
    m_pointBuffer.release();
}

void QVideoRendererGl::drawPoints(const QColor &colour)
{
    if (!m_pointBuffer.isCreated() || !m_programsBuilt || !makeWidgetCurrent())
        return;
    m_flatProgram->bind();
    m_pointBuffer.bind();
    m_flatProgram->setUniformValue("u_color", colour);
    m_flatProgram->enableAttributeArray("a_position");
    m_flatProgram->setAttributeBuffer("a_position", GL_FLOAT, 0, 2);
    glDrawArrays(GL_POINTS, 0, m_pointCount);
    m_flatProgram->disableAttributeArray("a_position");
    m_pointBuffer.release();
    m_flatProgram->release();
}

void QVideoRendererGl::resize(const QSize &size)
{
    m_size = size;
    if (makeWidgetCurrent() && m_functionsResolved)
        glViewport(0, 0, size.width(), size.height());
}

void QVideoRendererGl::swapBuffers()
{
    if (!m_window || !m_window->isExposed())
        return;
    if (makeWidgetCurrent())
        m_widgetContext->swapBuffers(m_window);
}

QString QVideoRendererGl::description()
{
    if (!makeWidgetCurrent())
        return QString();
    QOpenGLFunctions *gl = m_widgetContext->functions();
    auto text = [gl](GLenum name) {
        return QString::fromLatin1(reinterpret_cast<const char *>(gl->glGetString(name)));
    };
    return QStringLiteral("OpenGL platform: %1 %2, version: %3, shading language version: %4")
        .arg(text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION),
            text(GL_SHADING_LANGUAGE_VERSION));
}

bool QVideoRendererGl::bindRgb()
{
    if (!m_programsBuilt || !makeWidgetCurrent())
        return false;
    m_rgbProgram->bind();
    return true;
}

bool QVideoRendererGl::bindYuv()
{
    if (!m_programsBuilt || !makeWidgetCurrent())
        return false;
    m_yuvProgram->bind();
    return true;
}

void QVideoRendererGl::releaseRgb()
{
    if (!m_programsBuilt)
        return;
    m_rgbProgram->release();
}

void QVideoRendererGl::releaseYuv()
{
    if (!m_programsBuilt)
        return;
    m_yuvProgram->release();
}

void QVideoRendererGl::drawRgbQuad(
    const float positions[8], const float coords[8], GLuint texture, float alpha)
{
    drawRgbArrays(GL_TRIANGLE_STRIP, positions, coords, 4, texture, alpha);
}

void QVideoRendererGl::drawRgbArrays(GLenum mode, const float *positions, const float *coords,
    int vertexCount, GLuint texture, float alpha)
{
    // Client arrays, not the quad buffer: a buffer rewritten between the
    // draws of one refresh makes a software rasteriser finish every earlier
    // draw first.
    QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
    m_rgbProgram->setUniformValue("texture", 0);
    m_rgbProgram->setUniformValue("alpha", alpha);
    m_rgbProgram->enableAttributeArray("a_position");
    m_rgbProgram->enableAttributeArray("a_texCoord");
    m_rgbProgram->setAttributeArray("a_position", GL_FLOAT, positions, 2);
    m_rgbProgram->setAttributeArray("a_texCoord", GL_FLOAT, coords, 2);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(mode, 0, vertexCount);
    m_rgbProgram->disableAttributeArray("a_position");
    m_rgbProgram->disableAttributeArray("a_texCoord");
}

void QVideoRendererGl::drawRgbFadedTriangles(const float *positions, const float *coords,
    const float *alphas, int vertexCount, GLuint texture)
{
    if (vertexCount < 3 || !m_programsBuilt || !makeWidgetCurrent())
        return;
    // Client arrays, as in drawRgbArrays.
    QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
    QOpenGLShaderProgram *program = m_rgbFadeProgram;
    program->bind();
    program->setUniformValue("texture", 0);
    program->enableAttributeArray("a_position");
    program->enableAttributeArray("a_texCoord");
    program->enableAttributeArray("a_alpha");
    program->setAttributeArray("a_position", GL_FLOAT, positions, 2);
    program->setAttributeArray("a_texCoord", GL_FLOAT, coords, 2);
    program->setAttributeArray("a_alpha", GL_FLOAT, alphas, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
    program->disableAttributeArray("a_position");
    program->disableAttributeArray("a_texCoord");
    program->disableAttributeArray("a_alpha");
    program->release();
}

int QVideoRendererGl::maxTextureSize()
{
    if (!makeWidgetCurrent())
        return 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

void QVideoRendererGl::drawYuvQuad(const float positions[8], const float coords[8], float alpha)
{
    if (!makeWidgetCurrent())
        return;
    // Client arrays, as in drawRgbQuad.
    QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
    m_yuvProgram->setUniformValue("tex0", 0);
    m_yuvProgram->setUniformValue("tex1", 1);
    m_yuvProgram->setUniformValue("tex2", 2);
    m_yuvProgram->setUniformValue("alpha", alpha);
    m_yuvProgram->enableAttributeArray("a_position");
    m_yuvProgram->enableAttributeArray("a_texCoord");
    m_yuvProgram->setAttributeArray("a_position", GL_FLOAT, positions, 2);
    m_yuvProgram->setAttributeArray("a_texCoord", GL_FLOAT, coords, 2);
    // An opaque picture blends to itself: drawn without reading the target
    // (and a software rasteriser drops what it covers).
    const bool opaque = alpha >= 1.0f;
    if (opaque)
        glDisable(GL_BLEND);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (opaque)
        glEnable(GL_BLEND);
    m_yuvProgram->disableAttributeArray("a_position");
    m_yuvProgram->disableAttributeArray("a_texCoord");
}

VideoRendererInterface *QVideoRendererGlFactory::createRenderer(QObject *widget)
{
    auto *glWidget = qobject_cast<QGLWidget *>(widget);
    if (!glWidget || !glWidget->context() || !glWidget->context()->contextHandle())
        return nullptr;
    glWidget->winId();
    QWindow *window = glWidget->windowHandle();
    if (!window)
        return nullptr;
    return new QVideoRendererGl(glWidget->context()->contextHandle(), window);
}
