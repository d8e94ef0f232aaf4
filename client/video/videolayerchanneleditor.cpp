/*
 * Turns mouse and drag events into changes of the grid layout and draws a live picture of the
 * dragged camera. While a camera is over the display, event handling only records the wish in
 * m_dragPath, m_previewRect and m_veil; render() reads them and opens, switches or closes the
 * preview stream to match. Pictures then reach one shared texture through onPreviewFrame(). A
 * preview needs start() first, which makes that texture and the callback holder; stop() gives both
 * up again.
 */
#include "client/video/videolayerchanneleditor.h"

#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/video/videoutils.h"
#include "client/widgets/popuprunner.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"
#include "media/videostream.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QWidget>

namespace {

const QString kAreaFormat = QStringLiteral("application/x-area");
const QString kLayoutFormat = QStringLiteral("application/x-layout");
// Used both for the texture and for the size given to the stream on subscribing, so the two agree.
constexpr int kPreviewSide = 300;

// A view dragged by startDrag() passes this test too, provided its name starts with the same
// prefix.
bool isChannelDrag(const QMimeData *mime)
{
    return mime && mime->hasFormat(QStringLiteral("text/plain"))
        && mime->text().startsWith(QLatin1String("video."));
}

} // namespace

QVideoLayerChannelEditor::QVideoLayerChannelEditor(
    const QConsoleServices &services, QWidget *widget, VideoDisplayInterfaceEx *display)
    : m_services(services)
    , m_widget(widget)
    , m_display(display)
    , m_renderer(display ? display->renderer() : nullptr)
{
    m_utils = std::make_unique<QVideoUtils>(services.app().frameAllocator());
}

QVideoLayerChannelEditor::~QVideoLayerChannelEditor()
{
    // The preview ends first because stopPreview() still clears the connection held in
    // m_callbacks.
    stopPreview();
    m_callbacks.reset();
}

int QVideoLayerChannelEditor::previewStream(int streamCount)
{
    // Never goes beyond index 2: a channel of four streams is previewed from 2, although
    // dropStream() gives 3 for it.
    if (streamCount >= 3)
        return 2;
    if (streamCount == 2)
        return 1;
    return 0;
}

int QVideoLayerChannelEditor::dropStream(int streamCount)
{
    // Picks the last stream; a channel reporting no streams yields 0 instead of -1.
    return qMax(streamCount - 1, 0);
}

void QVideoLayerChannelEditor::start(IfTaskScheduler *scheduler)
{
    QMutexLocker locker(m_display->mutex());
    m_callbacks = std::make_unique<QCoreCallback>(scheduler);
    if (m_renderer)
        m_texture.reset(m_renderer->createTextureRGB(kPreviewSide, kPreviewSide));
    // A null rectangle means that no camera is over the display; the drag events test for it.
    m_previewRect.setClock(m_display->animationClock());
    m_previewRect.reset();
    m_veil.setClock(m_display->animationClock());
    m_veil.setRate(0.03);
    m_veil.setValue(0);
}

void QVideoLayerChannelEditor::viewsChanged()
{
    // m_dragPath stays as it is, so if a drag is still on, the next render() finds the paths
    // differing and subscribes afresh.
    stopPreview();
}

void QVideoLayerChannelEditor::stop()
{
    QMutexLocker locker(m_display->mutex());
    stopPreview();
    m_texture.reset();
    m_callbacks.reset();
}

// Returns null for an empty or unknown path. Otherwise the caller owns a reference and must
// release it, as stopPreview() and the drop do.
IfVideoChannel *QVideoLayerChannelEditor::findChannel(const QString &path)
{
    IfObjectManager *objects = m_services.app().objectManager();
    void *out = nullptr;
    if (!objects || path.isEmpty() || !objects->queryObject(path, IfVideoChannel::kId, &out))
        return nullptr;
    return static_cast<IfVideoChannel *>(out);
}

void QVideoLayerChannelEditor::stopPreview()
{
    if (m_previewChannel) {
        // The consumer is removed with the same stream index and the same key that updatePreview()
        // added it with, so m_previewStream may be reset only afterwards.
        if (IfVideoStream *stream = m_previewChannel->stream(m_previewStream))
            stream->removeFirstConsumer(reinterpret_cast<qint64>(this));
        if (m_callbacks)
            m_callbacks->clear();
        m_previewChannel->release();
        m_previewChannel = nullptr;
    }
    m_previewPath.clear();
    m_previewStream = 0;
}

void QVideoLayerChannelEditor::updatePreview(const QString &path)
{
    // render() calls this on every pass. The path is stored even when the lookup fails, so an
    // unknown camera is looked up once and not for every picture drawn.
    if (path == m_previewPath)
        return;
    stopPreview();
    m_previewPath = path;
    m_previewChannel = findChannel(path);
    if (!m_previewChannel)
        return;
    m_previewStream = previewStream(m_previewChannel->streamCount());
    IfVideoStream *stream = m_previewChannel->stream(m_previewStream);
    if (!stream)
        return;
    if (m_callbacks)
        m_callbacks->connect(stream->pictureNotify(), this,
            &QVideoLayerChannelEditor::onPreviewFrame, m_previewStream);
    stream->addFirstConsumer(reinterpret_cast<qint64>(this), kPreviewSide, kPreviewSide);
    // Shows the picture the stream already holds, if there is one, without waiting for the next
    // notification. It comes counted and is released after the upload.
    IfFrame *last = nullptr;
    if (stream->picture(&last) && last) {
        onPreviewFrame(last, m_previewStream);
        last->release();
    }
}

