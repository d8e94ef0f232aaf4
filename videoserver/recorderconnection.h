#pragma once

// One recorder as the plug-in serves it. From the recorder's device
// description (the record's schema) it registers the device under the
// recorder's id and serves a camera proxy for every live video channel (with
// its audio channel) and the recorder's export objects. It keeps two links to
// the recorder:
//
// - the video link (the recorder's port), over which live streams run while
//   the cameras' streams have consumers (messages/videolink_messages);
// - the same video link carries the reads of the cameras' recordings for
//   their archive sources on reader 0 (archivesource.h);
// - the command link (the port after it), over which every command and
//   message that reaches a served object goes to the same path on the
//   recorder, and over which the recorder's messages come back to be
//   published on their object.
//
// Reached through the message proxy (an at-sign address: the video link with
// the link number 1, the command link with 3 on the same proxy), each link
// opens with the proxy's open request and the proxy logs in; straight, the
// plug-in sends the video login and the message login NetLoginMsg itself. A
// link that fails or closes is opened again with back-off (below); meanwhile
// the cameras show "Camera not connected" and forwarded commands wait (at
// most kMaxWaiting of them; more, and those that arrive while the command
// link is down for good, end with 8).
//
// Back-off, per link: the first retry comes after the retry delay (option
// "videoServer.retryMs", 2000 ms), each further failure doubles it up to
// kMaxRetryMs, and a link that logs in starts again from the retry delay. A
// refused login waits at least kRefusedRetryMs (the recorder and the message
// proxy lock a login out after a few refusals). For the first kRecentMs of an
// outage of a recorder that had been connected the wait stays at most
// kRecentRetryMs, so that a short outage (a restart) ends within seconds of
// the recorder's return, and grows from there after it; thousands of
// recorders that stay away cost a try each every few minutes. Each delay varies by up
// to a tenth, so that recorders that went away together do not come back in
// one burst. While the video link is down the command link waits for it: a
// recorder that cannot be reached costs one connection attempt per retry. An
// outage is logged once, when the first link fails, and the return once, when
// both links are logged in again.
//
// Thread: made, started, stopped and deleted on the owner's thread (the core
// task scheduler's); the links live on the network thread (this object is a
// network plug-in of the core's network manager while started); state() from
// any thread.

#include "videoserver/archivesource.h"
#include "videoserver/commandlink.h"
#include "videoserver/logrepeats.h"
#include "videoserver/servedcamera.h"

#include "framework/ifcmdsocket.h"
#include "framework/ifmsgsocket.h"
#include "framework/ifnetwork.h"

#include "core/ifunknown.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class QCoreTask;
struct IfApp;
struct IfMsgBase;
struct IfTaskScheduler;
struct QVideoLinkMediaFrame;

