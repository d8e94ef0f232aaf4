/*
 * Turns the text attachments of frames into boxes drawn over the tiles, with one record per view
 * for the text, the texture and a dirty flag. onFrame only stores a new attachment and sets the
 * flag; render picks the tiles above the threshold, replaces a texture whose box size changed,
 * repaints it when dirty and draws it. viewsChanged has to run first, because it creates the
 * records and frames for views without one are dropped. resized marks the boxes for repainting,
 * while viewsChanged and stop discard the records with their textures.
 */
#include "client/plugins/pos/videolayerpos.h"

#include "client/plugins/pos/videolayerposconfig.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videopainter.h"
#include "core/ifframe.h"

#include <QStaticText>
#include <QTextOption>

#include <cmath>

namespace {

// Sized in pixels, not points, so the text keeps fitting the presets' pixel line heights whatever
// the screen's resolution.
QFont presetFont(int pixelSize)
{
    QFont font(QStringLiteral("Consolas"));
    font.setPixelSize(pixelSize);
    font.setItalic(false);
    return font;
}

} // namespace

QVideoLayerPos::QVideoLayerPos(KivInterface *shell, QWidget *widget,
    VideoDisplayInterfaceEx *display, VideoLayerPosConfig *config)
    : m_shell(shell)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
    , m_config(config)
    , m_presets {Preset {12, presetFont(8)}, Preset {16, presetFont(12)},
          Preset {22, presetFont(16)}, Preset {28, presetFont(22)}}
{
    if (m_config)
        m_config->load();
}

QVideoLayerPos::~QVideoLayerPos() = default;

void QVideoLayerPos::start(IfTaskScheduler *)
{
    // A display that still has no renderer leaves the one from the constructor in place.
    if (m_display && m_display->renderer())
        m_renderer = m_display->renderer();
}

double QVideoLayerPos::sizeFactor(int maxLayout)
{
    switch (maxLayout) {
    case 1:
        return 0.38;
    case 2:
        return 0.32;
    default:
        return 0.7;
    }
}

// Tests the tallest limit first, so the first match is the largest preset; 600 gives 1 and 601
// gives 2.
int QVideoLayerPos::presetFor(int tileHeight)
{
    if (tileHeight > 900)
        return 3;
    if (tileHeight > 600)
        return 2;
    if (tileHeight > 300)
        return 1;
    return 0;
}

void QVideoLayerPos::onFrame(int view, IfFrame *frame)
{
    if (view < 0 || view >= m_channels.size())
        return;
    // Stays empty for a null frame or one without metadata, which then clears the view's text like
    // a frame without an attachment.
    QIfHolder<IfFrameTextAttachment> text;
    if (IfFrameMeta *meta = frame ? frame->meta() : nullptr)
        meta->queryAttachment(
            0, IfFrameMeta::kAttachmentId, reinterpret_cast<void **>(text.slot()));
    Channel &channel = m_channels[view];
    // Comparing pointers is enough: the record holds the old attachment, so a new one cannot turn
    // up at its address.
    if (channel.text.get() == text.get())
        return;
    channel.text = std::move(text);
    channel.dirty = true;
}

void QVideoLayerPos::render()
{
    if (!m_display || !m_config)
        return;
    // Grid and box are read once per pass, so all tiles of the pass use the same values even if
    // the GUI thread changes them meanwhile.
    const double factor = sizeFactor(m_config->maxLayout());
    const QSize display = m_display->size();
    const int thresholdWidth = qRound(display.width() * factor);
    const int thresholdHeight = qRound(display.height() * factor);
    const QRectF box = m_config->rect();
    for (int view : m_display->videoViews()) {
        if (view < 0 || view >= m_channels.size())
            continue;
        Channel &channel = m_channels[view];
        const QRect tile = m_display->viewRect(view);
        // QRect's right and bottom are inclusive: a tile from 401 to 799 is 399 wide.
        const int tileWidth = tile.right() - tile.left() + 1;
        const int tileHeight = tile.bottom() - tile.top() + 1;
        if (!channel.text || tileWidth <= thresholdWidth || tileHeight <= thresholdHeight)
            continue;
        const QSize size(int(tileWidth * box.width()), int(tileHeight * box.height()));
        if (!channel.texture || channel.box != size) {
            // The old texture is released before the new one is requested. If none can be made,
            // the pointer stays null and the next pass asks again.
            channel.texture.reset();
            if (m_renderer && !size.isEmpty())
                channel.texture.reset(m_renderer->createTextureRGB(size.width(), size.height()));
            channel.box = size;
            channel.dirty = true;
        }
        // The dirty flag stays set here, so the text is painted as soon as a texture exists.
        if (!channel.texture)
            continue;
        if (channel.dirty) {
            paintText(channel, channel.text->textLines(), m_presets[presetFor(tileHeight)]);
            channel.dirty = false;
        }
        // Opacity is 1.0 because the background's transparency is already in the painted pixels.
        channel.texture->draw(
            QPoint(tile.left() + int(tileWidth * box.x()), tile.top() + int(tileHeight * box.y())),
            1.0);
    }
}

