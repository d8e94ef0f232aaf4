/*
 * Paints the background of each view from state that other calls prepare. The constructor takes
 * the branding images and fill colour, start turns the images into textures, and viewsChanged
 * gives each view a fresh label entry. onFrame then creates or drops a view's label texture
 * according to the kind of frame, and render picks the background from two facts: whether the view
 * has a channel and whether its label has a texture. Render also moves the label, so the drift
 * advances with drawing and not with time.
 */
#include "client/video/videolayerbackground.h"

#include "client/shell/dealerdatainterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videopainter.h"
#include "core/ifframe.h"

#include <QFont>
#include <QMutexLocker>
#include <QRecursiveMutex>

#include <cstring>

namespace {

// The label texture, the text's layout rectangle and the proportions kept by labelRect all come
// from these two sizes, so they have to change together.
constexpr int kLabelWidth = 400;
constexpr int kLabelHeight = 50;

} // namespace

QVideoLayerBackground::QVideoLayerBackground(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_displayWidget(widget)
    , m_renderer(display ? display->renderer() : nullptr)
    , m_display(display)
    , m_services(services)
{
    m_picture = services.dealerData().brandingImage();
    m_smallPicture = services.dealerData().smallBrandingImage();
    // Pixel (1, 1) exists only if both sides exceed 1; a null image has size 0 and falls back to
    // black.
    if (m_smallPicture.width() > 1 && m_smallPicture.height() > 1)
        m_fillColour = m_smallPicture.pixelColor(1, 1);
    else
        m_fillColour = Qt::black;
}

QVideoLayerBackground::~QVideoLayerBackground() = default;

void QVideoLayerBackground::start(IfTaskScheduler *)
{
    QMutexLocker locker(m_display->mutex());
    const auto upload = [this](QImage &image, auto &texture) {
        if (image.isNull() || !m_renderer)
            return;
        // The conversion replaces the member image itself, so a second start finds it already in
        // RGBA8888.
        if (image.format() != QImage::Format_RGBA8888)
            image = image.convertToFormat(QImage::Format_RGBA8888);
        texture.reset(m_renderer->createTextureRGB(image.width(), image.height()));
        if (texture)
            texture->setImage(image);
    };
    upload(m_picture, m_pictureTexture);
    upload(m_smallPicture, m_smallPictureTexture);
    // Supplies only the rectangle in which onFrame lays out the text; the painter draws on the
    // view's texture.
    m_labelImage = QImage(kLabelWidth, kLabelHeight, QImage::Format_RGBA8888);
}

QString QVideoLayerBackground::statusText(IfFrame *frame)
{
    if (!frame || !frame->data() || frame->size() <= 0)
        return QString();
    // Whole units only: a size of 7 bytes gives 3 units, and a size of 1 gives none and so an
    // empty text.
    const int units = frame->size() / 2;
    const quint8 *data = frame->data();
    QString text;
    text.reserve(units);
    for (int i = 0; i < units; ++i) {
        // The buffer need not be aligned for 16-bit reads.
        ushort unit = 0;
        std::memcpy(&unit, data + 2 * i, sizeof unit);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

int QVideoLayerBackground::textPointSize(const QString &text)
{
    // A text of 20 characters still gets 20 points, one of 21 gets 10.
    return text.size() < 21 ? 20 : 10;
}

QRect QVideoLayerBackground::bandRect(const QRect &view, int offset)
{
    // For a view of 400 x 300 at (0, 0) and offset 10 this is x 5, y 10, 390 wide and 60 high.
    return QRect(view.left() + 5, view.top() + offset, view.width() - 10, view.height() / 5);
}

QRect QVideoLayerBackground::labelRect(const QRect &band)
{
    // Shrinks the label with a low band and keeps its proportions: a band 25 high gives 200 x 25,
    // one 60 high the full 400 x 50.
    const QSize size = QSize(kLabelWidth, kLabelHeight)
                           .scaled(QSize(kLabelWidth, band.height()), Qt::KeepAspectRatio);
    QRect label(QPoint(0, 0), size);
    label.moveCenter(band.center());
    return label;
}

void QVideoLayerBackground::onFrame(int view, IfFrame *frame)
{
    QMutexLocker locker(m_display->mutex());
    if (!frame || !frame->meta() || view < 0 || view >= int(m_textLabels.size()))
        return;
    TextLabel &label = m_textLabels[size_t(view)];
    const int format = frame->meta()->format();
    if (format == QMediaFormat::Text) {
        const QString text = statusText(frame);
        // Made at the first text and reused for later ones; its presence is what makes render draw
        // the band.
        if (!label.texture && m_renderer)
            label.texture.reset(m_renderer->createTextureRGB(kLabelWidth, kLabelHeight));
        if (!label.texture)
            return;
        label.text = text;
        QVideoPainter painter(label.texture.get());
        painter.setPen(QColor(0, 0, 0, 255));
        painter.setFont(QFont(QStringLiteral("Arial"), textPointSize(text)));
        painter.drawText(m_labelImage.rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
    } else if (format == QMediaFormat::Picture) {
        // A picture ends the label but leaves offset and direction, so the next text resumes where
        // the band stood. Frames of other formats change nothing.
        label.texture.reset();
        label.text.clear();
    }
}

void QVideoLayerBackground::render()
{
    QMutexLocker locker(m_display->mutex());
    if (!m_renderer)
        return;
    // The labels are resized only in viewsChanged, so the display's count may differ from theirs;
    // the smaller one keeps both indexes valid.
    const int count = qMin(m_display->viewCount(), int(m_textLabels.size()));
    for (int i = 0; i < count; ++i) {
        const QRect r = m_display->viewRect(i);
        if (r.isNull())
            continue;
        TextLabel &label = m_textLabels[size_t(i)];
        if (!m_display->hasViewChannel(i)) {
            m_renderer->fillRect(r, m_fillColour);
            if (!m_smallPictureTexture)
                continue;
            QRect picture(
                QPoint(0, 0), m_smallPictureTexture->size().scaled(r.size(), Qt::KeepAspectRatio));
            picture.moveCenter(r.center());
            // The large picture is used only where the small one would be enlarged in both
            // directions. With a small picture of 320 x 240, a view of 640 x 480 takes the large
            // one and a view of 300 x 300, fitted to 300 x 225, the small one.
            const bool large = picture.width() > m_smallPicture.width()
                && picture.height() > m_smallPicture.height();
            VideoRendererTextureRGBInterface *texture
                = large && m_pictureTexture ? m_pictureTexture.get() : m_smallPictureTexture.get();
            texture->draw(picture, m_display->viewFade(i));
        } else if (label.texture) {
            const QRect band = bandRect(r, label.offset);
            const int alpha = int(m_display->viewFade(i) * 255);
            m_renderer->fillRect(r, QColor(0, 0, 0, qBound(0, alpha, 255)));
            m_renderer->fillRect(band, QColor(255, 255, 255, 128));
            label.texture->draw(labelRect(band), 1.0);
            // Tested after drawing, so the band overshoots by one pixel before it turns. In a view
            // 100 high at top 0 the band is 20 high: at offset 81 its bottom is 100, past the
            // view's 99, and it goes back up; at offset -1 it turns down again.
            if (r.bottom() < band.bottom())
                label.direction = -1;
            if (band.top() < r.top())
                label.direction = 1;
            label.offset += label.direction;
        } else {
            m_renderer->fillRect(r, QColor(0, 0, 0, 255));
        }
    }
}

void QVideoLayerBackground::viewsChanged()
{
    QMutexLocker locker(m_display->mutex());
    // Clearing first matters: resize alone would keep the old views' labels and offsets.
    m_textLabels.clear();
    m_textLabels.resize(size_t(qMax(0, m_display->viewCount())));
}

void QVideoLayerBackground::stop()
{
    QMutexLocker locker(m_display->mutex());
    // The entries and the source images stay, so start can upload the branding pictures again.
    for (TextLabel &label : m_textLabels)
        label.texture.reset();
    m_pictureTexture.reset();
    m_smallPictureTexture.reset();
}

// A label counts by its texture, so an empty status text still has one. This and the next two
// readers take no lock themselves and answer an unknown view with a default.
bool QVideoLayerBackground::hasLabel(int view) const
{
    return view >= 0 && view < int(m_textLabels.size()) && m_textLabels[size_t(view)].texture;
}

int QVideoLayerBackground::labelOffset(int view) const
{
    return view >= 0 && view < int(m_textLabels.size()) ? m_textLabels[size_t(view)].offset : 0;
}

QString QVideoLayerBackground::labelText(int view) const
{
    return view >= 0 && view < int(m_textLabels.size()) ? m_textLabels[size_t(view)].text
                                                        : QString();
}