class QRecorderConnection final : public IfNetworkPlugin,
                                  public IfMsgSocketObserver,
                                  public std::enable_shared_from_this<QRecorderConnection>
{
public:
    static constexpr int kMaxWaiting = QCommandLink::kMaxWaiting;
    static constexpr int kDefaultRetryMs = 2000;
    // After a refused login.
    static constexpr int kRefusedRetryMs = 60000;
    // The longest wait between two tries of a link.
    static constexpr int kMaxRetryMs = 240000;
    // A recorder that went away less than kRecentMs ago, after it had been
    // connected, is tried at least every kRecentRetryMs (refused logins
    // excepted): a restart ends within seconds of the recorder's return.
    static constexpr qint64 kRecentMs = 120000;
    static constexpr int kRecentRetryMs = 5000;
    // The largest device description taken from a record.
    static constexpr int kMaxSchemaSize = 4 * 1024 * 1024;
    static constexpr int kMaxCameras = 256;
    // Unreadable frames in a row after which the video link is closed
    // (option videoServer.unreadableFrames); their log lines are summed up
    // every videoServer.logRepeatSeconds (5).
    static constexpr int kUnreadableLimit = 1000;
    // While reader 0's pair reaches now, the cameras' recorded spans are
    // asked for again every pair's width / 1500 (the time of one cell of
    // the recording map), at least every kMaxSpansRefreshMs and at most
    // every videoServer.spansRefreshMs (kDefaultSpansRefreshMs).
    static constexpr int kDefaultSpansRefreshMs = 2000;
    static constexpr int kMaxSpansRefreshMs = 60000;

    QRecorderConnection(IfApp *app, const QString &dvrId, const QString &name,
        const QString &schema, const QRecorderEndpoint &video, const QRecorderEndpoint &command);
    ~QRecorderConnection() override;
    QRecorderConnection(const QRecorderConnection &) = delete;
    QRecorderConnection &operator=(const QRecorderConnection &) = delete;

    // Registers the device, serves its objects and opens the links; false
    // (nothing served) for a description that cannot be read.
    bool start() { return describe() && serve(); }
    // start() in two steps, so that an owner starting many recorders at once
    // can register all their devices (what the device lists show) before it
    // serves any: describe() registers the device and makes it active, false
    // for a description that cannot be read (nothing registered); serve()
    // then serves its objects and opens the links, false unless described
    // and not served yet. stop() undoes either.
    bool describe();
    bool serve();
    void stop();
    // "Connected" with both links logged in, else a text with "Connecting".
    QString state();
    bool isConnected();
    QString dvrId() const { return m_dvrId; }
    // The served cameras, in channel order (fixed while started).
    const std::vector<std::unique_ptr<QServedCamera>> &cameras() const { return m_cameras; }
    // The archive sources of reader 0 (fixed while started).
    const std::vector<std::unique_ptr<QArchiveSource>> &archives() const { return m_archives; }
    void setRetryMs(int ms) { m_retryMs = ms; }
    // Before start: the longest wait early in an outage, and at all.
    void setRecentRetryMs(int ms) { m_recentRetryMs = ms; }
    void setMaxRetryMs(int ms) { m_maxRetryMs = ms; }
    // Connection attempts of both links so far (any thread).
    int attempts() const { return m_attempts.load(); }
    // The wait before the video link's next try, 0 while it is open or no
    // try is due (any thread).
    int videoRetryMs() const { return m_videoRetryMs.load(); }

    // IfNetworkPlugin
    const char *name() override { return "VideoServer"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override;
    void connect() override { }
    void disconnect() override { }
    void exit() override;

    // IfMsgSocketObserver (the video link)
    void onData(qint32 socketId, qint32 type, const char *data, qint32 length) override;
    void onStateChanged(qint32 socketId, qint32 state) override;

private:
    enum SocketId : qint32 { VideoSocket = 1, CommandSocket = 2 };
    struct Running
    {
        int camera = 0;
        int stream = 0; // -1: the audio stream
    };

    // Any thread: queued for the network thread.
    void post(std::function<void()> function);
    void forward(const QString &path, IfMsgBase *command);
    void onUse(int camera);

    // Network thread.
    void openVideo();
    void openCommand();
    void failVideo(const QString &why);
    void failVideo(const QString &why, bool refused);
    void onCommandLinked();
    void failCommand(const QString &why, bool refused);
    void onCommandMessage(const QString &path, IfMsg *message);
    struct Backoff
    {
        int failures = 0;
    };
    // The wait before the next try of a link after its failure.
    int nextDelay(Backoff &backoff, bool refused);
    void scheduleVideoRetry(bool refused);
    void scheduleCommandRetry(bool refused);
    void retryVideo();
    void retryCommand();
    // The outage log: once when a link fails, once when both are back.
    void noteFailure(const QString &text);
    void noteLinked();
    void onVideoLinked();
    void updateStreams(int camera);
    void startStream(int camera, int stream, bool audio);
    void stopStream(qint32 streamId);
    bool sendVideo(qint32 type, const QByteArray &body);
    void onReply(const char *data, qint32 length);
    void onStreamStatus(const char *data, qint32 length);
    void onMedia(const char *data, qint32 length);
    void showStatus(const QString &text);
    // One more frame that cannot be read: its line (summed up when they
    // come fast), and the link closed after too many in a row.
    void unreadable(const QString &kind, const QString &line);
    QArchiveSource::Link archiveLink();
    // The recorded spans of a source from fromMs up to now (one request per
    // source and time under way).
    void requestSpans(QArchiveSource *source, qint64 fromMs);
    void refreshSpans();
    void scheduleSpansRefresh();
    void setError(const QString &text);
    void log(const QString &text);

    IfApp *m_app;
    const QString m_dvrId;
    const QString m_name;
    const QString m_schema;
    const QRecorderEndpoint m_video;
    const QRecorderEndpoint m_command;
    int m_retryMs = kDefaultRetryMs;
    int m_recentRetryMs = kRecentRetryMs;
    int m_maxRetryMs = kMaxRetryMs;
    bool m_started = false;
    bool m_deviceAdded = false;
    std::vector<std::unique_ptr<QServedCamera>> m_cameras;
    std::vector<std::unique_ptr<QForwardedObject>> m_objects;
    // The archive sources of reader 0, by their stream id (fixed while started).
    std::vector<std::unique_ptr<QArchiveSource>> m_archives;
    QHash<qint32, QArchiveSource *> m_archiveIds;
    // Paths of the served objects to their objects, for the recorder's messages.
    QHash<QString, QForwardedObject *> m_published;
    QHash<QString, QServedCamera *> m_publishedCameras;

    // Network thread only.
    std::atomic<IfTaskScheduler *> m_scheduler {nullptr};
    IfNetworkSocketFactory *m_sockets = nullptr;
    QIfHolder<IfMsgSocket> m_videoSocket;
    std::unique_ptr<QCommandLink> m_commandLink;
    std::unique_ptr<QCoreTask> m_retry;
    std::unique_ptr<QCoreTask> m_commandRetry;
    bool m_commandRetryPending = false;
    Backoff m_videoBackoff;
    Backoff m_commandBackoff;
    // Monotonic ms of the last time both links were logged in, -1 never.
    qint64 m_lastConnectedMs = -1;
    QElapsedTimer m_clock;
    bool m_outage = false;
    bool m_wasConnected = false;
    std::atomic<int> m_attempts {0};
    std::atomic<int> m_videoRetryMs {0};
    bool m_closed = false;
    bool m_videoLinked = false;
    std::atomic<qint32> m_nextRequest {0};
    qint32 m_nextStream = 0;
    QHash<qint32, Running> m_running; // streamId -> what it carries
    std::vector<std::vector<qint32>> m_streamIds; // [camera][stream], 0 when none
    std::vector<qint32> m_audioIds; // [camera]
    struct ListRequest
    {
        QArchiveSource *source = nullptr;
        qint64 fromMs = 0;
    };
    QHash<qint32, ListRequest> m_listRequests; // ArchiveList requests
    std::unique_ptr<QCoreTask> m_spansRefresh;
    int m_spansRefreshMs = kDefaultSpansRefreshMs;
    QLogRepeats m_repeats;
    int m_unreadableLimit = kUnreadableLimit;
    int m_unreadableRun = 0; // unreadable frames since the last good one

    // state(), read from any thread.
    QMutex m_stateLock;
    bool m_connected = false;
    QString m_error;
};
