/*
 * Draws a window's video with OpenGL. Drawing calls become DrawOps for submit, which executes them
 * at once outside a frame and records them between beginFrame and endFrame. endFrame compares the
 * recorded list with the previous one and redraws what differs, or everything when that is more
 * than half; the picture is kept in the window's back buffer if parts of it can be copied to the
 * window, otherwise in an offscreen canvas. textureChanging must be told before a texture's
 * content changes. A second context, sharing objects with the widget's, serves uploads. initialize
 * comes before drawing, release before destruction.
 */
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
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QWindow>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Luma loses its offset of 0.0625 and both chroma planes are centred on 0 before the matrix:
// samples (0.5625, 0.5, 0.5) become (0.5, 0, 0), a grey of 0.5 in all three channels. The fisheye
// program uses this fragment stage too.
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

// The point size matters to GL_POINTS draws alone; drawFlat passes submit a wider margin for them.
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

// The colour goes out unmultiplied, as the blend function set in initialize weights it by alpha
// itself.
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

// The opacity is interpolated between vertices: a primitive whose vertices differ fades across,
// while equal values give it one even opacity.
const char kRgbFadeFragment[] = R"(varying highp vec2 v_texCoord;
varying lowp float v_alpha;
uniform sampler2D texture;
void main()
{
    lowp vec4 colour = texture2D(texture, v_texCoord);
    gl_FragColor = vec4(colour.rgb, colour.a * v_alpha);
}
)";

// A positive u_yAxisCorrection mirrors the texture vertically, a negative one mirrors the position
// instead. The coordinate is then mapped into the rectangle of the two texture uniforms: with a
// top left of 0.25 and a size of 0.5, the range 0 to 1 becomes 0.25 to 0.75.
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

// Desktop OpenGL ignores gl_PointSize until this is enabled. OpenGL ES has no such switch and
// reads the shader's size anyway, so initialize skips it when the application asks for ES.
constexpr GLenum kProgramPointSize = 0x8642;

} // namespace

// Neither the context nor the window is owned: the destructor leaves both alone, and they have to
// outlive the drawing.
QVideoRendererGl::QVideoRendererGl(QOpenGLContext *widgetContext, QWindow *window)
    : m_widgetContext(widgetContext)
    , m_window(window)
    , m_forcePowerOfTwo(qEnvironmentVariableIntValue("TOLMARC_GL_POWER_OF_TWO_TEXTURES") != 0)
{
    m_offscreenSurface = new QOffscreenSurface;
    if (m_widgetContext)
        m_offscreenSurface->setFormat(m_widgetContext->format());
    // Qt requires create of an offscreen surface on the GUI thread, as some platforms back it with
    // a hidden window, so the renderer has to be constructed there.
    m_offscreenSurface->create();
}

// After release the upload context is already gone and its pointer null, so the first delete then
// does nothing.
QVideoRendererGl::~QVideoRendererGl()
{
    delete m_uploadContext;
    delete m_offscreenSurface;
}

// Without a usable widget context this returns early and m_programsBuilt stays false, which
// readyToDraw reports to its callers.
void QVideoRendererGl::initialize()
{
    if (!m_widgetContext)
        return;
    m_uploadContext = new QOpenGLContext;
    // Sharing has to be set before create. It lets the widget context draw from textures and
    // buffers that were filled in the upload context.
    m_uploadContext->setShareContext(m_widgetContext);
    m_uploadContext->setFormat(m_widgetContext->format());
    m_uploadContext->create();

    if (!makeWidgetCurrent())
        return;
    // The gl calls of this class go through a table that is filled here and needs a current
    // context. m_functionsResolved tells clear, resize and release that the table can be used.
    initializeOpenGLFunctions();
    m_functionsResolved = true;
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    if (!QCoreApplication::testAttribute(Qt::AA_UseOpenGLES))
        glEnable(kProgramPointSize);
    // Straight alpha: a source of opacity 0.25 adds a quarter of its colour and leaves three
    // quarters of what was there. Draws that switch blending off turn it on again afterwards,
    // because the others rely on it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (hasShaders() && !m_programsBuilt) {
        buildPrograms();
        buildBuffers();
    }
    // Comes last because it asks GLX for the current display and drawable: buildBuffers switches
    // to the upload context and has to be back in the widget's by now.
    resolveSubBufferCopy();
}

void QVideoRendererGl::resolveSubBufferCopy()
{
    // A window of GLX whose library copies a part of the back buffer to the
    // window (GLX_MESA_copy_sub_buffer): a frame then presents only what
    // changed, and the back buffer, never swapped, keeps the picture. The
    // library is the one the platform plug-in draws with; it is looked up,
    // not linked, so that other platforms go on without it.
    m_copySubBuffer = nullptr;
    m_display = nullptr;
    using CurrentDisplay = void *(*)();
    using Extensions = const char *(*)(void *, int);
    using DefaultScreen = int (*)(void *);
    using ProcAddress = void (*(*)(const unsigned char *))();
    // RTLD_DEFAULT searches the libraries the process has already loaded. A name that is not found
    // gives null, and the tests below then leave m_copySubBuffer null, which keeps frames on the
    // canvas path.
    const auto currentDisplay
        = reinterpret_cast<CurrentDisplay>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    const auto extensions
        = reinterpret_cast<Extensions>(dlsym(RTLD_DEFAULT, "glXQueryExtensionsString"));
    const auto procAddress
        = reinterpret_cast<ProcAddress>(dlsym(RTLD_DEFAULT, "glXGetProcAddressARB"));
    m_currentDrawable
        = reinterpret_cast<CurrentDrawable>(dlsym(RTLD_DEFAULT, "glXGetCurrentDrawable"));
    void *display = currentDisplay ? currentDisplay() : nullptr;
    // A single-buffered window has no back buffer to copy from, and without a current drawable
    // presentParts could not name the window to copy to.
    if (!display || !extensions || !procAddress || !m_currentDrawable || !m_currentDrawable()
        || m_widgetContext->format().swapBehavior() == QSurfaceFormat::SingleBuffer)
        return;
    const auto defaultScreen
        = reinterpret_cast<DefaultScreen>(dlsym(RTLD_DEFAULT, "XDefaultScreen"));
    const char *names = extensions(display, defaultScreen ? defaultScreen(display) : 0);
    // glXGetProcAddressARB may return an address even for a function the driver does not support,
    // so the extension string has to decide first.
    if (!names || !std::strstr(names, "GLX_MESA_copy_sub_buffer"))
        return;
    m_copySubBuffer = reinterpret_cast<CopySubBuffer>(
        procAddress(reinterpret_cast<const unsigned char *>("glXCopySubBufferMESA")));
    // Set together with the function, so wherever m_copySubBuffer is not null presentParts has the
    // display to pass along.
    if (m_copySubBuffer)
        m_display = display;
}

