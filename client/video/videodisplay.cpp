/*
 * Draws a grid of camera views into one window from a video thread at a fixed refresh period. A
 * view that shows a channel's stream has a QVideoChannelHelper, which queues the notified frames
 * under its own lock. refresh() drains these queues, and the frames come back through
 * frameArrived() to the layers that draw them. start() hands the GL context to the video thread
 * and runs startRoutine() there; the destructor runs stopRoutine() the same way before it frees
 * the rest. Size and grid changes only set flags, which the next refresh() turns into
 * applyResize() or rebuild(). refresh() holds m_mutex while it works and nested calls lock it
 * again, so the mutex has to be recursive.
 */
#include "client/video/videodisplay.h"

#include "client/shell/adminmanager.h"
#include "client/shell/adminmanagerinterface.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/videorendererinterface.h"
#include "client/shell/windowmanager.h"
#include "client/video/videorenderergl.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "core/objectpath.h"
#include "core/taskscheduler.h"
#include "media/ifchannels.h"
#include "media/videostream.h"

#include <QDateTime>
#include <QEvent>
#include <QOpenGLContext>
#include <QThread>
#include <QWidget>

#include <cmath>

namespace {

// The stream shown in place of stream 0 or 1 until that stream delivers its first picture.
constexpr int kFallbackStream = 2;
constexpr int kFallbackSize = 65535;
// Bit in the flags of a frame's meta data; updatePictureRect() keeps the proportions only of
// frames that carry it.
constexpr int kAspectFlag = 0x10;

} // namespace

// The channel helper

QVideoChannelHelper::QVideoChannelHelper(
    QVideoChannelHelperObserver *observer, IfVideoChannel *channel, int view, bool live)
    : m_observer(observer)
    , m_channel(channel)
    , m_view(view)
    , m_live(live)
{
    // The helper holds its own reference, so the channel outlives the helper even if the view
    // gives up its reference first.
    if (m_channel)
        m_channel->addRef();
}

QVideoChannelHelper::~QVideoChannelHelper()
{
    // Ends the fallback as well, including its consumer registration. The call returns early when
    // no stream was set, so the subscriptions and the queue are cleared once more below.
    setStream(-1);
    m_main.clear();
    m_fallback.clear();
    dropPending();
    if (m_channel)
        m_channel->release();
}

// Switches the helper to another stream; -1 follows none. The old subscription and its queued
// frames go before m_stream changes, so frames of the old stream are not delivered as frames of
// the new one.
void QVideoChannelHelper::setStream(int stream)
{
    if (stream == m_stream || !m_channel)
        return;
    if (m_stream >= 0) {
        m_main.clear();
        if ((m_stream == 0 || m_stream == 1) && m_fallbackActive)
            stopFallback();
        dropPending();
    }
    m_stream = stream;
    if (stream < 0)
        return;
    // The stream index travels as the notification code, and onMainFrame() compares it with
    // m_stream. If the channel lacks this stream, nothing is subscribed here, yet the fallback
    // below still starts for 0 and 1.
    if (IfVideoStream *followed = m_channel->stream(stream))
        m_main.connect(followed->pictureNotify(), this, &QVideoChannelHelper::depositMain, stream);
    if (stream == 0 || stream == 1)
        startFallback();
}

// Bridges the wait for the first main picture with the fallback stream. It runs only for live
// channels; for an archive view the helper is created with live false and the view waits for its
// own stream.
void QVideoChannelHelper::startFallback()
{
    if (!m_live || m_fallbackActive)
        return;
    IfVideoStream *fallback = m_channel->stream(kFallbackStream);
    if (!fallback)
        return;
    m_fallback.connect(
        fallback->pictureNotify(), this, &QVideoChannelHelper::depositFallback, kFallbackStream);
    // The view's main consumer is registered under the same key, but on stream 0 or 1 whenever a
    // fallback runs, so the two registrations never meet on one stream.
    fallback->addFirstConsumer(consumerKey(), kFallbackSize, kFallbackSize);
    m_fallbackActive = true;
}

// Fallback frames that are already queued stay there; onFallbackFrame() discards them once
// m_fallbackActive is false.
void QVideoChannelHelper::stopFallback()
{
    if (!m_fallbackActive)
        return;
    m_fallback.clear();
    if (IfVideoStream *fallback = m_channel->stream(kFallbackStream))
        fallback->removeFirstConsumer(consumerKey());
    m_fallbackActive = false;
}

