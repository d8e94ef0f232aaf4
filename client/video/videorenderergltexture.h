#pragma once

// The pictures of a renderer on the graphics card: an RGBA texture (icons,
// text, painted overlays) and a planar YUV 4:2:0 texture of three luminance
// planes that the renderer's YUV program converts to RGB while drawing.
// Storage is allocated once at creation, at the requested size or, where the
// context lacks non-power-of-two textures, each side rounded up to a power of
// two; pictures are written with sub-image uploads into its top-left part.
//
// Made, filled, drawn and deleted on the display's video thread only; no lock
// of their own (callers draw under the display mutex).

#include "client/shell/videorendererinterface.h"

#include <QOpenGLFunctions>
#include <QRect>
#include <QVector>

#include <vector>

class QVideoRendererGl;

class QVideoRendererGlTextureRGB : public QObject,
                                   public VideoRendererTextureRGBInterface,
                                   protected QOpenGLFunctions
{
    Q_OBJECT
    Q_INTERFACES(VideoRendererTextureRGBInterface)

public:
    QVideoRendererGlTextureRGB(QVideoRendererGl *renderer, const QSize &size);
    ~QVideoRendererGlTextureRGB() override;

    bool draw(const QPointF &topLeft, double opacity) override;
    bool draw(const QPoint &topLeft, double opacity) override;
    bool draw(const QRectF &destination, double opacity) override;
    bool draw(const QRect &destination, double opacity) override;
    bool draw(const QPoint &topLeft, const QSize &size, double opacity) override;
    QSize textureSize() override { return m_textureSize; }
    QSize size() override { return m_size; }
    bool setImage(const QImage &image) override;
    bool setData(const uchar *data, int bytesPerLine, const QSize &size) override;

    // Writes an image into the storage at a texel offset; the part must lie
    // inside the allocated size. The drawn size stays.
    bool setSubImage(const QImage &image, const QPoint &at);
    // Parts of the storage, each drawn into its destination as a texture of
    // the part's size would be at the part's opacity times the call's, in
    // one draw.
    struct Part
    {
        QRect source; // texels
        QRectF destination; // pixels on the surface
        float opacity = 1.0f;
        // Every texel of the source as it is, none left out at the edges:
        // for a picture drawn at its own size on whole pixels.
        bool exact = false;
        // Where not empty, only this much of the destination is drawn, each
        // pixel sampled as drawing the whole destination samples it (the
        // rest of a picture that is transparent there need not be drawn).
        QRectF shown;
    };
    bool drawParts(const QVector<Part> &parts, double opacity = 1.0);
    // The outline of a rectangle, where the renderer's drawRect draws it, in
    // the colour of a block of one colour in the storage (source, texels, at
    // least two on each side) at the opacity: a line of the same program and
    // texture as the parts drawn before and after it costs a software
    // rasteriser no change of state.
    bool drawOutline(const QRectF &rect, const QRect &source, double opacity);

    GLuint textureId() const { return m_texture; }
    // The unpack alignment used for rows of bytesPerLine bytes.
    static int unpackAlignment(int bytesPerLine);

private:
    bool drawDevice(float left, float bottom, float right, float top, double opacity);

    bool upload(const uchar *data, int bytesPerLine, const QRect &part);

    bool m_isOpenGLES;
    QSize m_size;
    QSize m_textureSize;
    GLuint m_texture = 0;
    std::vector<float> m_positions;
    std::vector<float> m_coords;
    std::vector<float> m_alphas;
    QVideoRendererGl *m_renderer;
};

class QVideoRendererGlTextureYUV : public QObject,
                                   public VideoRendererTextureYUVInterface,
                                   protected QOpenGLFunctions
{
    Q_OBJECT
    Q_INTERFACES(VideoRendererTextureYUVInterface)

public:
    QVideoRendererGlTextureYUV(QVideoRendererGl *renderer, const QSize &size);
    ~QVideoRendererGlTextureYUV() override;

    bool draw(const QPointF &topLeft, double opacity) override;
    bool draw(const QPoint &topLeft, double opacity) override;
    bool draw(const QRectF &destination, double opacity) override;
    bool draw(const QRect &destination, double opacity) override;
    bool draw(const QPoint &topLeft, const QSize &size, double opacity) override;
    QSize textureSize() override { return m_textureSize; }
    QSize size() override { return m_size; }
    // Refuses a frame that is no decoded picture, is larger than the texture
    // or whose planes do not lie inside its buffer.
    bool setFrame(IfFrame *frame) override;

    float scaleS() const { return m_scaleS; }
    float scaleT() const { return m_scaleT; }

    // Every draw ends here, in device coordinates.
    virtual bool drawQuad(float left, float bottom, float right, float top, float opacity);

protected:
    QVideoRendererGl *renderer() const { return m_renderer; }
    // 0 Y, 1 U, 2 V.
    GLuint planeTexture(int plane) const { return m_textures[plane]; }

private:
    bool uploadPlane(const quint8 *data, int width, int rows, int stride);
    void computeScale();

    bool m_isOpenGLES;
    GLuint m_textures[3] = {0, 0, 0}; // Y, U, V
    QSize m_size;
    QSize m_textureSize;
    float m_scaleS = 1;
    float m_scaleT = 1;
    QVideoRendererGl *m_renderer;
};