// beginFrame asks this for each frame, so a change of m_partialPresent takes effect at the next
// frame and not in the middle of one.
bool QVideoRendererGl::presentsChangesOnly() const
{
    return m_copySubBuffer && m_partialPresent;
}

void QVideoRendererGl::buildPrograms()
{
    // The programs are children of the widget context, but release deletes them itself while that
    // context is current.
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
    // Looked up once: a lookup by name costs every draw a string search.
    auto find = [](QOpenGLShaderProgram *program) {
        // A name that a program does not declare gives -1, so one lookup serves programs with
        // different inputs; execute reads just the fields its program has.
        Locations l;
        l.position = program->attributeLocation("a_position");
        l.texCoord = program->attributeLocation("a_texCoord");
        l.alpha = program->attributeLocation("a_alpha");
        l.texture = program->uniformLocation("texture");
        l.opacity = program->uniformLocation("alpha");
        l.colour = program->uniformLocation("u_color");
        for (int i = 0; i < 3; ++i)
            l.planes[i] = program->uniformLocation(QByteArray("tex") + char('0' + i));
        return l;
    };
    m_rgbLocations = find(m_rgbProgram);
    m_fadeLocations = find(m_rgbFadeProgram);
    m_yuvLocations = find(m_yuvProgram);
    m_flatLocations = find(m_flatProgram);
    m_programsBuilt = true;
}

// The meshes are filled in the upload context. Buffers belong to the share group, so draws in the
// widget context can use them.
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
    // The mesh buffers go first, in the context that created them, since destroying a buffer takes
    // a current context of its share group. The counts go to 0 with them.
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
    // The canvas has to be freed while the widget context is current. The op lists go too: they
    // name textures by numbers that OpenGL may give out again, so comparing against them after a
    // new start could find false matches.
    m_points.clear();
    m_canvas.reset();
    m_canvasValid = false;
    m_backValid = false;
    m_ops.clear();
    m_lastOps.clear();
    // The draws leave their program bound.
    if (m_functionsResolved)
        glUseProgram(0);
    // OpenGL merely marks a program for deletion while it is in use, which is why glUseProgram(0)
    // comes first.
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

// Returns null until the programs are built. The texture is handed pointers to the renderer's
// shared panorama mesh, which release empties, so it must not be drawn after that.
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

// Works like createFisheyeTexture, with the hemisphere mesh in place of the panorama, and has the
// same tie to release.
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
    return m_widgetContext && m_widgetContext->isOpenGLES();
}

bool QVideoRendererGl::isDesktopOpenGL()
{
    return !isOpenGLES();
}

// Both the Qt shader test and the feature flags describe a context, so the widget's is made
// current first; if that fails the answer is false and initialize builds no programs.
bool QVideoRendererGl::hasShaders()
{
    if (!makeWidgetCurrent())
        return false;
    return QOpenGLShader::hasOpenGLShaders(QOpenGLShader::Vertex, m_widgetContext)
        && QOpenGLShader::hasOpenGLShaders(QOpenGLShader::Fragment, m_widgetContext)
        && m_widgetContext->functions()->hasOpenGLFeature(QOpenGLFunctions::Shaders);
}

// The environment switch read in the constructor makes this false whatever the hardware can do.
bool QVideoRendererGl::hasNpotTextures()
{
    if (m_forcePowerOfTwo || !makeWidgetCurrent())
        return false;
    return m_widgetContext->functions()->hasOpenGLFeature(QOpenGLFunctions::NPOTTextures);
}

// Rounds up: 640 gives 1024, 1024 stays 1024, and 0 or a negative number gives 1. The loop stops
// at 2 to the power of 30, as the next power does not fit an int; a larger n gives the greatest
// int.
int QVideoRendererGl::nextPowerOfTwo(int n)
{
    if (n <= 1)
        return 1;
    qint64 power = 1;
    while (power < n && power < (qint64(1) << 30))
        power <<= 1;
    return power < n ? std::numeric_limits<int>::max() : static_cast<int>(power);
}

// Switching contexts is costly and this is called for nearly each draw, so the case where nothing
// has to change returns first. The surface is compared too, because the context could be current
// on another one.
bool QVideoRendererGl::makeWidgetCurrent()
{
    if (!m_widgetContext || !m_widgetContext->isValid() || !m_window)
        return false;
    if (QOpenGLContext::currentContext() == m_widgetContext
        && m_widgetContext->surface() == m_window)
        return true;
    return m_widgetContext->makeCurrent(m_window);
}

