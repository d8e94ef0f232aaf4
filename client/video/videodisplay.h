#pragma once

// The video surface of one grid layout view: one display draws every cell
// (view) of the layout into the view's OpenGL widget. It owns the widget's
// renderer, its overlay layers (in factory order: drawn first to last, events
// offered last to first) and one frame subscriber per view with a camera.
//
// Threads: the GUI thread builds and destroys it, passes sizes and events and
// blocks while the video thread runs the start and stop routines (before the
// stop it unsubscribes every view from its streams itself); stream states,
// drawing and rebuilds run on the video thread under the display's recursive
// mutex, which the layers share, and so do the frames: the streams' threads
// only leave the pictures of each view (a few at most), of which each refresh
// uploads the next before it draws. The change flags set by GUI-thread slots are atomics.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"
#include "client/shell/inputcontext.h"
#include "client/shell/videodisplayinterface.h"
#include "client/video/animatedvalue.h"
#include "core/corecallback.h"
#include "core/coretask.h"
#include "core/functiontask.h"
#include "core/notify.h"

#include <QColor>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QVector>

#include <atomic>
#include <vector>

class QCoreTaskScheduler;
class QVideoRendererGl;
class QThread;
class VideoRendererGlInterface;
struct IfVideoChannel;
struct IfVideoStream;

class QVideoChannelHelperObserver
{
public:
    virtual void frameArrived(IfFrame *frame, int stream, int view) = 0;

protected:
    ~QVideoChannelHelperObserver() = default;
};

// Follows one stream of a view's camera. A live view on stream 0 or 1 shows
// stream 2 (registered as a consumer asking 65535 x 65535) until its own
// stream delivers the first decoded picture.
//
// The streams' notifying threads only deposit what they deliver, in order.
// The video thread takes one picture (and the state frames before it) at
// every refresh, before the layers draw (deliverPending): pictures that
// arrive close together, as decoded pictures come in bursts, each get a
// refresh of their own instead of replacing each other. At most
// kMaxWaitingPictures wait; beyond them the oldest goes, so a slow refresh
// never builds a backlog of more than a few periods. Everything but the
// deposit runs under the display's mutex.
class QVideoChannelHelper
{
public:
    QVideoChannelHelper(
        QVideoChannelHelperObserver *observer, IfVideoChannel *channel, int view, bool live);
    ~QVideoChannelHelper();
    QVideoChannelHelper(const QVideoChannelHelper &) = delete;
    QVideoChannelHelper &operator=(const QVideoChannelHelper &) = delete;

    // -1 follows none.
    void setStream(int stream);
    int stream() const { return m_stream; }
    // The key under which it registers as a consumer of streams.
    qint64 consumerKey() const { return reinterpret_cast<qint64>(this); }

    // Hands the deposited frames up to the first picture to the observer,
    // oldest first.
    void deliverPending();
    // Unsubscribes from the streams' notifiers and drops the deposit; the
    // consumer registrations stay until the stream is set to -1. Any thread.
    void disconnect();
    // Pictures dropped from the deposit before the video thread took them.
    qint64 replacedPictures() const { return m_replaced.load(std::memory_order_relaxed); }

    // At most this many frames wait, of them at most kMaxWaitingPictures
    // pictures; the oldest goes first.
    static constexpr int kMaxPending = 8;
    static constexpr int kMaxWaitingPictures = 3;

private:
    struct Pending
    {
        IfFrame *frame = nullptr; // counted
        int code = 0;
        bool fallback = false;
        bool picture = false;
    };

    void startFallback();
    void stopFallback();
    void onMainFrame(IfFrame *frame, int code);
    void onFallbackFrame(IfFrame *frame, int code);
    void depositMain(IfFrame *frame, int code);
    void depositFallback(IfFrame *frame, int code);
    void deposit(IfFrame *frame, int code, bool fallback);
    void dropPending();

    QVideoChannelHelperObserver *m_observer;
    IfVideoChannel *m_channel;
    int m_view;
    int m_stream = -1;
    bool m_live;
    bool m_fallbackActive = false;
    QMutex m_pendingLock;
    std::vector<Pending> m_pending;
    std::atomic<qint64> m_replaced {0};
    QCoreCallback m_main;
    QCoreCallback m_fallback;
};

struct QVideoDisplayView
{
    bool archive = false;
    bool busy = false;
    int stream = 0;
    QRect rect;
    QRect gridRect;
    QRect pictureRect;
    QSize frameSize;
    QString name;
    QContextData context;
    AnimatedValue fade;
    IfVideoChannel *channel = nullptr; // counted
    QVideoChannelHelper *channelHelper = nullptr;
};

