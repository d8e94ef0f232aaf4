#pragma once

// A QPainter that paints into a transparent image of an RGB texture's
// allocated size and uploads the image into the texture when painting ends
// (end, destruction or the next begin). One painter can fill several
// textures in turn.
//
// Video thread only: the upload needs the texture's renderer context.

#include <QImage>
#include <QPainter>

class VideoRendererTextureRGBInterface;

class QVideoPainter : public QPainter
{
public:
    QVideoPainter() = default;
    explicit QVideoPainter(VideoRendererTextureRGBInterface *target);
    ~QVideoPainter();
    QVideoPainter(const QVideoPainter &) = delete;
    QVideoPainter &operator=(const QVideoPainter &) = delete;

    // Ends the painting of a previous target first.
    bool begin(VideoRendererTextureRGBInterface *target);
    // Uploads what was painted; nothing without a target.
    bool end();
    void fill(const QColor &colour);

private:
    QImage m_image;
    VideoRendererTextureRGBInterface *m_target = nullptr;
};