// Cuts the flow of frames without ending the consumer registrations. m_stream and m_fallbackActive
// keep their values, so the destructor's setStream(-1) still finds a running fallback and removes
// its consumer.
void QVideoChannelHelper::disconnect()
{
    m_main.clear();
    m_fallback.clear();
    dropPending();
}

void QVideoChannelHelper::depositMain(IfFrame *frame, int code)
{
    deposit(frame, code, false);
}

void QVideoChannelHelper::depositFallback(IfFrame *frame, int code)
{
    deposit(frame, code, true);
}

// Queues a frame for the next deliverPending(). Nothing is drawn or uploaded here, so the
// notifying thread is held up only for the short time the queue is locked.
void QVideoChannelHelper::deposit(IfFrame *frame, int code, bool fallback)
{
    if (!frame)
        return;
    const bool picture = frame->meta() && frame->meta()->format() == QMediaFormat::Picture;
    // The queue owns this reference until the frame is delivered or dropped.
    frame->addRef();
    IfFrame *dropped = nullptr;
    bool droppedPicture = false;
    {
        QMutexLocker locker(&m_pendingLock);
        auto oldest = m_pending.end();
        int pictures = 0;
        // Counts the waiting pictures and remembers the first, which is the oldest because frames
        // are appended in order of arrival. Other frames are not counted, and an arriving
        // non-picture skips the count, so it never pushes out a picture by the first rule below.
        if (picture)
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
                if (it->picture && pictures++ == 0)
                    oldest = it;
        // With a limit of 2, say, and P1, S, P2 waiting, where S is no picture, the arrival of P3
        // removes P1 and leaves S, P2, P3. The status frame keeps its place in the order.
        if (pictures >= kMaxWaitingPictures) {
            // The video thread fell behind: the oldest picture goes, so the
            // view lags by a few refreshes at most.
            dropped = oldest->frame;
            droppedPicture = true;
            m_pending.erase(oldest);
        } else if (int(m_pending.size()) >= kMaxPending) {
            // Full only when the video thread stalls: the newest frames matter.
            dropped = m_pending.front().frame;
            droppedPicture = m_pending.front().picture;
            m_pending.erase(m_pending.begin());
        }
        m_pending.push_back(Pending {frame, code, fallback, picture});
    }
    // The counter is a mere statistic and no other data depends on its order, so relaxed access is
    // enough.
    if (droppedPicture)
        m_replaced.fetch_add(1, std::memory_order_relaxed);
    // Released after the lock is gone, so that freeing a frame never holds up the other thread at
    // the queue.
    if (dropped)
        dropped->release();
}

// The swap empties the queue in one step under the lock; the frames are released outside it.
void QVideoChannelHelper::dropPending()
{
    std::vector<Pending> dropped;
    {
        QMutexLocker locker(&m_pendingLock);
        dropped.swap(m_pending);
    }
    for (Pending &entry : dropped)
        entry.frame->release();
}

// Hands over at most one picture to be shown per call, with the frames queued before it. While the
// fallback runs, a queue of fallback picture A, main status S and main picture B gives A in the
// first refresh, then S and B in the second, where B ends the fallback. Were the fallback already
// over, A would be passed over and all three taken at once.
void QVideoChannelHelper::deliverPending()
{
    std::vector<Pending> taken;
    {
        QMutexLocker locker(&m_pendingLock);
        if (m_pending.empty())
            return;
        // The frames up to the first picture to be shown; the pictures after
        // it wait for the refreshes after this one. A picture of a fallback
        // stream that was stopped is dropped on delivery and takes no
        // refresh.
        auto end = m_pending.begin();
        while (end != m_pending.end()) {
            const Pending &entry = *end++;
            if (entry.picture && (m_fallbackActive || !entry.fallback))
                break;
        }
        taken.assign(m_pending.begin(), end);
        m_pending.erase(m_pending.begin(), end);
    }
    // Delivery runs without the queue's lock, because it reaches the layers through the observer
    // and new frames must be able to arrive meanwhile.
    for (Pending &entry : taken) {
        if (entry.fallback)
            onFallbackFrame(entry.frame, entry.code);
        else
            onMainFrame(entry.frame, entry.code);
        entry.frame->release();
    }
}

