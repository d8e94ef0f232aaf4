/*
 * Draws the name, time and date of the views over the video, with the frame marks, the busy blocks
 * and the outline round the current camera. viewsChanged makes a record per view and paints the
 * names, onFrame repaints a stamp once its second or day has changed, and place hands a painting
 * to the shared atlas or, without OpenGL, to a texture of its own. render works under the
 * display's mutex: it lays out the atlas again if that is dirty, then batches the texts into as
 * few draws as overlaps allow. stop drops the records, so nothing is drawn until viewsChanged has
 * run again.
 */
#include "client/video/videolayertext.h"

#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videopainter.h"
#include "client/video/videorenderergl.h"
#include "core/ifframe.h"
#include "core/timefunctions.h"
#include "media/ifchannels.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPainter>
#include <QRecursiveMutex>
#include <QStaticText>

#include <algorithm>
#include <cstdlib>

namespace {

// Line heights of the four size classes. The fonts are 4 pixels smaller (12, 18, 24 and 32), and a
// stamp is six line heights wide, so 96 by 16 in class 0.
constexpr int kSizes[] = {16, 22, 28, 36};
constexpr qint64 kNameCheckMs = 2000;
// Counted in calls of render, not in milliseconds.
constexpr int kFrameTicks = 60;
const QColor kMarkRed(196, 0, 0, 255);
// The current camera's frame is drawn from a block of the atlas in this
// colour, at the frame's opacities.
const QColor kFrameRed(255, 0, 0, 255);
constexpr int kFrameBlock = 4;

// The highlight's curve overshoots its target, so a scaled opacity can leave the 0 to 255 that
// QColor accepts.
int clampAlpha(double v)
{
    return std::clamp(static_cast<int>(v), 0, 255);
}

} // namespace

QVideoLayerText::QVideoLayerText(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
{
    connect(&services.current(), &QCurrentItem::videoChannelChanged, this,
        &QVideoLayerText::onVideoChannelChanged);
    // The signal reports later changes only, so the channel already current is read here.
    m_currentChannel = services.current().videoChannel();
    for (int c = 0; c < 4; ++c) {
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(kSizes[c] - 4);
        // The smallest class is bold; paintText also gives it an opaque green and a tighter
        // shadow.
        if (c == 0)
            font.setWeight(75);
        m_fonts.append(font);
    }
}

QVideoLayerText::~QVideoLayerText() = default;

// The class follows from the view's height alone: 300 gives 0, 301 and 600 give 1, 601 and 900
// give 2, and 901 gives 3.
int QVideoLayerText::sizeClass(int height)
{
    if (height >= 901)
        return 3;
    if (height >= 601)
        return 2;
    if (height >= 301)
        return 1;
    return 0;
}

int QVideoLayerText::classSize(int sizeClass)
{
    return kSizes[std::clamp(sizeClass, 0, 3)];
}

// Both limits are exclusive: a view 192 wide or 128 high shows no texts.
bool QVideoLayerText::showsTexts(const QSize &size)
{
    return size.width() > 192 && size.height() > 128;
}

// Takes the mutex that render holds and merely notes the change; the next render compares the
// views' names and moves the highlight.
void QVideoLayerText::onVideoChannelChanged()
{
    QMutexLocker locker(m_display->mutex());
    m_currentChannel = m_services.current().videoChannel();
    m_highlightDirty = true;
}

QVideoLayerText::Texture QVideoLayerText::makeTexture(const QSize &size)
{
    if (!m_renderer)
        return {};
    return Texture(m_renderer->createTextureRGB(size.width(), size.height()));
}

// Reuses the texture while the size stays the same and makes a new one otherwise. If none can be
// made the image is not shown.
void QVideoLayerText::upload(Texture &texture, const QImage &image)
{
    if (!m_renderer)
        return;
    if (!texture || texture->size() != image.size())
        texture = makeTexture(image.size());
    if (texture)
        texture->setImage(image);
}

// Kind 0 is the dot of a flagged frame, 1 the ring and 2 the larger dot of an archive view. All
// are centred on (8, 8) of the 16 by 16 texture, so they can replace one another in place.
QVideoLayerText::Texture QVideoLayerText::paintMark(int kind)
{
    Texture texture = makeTexture(QSize(16, 16));
    if (!texture)
        return texture;
    QVideoPainter painter(texture.get());
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind == 1) {
        QPen pen(kMarkRed, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRect(4, 4, 8, 8));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMarkRed);
        painter.drawEllipse(kind == 0 ? QRect(4, 4, 8, 8) : QRect(3, 3, 10, 10));
    }
    return texture;
}

