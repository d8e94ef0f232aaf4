/*
 * Shows one camera channel in a widget, with a mask, an info line and a selection frame painted
 * over the picture on demand. The pipeline object registers with a stream, converts each frame
 * into a reusable image and posts an event; the view then takes the image, scales it, hands it
 * back and composes what paintEvent() draws. The pipeline's lock guards what the notifying side
 * and the view share. Changing stream means stop() and then start(), since start() does nothing
 * while running. The mask is edited by dragging, and each change goes through setMask() and
 * recompose().
 */
#include "client/video/videochannelview.h"

#include "client/shell/callback.h"
#include "client/shell/contextdata.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"
#include "media/videostream.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The caller owns the reference returned and must release it; the pipeline and the view each look
// the channel up and hold their own. Null when there is no application, no object manager, an
// empty path or no such channel.
IfVideoChannel *lookUpChannel(IfApp *app, const QString &path)
{
    IfObjectManager *objects = app ? app->objectManager() : nullptr;
    void *out = nullptr;
    if (!objects || path.isEmpty() || !objects->queryObject(path, IfVideoChannel::kId, &out))
        return nullptr;
    return static_cast<IfVideoChannel *>(out);
}

} // namespace

// The pipeline.

QVideoChannelViewProcess::QVideoChannelViewProcess(QObject *view, IfApp *app, const QString &path)
    : m_app(app)
    , m_channel(lookUpChannel(app, path))
    , m_view(view)
{ }

// Gives back only the channel. The registration with the stream is ended by stop(), which has to
// come before the last release.
QVideoChannelViewProcess::~QVideoChannelViewProcess()
{
    if (m_channel)
        m_channel->release();
}

bool QVideoChannelViewProcess::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<QIfAs<IfUnknownObject, IfCallback>, IfCallback>(this, id, out);
}

QString QVideoChannelViewProcess::codecName(int codec)
{
    switch (codec) {
    case 1:
        return QStringLiteral("MPEG4");
    case 2:
        return QStringLiteral("MJPEG");
    case 5:
        return QStringLiteral("H264");
    default:
        return QStringLiteral("Unknown");
    }
}

QString QVideoChannelViewProcess::frameText(IfFrame *frame)
{
    if (!frame || !frame->data() || frame->size() < 2)
        return QString();
    const auto *units = reinterpret_cast<const ushort *>(frame->data());
    // The frame's size is in bytes and the text in 16-bit units, so a 7-byte frame holds 3 units
    // and its last byte is ignored. The text ends at the first zero unit or, without one, at the
    // end of the frame.
    const int count = frame->size() / 2;
    int length = 0;
    while (length < count && units[length] != 0)
        ++length;
    return QString::fromUtf16(units, length);
}

void QVideoChannelViewProcess::start(int stream, int width, int height)
{
    QIfHolder<IfFrame> last;
    {
        QMutexLocker locker(&m_lock);
        if (m_running || !m_channel)
            return;
        m_stream = m_channel->stream(stream);
        if (!m_stream)
            return;
        m_streamIndex = stream;
        m_stream->addFirstConsumer(consumerKey(), width, height);
        m_stream->pictureNotify()->add(this, nullptr);
        m_running = true;
        // These two images are the whole supply. A frame that arrives while neither is free is
        // dropped, so a slow view skips pictures instead of queueing them up. The lower bound of 1
        // keeps a widget without a size from producing null images.
        m_free = {QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB888),
            QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB888)};
        m_ready.clear();
    }
    // Shows the picture the stream already has instead of waiting for the next one. This stands
    // outside the block because process() takes the lock itself.
    if (m_stream->picture(last.slot()) && last)
        process(last.get());
}