// Leaves the upload context current on success; drawing to the window needs makeWidgetCurrent
// again.
bool QVideoRendererGl::makeUploadCurrent()
{
    if (!m_uploadContext || !m_uploadContext->isValid())
        return false;
    return m_uploadContext->makeCurrent(m_offscreenSurface);
}

void QVideoRendererGl::flushUploads()
{
    // What the upload context rendered is complete before the widget
    // context draws from it: a flush alone orders nothing between two
    // contexts. A swap of the offscreen surface waited as long and, on a
    // software rasteriser, copied its surface and asked the X server too.
    if (makeUploadCurrent())
        m_uploadContext->functions()->glFinish();
}

// Pixel edges to device coordinates, 0 to -1 and the full width to 1: on a surface 800 wide, 200
// gives 200 * 2 / 800 - 1 = -0.5. An empty size would divide by zero; drawFlat drops such draws.
float QVideoRendererGl::toX(double x) const
{
    return static_cast<float>(x * 2.0 / m_size.width() - 1.0);
}

// Pixel rows count downward and device coordinates upward, hence the sign: on a surface 600 high,
// 150 gives -(0.5 - 1) = 0.5, in the upper half.
float QVideoRendererGl::toY(double y) const
{
    return static_cast<float>(-(y * 2.0 / m_size.height() - 1.0));
}

// The alpha of the colour is dropped, and execute clears to opacity 0. The op covers the whole
// surface, so a clear colour that differs from the last frame's makes everything count as changed.
void QVideoRendererGl::clear(const QColor &colour)
{
    if (!makeWidgetCurrent() || !m_functionsResolved)
        return;
    DrawOp op;
    op.kind = DrawOp::Clear;
    op.colour = colour.rgb();
    op.bounds = QRect(QPoint(0, 0), m_size);
    submit(std::move(op), 0);
}

void QVideoRendererGl::drawFlat(const float *vertices, int count, GLenum mode, const QColor &colour)
{
    // Blended, a transparent colour leaves every pixel as it was.
    if (!m_programsBuilt || !makeWidgetCurrent() || m_size.isEmpty() || count <= 0
        || colour.alpha() == 0)
        return;
    DrawOp op;
    op.kind = DrawOp::Flat;
    op.mode = mode;
    op.count = count;
    // Copied, because a recorded op is drawn in endFrame, when the caller's array may be gone.
    op.positions.assign(vertices, vertices + size_t(count) * 2);
    op.colour = colour.rgb();
    op.colourAlpha = colour.alpha();
    // Points are two pixels wide.
    submit(std::move(op), mode == GL_POINTS ? 2 : 1);
}

// Takes plain vertices instead of an op because endFrame also uses it directly, to mark the
// stencil and to fill the changed area.
void QVideoRendererGl::executeFlat(
    const float *vertices, int count, GLenum mode, const QColor &colour)
{
    m_flatProgram->bind();
    m_flatProgram->setUniformValue(m_flatLocations.colour, colour);
    const int location = m_flatLocations.position;
    m_flatProgram->enableAttributeArray(location);
    m_flatProgram->setAttributeArray(location, GL_FLOAT, placed(vertices, count), 2);
    // An opaque colour blends to itself; unblended, a software rasteriser
    // also drops what the fill covers.
    const bool opaque = colour.alpha() == 255;
    // For any other opacity the blend state stays as the caller set it. endFrame needs that: it
    // fills with opacity 0 while blending is off.
    if (opaque)
        glDisable(GL_BLEND);
    glDrawArrays(mode, 0, count);
    if (opaque)
        glEnable(GL_BLEND);
    m_flatProgram->disableAttributeArray(location);
}

// The end moves one pixel right and down, as OpenGL leaves out the last pixel of a line: from (10,
// 10) to (20, 20) the line is sent as ending at (21, 21).
void QVideoRendererGl::drawLine(const QPointF &from, const QPointF &to, const QColor &colour)
{
    const float vertices[] = {toX(from.x()), toY(from.y()), toX(to.x() + 1.0), toY(to.y() + 1.0)};
    drawFlat(vertices, 2, GL_LINES, colour);
}

// All lines go into one op and one draw, at two vertices a line. In return a change to one of them
// damages the rectangle around them all.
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

// The far edges are x + width and y + height, one past the last pixel. QRect::right() would be one
// less and lose a column, so integer rectangles come through here as QRectF.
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

// A line loop closes itself from the fourth vertex to the first, so four vertices give four sides.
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

// The points are converted with the size of this moment. After a resize they have to be set again,
// or drawPoints shows them stretched with the surface.
void QVideoRendererGl::setPoints(const QVector<QPointF> &points)
{
    m_points.clear();
    m_points.reserve(size_t(points.size()) * 2);
    for (const QPointF &point : points)
        m_points.insert(m_points.end(), {toX(point.x()), toY(point.y())});
}

void QVideoRendererGl::drawPoints(const QColor &colour)
{
    if (m_points.empty() || !m_programsBuilt || !makeWidgetCurrent())
        return;
    drawFlat(m_points.data(), int(m_points.size() / 2), GL_POINTS, colour);
}

// Recorded positions are relative to the size, so after a change equal ops no longer mean equal
// pixels, and both kept pictures are given up. A call with the same size keeps them.
void QVideoRendererGl::resize(const QSize &size)
{
    if (size != m_size) {
        m_canvasValid = false;
        m_backValid = false;
    }
    m_size = size;
    if (makeWidgetCurrent() && m_functionsResolved)
        glViewport(0, 0, size.width(), size.height());
}