// Forwards main frames only when no fallback is active. The first main picture stops the fallback
// and is then forwarded itself; status frames before it are held back so they don't replace the
// fallback's picture.
void QVideoChannelHelper::onMainFrame(IfFrame *frame, int code)
{
    if (code != m_stream || !frame)
        return;
    if (frame->meta()->format() == QMediaFormat::Picture)
        stopFallback();
    if (!m_fallbackActive)
        m_observer->frameArrived(frame, code, m_view);
}

void QVideoChannelHelper::onFallbackFrame(IfFrame *frame, int)
{
    if (m_fallbackActive && frame)
        m_observer->frameArrived(frame, kFallbackStream, m_view);
}

// The display

QVideoDisplay::QVideoDisplay(const QConsoleServices &services, QCoreTaskScheduler *videoThread,
    VideoRendererGlInterface *renderer, GridLayoutSettingsInterface *settings, QWidget *widget,
    const QHash<QString, QVariant> &context)
    : m_services(services)
    , m_widget(widget)
    , m_guiThread(QThread::currentThread())
    , m_context(context)
    , m_runner(videoThread)
    , m_renderer(renderer)
    , m_videoScheduler(videoThread)
    , m_gridSettings(settings)
    , m_refreshTask(static_cast<IfTaskScheduler *>(videoThread))
    , m_callbacks(videoThread)
{
    if (widget)
        m_background = widget->palette().color(widget->backgroundRole());

    // A text that is no number, as well as zero or a negative value, leads to 17. A positive
    // period is required because refresh() adds it repeatedly until the deadline is no longer in
    // the past.
    bool ok = false;
    CmdLineInterface &options = services.cmdLine();
    const int interval = options.value(QStringLiteral("refreshInterval"), 17).toInt(&ok);
    if (!ok || interval <= 0)
        qWarning("QVideoDisplay: refreshInterval %d is not a positive number of ms; 17 serves",
            interval);
    m_refreshInterval = ok && interval > 0 ? interval : 17;
    // Each refresh draws only what changed since the last, unless the
    // option drawChangedViewsOnly is 0.
    m_frames = dynamic_cast<QVideoRendererGl *>(renderer);
    // Stays null for any other kind of renderer; refresh() then skips the steps that depend on it.
    if (m_frames) {
        m_frames->setDrawsChangesOnly(
            options.value(QStringLiteral("drawChangedViewsOnly"), true).toBool());
        // Where the window takes parts of the back buffer, only the changed
        // parts go to it, unless the option presentChangedPartsOnly is 0.
        m_frames->setPresentsPartially(
            options.value(QStringLiteral("presentChangedPartsOnly"), true).toBool());
    }
    // A repainted window gets the kept picture again.
    if (widget) {
        widget->installEventFilter(this);
        m_filtered = widget;
    }

    // The display factory comes and goes with the video module.
    if (VideoDisplayFactoryInterface *factory = services.shell().videoDisplayFactory()) {
        m_keepAspectRatio = factory->keepAspectRatio();
        if (auto *object = dynamic_cast<QObject *>(factory))
            connect(object, SIGNAL(aspectRatioChanged(bool)), this, SLOT(setKeepAspectRatio(bool)));
    }
    m_adminMode = services.admin().isLoggedIn();
    // The interfaces are no QObjects by type, hence the cast and the signals named by text. Direct
    // connections run these slots on the emitting thread, so the slots must stay short.
    if (auto *object = dynamic_cast<QObject *>(&services.admin()))
        connect(object, SIGNAL(loginChanged(bool)), this, SLOT(onAdminMode(bool)),
            Qt::DirectConnection);
    m_inputContext = services.input().context();
    connect(&services.input(), SIGNAL(contextChanged(InputContext)), this,
        SLOT(onInputContextChanged(InputContext)), Qt::DirectConnection);
    // Only binds the task; startRoutine() gives it the first run and refresh() then posts itself
    // again.
    m_refreshTask.set(this, &QVideoDisplay::refresh);
    if (auto *object = dynamic_cast<QObject *>(settings)) {
        connect(object, SIGNAL(streamChanged(int, int)), this, SLOT(onStreamChanged(int, int)),
            Qt::DirectConnection);
        connect(object, SIGNAL(gridChanged()), this, SLOT(onGridChanged()), Qt::DirectConnection);
        connect(object, SIGNAL(viewChanged(int, const QString &)), this,
            SLOT(onViewChanged(int, const QString &)), Qt::DirectConnection);
        connect(object, SIGNAL(contextChanged(int)), this, SLOT(onContextChanged(int)),
            Qt::DirectConnection);
    }
}