void QVideoChannelViewProcess::stop()
{
    IfVideoStream *stream = nullptr;
    {
        QMutexLocker locker(&m_lock);
        if (!m_running || !m_stream)
            return;
        // With no free image, a frame that still arrives during the stop ends at the first check
        // in process().
        m_free.clear();
        m_ready.clear();
        stream = std::exchange(m_stream, nullptr);
        m_running = false;
        m_streamIndex = -1;
    }
    // The stream was moved out of the members under the lock, but these calls run after it is let
    // go: process() needs the same lock when a frame is being delivered.
    stream->removeFirstConsumer(consumerKey());
    stream->pictureNotify()->remove(this, nullptr);
}

void QVideoChannelViewProcess::resize(int width, int height)
{
    QMutexLocker locker(&m_lock);
    if (m_running && m_stream)
        m_stream->setConsumerSize(consumerKey(), width, height);
}

bool QVideoChannelViewProcess::isRunning() const
{
    QMutexLocker locker(&m_lock);
    return m_running;
}

int QVideoChannelViewProcess::streamIndex() const
{
    QMutexLocker locker(&m_lock);
    return m_streamIndex;
}

// Null when nothing is ready, as for an event posted before a stop() that cleared the list.
QImage QVideoChannelViewProcess::takeImage()
{
    QMutexLocker locker(&m_lock);
    return m_ready.isEmpty() ? QImage() : m_ready.takeFirst();
}

// Each image taken has to come back here, or the pipeline runs out of free ones and drops every
// further frame.
void QVideoChannelViewProcess::returnImage(const QImage &image)
{
    QMutexLocker locker(&m_lock);
    // A stopped pipeline keeps no images.
    if (m_running && !image.isNull())
        m_free.append(image);
}

QVideoStreamInfo QVideoChannelViewProcess::streamInfo() const
{
    QMutexLocker locker(&m_lock);
    return m_info;
}

// The pipeline is reference counted and may outlive the view; after this call it posts no more
// events to it.
void QVideoChannelViewProcess::forgetView()
{
    QMutexLocker locker(&m_lock);
    m_view = nullptr;
}

void QVideoChannelViewProcess::invoke(void *, IfUnknownInterface *parameter, int)
{
    QIfHolder<IfFrame> frame = QIfHolder<IfFrame>::adopt(qIfCast<IfFrame>(parameter));
    if (frame)
        process(frame.get());
}

void QVideoChannelViewProcess::process(IfFrame *frame)
{
    QMutexLocker locker(&m_lock);
    // The lock is held through the whole conversion, so stop() and forgetView() wait for a frame
    // in progress.
    if (!frame || m_free.isEmpty())
        return;
    QImage image = m_free.takeFirst();
    IfFrameMeta *meta = frame->meta();
    if (meta->format() == QMediaFormat::Text) {
        if (image.isNull())
            image = QImage(1, 1, QImage::Format_RGB888);
        image.fill(QColor(0, 0, 0, 255));
        QPainter painter(&image);
        painter.setPen(QColor(0, 255, 0, 150));
        painter.drawText(image.rect(), Qt::AlignCenter, frameText(frame));
    } else {
        const int width = meta->width();
        const int height = meta->height();
        // The image is allocated anew only when the picture's size changes; at a steady size the
        // same two buffers go round.
        if (image.isNull() || image.format() != QImage::Format_RGB888 || image.width() != width
            || image.height() != height)
            image = QImage(width, height, QImage::Format_RGB888);
        if (m_stream)
            m_stream->info(&m_info.width, &m_info.height, &m_info.codec, &m_info.framesPerSecond,
                &m_info.bytesPerSecond);
        if (image.isNull()
            || !m_converter.toRgb24(frame, image.bits(), int(image.bytesPerLine()))) {
            // A failed image goes back too, even a null one, so the supply stays at two. The next
            // frame to take a null image replaces it.
            m_free.append(image);
            return;
        }
    }
    m_ready.append(image);
    // One event for each ready image. The lock is still held, so forgetView() cannot come between
    // the check and the post.
    if (m_view)
        QCoreApplication::postEvent(m_view, new QEvent(QEvent::Type(kEventType)));
}