// With kept frames this swaps only if a frame has left something new in the back buffer. When
// frames are not kept it swaps on each call, as nothing records whether the picture changed.
void QVideoRendererGl::swapBuffers()
{
    if (!m_window || !m_window->isExposed())
        return;
    // The window shows the kept picture already (frames that keep it in the
    // back buffer present it themselves).
    if (m_framesKept && (m_inBackBuffer || !m_backBufferNew))
        return;
    m_backBufferNew = false;
    // A swap leaves the content of the back buffer undefined, so the next frame that builds on it
    // has to draw everything.
    m_backValid = false;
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

// Also makes the widget context current, so a caller that gets true can draw right away.
bool QVideoRendererGl::readyToDraw()
{
    return m_programsBuilt && makeWidgetCurrent();
}

void QVideoRendererGl::drawRgbQuad(
    const float positions[8], const float coords[8], GLuint texture, float alpha)
{
    drawRgbArrays(GL_TRIANGLE_STRIP, positions, coords, 4, texture, alpha);
}

void QVideoRendererGl::drawRgbArrays(GLenum mode, const float *positions, const float *coords,
    int vertexCount, GLuint texture, float alpha)
{
    // Blended at no opacity, it leaves every pixel as it was.
    if (vertexCount <= 0 || alpha <= 0)
        return;
    DrawOp op;
    op.kind = DrawOp::Rgb;
    op.mode = mode;
    op.count = vertexCount;
    op.positions.assign(positions, positions + size_t(vertexCount) * 2);
    op.coords.assign(coords, coords + size_t(vertexCount) * 2);
    op.textures[0] = texture;
    op.alpha = alpha;
    submit(std::move(op), 1);
}

// Takes one opacity a vertex, so alphas needs vertexCount entries while positions and coords need
// twice as many floats. A single vertex makes no line or triangle and is dropped.
void QVideoRendererGl::drawRgbFaded(GLenum mode, const float *positions, const float *coords,
    const float *alphas, int vertexCount, GLuint texture)
{
    if (vertexCount < 2 || !m_programsBuilt || !makeWidgetCurrent())
        return;
    DrawOp op;
    op.kind = DrawOp::RgbFaded;
    op.mode = mode;
    op.count = vertexCount;
    op.positions.assign(positions, positions + size_t(vertexCount) * 2);
    op.coords.assign(coords, coords + size_t(vertexCount) * 2);
    op.alphas.assign(alphas, alphas + vertexCount);
    op.textures[0] = texture;
    submit(std::move(op), 1);
}

// 0 means that there was no context to ask.
int QVideoRendererGl::maxTextureSize()
{
    if (!makeWidgetCurrent())
        return 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

void QVideoRendererGl::drawYuvQuad(
    const float positions[8], const float coords[8], float alpha, const GLuint planes[3])
{
    if (alpha <= 0 || !makeWidgetCurrent())
        return;
    DrawOp op;
    op.kind = DrawOp::Yuv;
    op.mode = GL_TRIANGLE_STRIP;
    op.count = 4;
    op.positions.assign(positions, positions + 8);
    op.coords.assign(coords, coords + 8);
    op.alpha = alpha;
    // The order of the planes is kept: execute binds entry i to texture unit i, which the shader
    // reads as tex i.
    std::copy(planes, planes + 3, op.textures);
    submit(std::move(op), 1);
}

// Frames

bool QVideoRendererGl::DrawOp::operator==(const DrawOp &other) const
{
    // Bounds and parts are left out because they follow from the kind, mode, positions and size,
    // and resize deals with a new size. A texture number alone would not do: the generation tells
    // the same texture with new content apart.
    return kind == other.kind && mode == other.mode && count == other.count
        && colour == other.colour && colourAlpha == other.colourAlpha && alpha == other.alpha
        && std::equal(textures, textures + 3, other.textures)
        && std::equal(generations, generations + 3, other.generations)
        && positions == other.positions && coords == other.coords && alphas == other.alphas;
}

// Three cases: outside a frame the op is drawn and dropped; while recording it is kept for
// endFrame; after textureChanging has ended the recording it is drawn at once and still kept,
// because the next frame compares with it. The margin widens the bounds for pixels that lines and
// points touch beyond their coordinates.
void QVideoRendererGl::submit(DrawOp &&op, int margin)
{
    if (!m_inFrame) {
        // Drawn now and forgotten: nothing compares it with a later frame.
        execute(op);
        return;
    }
    // The generation is fixed when the op is submitted, so a texture updated between two frames
    // makes an otherwise equal op differ. A texture that was not reported as changing counts as 0.
    for (int i = 0; i < 3; ++i) {
        if (!op.textures[i])
            continue;
        const auto found = m_generations.find(op.textures[i]);
        op.generations[i] = found == m_generations.end() ? 0 : found->second;
    }
    // A clear has brought its bounds along; it has no positions to derive them from.
    if (op.kind != DrawOp::Clear) {
        // Device coordinates back to pixels, outward.
        const QRect surface(QPoint(0, 0), m_size);
        auto pixels = [&](const float *xy, size_t floats) {
            // The limits start crossed, so an op without vertices ends with right below left and
            // gets an empty rectangle.
            float left = 1, right = -1, bottom = 1, top = -1;
            for (size_t i = 0; i + 1 < floats; i += 2) {
                left = std::min(left, xy[i]);
                right = std::max(right, xy[i]);
                bottom = std::min(bottom, xy[i + 1]);
                top = std::max(top, xy[i + 1]);
            }
            const double w = m_size.width(), h = m_size.height();
            // Rounded outward so that no touched pixel is missed: on a surface 800 wide, -0.5 to 0
            // gives 200 to 400, and with a margin of 1 it becomes 199 to 401. Too small a
            // rectangle would leave stale pixels in the kept picture.
            const int x0 = int(std::floor((left + 1.0) * w / 2)) - margin;
            const int x1 = int(std::ceil((right + 1.0) * w / 2)) + margin;
            const int y0 = int(std::floor((1.0 - top) * h / 2)) - margin;
            const int y1 = int(std::ceil((1.0 - bottom) * h / 2)) + margin;
            return right >= left ? QRect(x0, y0, x1 - x0, y1 - y0).intersected(surface) : QRect();
        };
        const float *xy = op.positions.data();
        op.bounds = pixels(xy, op.positions.size());
        // The parts of one texture that drawParts draws across the surface
        // each count apart.
        if (op.kind == DrawOp::RgbFaded && op.mode == GL_TRIANGLES && op.count > 6)
            for (size_t i = 0; i + 12 <= op.positions.size(); i += 12)
                op.parts.push_back(pixels(xy + i, 12));
        // So do the lines of a loop (drawOutline's frame around a view).
        if (op.kind == DrawOp::RgbFaded && op.mode == GL_LINE_LOOP && op.count > 2) {
            for (int i = 0; i < op.count; ++i) {
                const size_t from = size_t(i) * 2, to = size_t((i + 1) % op.count) * 2;
                const float line[] = {xy[from], xy[from + 1], xy[to], xy[to + 1]};
                op.parts.push_back(pixels(line, 4));
            }
        }
    }
    if (!m_recording)
        execute(op);
    // textureChanging looks here to learn whether this frame has already used a texture's present
    // content.
    for (GLuint texture : op.textures)
        if (texture)
            m_frameTextures.insert(texture);
    m_ops.push_back(std::move(op));
}

// Draws into the framebuffer that is bound, in the context that is current; callers see to both.
// It leaves blending on and its program bound. Clears are not counted as draws.
void QVideoRendererGl::execute(const DrawOp &op)
{
    if (op.kind != DrawOp::Clear)
        ++m_counts.draws;
    switch (op.kind) {
    case DrawOp::Clear:
        glClearColor(
            qRed(op.colour) / 255.0f, qGreen(op.colour) / 255.0f, qBlue(op.colour) / 255.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        break;
    case DrawOp::Flat:
        executeFlat(op.positions.data(), op.count, op.mode,
            QColor(qRed(op.colour), qGreen(op.colour), qBlue(op.colour), op.colourAlpha));
        break;
    case DrawOp::Rgb: {
        // Client arrays, not a buffer: a buffer rewritten between the draws
        // of one refresh makes a software rasteriser finish every earlier
        // draw first.
        QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
        m_rgbProgram->bind();
        glActiveTexture(GL_TEXTURE0);
        const Locations &l = m_rgbLocations;
        m_rgbProgram->setUniformValue(l.texture, 0);
        m_rgbProgram->setUniformValue(l.opacity, op.alpha);
        m_rgbProgram->enableAttributeArray(l.position);
        m_rgbProgram->enableAttributeArray(l.texCoord);
        m_rgbProgram->setAttributeArray(l.position, GL_FLOAT, placed(op), 2);
        m_rgbProgram->setAttributeArray(l.texCoord, GL_FLOAT, op.coords.data(), 2);
        glBindTexture(GL_TEXTURE_2D, op.textures[0]);
        glDrawArrays(op.mode, 0, op.count);
        m_rgbProgram->disableAttributeArray(l.position);
        m_rgbProgram->disableAttributeArray(l.texCoord);
        break;
    }
    case DrawOp::RgbFaded: {
        // With a vertex buffer bound, OpenGL would take the array pointers below as offsets into
        // that buffer.
        QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
        QOpenGLShaderProgram *program = m_rgbFadeProgram;
        const Locations &l = m_fadeLocations;
        glActiveTexture(GL_TEXTURE0);
        program->bind();
        program->setUniformValue(l.texture, 0);
        program->enableAttributeArray(l.position);
        program->enableAttributeArray(l.texCoord);
        program->enableAttributeArray(l.alpha);
        program->setAttributeArray(l.position, GL_FLOAT, placed(op), 2);
        program->setAttributeArray(l.texCoord, GL_FLOAT, op.coords.data(), 2);
        program->setAttributeArray(l.alpha, GL_FLOAT, op.alphas.data(), 1);
        glBindTexture(GL_TEXTURE_2D, op.textures[0]);
        glDrawArrays(op.mode, 0, op.count);
        program->disableAttributeArray(l.position);
        program->disableAttributeArray(l.texCoord);
        program->disableAttributeArray(l.alpha);
        break;
    }
    case DrawOp::Yuv: {
        QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
        m_yuvProgram->bind();
        // Bound from unit 2 down, so that unit 0 is the active one afterwards.
        for (int unit : {2, 1, 0}) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, op.textures[unit]);
        }
        const Locations &l = m_yuvLocations;
        for (int i = 0; i < 3; ++i)
            m_yuvProgram->setUniformValue(l.planes[i], i);
        m_yuvProgram->setUniformValue(l.opacity, op.alpha);
        m_yuvProgram->enableAttributeArray(l.position);
        m_yuvProgram->enableAttributeArray(l.texCoord);
        m_yuvProgram->setAttributeArray(l.position, GL_FLOAT, placed(op), 2);
        m_yuvProgram->setAttributeArray(l.texCoord, GL_FLOAT, op.coords.data(), 2);
        // An opaque picture blends to itself: drawn without reading the
        // target (and a software rasteriser drops what it covers).
        const bool opaque = op.alpha >= 1.0f;
        if (opaque)
            glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        if (opaque)
            glEnable(GL_BLEND);
        m_yuvProgram->disableAttributeArray(l.position);
        m_yuvProgram->disableAttributeArray(l.texCoord);
        break;
    }
    }
}

// While the canvas is being drawn its picture stands upside down, so that its row 0 is the top row
// of the window. Only positions are mirrored; texture coordinates stay with their vertices.
const float *QVideoRendererGl::placed(const float *positions, int count)
{
    if (!m_flipY)
        return positions;
    // One scratch array serves all draws: the pointer returned holds until the next call, so it
    // must be used by a single draw.
    m_flipped.assign(positions, positions + size_t(count) * 2);
    for (size_t i = 1; i < m_flipped.size(); i += 2)
        m_flipped[i] = -m_flipped[i];
    return m_flipped.data();
}

// False means that frames cannot be kept this way, and beginFrame then lets the draws go straight
// to the window's buffer. A canvas of the right size is reused together with its picture.
bool QVideoRendererGl::ensureCanvas()
{
    if (!m_changesOnly || !m_programsBuilt || m_size.isEmpty()
        || !QOpenGLFramebufferObject::hasOpenGLFramebufferObjects())
        return false;
    if (m_canvas && m_canvas->size() == m_size && m_canvas->isValid())
        return true;
    // endFrame limits its draws with a stencil, so the canvas needs that attachment. A new canvas
    // holds no picture yet, hence the flag below.
    m_canvas = std::make_unique<QOpenGLFramebufferObject>(
        m_size, QOpenGLFramebufferObject::CombinedDepthStencil);
    m_canvasValid = false;
    if (!m_canvas->isValid()) {
        m_canvas.reset();
        return false;
    }
    // The kept picture starts as the surface outside a frame is left.
    m_canvas->release();
    return true;
}

// Chooses where the picture is kept and starts recording. If neither way works, m_inFrame stays
// false, submit draws at once, and m_framesKept tells swapBuffers to swap each time.
void QVideoRendererGl::beginFrame()
{
    if (m_inFrame || !makeWidgetCurrent()) {
        m_framesKept = false;
        return;
    }
    const bool inBack
        = m_changesOnly && m_programsBuilt && !m_size.isEmpty() && presentsChangesOnly();
    // Whatever the other place held is out of date after a change between back buffer and canvas,
    // so the first frame afterwards draws everything.
    if (inBack != m_inBackBuffer) {
        m_inBackBuffer = inBack;
        m_backValid = false;
        m_canvasValid = false;
    }
    if (inBack) {
        // The back buffer holds the picture now, so the canvas memory is given back.
        m_canvas.reset();
    } else if (!ensureCanvas()) {
        m_framesKept = false;
        return;
    }
    m_inFrame = true;
    m_recording = true;
    m_ops.clear();
    m_frameTextures.clear();
}

// Has to be called before the new content is written. The higher generation makes ops with this
// texture differ from the last frame's, even if they are drawn in the same place.
void QVideoRendererGl::textureChanging(GLuint texture)
{
    ++m_generations[texture];
    if (m_inFrame && m_recording && m_frameTextures.count(texture)) {
        // Drawn before in this frame with the content it is about to lose:
        // everything recorded is drawn now, and the rest of the frame as it
        // comes.
        ++m_counts.fallbacks;
        drawEverythingNow();
    }
}

// The recorded ops are drawn in their order, then submit goes on drawing directly. On the canvas
// path the canvas stays bound and mirrored until endFrame releases it. The kept picture counts as
// invalid meanwhile, as it is being overwritten.
void QVideoRendererGl::drawEverythingNow()
{
    m_recording = false;
    m_canvasValid = false;
    if (!makeWidgetCurrent())
        return;
    if (m_inBackBuffer) {
        for (const DrawOp &op : m_ops)
            execute(op);
        return;
    }
    m_canvas->bind();
    m_flipY = true;
    for (const DrawOp &op : m_ops)
        execute(op);
}

// Compares the ops of this frame with the last one's, in order. Of a differing op both the old and
// the new place count: something moved has to vanish from where it was as well as appear where it
// is.
QRegion QVideoRendererGl::damage() const
{
    QRegion region;
    auto where = [&](const DrawOp &op) {
        if (op.parts.empty()) {
            region += op.bounds;
            return;
        }
        for (const QRect &part : op.parts)
            region += part;
    };
    auto add = [&](const std::vector<DrawOp> &ops, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            where(ops[i]);
    };
    // Equal counts are compared pair by pair, so a few changed ops in a long list damage just
    // their own places.
    if (m_ops.size() == m_lastOps.size()) {
        for (size_t i = 0; i < m_ops.size(); ++i) {
            if (!(m_ops[i] == m_lastOps[i])) {
                where(m_ops[i]);
                where(m_lastOps[i]);
            }
        }
        return region;
    }
    // Draws added or gone: what both share at the start and at the end
    // stays, the rest between changed.
    size_t head = 0;
    // Example: the last frame was A B C, this one is A X B C. The head matches A, the tail matches
    // C and B, and what remains is X alone. Compared pair by pair, B and C would count as changed
    // too.
    const size_t shorter = std::min(m_ops.size(), m_lastOps.size());
    while (head < shorter && m_ops[head] == m_lastOps[head])
        ++head;
    size_t tail = 0;
    // The limit of shorter - head keeps the tail from running into ops that the head has matched
    // already, and the indices from falling below 0.
    while (tail < shorter - head
        && m_ops[m_ops.size() - 1 - tail] == m_lastOps[m_lastOps.size() - 1 - tail])
        ++tail;
    add(m_ops, head, m_ops.size() - tail);
    add(m_lastOps, head, m_lastOps.size() - tail);
    return region;
}

// Finishes the canvas path by one of five ways: already drawn directly, mostly changed, no valid
// kept picture, nothing changed, or a partial redraw. In each the op lists are swapped at the end,
// so that the next frame compares with this one, whatever became of the canvas.
void QVideoRendererGl::endFrame()
{
    if (!m_inFrame)
        return;
    m_inFrame = false;
    m_framesKept = true;
    if (m_inBackBuffer) {
        endFrameInBackBuffer();
        return;
    }
    const QRect whole(QPoint(0, 0), m_size);
    if (!m_recording) {
        // Drawn as it came (see textureChanging).
        m_flipY = false;
        m_canvas->release();
        m_lastDamage = whole;
        ++m_counts.whole;
        m_counts.drawnPixels += qint64(whole.width()) * whole.height();
        present();
        m_canvasValid = true;
        m_lastOps.swap(m_ops);
        return;
    }
    m_recording = false;
    const qint64 surface = qint64(whole.width()) * whole.height();
    QRegion region = damage() & QRegion(whole);
    qint64 area = 0;
    // The rectangles of a QRegion do not overlap, so their areas add up to the changed area.
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    // On 1000 by 800 pixels the limit is 400000: exactly that many still go through the canvas,
    // one more is drawn directly. A requested present without a valid canvas also goes this way,
    // since the window needs the whole picture anyway.
    if (area * 2 > surface || (m_presentRequested && !m_canvasValid)) {
        // Most of it changed: drawn straight to the back buffer, as outside
        // a frame, without the copy; the kept picture is left behind.
        for (const DrawOp &op : m_ops)
            execute(op);
        m_canvasValid = false;
        m_presentRequested = false;
        // Tells swapBuffers that there is a picture to show; without it the call would return and
        // the window keep the old one.
        m_backBufferNew = true;
        m_lastDamage = whole;
        ++m_counts.whole;
        m_counts.drawnPixels += surface;
        m_lastOps.swap(m_ops);
        return;
    }
    // The first frame comes here if little of it changed, and so does one that follows a frame
    // drawn straight to the back buffer.
    if (!m_canvasValid) {
        // The kept picture is made whole first, also in a refresh where
        // nothing changed (which then presents nothing).
        const bool changed = !region.isEmpty();
        region = whole;
        m_counts.drawnPixels += surface;
        changed ? ++m_counts.whole : ++m_counts.unchanged;
        m_lastDamage = changed ? QRegion(whole) : QRegion();
        m_canvas->bind();
        m_flipY = true;
        for (const DrawOp &op : m_ops)
            execute(op);
        m_flipY = false;
        m_canvas->release();
        m_canvasValid = true;
        // An unchanged picture is already in the window, so rebuilding the canvas alone needs no
        // swap.
        if (changed || m_presentRequested)
            present();
        m_lastOps.swap(m_ops);
        return;
    }
    m_lastDamage = region;
    m_counts.drawnPixels += area;
    // No draws at all: the canvas and the window both hold this picture. m_presentRequested asks
    // for it to be shown again nonetheless.
    if (region.isEmpty()) {
        ++m_counts.unchanged;
        if (m_presentRequested)
            present();
        m_lastOps.swap(m_ops);
        return;
    }
    // With the whole surface changed the stencil would let everything through, so its setup is
    // skipped.
    const bool everything = region == QRegion(whole);
    m_canvas->bind();
    m_flipY = true;
    if (!everything) {
        // The stencil marks the changed area; only there the draws land.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        // The marks are to reach the stencil alone; with the colour mask open they would paint the
        // changed area black.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        std::vector<float> marks;
        // Each rectangle becomes two triangles, six vertices, on exact pixel edges. The marks are
        // mirrored by executeFlat like the draws that follow, so both meet on the same canvas
        // rows.
        for (const QRect &r : region) {
            const float l = toX(r.left()), rt = toX(r.x() + r.width());
            const float t = toY(r.top()), b = toY(r.y() + r.height());
            marks.insert(marks.end(), {l, b, rt, b, l, t, l, t, rt, b, rt, t});
        }
        executeFlat(marks.data(), int(marks.size() / 2), GL_TRIANGLES, QColor(Qt::black));
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // From here on a pixel passes where the mark is 1, and the marks are kept, so every
        // following draw meets the same area.
        glStencilFunc(GL_EQUAL, 1, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }
    const float full[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    for (const DrawOp &op : m_ops) {
        // An op that stays clear of the changed area could not alter a pixel through the stencil,
        // so its draw is saved.
        if (!everything && !region.intersects(op.bounds))
            continue;
        if (op.kind == DrawOp::Clear && !everything) {
            // A clear ignores the stencil: the changed area is filled instead.
            glDisable(GL_BLEND);
            // Opacity 0 with blending off writes the same values as the real clear in execute, so
            // partly and wholly drawn canvases agree in alpha too.
            executeFlat(full, 4, GL_TRIANGLE_STRIP,
                QColor(qRed(op.colour), qGreen(op.colour), qBlue(op.colour), 0));
            glEnable(GL_BLEND);
            continue;
        }
        execute(op);
    }
    // Left on, the stencil test would also apply to later draws outside the canvas.
    if (!everything)
        glDisable(GL_STENCIL_TEST);
    m_flipY = false;
    m_canvas->release();
    everything ? ++m_counts.whole : ++m_counts.partial;
    m_canvasValid = true;
    present();
    m_lastOps.swap(m_ops);
}

// Counterpart of endFrame for the picture kept in the back buffer. It presents by itself through
// presentParts, which copies and does not swap, so the back buffer stays valid for the next frame.
void QVideoRendererGl::endFrameInBackBuffer()
{
    const QRect whole(QPoint(0, 0), m_size);
    const qint64 surface = qint64(whole.width()) * whole.height();
    // Shared end of the two cases in which every op was drawn without clipping: the back buffer is
    // complete again and the window gets all of it.
    const auto drawnWhole = [&] {
        m_backValid = true;
        m_lastDamage = whole;
        ++m_counts.whole;
        m_counts.drawnPixels += surface;
        presentParts(whole);
        m_lastOps.swap(m_ops);
    };
    if (!m_recording) {
        // Drawn as it came (see textureChanging).
        drawnWhole();
        return;
    }
    m_recording = false;
    // After a swap, a resize or a change of mode the old content cannot be built on, and comparing
    // ops would be of no use.
    if (!m_backValid) {
        for (const DrawOp &op : m_ops)
            execute(op);
        drawnWhole();
        return;
    }
    const QRegion region = damage() & QRegion(whole);
    m_lastDamage = region;
    // The back buffer still holds the right picture, so even a requested present needs just the
    // copy.
    if (region.isEmpty()) {
        ++m_counts.unchanged;
        if (m_presentRequested)
            presentParts(whole);
        m_lastOps.swap(m_ops);
        return;
    }
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    // The same limit as in endFrame: more than half of the surface.
    if (area * 2 > surface) {
        // Most of it changed: drawn and presented whole, one pass and one
        // copy instead of one a part.
        for (const DrawOp &op : m_ops)
            execute(op);
        m_lastDamage = whole;
        ++m_counts.whole;
        m_counts.drawnPixels += surface;
        presentParts(whole);
        m_lastOps.swap(m_ops);
        return;
    }
    m_counts.drawnPixels += area;
    // Each part of the changed area in turn, the draws that reach it clipped
    // to it (a clear too); the parts do not overlap, so a blended draw over
    // two of them lands once on every pixel.
    glEnable(GL_SCISSOR_TEST);
    for (const QRect &r : region) {
        // The scissor counts rows from the bottom: on a surface 600 high, a part at row 100 with
        // height 50 starts at 600 - 100 - 50 = 450.
        glScissor(r.x(), m_size.height() - r.y() - r.height(), r.width(), r.height());
        for (const DrawOp &op : m_ops)
            if (op.kind == DrawOp::Clear || r.intersects(op.bounds))
                execute(op);
    }
    // Otherwise the last part would go on clipping all later draws and clears.
    glDisable(GL_SCISSOR_TEST);
    ++m_counts.partial;
    // A requested present wants the whole window refreshed, though only the changed area was
    // drawn.
    presentParts(m_presentRequested ? QRegion(whole) : region);
    m_lastOps.swap(m_ops);
}

// Copies the given parts from the back buffer to the window. A hidden window is skipped, and the
// back buffer keeps its picture either way.
void QVideoRendererGl::presentParts(const QRegion &region)
{
    m_presentRequested = false;
    if (!m_copySubBuffer || !m_window || !m_window->isExposed() || !makeWidgetCurrent())
        return;
    // Asked for on each call, after the widget context was made current, as the drawable belongs
    // to the current context.
    const unsigned long drawable = m_currentDrawable();
    if (!drawable)
        return;
    // The window's buffers count rows from the bottom.
    for (const QRect &r : region)
        m_copySubBuffer(m_display, drawable, r.x(), m_size.height() - r.y() - r.height(), r.width(),
            r.height());
}

// Brings the canvas into the back buffer; the window shows it after the next swapBuffers, which
// m_backBufferNew lets through.
void QVideoRendererGl::present()
{
    m_presentRequested = false;
    if (!m_canvas)
        return;
    const QRect whole(QPoint(0, 0), m_size);
    // The source rectangle starts at the bottom edge with a negative height, so the copy turns the
    // mirrored canvas upright. Sizes are equal, so GL_NEAREST copies pixel for pixel.
    if (QOpenGLFramebufferObject::hasOpenGLFramebufferBlit()) {
        // Upside down: see m_flipY.
        QOpenGLFramebufferObject::blitFramebuffer(nullptr, whole, m_canvas.get(),
            QRect(0, m_size.height(), m_size.width(), -m_size.height()), GL_COLOR_BUFFER_BIT,
            GL_NEAREST);
    } else {
        // The kept picture as one quad, unblended.
        const float positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        // The vertical coordinate is reversed for the same turn: the lower corners of the window
        // read the canvas at 1, the upper ones at 0.
        const float coords[] = {0, 1, 1, 1, 0, 0, 1, 0};
        DrawOp op;
        op.kind = DrawOp::Rgb;
        op.mode = GL_TRIANGLE_STRIP;
        op.count = 4;
        op.positions.assign(positions, positions + 8);
        op.coords.assign(coords, coords + 8);
        op.textures[0] = m_canvas->texture();
        // The canvas has opacity 0 wherever just the clear reached, so blending would let the old
        // back buffer show through there.
        glDisable(GL_BLEND);
        execute(op);
        glEnable(GL_BLEND);
    }
    m_backBufferNew = true;
}

// Returns null for anything but a QGLWidget with a ready context. The renderer borrows the
// widget's context and window, so the widget has to outlive it.
VideoRendererInterface *QVideoRendererGlFactory::createRenderer(QObject *widget)
{
    auto *glWidget = qobject_cast<QGLWidget *>(widget);
    if (!glWidget || !glWidget->context() || !glWidget->context()->contextHandle())
        return nullptr;
    // Called for its effect: it makes the widget native, and without a native window windowHandle
    // can return null.
    glWidget->winId();
    QWindow *window = glWidget->windowHandle();
    if (!window)
        return nullptr;
    return new QVideoRendererGl(glWidget->context()->contextHandle(), window);
}