// Takes over a painting already stored in the record: measures which columns hold ink, then puts
// it where render will draw it from.
void QVideoLayerText::place(int view, int kind)
{
    Record &record = m_records[view];
    const QImage &image = record.image(kind);
    // An empty range marks a painting with nothing to draw, and render skips it.
    record.inkFrom[kind] = record.inkTo[kind] = 0;
    if (image.format() == QImage::Format_RGBA8888) {
        int from = image.width(), to = 0;
        for (int y = 0; y < image.height(); ++y) {
            const uchar *row = image.constScanLine(y);
            // The fourth byte of an RGBA8888 pixel is its alpha. The range is half open: ink in
            // columns 40 to 91 gives from 40 and to 92.
            for (int x = 0; x < image.width(); ++x)
                if (row[x * 4 + 3] != 0) {
                    from = std::min(from, x);
                    to = std::max(to, x + 1);
                }
        }
        if (to > from) {
            record.inkFrom[kind] = from;
            record.inkTo[kind] = to;
        }
    } else if (!image.isNull()) {
        // Other formats are not scanned; the whole width counts as ink.
        record.inkTo[kind] = image.width();
    }
    if (!m_gl) {
        upload(record.texture(kind), image);
        return;
    }
    // A painting of the slot's size goes where the last one was; any other
    // waits for the next layout.
    const QRect &slot = record.places[kind];
    if (!m_atlasDirty && m_atlas && !image.isNull() && slot.size() == image.size()
        && m_atlas->setSubImage(image, slot.topLeft()))
        return;
    // Reached also when the slots are already out of date or the partial upload fails; render then
    // lays everything out anew from the images kept in the records.
    m_atlasDirty = true;
}

// Gives each view a row with its paintings side by side. A 480 by 270 view has a name of 480 by 21
// and two stamps of 96 by 16, so its row is 672 wide and 21 high.
void QVideoLayerText::layOutAtlas()
{
    m_atlasDirty = false;
    m_atlas.reset();
    int width = 0;
    int height = 0;
    for (Record &record : m_records) {
        int x = 0;
        int rowHeight = 0;
        for (int kind = 0; kind < Kinds; ++kind) {
            const QImage &image = record.image(kind);
            // A null image gets an empty slot, which the upload below and render both pass over.
            record.places[kind] = image.isNull() ? QRect() : QRect(QPoint(x, height), image.size());
            x += image.width();
            rowHeight = std::max(rowHeight, image.height());
        }
        width = std::max(width, x);
        height += rowHeight;
    }
    if (width == 0 || height == 0)
        return;
    // The outline's colour block lies below the last row, where no painting can overlap it.
    m_frameBlock = QRect(0, height, kFrameBlock, kFrameBlock);
    width = std::max(width, kFrameBlock);
    height += kFrameBlock;
    const int limit = m_gl->maxTextureSize();
    if (width <= limit && height <= limit)
        m_atlas.reset(dynamic_cast<QVideoRendererGlTextureRGB *>(
            m_renderer->createTextureRGB(width, height)));
    // The texture's real size is checked before any slot is filled, as the renderer may not have
    // given what was asked.
    if (m_atlas && m_atlas->textureSize().width() >= width
        && m_atlas->textureSize().height() >= height) {
        QImage block(m_frameBlock.size(), QImage::Format_RGBA8888);
        block.fill(kFrameRed);
        bool ok = m_atlas->setSubImage(block, m_frameBlock.topLeft());
        for (Record &record : m_records)
            for (int kind = 0; kind < Kinds && ok; ++kind)
                if (!record.places[kind].isEmpty())
                    ok = m_atlas->setSubImage(record.image(kind), record.places[kind].topLeft());
        if (ok)
            return;
    }
    // No room: every painting in a texture of its own from now on.
    m_atlas.reset();
    // From here place and render take the path without an atlas, until start looks at the renderer
    // again.
    m_gl = nullptr;
    for (int v = 0; v < m_records.size(); ++v)
        for (int kind = 0; kind < Kinds; ++kind)
            if (!m_records[v].image(kind).isNull())
                upload(m_records[v].texture(kind), m_records[v].image(kind));
}