// The view.

QVideoChannelView::QVideoChannelView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_channelName(name)
{
    // Painted from the composed picture on every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    IfApp *app = &services.app();
    const QString path = playedVideoPath(this->context(), name);
    m_process = new QVideoChannelViewProcess(this, app, path);
    m_process->addRef();
    m_channel = lookUpChannel(app, path);
    m_connected = new QCallback(this, SLOT(onVideoConnected()),
        m_channel ? m_channel->connectionNotify() : nullptr, &services.appLog(), 1000);
    // Three entries are made whatever the channel offers, since its stream count may not be known
    // yet; menuActions() cuts the list. They have to exist before settings are loaded, because
    // load() ticks one of them.
    for (int i = 0; i < 3; ++i) {
        auto *action = new QAction(tr("Stream %1").arg(i + 1), this);
        action->setCheckable(true);
        const int index = i;
        connect(action, &QAction::triggered, this, [this, index] { chooseStream(index); });
        m_streamActions << action;
    }
    if (globalSettings) {
        loadSettings();
    } else {
        m_stream = kDefaultStream;
        m_streamActions.at(2)->setChecked(true);
    }
    connect(&services.current(), &QCurrentItem::videoChannelChanged, this,
        &QVideoChannelView::onCurrentVideoChanged);
    // The signal reports only later changes, so the present selection is read once here.
    onCurrentVideoChanged();
}

// The order matters. The connection callback goes first so that it cannot start the pipeline
// again, then the pipeline stops, and the view is forgotten before the reference is released, as
// others may still hold the pipeline.
QVideoChannelView::~QVideoChannelView()
{
    if (m_connected)
        m_connected->removeAllSources();
    m_process->stop();
    saveSettings();
    m_process->forgetView();
    m_process->release();
    if (m_channel)
        m_channel->release();
}

void QVideoChannelView::setShowSelected(bool on)
{
    m_showSelected = on;
    recompose();
}

void QVideoChannelView::setShowInfo(bool on)
{
    m_showInfo = on;
    recompose();
}

void QVideoChannelView::setMask(const QByteArray &mask)
{
    // A mask with no cell set is stored as an empty one, so recompose() can tell from the size
    // alone that there is nothing to draw.
    m_mask = std::all_of(mask.begin(), mask.end(), [](char c) { return c == 0; }) ? QByteArray()
                                                                                  : mask;
    recompose();
}

QList<QAction *> QVideoChannelView::menuActions() const
{
    const int count = m_channel ? std::min(m_channel->streamCount(), 3) : 0;
    // The lower bound matters: mid() takes a length of -1 as everything up to the end, which would
    // offer all three entries.
    return m_streamActions.mid(0, std::max(count, 0));
}

QString QVideoChannelView::infoText() const
{
    const QVideoStreamInfo info = m_process->streamInfo();
    return QStringLiteral("Stream%1: %2, %3x%4, %5 Mbps, %6 fps")
        .arg(m_stream + 1)
        .arg(QVideoChannelViewProcess::codecName(info.codec))
        .arg(info.width)
        .arg(info.height)
        .arg(double(info.bytesPerSecond) / 125000.0, 0, 'f', 2)
        .arg(info.framesPerSecond);
}

void QVideoChannelView::save(GlobalSettingsInterface *settings)
{
    if (!settings || !settings->lock())
        return;
    settings->setValue(QStringLiteral("stream"), m_stream);
    settings->commit();
}

void QVideoChannelView::load(GlobalSettingsInterface *settings)
{
    if (!settings)
        return;
    m_stream = settings->value(QStringLiteral("stream"), kDefaultStream).toInt();
    settings->validate();
    for (QAction *action : std::as_const(m_streamActions))
        action->setChecked(false);
    if (m_stream >= 0 && m_stream < m_streamActions.size())
        m_streamActions.at(m_stream)->setChecked(true);
}

