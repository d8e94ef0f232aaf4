/*
 * Keeps pictures in OpenGL textures and draws them through the renderer, as one RGBA texture or as
 * three luminance planes. Storage is reserved once in the constructor, and since a picture may
 * fill only part of it, texture coordinates are worked out as fractions of the allocated size. An
 * upload first announces the change with textureChanging, then checks that the renderer is ready,
 * then validates the data before GL reads it. A draw turns pixel rectangles into device
 * coordinates with toX and toY, clears old GL errors, hands the vertices to the renderer and
 * returns whether a new error appeared.
 */
#include "client/video/videorenderergltexture.h"

#include "client/video/videorenderergl.h"
#include "core/ifframe.h"

#include <QImage>

#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif
#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace {

// Without non-power-of-two support each side grows on its own, so 300 x 200 is stored as 512 x 256
// and the picture fills only part of it.
QSize allocatedSize(QVideoRendererGl *renderer, const QSize &size)
{
    if (renderer->hasNpotTextures())
        return size;
    return QSize(QVideoRendererGl::nextPowerOfTwo(size.width()),
        QVideoRendererGl::nextPowerOfTwo(size.height()));
}

// glGetError hands out one recorded flag per call, so a single call may leave others behind. Draws
// empty them first so that their closing check does not report an older error.
void clearErrors(QOpenGLFunctions *gl)
{
    // A lost context answers GL_CONTEXT_LOST for ever; bound the loop.
    for (int i = 0; i < 32 && gl->glGetError() != GL_NO_ERROR; ++i) { }
}

// Works on whichever texture unit is active, so the caller selects it first. The default minifying
// filter needs mipmaps, which are not loaded here, so without GL_LINEAR the texture would be
// incomplete.
void makeTexture(QOpenGLFunctions *gl, GLuint *id, GLint format, const QSize &size)
{
    gl->glGenTextures(1, id);
    gl->glBindTexture(GL_TEXTURE_2D, *id);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, format, size.width(), size.height(), 0, format,
        GL_UNSIGNED_BYTE, nullptr);
}

} // namespace

// RGB

QVideoRendererGlTextureRGB::QVideoRendererGlTextureRGB(
    QVideoRendererGl *renderer, const QSize &size)
    : m_isOpenGLES(renderer->isOpenGLES())
    , m_size(size)
    , m_renderer(renderer)
{
    m_textureSize = allocatedSize(renderer, size);
    // On failure m_texture stays 0 and the GL functions stay unresolved; the other methods test
    // m_texture before they call GL.
    if (!m_renderer->makeWidgetCurrent())
        return;
    initializeOpenGLFunctions();
    glActiveTexture(GL_TEXTURE0);
    makeTexture(this, &m_texture, GL_RGBA, m_textureSize);
    m_renderer->textureChanging(m_texture);
}

QVideoRendererGlTextureRGB::~QVideoRendererGlTextureRGB()
{
    // The renderer hears of the id while it still names this texture, since GL may hand out a
    // deleted id again.
    if (m_texture && m_renderer->makeWidgetCurrent()) {
        m_renderer->textureChanging(m_texture);
        glDeleteTextures(1, &m_texture);
    }
}

bool QVideoRendererGlTextureRGB::draw(const QPointF &topLeft, double opacity)
{
    return draw(QRectF(topLeft, QSizeF(m_size)), opacity);
}

bool QVideoRendererGlTextureRGB::draw(const QPoint &topLeft, double opacity)
{
    return draw(QRect(topLeft, m_size), opacity);
}

bool QVideoRendererGlTextureRGB::draw(const QRectF &r, double opacity)
{
    return drawDevice(m_renderer->toX(r.x()), m_renderer->toY(r.y() + r.height()),
        m_renderer->toX(r.x() + r.width()), m_renderer->toY(r.y()), opacity);
}

// The int coordinates are widened before the sum, so a rectangle near the int limit does not
// overflow. QRect::right() would not do instead, being one less than x + width.
bool QVideoRendererGlTextureRGB::draw(const QRect &r, double opacity)
{
    return drawDevice(m_renderer->toX(r.x()), m_renderer->toY(double(r.y()) + r.height()),
        m_renderer->toX(double(r.x()) + r.width()), m_renderer->toY(r.y()), opacity);
}