void QVideoLayerChannelEditor::onPreviewFrame(IfFrame *frame, int)
{
    if (frame && m_texture)
        m_utils->uploadRgb(frame, QVideoUtils::wholePicture(), m_texture.get());
}

void QVideoLayerChannelEditor::render()
{
    QMutexLocker locker(m_display->mutex());
    const QString path = m_dragPath;
    const double veil = m_veil.value();
    const QRectF rect = m_previewRect.rect();
    // Runs before the renderer check, so a path emptied by a leave or a drop ends the subscription
    // even when nothing can be drawn.
    updatePreview(path);
    if (!m_renderer)
        return;
    // The full veil of 0.3 gives an alpha of int(76.5), that is 76.
    if (veil != 0)
        m_renderer->fillRect(
            QRect(QPoint(0, 0), m_display->size()), QColor(0, 0, 0, int(veil * 255)));
    // The rectangle is reset at once when a drag ends, so the picture vanishes while the veil is
    // still fading.
    if (!rect.isEmpty() && m_texture)
        m_texture->draw(rect, 1.0);
}

void QVideoLayerChannelEditor::startDrag(int view)
{
    if (!m_display->hasViewChannel(view))
        return;
    auto *mime = new QMimeData;
    mime->setText(m_display->viewName(view));
    // The area number and the layout's id let the drop tell a move within one layout from a camera
    // brought from elsewhere.
    mime->setData(kAreaFormat, QByteArray::number(view));
    GridLayoutSettingsInterface *settings = m_display->gridLayoutSettings();
    if (settings)
        mime->setData(kLayoutFormat, settings->id().toLatin1());
    QDrag drag(m_widget);
    drag.setMimeData(mime);
    // handleEvent() holds the mutex here, and execDrag() lasts until the drag ends. Without
    // letting go, render() on the video thread would wait all that time. It is locked again
    // because the caller's locker will unlock it.
    m_display->mutex()->unlock();
    QPopupRunner::execDrag(&drag, Qt::CopyAction | Qt::MoveAction);
    m_display->mutex()->lock();
}

bool QVideoLayerChannelEditor::handleEvent(QEvent *event)
{
    QMutexLocker locker(m_display->mutex());
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_display->isAdminMode() || mouse->button() != Qt::LeftButton)
            return false;
        const int view = m_display->viewAt(mouse->pos());
        if (view >= 0 && m_display->hasViewChannel(view)) {
            m_pressPos = mouse->pos();
            m_pressPending = true;
            m_pressedView = view;
            if (m_widget)
                m_widget->setCursor(Qt::SizeAllCursor);
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        if (m_widget)
            m_widget->unsetCursor();
        // After a drag the flag is already false; only a plain click on a camera view uses up the
        // release.
        if (!m_pressPending)
            return false;
        m_pressPending = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // With a start distance of 10, a move by (6, 4) is still a click and one by (6, 5) starts
        // the drag. The flag is cleared first because startDrag() returns only when the drag is
        // over.
        if (m_pressPending
            && (mouse->pos() - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
            m_pressPending = false;
            startDrag(m_pressedView);
        }
        return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        const int view = m_display->viewAt(drag->pos());
        if (!m_display->isAdminMode() || !isChannelDrag(drag->mimeData()) || view < 0)
            return false;
        drag->acceptProposedAction();
        const QRectF target(m_display->viewRect(view));
        // The first view entered gets the picture at once; from then on it glides from view to
        // view.
        if (m_previewRect.rect().isNull()) {
            m_previewRect.setRect(target);
            m_veil.animateTo(0.3);
        } else {
            m_previewRect.animateTo(target, 3);
        }
        m_dragPath = drag->mimeData()->text();
        return true;
    }
    case QEvent::DragLeave:
        m_previewRect.reset();
        m_veil.animateTo(0);
        m_dragPath.clear();
        return false;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *mime = drop->mimeData();
        const int view = m_display->viewAt(drop->pos());
        if (!m_display->isAdminMode() || !isChannelDrag(mime) || view < 0)
            return false;
        const QString path = mime->text();
        // Stays 0 if the camera can't be found; the view is assigned the path all the same.
        int stream = 0;
        if (IfVideoChannel *channel = findChannel(path)) {
            stream = dropStream(channel->streamCount());
            channel->release();
        }
        // A drag without an area number fails the conversion, which rules out a swap below.
        bool areaOk = false;
        const int source = QString::fromLatin1(mime->data(kAreaFormat)).toInt(&areaOk);
        const QString layout = QString::fromLatin1(mime->data(kLayoutFormat));
        GridLayoutSettingsInterface *settings = m_display->gridLayoutSettings();
        m_previewRect.reset();
        m_veil.animateTo(0);
        m_dragPath.clear();
        drop->acceptProposedAction();
        // The layout tells its users of the change: not under the lock.
        locker.unlock();
        if (settings) {
            // View 2 dropped on view 5 of the same layout swaps them, and dropped on itself
            // changes nothing. Anything else assigns the channel with its last stream, index 2 for
            // a channel of three.
            if (mime->hasFormat(kLayoutFormat) && areaOk && layout == settings->id()) {
                if (source != view)
                    settings->swap(source, view);
            } else {
                settings->setView(view, path);
                settings->setStream(view, stream);
            }
        }
        return true;
    }
    default:
        return false;
    }
}