// The batch is emptied even without an atlas, so no part outlives the texture its coordinates
// refer to.
void QVideoLayerText::flushTexts()
{
    if (m_atlas && !m_batch.isEmpty())
        m_atlas->drawParts(m_batch);
    m_batch.clear();
}

void QVideoLayerText::flushTextsUnder(const QRectF &area)
{
    // Texts that nothing drawn now covers may wait for the one draw of the
    // rest: the order of what does not overlap changes no pixel.
    for (const QVideoRendererGlTextureRGB::Part &part : qAsConst(m_batch)) {
        // A part may be drawn narrower than its slot; the part really shown decides the overlap.
        const QRectF &drawn = part.shown.isEmpty() ? part.destination : part.shown;
        if (drawn.intersects(area)) {
            flushTexts();
            return;
        }
    }
}

void QVideoLayerText::start(IfTaskScheduler *)
{
    m_gl = dynamic_cast<QVideoRendererGl *>(m_renderer);
    // An OpenGL renderer whose programs were not built is treated like any other: every painting
    // gets its own texture.
    if (m_gl && !m_gl->programsBuilt())
        m_gl = nullptr;
    // No slot from before the start may be used, so the first render lays out the atlas.
    m_atlasDirty = true;
    m_frameDot = paintMark(0);
    m_idleRing = paintMark(1);
    m_playDot = paintMark(2);
}

void QVideoLayerText::stop()
{
    m_batch.clear();
    m_atlas.reset();
    m_records.clear();
    m_frameDot.reset();
    m_idleRing.reset();
    m_playDot.reset();
}

QImage QVideoLayerText::paintText(
    int c, const QSize &size, Qt::Alignment alignment, const QString &text)
{
    ++m_textPaints;
    // Painted premultiplied and kept in the textures' format, converted once
    // however many views and uploads share it.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty text still yields a transparent image of the full size, so it fits the slot of the
    // text it replaces.
    if (text.isEmpty())
        return image.convertToFormat(QImage::Format_RGBA8888);
    QStaticText staticText(text);
    // Names come from recorders: never markup.
    staticText.setTextFormat(Qt::PlainText);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::NoWrap);
    staticText.setTextOption(option);
    // The alignment works within this width. The 5 pixels left over hold the shadow, whose
    // furthest copy is shifted by 4: in a 96 pixel stamp the text is 91 wide and that copy ends at
    // 95.
    staticText.setTextWidth(size.width() - 5);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_fonts.value(c));
    // Source replaces what is there instead of blending, so overlapping shadow copies do not add
    // up to a darker one. The faint copies come first and the stronger ones, nearer the text,
    // overwrite them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    auto draw = [&](int x, int y) { painter.drawStaticText(QPointF(x, y), staticText); };
    painter.setPen(QColor(0, 0, 0, 16));
    if (c == 0) {
        draw(1, 2);
        draw(2, 1);
        painter.setPen(QColor(0, 0, 0, 32));
        draw(2, 2);
    } else {
        draw(4, 4);
        draw(4, 3);
        draw(3, 4);
        painter.setPen(QColor(0, 0, 0, 32));
        draw(3, 3);
        draw(3, 2);
        draw(2, 3);
        painter.setPen(QColor(0, 0, 0, 128));
        draw(2, 2);
    }
    // The green text is blended again, so the shadow shows through the translucent colour of the
    // larger classes.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(c == 0 ? QColor(0, 176, 0, 255) : QColor(0, 224, 0, 196));
    draw(1, 1);
    painter.end();
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// Returns an empty name for a view without a channel. viewChannel hands out a reference, which
// must be released once the name has been read.
QString QVideoLayerText::channelName(int view)
{
    IfVideoChannel *channel = nullptr;
    if (!m_display->viewChannel(view, &channel) || !channel)
        return QString();
    const QString name = channel->name();
    channel->release();
    return name;
}