// A stored stream 2 on a channel with two streams starts stream 1. m_stream itself stays 2, so the
// choice takes effect again if the channel later offers three.
void QVideoChannelView::startLimited()
{
    const int count = m_channel ? m_channel->streamCount() : 0;
    if (count <= 0)
        return; // started when the channel reports its streams
    m_process->start(std::min(m_stream, count - 1), width(), height());
}

// Unticks the old entry but leaves ticking the new one to the caller. The stop has to come first,
// as start() returns at once while the pipeline runs.
void QVideoChannelView::setStream(int index)
{
    if (m_stream >= 0 && m_stream < m_streamActions.size())
        m_streamActions.at(m_stream)->setChecked(false);
    m_process->stop();
    m_stream = index;
    setModified();
    startLimited();
}

void QVideoChannelView::chooseStream(int index)
{
    // A click toggles a checkable action before triggered is emitted, so choosing the current
    // stream has just unticked it.
    if (index == m_stream) {
        // The current entry stays checked.
        m_streamActions.at(index)->setChecked(true);
        return;
    }
    setStream(index);
    if (index >= 0 && index < m_streamActions.size())
        m_streamActions.at(index)->setChecked(true);
}

void QVideoChannelView::onVideoConnected()
{
    if (!m_channel || !m_channel->isAttached())
        return;
    // The same index again, for the sake of the restart: a view shown before the channel had any
    // streams gets its picture here. setStream() unticks the entry, hence the tick below.
    setStream(m_stream);
    if (m_stream >= 0 && m_stream < m_streamActions.size())
        m_streamActions.at(m_stream)->setChecked(true);
}

void QVideoChannelView::onCurrentVideoChanged()
{
    const bool selected = m_services.current().videoChannel() == m_channelName;
    if (selected == m_selected)
        return;
    m_selected = selected;
    recompose();
}

bool QVideoChannelView::event(QEvent *event)
{
    if (event->type() != QEvent::Type(QVideoChannelViewProcess::kEventType))
        return QViewWidget::event(event);
    const QImage image = m_process->takeImage();
    if (!image.isNull()) {
        // Scaled once for each frame, so repaints and overlay changes work on a picture of the
        // widget's size. The pipeline's image is then free to go back before the overlays are
        // drawn.
        m_last = QPixmap::fromImage(
            image.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
        m_process->returnImage(image);
        recompose();
    }
    return true;
}

// Starts from the bare picture every time, so overlays switched off disappear and none is painted
// twice. Painting on m_composed detaches it from m_last, which stays clean. Whatever changes an
// overlay has to call this.
void QVideoChannelView::recompose()
{
    m_composed = m_last;
    const bool overlays
        = m_mask.size() == kMaskSize || m_showInfo || (m_showSelected && m_selected);
    if (m_composed.isNull() || !overlays) {
        // Nothing over the picture: the picture itself, not a copy.
        update();
        return;
    }
    QPainter painter(&m_composed);
    if (m_mask.size() == kMaskSize) {
        // One pixel stands for one cell, row by row: index kMaskSide + 2 is column 2 of row 1.
        // Drawing the small image into the picture's rectangle stretches the cells over it.
        QImage cells(kMaskSide, kMaskSide, QImage::Format_ARGB32);
        cells.fill(Qt::transparent);
        for (int i = 0; i < kMaskSize; ++i)
            if (m_mask.at(i))
                cells.setPixelColor(i % kMaskSide, i / kMaskSide, QColor(85, 51, 51, 221));
        painter.drawImage(m_composed.rect(), cells);
    }
    if (m_showInfo) {
        painter.setPen(Qt::white);
        const int w = m_composed.width();
        const int h = m_composed.height();
        // The rectangle is given by its corners, both included: at a height of 300 the text gets
        // rows 280 to 299.
        painter.drawText(QRect(QPoint(10, h - 20), QPoint(w - 1, h - 1)), infoText());
    }
    if (m_showSelected && m_selected) {
        QPen pen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawRect(m_composed.rect());
    }
    painter.end();
    update();
}

// The widget is marked opaque, so Qt does not clear it and every pixel has to be covered here.
// After a resize the old picture is stretched until the next frame arrives.
void QVideoChannelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_composed.isNull())
        painter.drawPixmap(rect(), m_composed);
    else
        painter.fillRect(rect(), Qt::black);
}