QVideoDisplay::~QVideoDisplay()
{
    if (m_started) {
        // The subscriptions go first, here: the stop routine then waits for
        // at most the refresh under way, never for pictures still arriving.
        m_running = false;
        {
            QMutexLocker locker(&m_mutex);
            for (QVideoDisplayView &view : m_views)
                if (view.channelHelper)
                    view.channelHelper->disconnect();
        }
        // Waits for the video thread, which has to release the renderer and hand back the context
        // before the renderer is deleted below.
        m_runner.call(this, &QVideoDisplay::stopRoutine);
    }
    m_refreshTask.cancel();
    m_callbacks.clear();
    for (VideoLayerInterface *layer : m_layers)
        delete layer;
    m_layers.clear();
    if (m_filtered)
        m_filtered->removeEventFilter(this);
    // Points to the same object as m_renderer, so it is cleared before that object is deleted.
    m_frames = nullptr;
    delete std::exchange(m_renderer, nullptr);
    // The stop routine has already deleted the helpers but left the channel references, which are
    // given up here.
    releaseViews();
}

// Takes ownership of the layer; the destructor deletes it. The order of adding is the drawing
// order, and events go through the layers in reverse. Add layers before start(), since
// startRoutine() starts the ones it finds.
bool QVideoDisplay::addLayer(VideoLayerInterface *layer)
{
    if (!layer)
        return false;
    m_layers.push_back(layer);
    return true;
}

bool QVideoDisplay::start()
{
    if (m_started || !m_renderer || !m_videoScheduler)
        return false;
    // Qt lets a context change threads only from the thread it belongs to and only while it is not
    // current, so start() has to be called on the context's thread.
    if (QOpenGLContext *context = m_renderer->context()) {
        if (QOpenGLContext::currentContext() == context)
            context->doneCurrent();
        context->moveToThread(m_videoScheduler);
    }
    // Set before the call, so the destructor runs the stop routine whatever the start routine
    // returns.
    m_started = true;
    return m_runner.call(this, &QVideoDisplay::startRoutine);
}

// Runs on the video thread. The renderer is initialized first because its description and the
// layers' start follow from it, and the views are built before the first refresh is queued.
bool QVideoDisplay::startRoutine()
{
    m_videoThread = QThread::currentThread();
    m_renderer->initialize();
    const QString description = m_renderer->description();
    if (!description.isEmpty())
        m_services.windows().setRendererInfo(m_context.windowNumber(), description);
    m_renderer->clear(m_background);
    {
        QMutexLocker locker(&m_mutex);
        for (VideoLayerInterface *layer : m_layers)
            layer->start(m_videoScheduler);
    }
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    m_frameNo = 0;
    m_gridDirty = true;
    {
        QMutexLocker locker(&m_mutex);
        rebuild();
    }
    m_refreshTask.execute();
    m_running = true;
    return true;
}

// Runs on the video thread. The refresh task and callbacks are stopped before the views are taken
// apart, and the layers stop before the renderer releases its own resources.
bool QVideoDisplay::stopRoutine()
{
    m_running = false;
    m_refreshTask.cancel();
    m_callbacks.clear();
    QMutexLocker locker(&m_mutex);
    for (int i = 0; i < m_views.size(); ++i) {
        QVideoDisplayView &view = m_views[i];
        if (!view.channelHelper)
            continue;
        // The consumer key comes from the helper and the stream from the channel, so the
        // registration is removed while both still exist.
        if (IfVideoStream *stream = viewStream(i))
            stream->removeFirstConsumer(view.channelHelper->consumerKey());
        // Keeps the count of a helper that is about to go, so replacedPictures() does not fall
        // back when views are rebuilt.
        m_replaced += view.channelHelper->replacedPictures();
        delete std::exchange(view.channelHelper, nullptr);
    }
    for (VideoLayerInterface *layer : m_layers)
        layer->stop();
    m_renderer->release();
    // The widget owns the context; it goes back to the widget's thread.
    if (QOpenGLContext *context = m_renderer->context()) {
        if (QOpenGLContext::currentContext() == context)
            context->doneCurrent();
        if (context->thread() == QThread::currentThread())
            context->moveToThread(m_guiThread);
    }
    return true;
}