void QVideoLayerText::paintName(int view)
{
    if (view < 0 || view >= m_records.size() || !m_display->hasViewChannel(view))
        return;
    const QRect r = m_display->viewRect(view);
    if (r.isNull())
        return;
    Record &record = m_records[view];
    record.name = channelName(view);
    const int c = sizeClass(r.height());
    // The width is at least 10, so the text width of size less 5 stays positive. The height has 5
    // pixels more than the line for the shadow.
    const QSize size(r.width() <= 10 ? 10 : r.width(), classSize(c) + 5);
    record.nameImage = paintText(c, size, Qt::AlignLeft | Qt::AlignTop, record.name);
    place(view, Name);
}

void QVideoLayerText::paintTime(int view, qint64 ms)
{
    paintStamp(view, Time, ms);
}

void QVideoLayerText::paintDate(int view, qint64 ms)
{
    paintStamp(view, Date, ms);
}

// Repaints a stamp only if its unit has changed or a repaint is forced, and first tries to take
// the same stamp from another view.
void QVideoLayerText::paintStamp(int view, int kind, qint64 ms)
{
    // The time changes by the second, the date by the day.
    const qint64 unit = kind == Time ? 1000 : 86400000;
    Record &record = m_records[view];
    qint64 &shown = kind == Time ? record.shownSecond : record.shownDay;
    QImage &image = kind == Time ? record.timeImage : record.dateImage;
    // Rounded down to the unit but kept in milliseconds: 1234567 becomes 1234000 for the time.
    // That lets resized pass the stored value back in as a time.
    const qint64 at = ms / unit * unit;
    if (at == shown && !m_forceText)
        return;
    const int c = sizeClass(m_display->viewRect(view).height());
    const QSize wanted(6 * classSize(c), classSize(c));
    if (!m_forceText) {
        for (int i = 0; i < m_records.size(); ++i) {
            const Record &other = m_records[i];
            const qint64 otherShown = kind == Time ? other.shownSecond : other.shownDay;
            // Views at the same second with stamps of the same size share one painting; place
            // still gives each its own slot or texture.
            if (i != view && otherShown == at && other.image(kind).size() == wanted) {
                image = other.image(kind);
                place(view, kind);
                shown = at;
                return;
            }
        }
    }
    // A time within the first second, or a date within the first day, after zero gives an empty
    // text, so a frame without a time shows none.
    const QString text = ms / unit <= 0 ? QString()
        : kind == Time                  ? timeToStringWithSeconds(ms)
                                        : formatDate(ms);
    image = paintText(c, wanted, Qt::AlignRight | Qt::AlignTop, text);
    place(view, kind);
    shown = at;
}

void QVideoLayerText::onFrame(int view, IfFrame *frame)
{
    if (view < 0 || view >= m_records.size() || !frame || !frame->meta())
        return;
    Record &record = m_records[view];
    IfFrameMeta *meta = frame->meta();
    record.frameFlag.animateTo(meta->indicator() ? 1 : 0);
    const qint64 ms = meta->time();
    paintTime(view, ms);
    paintDate(view, ms);
    // Restarts the countdown that render uses to tell a playing archive view from an idle one.
    record.frameTicks = kFrameTicks;
    m_forceText = false;
}

void QVideoLayerText::resized()
{
    for (int i = 0; i < m_records.size(); ++i) {
        paintName(i);
        if (m_forceText) {
            paintTime(i, m_records[i].shownSecond);
            paintDate(i, m_records[i].shownDay);
        }
    }
    // Makes the next frame repaint its view's stamps even within the same second; a further resize
    // before that frame repaints them from the stored times.
    m_forceText = true;
}

void QVideoLayerText::viewsChanged()
{
    m_highlightDirty = true;
    // The slots belonged to the old records, so the names painted below wait for the next layout.
    m_atlasDirty = true;
    m_records.clear();
    const int count = m_display->viewCount();
    m_records.resize(count);
    for (Record &record : m_records) {
        record.frameFlag.setClock(m_display->animationClock());
        record.frameFlag.setRate(0.1);
        record.frameFlag.setValue(0);
        record.highlight.setClock(m_display->animationClock());
        record.highlight.setRate(0.01);
        // OutBack runs past its target before settling on it. With this overshoot the value goes
        // well above 1, which render turns into a flash of two extra outlines.
        QEasingCurve curve(QEasingCurve::OutBack);
        curve.setOvershoot(20);
        record.highlight.setEasingCurve(curve);
        record.highlight.setValue(0);
    }
    for (int i = 0; i < count; ++i)
        paintName(i);
}