bool QVideoRendererGlTextureRGB::draw(const QPoint &topLeft, const QSize &size, double opacity)
{
    return draw(QRect(topLeft, size), opacity);
}

bool QVideoRendererGlTextureRGB::drawDevice(
    float left, float bottom, float right, float top, double opacity)
{
    if (!m_texture || m_renderer->size().isEmpty() || !m_renderer->readyToDraw())
        return false;
    clearErrors(this);
    const float tw = m_textureSize.width();
    const float th = m_textureSize.height();
    // Sampling starts and ends two texels inside the picture, which keeps the linear filter off
    // its edge and off unused storage beyond it. A width of 100 in 128 gives s0 = 2/128 = 0.015625
    // and s1 = 98/128 = 0.765625.
    const float s0 = 2.0f / tw;
    const float s1 = m_size.width() / tw - 2.0f / tw;
    const float t0 = 2.0f / th;
    const float t1 = m_size.height() / th - 2.0f / th;
    const float positions[] = {left, bottom, right, bottom, left, top, right, top};
    const float coords[] = {s0, t1, s1, t1, s0, t0, s1, t0};
    m_renderer->drawRgbQuad(positions, coords, m_texture, static_cast<float>(opacity));
    return glGetError() == GL_NO_ERROR;
}

// Picks the largest GL alignment that divides the row length, so GL rounds that length up no
// further: 12 bytes give 4, 6 give 2 and 7 give 1.
int QVideoRendererGlTextureRGB::unpackAlignment(int bytesPerLine)
{
    for (int alignment : {8, 4, 2})
        if (bytesPerLine % alignment == 0)
            return alignment;
    return 1;
}

bool QVideoRendererGlTextureRGB::setImage(const QImage &image)
{
    // The local image keeps the pixels alive until setData returns. Format_RGBA8888 stores its
    // bytes in the order that GL_RGBA with GL_UNSIGNED_BYTE reads.
    const QImage rgba = image.format() == QImage::Format_RGBA8888
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888);
    return setData(rgba.constBits(), rgba.bytesPerLine(), rgba.size());
}

bool QVideoRendererGlTextureRGB::setData(const uchar *data, int bytesPerLine, const QSize &size)
{
    if (!upload(data, bytesPerLine, QRect(QPoint(0, 0), size)))
        return false;
    // The drawn size changes only after a successful upload, so a refused picture leaves the
    // previous size in force.
    m_size = size;
    return true;
}

bool QVideoRendererGlTextureRGB::setSubImage(const QImage &image, const QPoint &at)
{
    const QImage rgba = image.format() == QImage::Format_RGBA8888
        ? image
        : image.convertToFormat(QImage::Format_RGBA8888);
    return upload(rgba.constBits(), rgba.bytesPerLine(), QRect(at, rgba.size()));
}