// Only notes the repaint for the next refresh and returns false, so the widget still handles the
// event itself.
bool QVideoDisplay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::Paint || event->type() == QEvent::Show))
        m_repaint = true;
    return false;
}

// One period on the video thread. Pending size and grid changes are applied before frames are
// delivered, so that the frames meet current view rectangles, and the layers draw last.
void QVideoDisplay::refresh()
{
    QMutexLocker locker(&m_mutex);
    // Presents what the previous refresh drew; the drawing below therefore appears one period
    // later.
    m_renderer->swapBuffers();
    if (m_frames) {
        // Reading and clearing in one step keeps a repaint that arrives in between for the next
        // refresh.
        if (m_repaint.exchange(false))
            m_frames->requestPresent();
        m_frames->beginFrame();
    }
    m_renderer->clear(m_background);
    if (m_resizePending)
        applyResize();
    if (m_gridDirty)
        rebuild();
    // Each view's next picture goes up now, after the swap and before any draw, so
    // an upload never waits for a draw of the previous period.
    for (QVideoDisplayView &view : m_views)
        if (view.channelHelper)
            view.channelHelper->deliverPending();
    for (VideoLayerInterface *layer : m_layers)
        layer->render();
    if (m_frames)
        m_frames->endFrame();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 deadline = 0;
    int periods = 0;
    // Deadlines are counted from m_startMs, so delays do not add up. With a period of 17,
    // m_frameNo 3 and 60 ms elapsed, 51 is past and 68 is taken: two periods, one missed, next run
    // in 8 ms. m_clock advances by both, so the fades keep pace with time.
    do {
        deadline = m_startMs + m_refreshInterval * m_frameNo;
        ++m_frameNo;
        ++m_clock;
        ++periods;
    } while (deadline < now);
    m_missed += periods - 1;
    locker.unlock();
    // After the stop routine no task is held and nothing is posted.
    m_refreshTask.postDelayed(static_cast<int>(deadline - now));
}

// Removes consumers, helpers and channel references in this order, because viewStream() needs the
// channel and the key needs the helper. The caller must hold m_mutex if the video thread may be
// running.
void QVideoDisplay::releaseViews()
{
    for (int i = 0; i < m_views.size(); ++i) {
        QVideoDisplayView &view = m_views[i];
        if (view.channelHelper) {
            if (IfVideoStream *stream = viewStream(i))
                stream->removeFirstConsumer(view.channelHelper->consumerKey());
            m_replaced += view.channelHelper->replacedPictures();
            delete std::exchange(view.channelHelper, nullptr);
        }
        if (view.channel)
            std::exchange(view.channel, nullptr)->release();
    }
    m_views.clear();
    m_videoViews.clear();
    m_visibleViews.clear();
}

IfVideoStream *QVideoDisplay::viewStream(int view) const
{
    if (!validView(view) || !m_views[view].channel)
        return nullptr;
    return m_views[view].channel->stream(m_views[view].stream);
}