// Seven blocks in a row, centred just above the view's bottom edge.
QVector<QRect> QVideoLayerText::busyBlocks(const QRect &view)
{
    const QSize block = view.height() > 300 ? QSize(10, 6) : QSize(5, 3);
    QRect middle(QPoint(0, 0), block);
    middle.moveCenter(QPoint(view.center().x(), view.bottom()));
    middle.translate(0, -block.height());
    // Block, gap and one pixel more: 10 wide gives a pitch of 12, and 5 wide gives 6, as 5 / 10 is
    // 0.
    const int pitch = block.width() / 10 + block.width() + 1;
    QVector<QRect> blocks;
    for (int i = -3; i <= 3; ++i)
        blocks.append(middle.translated(i * pitch, 0));
    return blocks;
}

// The brightest block moves one place to the right every five ticks. At tick 12 k is 2, so block 1
// gets 64 + 600 / 7 = 149 and block 2 gets 64. Adding 7 keeps the remainder from going negative
// for blocks 0 to 6.
int QVideoLayerText::busyGrey(int block, int tick)
{
    const int k = (tick % 35) / 5;
    return 64 + (((block - k + 7) % 7) * 100) / 7;
}

void QVideoLayerText::render()
{
    QMutexLocker locker(m_display->mutex());
    if (m_highlightDirty) {
        for (int i = 0; i < m_records.size(); ++i) {
            // An empty current channel matches no view. The highlight animates in but vanishes at
            // once.
            if (!m_currentChannel.isEmpty() && m_display->viewName(i) == m_currentChannel)
                m_records[i].highlight.animateTo(1);
            else
                m_records[i].highlight.setValue(0);
        }
        m_highlightDirty = false;
    }
    if (m_gl && m_atlasDirty)
        layOutAtlas();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int v : m_display->videoViews()) {
        if (v < 0 || v >= m_records.size())
            continue;
        Record &record = m_records[v];
        const QRect r = m_display->viewRect(v);
        const QPoint p = r.bottomRight() - QPoint(21, 21);
        if (record.frameTicks > 0)
            --record.frameTicks;
        // The texts of earlier views go first where something of this
        // view is drawn over them, as drawn view by view.
        if (m_display->isViewArchive(v)) {
            // The count was lowered just above, so after its last frame a view keeps the dot for
            // 59 renders and then shows the ring.
            const Texture &mark = record.frameTicks > 0 ? m_playDot : m_idleRing;
            if (mark) {
                flushTextsUnder(QRectF(p, QSizeF(16, 16)));
                mark->draw(p, QSize(16, 16), 0.5);
            }
        }
        if (m_display->isViewStreamBusy(v) && m_renderer) {
            const QVector<QRect> blocks = busyBlocks(r);
            for (const QRect &block : blocks)
                flushTextsUnder(block);
            for (int i = 0; i < blocks.size(); ++i) {
                const int g = busyGrey(i, m_tick);
                m_renderer->fillRect(blocks[i], QColor(g, g, g, 128));
            }
        }
        const double flag = record.frameFlag.value();
        if (flag != 0 && m_frameDot) {
            flushTextsUnder(QRectF(p, QSizeF(16, 16)));
            m_frameDot->draw(p, QSize(16, 16), flag);
        }
        const double f = record.highlight.value();
        if (f != 0 && m_renderer) {
            // The three outlines lie within two pixels of the view's edges.
            flushTextsUnder(QRectF(r).adjusted(-2, -2, 3, 3));
            // The two inner lines appear only while the value is above 1: at 1.5 k is 64 and j is
            // 255, clamped from 294. At rest, at 1, k is 0 and the outer line alone stays, at 196.
            const int k = clampAlpha(f * 128 - 128);
            const int j = clampAlpha(f * 196);
            const QRectF outer(r);
            if (m_atlas) {
                // The same lines in the texts' program and texture.
                m_atlas->drawOutline(outer.adjusted(1, 1, -1, -1), m_frameBlock, k / 255.0);
                m_atlas->drawOutline(outer.adjusted(0.5, 0.5, -0.5, -0.5), m_frameBlock, k / 255.0);
                m_atlas->drawOutline(QRectF(r), m_frameBlock, j / 255.0);
            } else {
                m_renderer->drawRect(outer.adjusted(1, 1, -1, -1), QColor(255, 0, 0, k));
                m_renderer->drawRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), QColor(255, 0, 0, k));
                m_renderer->drawRect(r, QColor(255, 0, 0, j));
            }
        }
        // Picks up a renamed channel. The absolute difference keeps the check going when the
        // system clock is set back.
        if (std::llabs(now - record.lastNameCheck) > kNameCheckMs) {
            record.lastNameCheck = now;
            if (m_display->hasViewChannel(v) && channelName(v) != record.name)
                paintName(v);
        }
        record.drewTexts = showsTexts(r.size());
        if (record.drewTexts && m_atlas) {
            const QRect *places = record.places;
            auto add = [&](int kind, const QPoint &topLeft) {
                if (places[kind].isEmpty() || record.inkTo[kind] <= record.inkFrom[kind])
                    return;
                // Drawn two texels in at every edge, a pixel reads the texels
                // of about its own column: those three or more columns away
                // from any ink read only transparent ones and stay as they
                // are.
                const QSize size = places[kind].size();
                const int from = std::max(0, record.inkFrom[kind] - 3);
                const int to = std::min(size.width(), record.inkTo[kind] + 3);
                // For a stamp 96 wide with ink from 40 to 92, columns 37 to 95 are drawn, 58 of
                // them.
                const QRectF shown(topLeft.x() + from, topLeft.y(), to - from, size.height());
                m_batch.append({places[kind], QRectF(QRect(topLeft, size)), 1.0f, false, shown});
            };
            add(Name, r.topLeft() + QPoint(15, 5));
            add(Time, QPoint(r.right() - places[Time].width() - 5, r.top() + 5));
            add(Date,
                QPoint(r.right() - places[Date].width() - 5, r.top() + places[Date].height() + 5));
        } else if (record.drewTexts && !m_gl) {
            // These textures are drawn at once, view by view; the batch stays empty on this path.
            if (record.nameTexture)
                record.nameTexture->draw(r.topLeft() + QPoint(15, 5), 1.0);
            if (record.timeTexture) {
                const QSize t = record.timeTexture->size();
                record.timeTexture->draw(QPoint(r.right() - t.width() - 5, r.top() + 5), 1.0);
            }
            if (record.dateTexture) {
                const QSize d = record.dateTexture->size();
                record.dateTexture->draw(
                    QPoint(r.right() - d.width() - 5, r.top() + d.height() + 5), 1.0);
            }
        }
    }
    // Draws the texts that nothing had to be drawn over.
    flushTexts();
    m_tick = (m_tick + 1) % 100;
}

// An index without a record yields a default one, here and in the accessors below that use value,
// so any view number may be asked for.
QImage QVideoLayerText::nameImage(int view) const
{
    return m_records.value(view).nameImage;
}

QImage QVideoLayerText::timeImage(int view) const
{
    return m_records.value(view).timeImage;
}

QString QVideoLayerText::shownName(int view) const
{
    return m_records.value(view).name;
}

qint64 QVideoLayerText::shownSecond(int view) const
{
    return m_records.value(view).shownSecond;
}

qint64 QVideoLayerText::shownDay(int view) const
{
    return m_records.value(view).shownDay;
}

int QVideoLayerText::frameTicks(int view) const
{
    return m_records.value(view).frameTicks;
}

// Reads the record in place instead of copying it, hence the explicit range check.
double QVideoLayerText::highlight(int view) const
{
    return view >= 0 && view < m_records.size() ? m_records[view].highlight.value() : 0;
}

double QVideoLayerText::frameFlag(int view) const
{
    return view >= 0 && view < m_records.size() ? m_records[view].frameFlag.value() : 0;
}

bool QVideoLayerText::drewTexts(int view) const
{
    return m_records.value(view).drewTexts;
}