bool QVideoRendererGlTextureRGB::upload(const uchar *data, int bytesPerLine, const QRect &part)
{
    if (m_texture)
        m_renderer->textureChanging(m_texture);
    if (!m_texture || !m_renderer->readyToDraw())
        return false;
    // An error still pending from earlier calls also refuses the upload. QRect::right() and
    // bottom() name the last texel inside, hence the strict comparisons: a part 256 wide at 0 ends
    // at 255 and fits a storage of 256.
    bool ok = data && bytesPerLine > 0 && glGetError() == GL_NO_ERROR;
    // A picture outside the storage would not be written at all.
    ok = ok && !part.isEmpty() && part.left() >= 0 && part.top() >= 0
        && part.right() < m_textureSize.width() && part.bottom() < m_textureSize.height()
        && bytesPerLine >= part.width() * 4;
    if (ok) {
        glActiveTexture(GL_TEXTURE0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment(bytesPerLine));
        // Rows longer than the picture are skipped over where the context can.
        if (!m_isOpenGLES)
            glPixelStorei(GL_UNPACK_ROW_LENGTH, bytesPerLine % 4 == 0 ? bytesPerLine / 4 : 0);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        ok = glGetError() == GL_NO_ERROR;
        if (ok)
            glTexSubImage2D(GL_TEXTURE_2D, 0, part.left(), part.top(), part.width(), part.height(),
                GL_RGBA, GL_UNSIGNED_BYTE, data);
        // The row length is context state; left set, it would make later uploads of other textures
        // step through their data with this stride.
        if (!m_isOpenGLES)
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    return ok;
}

bool QVideoRendererGlTextureRGB::drawParts(const QVector<Part> &parts, double opacity)
{
    if (parts.isEmpty())
        return true;
    if (!m_texture || m_renderer->size().isEmpty() || !m_renderer->readyToDraw())
        return false;
    clearErrors(this);
    const float tw = m_textureSize.width();
    const float th = m_textureSize.height();
    // The vectors are members so that clear() keeps their capacity and later calls of similar size
    // need no new allocation.
    m_positions.clear();
    m_coords.clear();
    m_alphas.clear();
    for (const Part &part : parts) {
        // As draw(QRectF) places a texture of the part's size, and with the
        // same two texels left out at every edge (none for an exact part).
        const QRect &r = part.source;
        const QRectF &d = part.destination;
        const float inset = part.exact ? 0.0f : 2.0f;
        float s0 = r.x() / tw + inset / tw;
        float s1 = (r.x() + r.width()) / tw - inset / tw;
        float t0 = r.y() / th + inset / th;
        float t1 = (r.y() + r.height()) / th - inset / th;
        QRectF drawn = d;
        // An empty shown means the whole destination. Testing d as well guards the divisions by
        // its width and height below.
        if (!part.shown.isEmpty() && !d.isEmpty()) {
            drawn = part.shown.intersected(d);
            if (drawn.isEmpty())
                continue;
            // The texture coordinates where the whole destination's would
            // be at the drawn rectangle's edges.
            const auto along
                = [](float from, float to, double at) { return float(from + (to - from) * at); };
            // Positions of the drawn edges as fractions of the destination. With s running from
            // 0.25 to 0.75, a destination from x 100 to 300 and only 150 to 300 shown, l is 0.25
            // and rt is 1, so s0 becomes 0.375 and s1 stays 0.75.
            const double l = (drawn.left() - d.left()) / d.width();
            const double rt = (drawn.right() - d.left()) / d.width();
            const double tp = (drawn.top() - d.top()) / d.height();
            const double bt = (drawn.bottom() - d.top()) / d.height();
            // Copies of the full range, because s0 and t0 are overwritten before s1 and t1 are
            // computed from them.
            const float ws0 = s0, ws1 = s1, wt0 = t0, wt1 = t1;
            s0 = along(ws0, ws1, l);
            s1 = along(ws0, ws1, rt);
            t0 = along(wt0, wt1, tp);
            t1 = along(wt0, wt1, bt);
        }
        const float left = m_renderer->toX(drawn.x());
        const float bottom = m_renderer->toY(drawn.y() + drawn.height());
        const float right = m_renderer->toX(drawn.x() + drawn.width());
        const float top = m_renderer->toY(drawn.y());
        // The two triangles of the strip (left bottom, right bottom, left
        // top, right top).
        m_positions.insert(m_positions.end(),
            {left, bottom, right, bottom, left, top, left, top, right, bottom, right, top});
        m_coords.insert(m_coords.end(), {s0, t1, s1, t1, s0, t0, s0, t0, s1, t1, s1, t0});
        // One alpha for each of the six vertices lets parts of different opacity share a draw: 0.5
        // in the part and 0.5 in the call give 0.25.
        m_alphas.insert(m_alphas.end(), 6, float(part.opacity * opacity));
    }
    m_renderer->drawRgbFaded(GL_TRIANGLES, m_positions.data(), m_coords.data(), m_alphas.data(),
        int(m_alphas.size()), m_texture);
    return glGetError() == GL_NO_ERROR;
}

bool QVideoRendererGlTextureRGB::drawOutline(
    const QRectF &rect, const QRect &source, double opacity)
{
    if (opacity <= 0)
        return true;
    if (!m_texture || m_renderer->size().isEmpty() || !m_renderer->readyToDraw())
        return false;
    clearErrors(this);
    // The corners of the renderer's drawRect, in its one line loop.
    const double left = rect.x();
    const double top = rect.y();
    const double right = rect.x() + rect.width();
    const double bottom = rect.y() + rect.height();
    const float positions[] = {m_renderer->toX(left), m_renderer->toY(top), m_renderer->toX(right),
        m_renderer->toY(top), m_renderer->toX(right + 1.0), m_renderer->toY(bottom + 1.0),
        m_renderer->toX(left), m_renderer->toY(bottom + 1.0)};
    // Every vertex at the block's centre: the filter reads only its texels.
    const QPointF centre = QRectF(source).center();
    // The centre is taken from a QRectF because QRect::center() rounds to whole texels. For a 2 x
    // 2 block at (8, 8) it is (9, 9), the corner shared by all four texels, so the linear filter
    // blends just those; in a storage 64 wide, s is 9/64.
    const float s = float(centre.x() / m_textureSize.width());
    const float t = float(centre.y() / m_textureSize.height());
    const float coords[] = {s, t, s, t, s, t, s, t};
    const float alpha = float(opacity);
    const float alphas[] = {alpha, alpha, alpha, alpha};
    m_renderer->drawRgbFaded(GL_LINE_LOOP, positions, coords, alphas, 4, m_texture);
    return glGetError() == GL_NO_ERROR;
}

// YUV

QVideoRendererGlTextureYUV::QVideoRendererGlTextureYUV(
    QVideoRendererGl *renderer, const QSize &size)
    : m_isOpenGLES(renderer->isOpenGLES())
    , m_size(size)
    , m_renderer(renderer)
{
    m_textureSize = allocatedSize(renderer, size);
    computeScale();
    if (!m_renderer->makeWidgetCurrent())
        return;
    initializeOpenGLFunctions();
    // Chroma has half the luma's size on both sides. Both halvings round down, so a picture that
    // fits the luma storage also has chroma planes that fit here.
    const QSize chroma(m_textureSize.width() / 2, m_textureSize.height() / 2);
    glActiveTexture(GL_TEXTURE2);
    makeTexture(this, &m_textures[2], GL_LUMINANCE, chroma);
    glActiveTexture(GL_TEXTURE1);
    makeTexture(this, &m_textures[1], GL_LUMINANCE, chroma);
    glActiveTexture(GL_TEXTURE0);
    makeTexture(this, &m_textures[0], GL_LUMINANCE, m_textureSize);
    for (GLuint texture : m_textures)
        m_renderer->textureChanging(texture);
}

QVideoRendererGlTextureYUV::~QVideoRendererGlTextureYUV()
{
    if (m_textures[0] && m_renderer->makeWidgetCurrent()) {
        for (GLuint texture : m_textures)
            m_renderer->textureChanging(texture);
        glDeleteTextures(3, m_textures);
    }
}

// The fraction of the storage that is drawn: 640 in 1024 gives 0.625. It must follow each change
// of m_size, since drawQuad takes its texture coordinates from it.
void QVideoRendererGlTextureYUV::computeScale()
{
    m_scaleS = m_textureSize.width() > 0 ? float(m_size.width()) / m_textureSize.width() : 0;
    m_scaleT = m_textureSize.height() > 0 ? float(m_size.height()) / m_textureSize.height() : 0;
}

bool QVideoRendererGlTextureYUV::draw(const QPointF &topLeft, double opacity)
{
    return draw(QRectF(topLeft, QSizeF(m_size)), opacity);
}

bool QVideoRendererGlTextureYUV::draw(const QPoint &topLeft, double opacity)
{
    return draw(QRectF(QPointF(topLeft), QSizeF(m_size)), opacity);
}

bool QVideoRendererGlTextureYUV::draw(const QRectF &r, double opacity)
{
    // Checked here because drawQuad receives coordinates that are already converted and does not
    // look at the renderer's size.
    if (m_renderer->size().isEmpty())
        return false;
    return drawQuad(m_renderer->toX(r.x()), m_renderer->toY(r.y() + r.height()),
        m_renderer->toX(r.x() + r.width()), m_renderer->toY(r.y()), static_cast<float>(opacity));
}

bool QVideoRendererGlTextureYUV::draw(const QRect &r, double opacity)
{
    return draw(QRectF(r), opacity);
}

bool QVideoRendererGlTextureYUV::draw(const QPoint &topLeft, const QSize &size, double opacity)
{
    return draw(QRectF(QPointF(topLeft), QSizeF(size)), opacity);
}

bool QVideoRendererGlTextureYUV::drawQuad(
    float left, float bottom, float right, float top, float opacity)
{
    if (!m_textures[0] || !m_renderer->makeWidgetCurrent())
        return false;
    clearErrors(this);
    if (!m_renderer->readyToDraw())
        return false;
    const float positions[] = {left, bottom, right, bottom, left, top, right, top};
    const float coords[] = {0, m_scaleT, m_scaleS, m_scaleT, 0, 0, m_scaleS, 0};
    m_renderer->drawYuvQuad(positions, coords, opacity, m_textures);
    return glGetError() == GL_NO_ERROR;
}

bool QVideoRendererGlTextureYUV::setFrame(IfFrame *frame)
{
    if (m_textures[0])
        for (GLuint texture : m_textures)
            m_renderer->textureChanging(texture);
    if (!m_textures[0] || !m_renderer->readyToDraw())
        return false;
    clearErrors(this);
    bool ok = frame && frame->meta() && frame->raw()
        && frame->meta()->format() == QMediaFormat::Picture;
    // Zero when the checks above failed, so that a null frame or meta is not dereferenced.
    const int w = ok ? frame->meta()->width() : 0;
    const int h = ok ? frame->meta()->height() : 0;
    ok = ok && w > 0 && h > 0 && w <= m_textureSize.width() && h <= m_textureSize.height();
    // Every plane must lie inside the frame's buffer before it is read.
    const QSize planes[3] = {QSize(w, h), QSize(w / 2, h / 2), QSize(w / 2, h / 2)};
    for (int plane = 0; ok && plane < 3; ++plane) {
        // The 64-bit values keep the product from overflowing. A tightly packed 640 x 480 picture
        // needs 307200 bytes for Y and 76800 each for U and V, so its last plane ends at 460800
        // and a smaller buffer is refused. A negative stride fails the width test.
        const qint64 offset = frame->raw()->offset(plane);
        const qint64 stride = frame->raw()->stride(plane);
        ok = offset >= 0 && stride >= planes[plane].width()
            && offset + stride * planes[plane].height() <= frame->size();
    }
    // Going down to plane 0 leaves texture unit 0 active after a full upload. A failure stops the
    // loop with the size unchanged, though planes already written keep their new contents.
    for (int plane : {2, 1, 0}) {
        if (!ok)
            break;
        glActiveTexture(GL_TEXTURE0 + plane);
        glBindTexture(GL_TEXTURE_2D, m_textures[plane]);
        ok = glGetError() == GL_NO_ERROR
            && uploadPlane(frame->data() + frame->raw()->offset(plane), planes[plane].width(),
                planes[plane].height(), frame->raw()->stride(plane));
    }
    if (ok) {
        // Rounds down to an even size below the picture's own: 640 gives 638 and 641 gives 640. At
        // the right edge of a 640 wide picture the linear filter then blends luma columns 637 and
        // 638, both of which were uploaded.
        const QSize shown((w - 1) & ~1, (h - 1) & ~1);
        if (shown != m_size) {
            m_size = shown;
            computeScale();
        }
    }
    return ok;
}

bool QVideoRendererGlTextureYUV::uploadPlane(const quint8 *data, int width, int rows, int stride)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!m_isOpenGLES) {
        // Row length counts pixels, and a luminance pixel is one byte, so the stride serves
        // unchanged. The OpenGL ES branches do without this setting and send padded planes row by
        // row.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, stride);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, rows, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else if (width == stride) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, rows, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
    } else {
        for (int row = 0; row < rows; ++row, data += stride)
            glTexSubImage2D(
                GL_TEXTURE_2D, 0, 0, row, width, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
    }
    return glGetError() == GL_NO_ERROR;
}