void QVideoChannelView::resizeEvent(QResizeEvent *event)
{
    m_process->resize(width(), height());
    QViewWidget::resizeEvent(event);
}

void QVideoChannelView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addActions(menuActions());
    QPopupRunner::execMenu(&menu, event->globalPos());
}

void QVideoChannelView::showEvent(QShowEvent *event)
{
    m_process->stop();
    // The stored stream as it stands; a channel that offers fewer streams
    // shows its last one, and without streams nothing starts until the
    // channel connects.
    startLimited();
    QViewWidget::showEvent(event);
}

// A hidden view takes no frames. Its last picture is kept and is what shows first when the view
// returns.
void QVideoChannelView::hideEvent(QHideEvent *event)
{
    m_process->stop();
    QViewWidget::hideEvent(event);
}

// Maps a widget position to a mask column and row; the middle of the widget gives kMaskSide / 2.
// During a drag the mouse may be outside the widget and the cell outside the mask, so
// applySelection() clamps it.
QPoint QVideoChannelView::cellAt(const QPoint &point) const
{
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    return QPoint(point.x() * kMaskSide / w, point.y() * kMaskSide / h);
}

void QVideoChannelView::mousePressEvent(QMouseEvent *event)
{
    m_services.current().setVideoChannel(m_channelName);
    if (m_maskEnabled) {
        m_editing = true;
        // The mask as it was before the drag, from which each step of the drag is worked out anew.
        m_savedMask = m_mask;
        const QPoint cell = cellAt(event->pos());
        m_selection = QRect(cell, cell);
        applySelection(event->pos(), event->modifiers());
    }
    QViewWidget::mousePressEvent(event);
}

void QVideoChannelView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_editing)
        applySelection(event->pos(), event->modifiers());
    QViewWidget::mouseMoveEvent(event);
}

void QVideoChannelView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_editing) {
        applySelection(event->pos(), event->modifiers());
        m_editing = false;
        m_selection = QRect();
        m_savedMask.clear();
    }
    QViewWidget::mouseReleaseEvent(event);
}

// Writes the dragged rectangle over the saved mask, not over the current one, so cells return to
// their old value when the drag shrinks.
void QVideoChannelView::applySelection(const QPoint &point, Qt::KeyboardModifiers modifiers)
{
    m_selection.setBottomRight(cellAt(point));
    QByteArray mask = m_savedMask;
    // An empty mask means no cell set; it needs its full size before cells can be written.
    if (mask.size() != kMaskSize)
        mask = QByteArray(kMaskSize, 0);
    // The top left corner stays where the drag began, so dragging up or left puts the corners in
    // reverse. From cell (5,5) to (3,7) the loops cover columns 3 to 5 and rows 5 to 7.
    const QPoint a = m_selection.topLeft();
    const QPoint b = m_selection.bottomRight();
    const int left = std::max(std::min(a.x(), b.x()), 0);
    const int top = std::max(std::min(a.y(), b.y()), 0);
    const int right = std::min(std::max(a.x(), b.x()), kMaskSide - 1);
    const int bottom = std::min(std::max(a.y(), b.y()), kMaskSide - 1);
    // Control alone clears cells; any other combination, Control with Shift included, sets them.
    const char value = modifiers == Qt::ControlModifier ? 0 : 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            mask[y * kMaskSide + x] = value;
    setMask(mask);
}