void QVideoLayerPos::paintText(Channel &channel, QStringList lines, const Preset &preset)
{
    QVideoPainter painter(channel.texture.get());
    const QSize size = channel.box;
    // A box of 100 pixels with 16 pixel lines fits 6, so 9 lines lose the oldest 3. A box lower
    // than one line loses them all and is painted fully transparent. The list is a copy, so the
    // attachment keeps its lines.
    const int fit = size.height() / preset.lineHeight;
    while (lines.size() > fit && !lines.isEmpty())
        lines.removeFirst();
    painter.setFont(preset.font);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The box is put in place rather than blended: the painting starts
    // transparent, so the pixels are the same, and a blend of a whole box
    // costs about as much as drawing its text.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(
        QRect(QPoint(0, 0), size), QColor(0, 0, 0, lines.isEmpty() ? 0 : m_config->transparency()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QStaticText text;
    text.setTextFormat(Qt::PlainText);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Every line has one fixed slot; a wrapped line would run into the next one. Overlong lines
    // are cut by the clip below.
    option.setWrapMode(QTextOption::NoWrap);
    text.setTextOption(option);
    text.setTextWidth(size.width());
    painter.setClipRect(QRect(QPoint(0, 0), size));
    const QColor colour = m_config->fontColor();
    for (int i = 0; i < lines.size(); ++i) {
        const int y = i * preset.lineHeight;
        text.setText(lines[i]);
        // Three faint black copies, offset right and down, form a shadow; the coloured text goes
        // on last, at (1, y + 1), to lie on top.
        painter.setPen(QColor(0, 0, 0, 16));
        painter.drawStaticText(1, y + 2, text);
        painter.drawStaticText(2, y + 1, text);
        painter.setPen(QColor(0, 0, 0, 32));
        painter.drawStaticText(2, y + 2, text);
        painter.setPen(colour);
        painter.drawStaticText(1, y + 1, text);
    }
    painter.end();
    ++channel.paints;
}

void QVideoLayerPos::resized()
{
    // Needed even when the box size stays the same: at a height fraction of 0.8, tiles of 300 and
    // 301 pixels both give a box of 240, but the preset changes from 0 to 1.
    for (Channel &channel : m_channels)
        channel.dirty = true;
}

void QVideoLayerPos::viewsChanged()
{
    // Cleared before resizing so that no view inherits the text or texture recorded under its
    // index before.
    m_channels.clear();
    m_channels.resize(m_display ? m_display->viewCount() : 0);
}

void QVideoLayerPos::stop()
{
    // With no records left, onFrame and render do nothing until viewsChanged creates new ones.
    m_channels.clear();
}

VideoRendererTextureRGBInterface *QVideoLayerPos::texture(int view) const
{
    return view >= 0 && view < m_channels.size() ? m_channels[view].texture.get() : nullptr;
}

int QVideoLayerPos::paintCount(int view) const
{
    return view >= 0 && view < m_channels.size() ? m_channels[view].paints : 0;
}

QStringList QVideoLayerPos::lines(int view) const
{
    if (view < 0 || view >= m_channels.size() || !m_channels[view].text)
        return QStringList();
    return m_channels[view].text.get()->textLines();
}

VideoLayerInterface *QVideoLayerPosFactory::create(
    KivInterface *shell, QWidget *source, VideoDisplayInterfaceEx *display)
{
    if (!source || !display)
        return nullptr;
    return new QVideoLayerPos(shell, source, display, m_config);
}