// Builds all views anew from the grid settings, with m_mutex held by the caller. Fades restart and
// streams are subscribed again even for views that did not change.
void QVideoDisplay::rebuild()
{
    // Cleared first, so that no change during the rebuild is lost.
    m_gridDirty = false;
    // These callbacks carry view indices, which lose their meaning once the views are replaced.
    m_callbacks.clear();
    releaseViews();

    QSize grid;
    QList<QRect> rects;
    // Without settings the list of rectangles stays empty, so the loop below never touches the
    // null pointer.
    if (m_gridSettings)
        m_gridSettings->gridData(grid, rects);
    m_gridSize = grid;
    m_views.resize(rects.size());
    IfObjectManager *objects = m_services.app().objectManager();
    for (int i = 0; i < rects.size(); ++i) {
        QVideoDisplayView &view = m_views[i];
        view.context = m_context;
        view.context.setOwnValues(m_gridSettings->context(i).toHash());
        view.stream = m_gridSettings->stream(i);
        view.name = m_gridSettings->view(i);
        view.fade.setClock(&m_clock);
        view.fade.setRate(0.02);
        view.fade.setValue(0.4);
        view.fade.animateTo(1.0);
        view.gridRect = rects.at(i);
        view.rect = mapGridRect(view.gridRect);
        // An empty cell keeps its entry, so that view indices go on matching those of the
        // settings, but it gets no channel and is not listed as visible.
        if (view.gridRect.isNull())
            continue;
        if (view.name.startsWith(QStringLiteral("video."))) {
            view.name = playedVideoPath(view.context, view.name);
            view.archive = QChannelPath::fromString(view.name).isArchive();
            void *out = nullptr;
            if (objects && objects->queryObject(view.name, IfVideoChannel::kId, &out) && out) {
                view.channel = static_cast<IfVideoChannel *>(out);
                const int count = view.channel->streamCount();
                // A stream beyond the channel's range becomes its last one: with 3 streams, 5
                // becomes 2. A negative index stays and leaves the view without a helper.
                if (view.stream >= count)
                    view.stream = qMax(count - 1, 0);
                m_videoViews.append(i);
            }
        }
        m_visibleViews.append(i);
    }
    for (int i = 0; i < m_views.size(); ++i) {
        QVideoDisplayView &view = m_views[i];
        if (!view.channel || view.stream < 0)
            continue;
        view.channelHelper = new QVideoChannelHelper(this, view.channel, i, !view.archive);
        view.channelHelper->setStream(view.stream);
        if (IfVideoStream *stream = viewStream(i)) {
            m_callbacks.connect(stream->activeNotify(), this, &QVideoDisplay::onStreamActive, i);
            // The stream learns the size of the view's cell here, after setStream() has subscribed
            // the helper.
            stream->addFirstConsumer(
                view.channelHelper->consumerKey(), view.rect.width(), view.rect.height());
        }
    }
    recomputePictureRects();
    // The layers must know the new views before the loop below hands them frames for these
    // indices.
    for (VideoLayerInterface *layer : m_layers)
        layer->viewsChanged();
    for (int i : qAsConst(m_visibleViews)) {
        IfVideoStream *stream = m_views[i].channelHelper ? viewStream(i) : nullptr;
        IfFrame *frame = nullptr;
        // Shows the stream's current picture at once instead of waiting for the next notification.
        // picture() hands out a reference, which is released after use.
        if (stream && stream->picture(&frame)) {
            m_views[i].busy = stream->isActive();
            frameArrived(frame, m_views[i].stream, i);
            frame->release();
        }
    }
    // Sent with m_mutex still held, after rectangles, layers and first pictures match the new
    // grid.
    m_gridChangedNotifier.notify(nullptr, 0);
}

// Keeps channels, helpers and subscriptions; only the rectangles and the sizes asked of the
// streams change. The renderer is resized before the layers are told, so they find it at the new
// size.
void QVideoDisplay::applyResize()
{
    m_resizePending = false;
    for (int i = 0; i < m_views.size(); ++i) {
        QVideoDisplayView &view = m_views[i];
        view.rect = mapGridRect(view.gridRect);
        if (view.channelHelper)
            if (IfVideoStream *stream = viewStream(i))
                stream->setConsumerSize(
                    view.channelHelper->consumerKey(), view.rect.width(), view.rect.height());
    }
    recomputePictureRects();
    m_renderer->resize(m_size);
    for (VideoLayerInterface *layer : m_layers)
        layer->resized();
    m_resizedNotifier.notify(nullptr, 0);
}