class QVideoDisplay : public QObject,
                      public QVideoChannelHelperObserver,
                      public VideoDisplayInterfaceEx
{
    Q_OBJECT
    Q_INTERFACES(VideoDisplayInterfaceEx)

public:
    QVideoDisplay(const QConsoleServices &services, QCoreTaskScheduler *videoThread,
        VideoRendererGlInterface *renderer, GridLayoutSettingsInterface *settings, QWidget *widget,
        const QHash<QString, QVariant> &context);
    // Runs the stop routine on the video thread when started, then deletes
    // the layers and the renderer.
    ~QVideoDisplay() override;

    // Null is refused.
    bool addLayer(VideoLayerInterface *layer);

    bool start() override;
    void resize(const QSize &size) override;
    bool event(QEvent *event) override;
    QList<QRect> viewRects() override;
    QList<QAction *> contextActions(const QPoint &point, int view) override;
    QNotify *gridChangedNotify() override { return &m_gridChangedNotifier; }
    QNotify *resizedNotify() override { return &m_resizedNotifier; }

    bool isGuiThread() override;
    bool isVideoThread() override;
    int layerCount() override { return static_cast<int>(m_layers.size()); }
    VideoLayerInterface *layer(int index) override;
    VideoRendererGlInterface *renderer() override { return m_renderer; }
    GridLayoutSettingsInterface *gridLayoutSettings() override { return m_gridSettings; }
    qint64 *animationClock() override { return &m_clock; }
    QRecursiveMutex *mutex() override { return &m_mutex; }
    QSize size() override { return m_size; }
    int viewCount() override { return m_views.size(); }
    QList<int> videoViews() override { return m_videoViews; }
    QList<int> visibleViews() override { return m_visibleViews; }
    QRect viewRect(int view) override;
    QRect viewPictureRect(int view) override;
    QString viewName(int view) override;
    bool hasViewChannel(int view) override;
    bool viewChannel(int view, IfVideoChannel **out) override;
    int viewPtzMode(int view) override;
    bool isViewFisheye(int view) override;
    bool isViewArchive(int view) override;
    bool isViewStreamBusy(int view) override;
    int viewStreamCount(int view) override;
    QSize gridSize() override { return m_gridSize; }
    QRect viewGridRect(int view) override;
    QRect mapGridRect(const QRect &rect) override;
    double viewFade(int view) override;
    int viewAt(const QPoint &point) override;
    bool isAdminMode() override { return m_adminMode; }
    int inputContext() override { return m_inputContext; }

    void frameArrived(IfFrame *frame, int stream, int view) override;

    bool isRunning() const { return m_running; }
    int refreshInterval() const { return m_refreshInterval; }
    // Probes, from any thread.
    qint64 frameNumber() const { return m_frameNo; }
    // Refresh periods whose deadline had passed before the refresh ran.
    qint64 missedPeriods() const { return m_missed; }
    bool keepsAspectRatio() const { return m_keepAspectRatio; }
    // Pictures that a newer one replaced before the video thread took them.
    qint64 replacedPictures();
    // The OpenGL renderer, whose refreshes draw only what changed; null for
    // another renderer.
    QVideoRendererGl *glRenderer() const { return m_frames; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void onInputContextChanged(InputContext context);
    void onViewChanged(int area, const QString &view);
    void onStreamChanged(int area, int stream);
    void onContextChanged(int area);
    void onGridChanged();
    void onAdminMode(bool on);
    void setKeepAspectRatio(bool keep);

private:
    bool startRoutine();
    bool stopRoutine();
    void refresh();
    void rebuild();
    void applyResize();
    void releaseViews();
    void updatePictureRect(int view, IfFrame *frame);
    void recomputePictureRects();
    void onStreamActive(int view);
    bool validView(int view) const { return view >= 0 && view < m_views.size(); }
    IfVideoStream *viewStream(int view) const;

    const QConsoleServices m_services;
    QRecursiveMutex m_mutex;
    QWidget *m_widget;
    QThread *m_guiThread;
    std::atomic<QThread *> m_videoThread {nullptr};
    QColor m_background;
    QContextData m_context;
    bool m_keepAspectRatio = false;
    std::atomic<bool> m_running {false};
    std::atomic<bool> m_adminMode {false};
    std::atomic<int> m_inputContext {0};
    QNotify m_gridChangedNotifier;
    QNotify m_resizedNotifier;
    QCoreFunction m_runner;
    VideoRendererGlInterface *m_renderer;
    QVideoRendererGl *m_frames = nullptr;
    QPointer<QWidget> m_filtered;
    std::atomic<bool> m_repaint {false};
    QCoreTaskScheduler *m_videoScheduler;
    GridLayoutSettingsInterface *m_gridSettings;
    std::vector<VideoLayerInterface *> m_layers;
    int m_spacing = 1;
    QSize m_size;
    QSize m_gridSize;
    QList<int> m_videoViews;
    QList<int> m_visibleViews;
    QVector<QVideoDisplayView> m_views;
    std::atomic<bool> m_gridDirty {false};
    std::atomic<bool> m_resizePending {false};
    int m_refreshInterval = 17;
    qint64 m_startMs = 0;
    // Atomics: the probes below read them from other threads.
    std::atomic<qint64> m_frameNo {0};
    qint64 m_clock = 0;
    std::atomic<qint64> m_missed {0};
    qint64 m_replaced = 0;
    bool m_started = false;
    // Last: gone before the state their callbacks touch.
    QCoreTask m_refreshTask;
    QCoreCallback m_callbacks;
};