// Places the picture within its view. A 1920 x 1080 frame in a 400 x 400 view is scaled to 400 x
// 225 and centred; without correction, as for fisheye or zoomed views, it fills the whole
// rectangle.
void QVideoDisplay::updatePictureRect(int i, IfFrame *frame)
{
    QVideoDisplayView &view = m_views[i];
    const bool correct = m_keepAspectRatio && frame && (frame->meta()->flags() & kAspectFlag)
        && !isViewFisheye(i) && !(m_gridSettings && m_gridSettings->isZoom(i));
    if (!correct) {
        // The empty size makes the next frame that needs correction compute its rectangle afresh.
        view.frameSize = QSize();
        view.pictureRect = view.rect;
        return;
    }
    const QSize size(frame->meta()->width(), frame->meta()->height());
    // Only a changed frame size leads to new work. Whoever changes view.rect must therefore reset
    // frameSize too, as recomputePictureRects() does.
    if (size == view.frameSize)
        return;
    view.frameSize = size;
    QRect picture(QPoint(0, 0), size.scaled(view.rect.size(), Qt::KeepAspectRatio));
    picture.moveCenter(view.rect.center());
    view.pictureRect = picture;
}

void QVideoDisplay::recomputePictureRects()
{
    for (QVideoDisplayView &view : m_views) {
        view.pictureRect = view.rect;
        view.frameSize = QSize();
    }
    for (int i : qAsConst(m_visibleViews)) {
        IfVideoStream *stream = m_views[i].channelHelper ? viewStream(i) : nullptr;
        IfFrame *frame = nullptr;
        if (stream && stream->picture(&frame)) {
            updatePictureRect(i, frame);
            frame->release();
        }
    }
}

// Reached from deliverPending() during a refresh and from rebuild(), both with m_mutex held
// already. The rectangle is updated first, so that layers asking for it in onFrame() get the one
// for this frame.
void QVideoDisplay::frameArrived(IfFrame *frame, int, int view)
{
    QMutexLocker locker(&m_mutex);
    if (!validView(view))
        return;
    updatePictureRect(view, frame);
    for (VideoLayerInterface *layer : m_layers)
        layer->onFrame(view, frame);
}

// Adds the counts of the living helpers to m_replaced, which holds those of deleted ones.
qint64 QVideoDisplay::replacedPictures()
{
    QMutexLocker locker(&m_mutex);
    qint64 replaced = m_replaced;
    for (const QVideoDisplayView &view : qAsConst(m_views))
        if (view.channelHelper)
            replaced += view.channelHelper->replacedPictures();
    return replaced;
}

void QVideoDisplay::onStreamActive(int view)
{
    QMutexLocker locker(&m_mutex);
    if (IfVideoStream *stream = viewStream(view))
        m_views[view].busy = stream->isActive();
}

// Only records the size, since the renderer belongs to the video thread. Several calls between two
// refreshes end in one resize to the last size.
void QVideoDisplay::resize(const QSize &size)
{
    QMutexLocker locker(&m_mutex);
    m_size = size;
    m_resizePending = true;
}

bool QVideoDisplay::event(QEvent *event)
{
    if (!m_running)
        return false;
    // From the last layer, drawn on top, to the first; the layer that handles the event ends the
    // search.
    for (auto layer = m_layers.rbegin(); layer != m_layers.rend(); ++layer)
        if ((*layer)->handleEvent(event))
            return true;
    return false;
}

QList<QRect> QVideoDisplay::viewRects()
{
    QMutexLocker locker(&m_mutex);
    QList<QRect> rects;
    for (const QVideoDisplayView &view : qAsConst(m_views))
        rects.append(view.rect);
    return rects;
}

QList<QAction *> QVideoDisplay::contextActions(const QPoint &point, int view)
{
    QList<QAction *> actions;
    if (!m_running)
        return actions;
    for (VideoLayerInterface *layer : m_layers)
        actions += layer->contextActions(point, view);
    return actions;
}

bool QVideoDisplay::isGuiThread()
{
    return QThread::currentThread() == m_guiThread;
}

bool QVideoDisplay::isVideoThread()
{
    return QThread::currentThread() == m_videoThread.load();
}

VideoLayerInterface *QVideoDisplay::layer(int index)
{
    if (index < 0 || index >= layerCount())
        return nullptr;
    return m_layers[index];
}

QRect QVideoDisplay::viewRect(int view)
{
    return validView(view) ? m_views[view].rect : QRect();
}

QRect QVideoDisplay::viewPictureRect(int view)
{
    return validView(view) ? m_views[view].pictureRect : QRect();
}

QString QVideoDisplay::viewName(int view)
{
    return validView(view) ? m_views[view].name : QString();
}

bool QVideoDisplay::hasViewChannel(int view)
{
    return validView(view) && m_views[view].channel;
}

// On success the caller gets a reference and has to release it; otherwise the result is null.
bool QVideoDisplay::viewChannel(int view, IfVideoChannel **out)
{
    if (!out)
        return false;
    *out = nullptr;
    if (!hasViewChannel(view))
        return false;
    *out = m_views[view].channel;
    (*out)->addRef();
    return true;
}

int QVideoDisplay::viewPtzMode(int view)
{
    return hasViewChannel(view) ? m_views[view].channel->ptzType() : 0;
}

bool QVideoDisplay::isViewFisheye(int view)
{
    // The camera's fisheye mode is the value that survives a detach: 0 is
    // no fisheye; 2 flips the vertical axis.
    QMutexLocker locker(&m_mutex);
    return validView(view) && m_views[view].channel && m_views[view].channel->keptValue() != 0;
}

bool QVideoDisplay::isViewArchive(int view)
{
    return validView(view) && m_views[view].archive;
}

bool QVideoDisplay::isViewStreamBusy(int view)
{
    return validView(view) && m_views[view].busy;
}

// -1 stands for a view without a channel, as opposed to 0 for a channel without streams.
int QVideoDisplay::viewStreamCount(int view)
{
    IfVideoChannel *channel = nullptr;
    if (!viewChannel(view, &channel))
        return -1;
    const int count = channel->streamCount();
    channel->release();
    return count;
}

QRect QVideoDisplay::viewGridRect(int view)
{
    return validView(view) ? m_views[view].gridRect : QRect();
}

// Turns grid cells into pixels with a gap around each view. At 1000 x 800, a 4 x 4 grid and
// spacing 2, a cell is 247 x 197; a view at column 1, row 0, two columns wide, gets x 251, y 2,
// width 496, height 197. The next column starts at 749, after the gap. Pixels lost by truncation,
// here 2 each way, remain at the right and bottom.
QRect QVideoDisplay::mapGridRect(const QRect &r)
{
    if (r.isNull() || m_gridSize.width() <= 0 || m_gridSize.height() <= 0)
        return QRect();
    const double s = m_spacing;
    const double cw = std::trunc(
        (m_size.width() - (m_gridSize.width() + 1) * s) / static_cast<double>(m_gridSize.width()));
    const double ch = std::trunc((m_size.height() - (m_gridSize.height() + 1) * s)
        / static_cast<double>(m_gridSize.height()));
    return QRect(static_cast<int>(std::trunc(r.left() * cw + r.left() * s + s)),
        static_cast<int>(std::trunc(r.top() * ch + r.top() * s + s)),
        static_cast<int>(std::trunc(r.width() * cw + r.width() * s - s)),
        static_cast<int>(std::trunc(r.height() * ch + r.height() * s - s)));
}

double QVideoDisplay::viewFade(int view)
{
    return validView(view) ? m_views[view].fade.value() : 0.0;
}

// Points in the gaps between views give -1; empty cells have a null rectangle and are never hit.
int QVideoDisplay::viewAt(const QPoint &point)
{
    for (int i = 0; i < m_views.size(); ++i)
        if (m_views[i].rect.contains(point))
            return i;
    return -1;
}

void QVideoDisplay::onInputContextChanged(InputContext context)
{
    m_inputContext = context;
}

// This and the three slots below only mark the grid, so a burst of changes costs a single rebuild
// in the next refresh.
void QVideoDisplay::onViewChanged(int, const QString &)
{
    m_gridDirty = true;
}

void QVideoDisplay::onStreamChanged(int, int)
{
    m_gridDirty = true;
}

void QVideoDisplay::onContextChanged(int)
{
    m_gridDirty = true;
}

void QVideoDisplay::onGridChanged()
{
    m_gridDirty = true;
}

void QVideoDisplay::onAdminMode(bool on)
{
    m_adminMode = on;
}

// Takes effect per view with its next frame, or with the next rebuild or resize, when the picture
// rectangle is computed again.
void QVideoDisplay::setKeepAspectRatio(bool keep)
{
    QMutexLocker locker(&m_mutex);
    m_keepAspectRatio = keep;
}
