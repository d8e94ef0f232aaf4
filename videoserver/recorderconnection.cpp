/*
 * Brings one recorder's cameras, recordings and other objects into the app and keeps two links to
 * it, one for video and one for commands. describe() adds the device, serve() builds the objects
 * from its description and joins the network manager, and stop() undoes both. On the network
 * thread init() opens the links; onData() hands what arrives to a camera or archive source by its
 * stream id, while commands go through forward() to the command link. A failed link is tried again
 * after growing waits. Work from outside the network thread is posted to it, since the stream
 * tables belong to that thread.
 */
#include "videoserver/recorderconnection.h"

#include "videoserver/mediaframes.h"
#include "videoserver/servedobjects.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/cmd.h"
#include "framework/cmddispatchframes.h"
#include "framework/cmdservermessages.h"
#include "framework/generalmessages.h"
#include "framework/msg.h"

#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/iftask.h"
#include "core/notify.h"
#include "core/objectpath.h"
#include "media/ifchannels.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>

namespace {

const QString kNotConnected = QStringLiteral("Camera not connected");
// The first stream id of the archive readers.
constexpr qint32 kArchiveStreamBase = 1000000;
const QString kConnectionSource = QStringLiteral("VideoServer");
// A media frame with its header is at most this long.
constexpr quint32 kConnectionMaxFrame = 4194304;

// The fisheye mode a camera's item tells with "fisheye=<mode>": 1 a fisheye
// lens, 2 one whose dewarped picture is flipped; 0 without or for another value.
int fisheyeMode(IfDeviceInfo *device, int camera)
{
    // The first such property decides, even with a bad value: "fisheye=2" gives 2, while
    // "fisheye=7" and "fisheye=x" give 0 without a look at later ones.
    for (const QString &property : device->channelProperties(QStringLiteral("video"), camera)) {
        if (!property.startsWith(QLatin1String("fisheye=")))
            continue;
        bool ok = false;
        const int mode = property.mid(8).toInt(&ok);
        return ok && (mode == 1 || mode == 2) ? mode : 0;
    }
    return 0;
}

} // namespace

QRecorderConnection::QRecorderConnection(IfApp *app, const QString &dvrId, const QString &name,
    const QString &schema, const QRecorderEndpoint &video, const QRecorderEndpoint &command)
    : m_app(app)
    , m_dvrId(dvrId)
    , m_name(name)
    , m_schema(schema)
    , m_video(video)
    , m_command(command)
{
    // m_lastConnectedMs is measured on this clock, so changes of the system time do not disturb
    // the back-off.
    m_clock.start();
    // A null app is let through here and turned down by describe(). Since serve() needs a
    // successful describe(), the code behind it uses m_app without a check.
    if (IfCmdLine *options = app ? app->cmdLine() : nullptr) {
        bool ok = false;
        const int limit
            = options->value(QStringLiteral("videoServer.unreadableFrames"), kUnreadableLimit)
                  .toInt(&ok);
        // A value that is no number or below 1 is ignored and the default stays. A limit of 1
        // closes the link at the first unreadable frame.
        if (ok && limit >= 1)
            m_unreadableLimit = limit;
        const int seconds
            = options->value(QStringLiteral("videoServer.logRepeatSeconds"), 5).toInt(&ok);
        if (ok && seconds >= 1)
            m_repeats.setIntervalMs(seconds * 1000);
    }
}

QRecorderConnection::~QRecorderConnection()
{
    // After an earlier stop() this does nothing, since m_started and m_deviceAdded are both false
    // by then.
    stop();
}

// Comes before serve() and works once until stop(). The description is checked for its size, its
// syntax and its number of cameras before the device manager's own entry is touched, so a refused
// one leaves no device behind.
bool QRecorderConnection::describe()
{
    if (m_started || m_deviceAdded || !m_app || m_dvrId.isEmpty())
        return false;
    IfDeviceManager *devices = m_app->deviceManager();
    IfObjectManager *objects = m_app->objectManager();
    if (!devices || !objects || !m_app->networkManager())
        return false;
    if (m_schema.isEmpty() || m_schema.size() > kMaxSchemaSize) {
        log(QStringLiteral("%1: no usable device description (%2 characters)")
                .arg(m_dvrId)
                .arg(m_schema.size()));
        return false;
    }
    // Read into a detached description first: a broken one changes nothing.
    QIfHolder<IfDeviceInfo> probe;
    if (!devices->createDevice(m_dvrId, probe.slot()) || !probe || !probe->readXml(m_schema)) {
        log(QStringLiteral("%1: the device description cannot be read").arg(m_dvrId));
        return false;
    }
    const QStringList cameraPaths = probe->channelPaths(QStringLiteral("video"), -1);
    if (cameraPaths.size() > kMaxCameras) {
        log(QStringLiteral("%1: %2 cameras are more than %3")
                .arg(m_dvrId)
                .arg(cameraPaths.size())
                .arg(kMaxCameras));
        return false;
    }
    QIfHolder<IfDeviceInfo> device;
    if (!devices->device(m_dvrId, device.slot()) || !device || !device->readXml(m_schema))
        return false;
    // Set as soon as the description is in, so that stop() removes the device even when serve()
    // was not called or returned false.
    m_deviceAdded = true;
    // A name in the description wins over the one given to the constructor.
    if (device->name().isEmpty())
        device->setName(m_name);
    device->setActive(true);
    return true;
}

// Builds all objects first, then serves them, and calls addPlugin() last: from then on the network
// thread may walk m_cameras, m_archives and the id tables, which must be complete and keep their
// size until stop().
bool QRecorderConnection::serve()
{
    if (m_started || !m_deviceAdded)
        return false;
    IfDeviceManager *devices = m_app->deviceManager();
    IfObjectManager *objects = m_app->objectManager();
    QIfHolder<IfDeviceInfo> device;
    if (!devices || !objects || !devices->device(m_dvrId, device.slot()) || !device)
        return false;
    const QStringList cameraPaths = device->channelPaths(QStringLiteral("video"), -1);

    // The served objects hold the connection weakly, so they do not keep it alive; a command that
    // comes after its end is finished with SocketError. The connection must be owned by a
    // shared_ptr, since otherwise weak_from_this() is empty and the commands all fail that way.
    std::weak_ptr<QRecorderConnection> self = weak_from_this();
    auto forward = [self](const QString &path, IfMsgBase *command) {
        if (std::shared_ptr<QRecorderConnection> link = self.lock())
            link->forward(path, command);
        else
            command->finish(QCmdResult::SocketError);
    };
    auto use = [self](int camera) {
        if (std::shared_ptr<QRecorderConnection> link = self.lock())
            link->onUse(camera);
    };
    const QStringList audioPaths = device->channelPaths(QStringLiteral("audio"), -1);
    for (const QString &path : cameraPaths) {
        const QChannelPath parsed = devices->parseChannelPath(path);
        const int number = parsed.channelNumber;
        QStringList streams;
        QStringList windows;
        const int fisheye = fisheyeMode(device.get(), number);
        for (const QString &property : device->channelProperties(QStringLiteral("video"), number)) {
            if (property.startsWith(QLatin1String("streams=")))
                streams << property.mid(8);
            else if (property.startsWith(QLatin1String("motionWindows=")))
                windows << property.mid(14);
        }
        // Two streams unless the description names a count; 1..3 taken.
        bool ok = false;
        int count = streams.isEmpty() ? 2 : streams.first().toInt(&ok);
        // A bad count does not cost the camera: "streams=0" and "streams=x" are logged and taken
        // as 1. When there are several such properties, the first one counts.
        if (!streams.isEmpty() && (!ok || count < 1 || count > QServedCamera::kMaxStreams)) {
            log(QStringLiteral("%1: camera %2 has a stream count of %3, taken as 1")
                    .arg(m_dvrId, QString::number(number), streams.first()));
            count = 1;
        }
        auto camera = std::make_unique<QServedCamera>(
            m_app, path, m_dvrId, number, count, devices->channelNameByPath(path), forward, use);
        // The motion windows the camera's item tells (none when it tells no
        // count; the motion form shows at most 32 of them).
        if (!windows.isEmpty()) {
            const int motionWindows = windows.first().toInt(&ok);
            if (ok && motionWindows >= 0)
                camera->setMotionWindowCount(motionWindows);
            else
                log(QStringLiteral("%1: camera %2 tells %3 motion windows, taken as none")
                        .arg(m_dvrId, QString::number(number), windows.first()));
        }
        camera->setFisheyeMode(fisheye);
        // The path for the camera's number is used only if the description lists it among its
        // audio channels; otherwise the camera gets no audio path.
        const QString audio = device->channelPath(QStringLiteral("audio"), number, -1);
        if (audioPaths.contains(audio))
            camera->setAudioPath(audio);
        m_cameras.push_back(std::move(camera));
    }
    // Both tables are indexed like m_cameras and hold the id of the stream that runs, 0 for none.
    // Running keeps the same index, so the order of m_cameras must not change while it is served.
    m_streamIds.assign(m_cameras.size(), std::vector<qint32>(QServedCamera::kMaxStreams, 0));
    m_audioIds.assign(m_cameras.size(), 0);
    // The recordings: one archive source per archive channel, their stream
    // ids apart from the live streams'.
    qint32 archiveId = kArchiveStreamBase;
    // The first source gets the id 1000001. These ids stay the same when the link fails and comes
    // back, while updateStreams() gives a live stream a new one at each start.
    for (const QString &path : device->channelPaths(QStringLiteral("video"), 0)) {
        const int number = devices->parseChannelPath(path).channelNumber;
        auto source = std::make_unique<QArchiveSource>(m_app, path, m_dvrId, number, ++archiveId,
            devices->channelNameByPath(path), forward, archiveLink());
        source->setFisheyeMode(fisheyeMode(device.get(), number));
        m_archiveIds.insert(source->streamId(), source.get());
        m_archives.push_back(std::move(source));
    }
    // The export object of the archive number the plug-in serves (reader 0),
    // which the console's export addresses, beside the description's objects.
    QStringList objectPaths = device->objectPaths();
    const QString exportPath = device->objectPath(QStringLiteral("object.pelkAviExport.0"));
    // Added only when the description does not list it, so that one path does not get two objects.
    if (!objectPaths.contains(exportPath))
        objectPaths.append(exportPath);
    // The POS terminals' channels: their commands go to the recorder, and
    // the recorder's PosEventNotify on them is published to the console.
    objectPaths += device->channelPaths(QStringLiteral("pos"), -1);
    // The alarm inputs and relay outputs: a SetOutput goes to the recorder,
    // which publishes every change of an input or output as a DvrEventNotify
    // on its channel (onCommandMessage keeps the proxy's state from it).
    const QStringList ioPaths = device->channelPaths(QStringLiteral("input"), -1)
        + device->channelPaths(QStringLiteral("output"), -1);
    objectPaths += ioPaths;
    for (const QString &path : qAsConst(objectPaths)) {
        auto object = std::make_unique<QForwardedObject>(objects, path, m_dvrId, forward);
        if (ioPaths.contains(path) && object->proxy()) {
            const QString name = devices->channelNameByPath(path);
            if (auto input
                = QIfHolder<IfInputService>::adopt(qIfCast<IfInputService>(object->proxy())))
                input->setName(name);
            else if (auto output
                = QIfHolder<IfOutputService>::adopt(qIfCast<IfOutputService>(object->proxy()))) {
                output->setName(name);
                // Switching it takes the user's right on the output.
                object->setRight(
                    QStringLiteral("output"), devices->parseChannelPath(path).channelNumber);
            }
        }
        m_objects.push_back(std::move(object));
    }
    for (auto &camera : m_cameras) {
        if (!camera->serve())
            log(QStringLiteral("%1: the camera %2 is served already").arg(m_dvrId, camera->path()));
        // onCommandMessage() finds the receiver of a recorder's message in these maps; a message
        // to a path that is not in m_published is dropped.
        m_published.insert(camera->path(), camera->object());
        m_publishedCameras.insert(camera->path(), camera.get());
        if (camera->audioObject())
            m_published.insert(camera->audioObject()->path(), camera->audioObject());
    }
    for (auto &object : m_objects) {
        if (object->serve())
            m_published.insert(object->path(), object.get());
    }
    for (auto &source : m_archives)
        if (!source->serve())
            log(QStringLiteral("%1: no archive source for camera %2")
                    .arg(m_dvrId)
                    .arg(source->camera()));
    {
        // Takes away the reason left from an earlier run, so that state() begins with a plain
        // "Connecting...".
        QMutexLocker lock(&m_stateLock);
        m_error.clear();
    }
    m_started = true;
    m_app->networkManager()->addPlugin(this);
    return true;
}

void QRecorderConnection::stop()
{
    if (!m_started) {
        // Described, not served yet.
        if (m_deviceAdded && m_app->deviceManager())
            m_app->deviceManager()->removeDevice(m_dvrId);
        m_deviceAdded = false;
        return;
    }
    m_started = false;
    // Leaves through exit() on the network thread before it returns.
    m_app->networkManager()->removePlugin(this);
    // The network thread no longer uses the objects here. All are withdrawn before the first is
    // deleted, and the maps with plain pointers are emptied before the vectors that own what they
    // point to.
    for (auto &camera : m_cameras)
        camera->withdraw();
    for (auto &object : m_objects)
        object->withdraw();
    for (auto &source : m_archives)
        source->withdraw();
    m_published.clear();
    m_publishedCameras.clear();
    m_archiveIds.clear();
    m_archives.clear();
    m_cameras.clear();
    m_objects.clear();
    if (m_deviceAdded && m_app->deviceManager())
        m_app->deviceManager()->removeDevice(m_dvrId);
    m_deviceAdded = false;
}

// May be asked from any thread, as setError() writes both values under the same lock. A video link
// that closed without a reason reads "Connecting... (video link: closed)".
QString QRecorderConnection::state()
{
    QMutexLocker lock(&m_stateLock);
    if (m_connected)
        return QStringLiteral("Connected");
    if (m_error.isEmpty())
        return QStringLiteral("Connecting...");
    return QStringLiteral("Connecting... (%1)").arg(m_error);
}

bool QRecorderConnection::isConnected()
{
    QMutexLocker lock(&m_stateLock);
    return m_connected;
}

void QRecorderConnection::log(const QString &text)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, kConnectionSource, QStringLiteral("Core"));
}

// Works out m_connected anew from both links, so a caller changes m_videoLinked before the call.
// An empty text leaves m_error as it is and serves only to bring m_connected up to date; state()
// does not show the old reason while both links are up.
void QRecorderConnection::setError(const QString &text)
{
    QMutexLocker lock(&m_stateLock);
    m_connected = m_videoLinked && m_commandLink && m_commandLink->isLinked();
    if (!text.isEmpty())
        m_error = text;
}

// Runs the function on the network thread. Before init() and after exit() there is no scheduler
// and the function is dropped without a word, so this is only for work that may get lost.
// forward() does its own posting, because a command has to be finished in that case.
void QRecorderConnection::post(std::function<void()> function)
{
    IfTaskScheduler *scheduler = m_scheduler.load();
    if (!scheduler)
        return;
    scheduler->post(qVideoServerTask(std::move(function)).get());
}

// Network thread

void QRecorderConnection::init(
    IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets, IfNetworkServerFactory *)
{
    // A start after an exit() begins afresh: new timers on the given scheduler, back-offs at zero
    // and no outage noted.
    m_sockets = sockets;
    m_closed = false;
    m_retry = std::make_unique<QCoreTask>(scheduler);
    m_retry->set(this, &QRecorderConnection::retryVideo);
    m_commandRetry = std::make_unique<QCoreTask>(scheduler);
    m_commandRetry->set(this, &QRecorderConnection::retryCommand);
    m_spansRefresh = std::make_unique<QCoreTask>(scheduler);
    m_commandRetryPending = false;
    m_videoBackoff = Backoff();
    m_commandBackoff = Backoff();
    m_outage = false;
    if (m_app->cmdLine()) {
        bool ok = false;
        const int ms = m_app->cmdLine()
                           ->value(QStringLiteral("videoServer.retryMs"), kDefaultRetryMs)
                           .toInt(&ok);
        // A value under 10 ms or one that is no number is ignored, so a mistyped option does not
        // turn the retries into a busy loop.
        if (ok && ms >= 10)
            m_retryMs = ms;
        const int refresh
            = m_app->cmdLine()
                  ->value(QStringLiteral("videoServer.spansRefreshMs"), kDefaultSpansRefreshMs)
                  .toInt(&ok);
        if (ok && refresh >= 10)
            m_spansRefreshMs = refresh;
    }
    QCommandLink::Events events;
    // The callbacks hold a plain this: the link object is a member of the connection and calls
    // them on the network thread.
    events.linked = [this] { onCommandLinked(); };
    events.failed = [this](const QString &why, bool refused) { failCommand(why, refused); };
    events.message
        = [this](const QString &path, IfMsg *message) { onCommandMessage(path, message); };
    // A new object for each start, since the close() in exit() ends the old one for good.
    m_commandLink = std::make_unique<QCommandLink>(m_app, m_dvrId, m_command, std::move(events));
    // From here on post() and forward() accept work; until now the one dropped it and the other
    // ended it with SocketError.
    m_scheduler = scheduler;
    openVideo();
    openCommand();
}

// m_closed goes up first: the socket callbacks, the posted functions and the methods that set
// timers look at it and do nothing more, while the timers and sockets they would use are taken
// down here. Clearing m_scheduler stops new work from being posted.
void QRecorderConnection::exit()
{
    m_closed = true;
    m_scheduler = nullptr;
    if (m_retry)
        m_retry->cancel();
    m_retry.reset();
    if (m_commandRetry)
        m_commandRetry->cancel();
    m_commandRetry.reset();
    if (m_spansRefresh)
        m_spansRefresh->cancel();
    m_spansRefresh.reset();
    m_videoRetryMs = 0;
    if (m_videoSocket)
        std::exchange(m_videoSocket, {})->close();
    // The link object stays until the next start: its socket may still
    // report its closing.
    if (m_commandLink)
        m_commandLink->close();
    m_videoLinked = false;
    m_running.clear();
    setError(QString());
}

void QRecorderConnection::openVideo()
{
    if (m_closed || m_videoSocket || !m_sockets)
        return;
    IfMsgSocket *socket = nullptr;
    // Failing to get a socket is treated like a lost link, so the next try comes with the usual
    // back-off.
    if (!m_sockets->createMsgSocket(VideoSocket, this, &socket, false) || !socket) {
        failVideo(QStringLiteral("no socket"));
        return;
    }
    ++m_attempts;
    m_videoRetryMs = 0;
    m_videoSocket = QIfHolder<IfMsgSocket>::adopt(socket);
    // Set before connecting, so that the limit holds from the first frame on.
    m_videoSocket->setReceiveLimit(kConnectionMaxFrame);
    // For an at-sign address this connects to the proxy's host; which recorder is meant is told in
    // the open request that onStateChanged() sends.
    m_videoSocket->connectTo(proxyAddressHost(m_video.address).toLocal8Bit(), m_video.port);
}

void QRecorderConnection::openCommand()
{
    // Does nothing when the link is open already, so retryCommand() and onVideoLinked() need not
    // know what the other did.
    if (m_closed || !m_commandLink || m_commandLink->isOpen() || m_commandLink->isClosed())
        return;
    ++m_attempts;
    m_commandLink->open(m_sockets, CommandSocket);
}

// Doubles the wait with each failure. With a retry of 1000 ms and a maximum of 60000, the waits
// are 1000, 2000, 4000 and so on up to 60000, before the spread. A refused login starts from
// kRefusedRetryMs if that is longer. Each link passes its own Backoff, so the failures of one do
// not slow the other.
int QRecorderConnection::nextDelay(Backoff &backoff, bool refused)
{
    const qint64 base = refused ? qMax(m_retryMs, kRefusedRetryMs) : m_retryMs;
    // The shift is held to 20 so that a long outage cannot overflow the 64-bit value. The upper
    // bound is at least base, so a maximum set below the retry time does not shorten the wait.
    qint64 delay
        = qMin<qint64>(base << qMin(backoff.failures, 20), qMax(base, qint64(m_maxRetryMs)));
    // A recorder that was there a moment ago is most likely restarting; past
    // that the waits grow again from the capped one.
    const qint64 cap = qMax<qint64>(m_retryMs, m_recentRetryMs);
    const bool recent = m_lastConnectedMs >= 0 && m_clock.elapsed() - m_lastConnectedMs < kRecentMs;
    // With a cap of 5000 ms the waits of a recent outage go 1000, 2000, 4000, 5000, 5000. The
    // count stands still at the cap, so once kRecentMs has passed the next ones are 8000 and
    // 16000. A refusal is not capped, as quick repeats could lock the login.
    if (recent && !refused && delay >= cap)
        delay = cap;
    else
        ++backoff.failures;
    // Up to a tenth either way.
    const qint64 spread = delay / 10;
    // A wait of 1000 ms becomes 900 to 1100, so links that failed together do not all come back at
    // the same moment. Under 10 ms the spread is 0 and the wait stays as it is.
    if (spread > 0)
        delay += QRandomGenerator::global()->bounded(int(2 * spread + 1)) - spread;
    return int(qMax<qint64>(delay, 1));
}

void QRecorderConnection::scheduleVideoRetry(bool refused)
{
    if (m_closed || !m_retry)
        return;
    const int delay = nextDelay(m_videoBackoff, refused);
    // A retry that is still waiting is replaced, so two failures in a row lead to one attempt and
    // not two.
    m_retry->cancel();
    m_retry->set(this, &QRecorderConnection::retryVideo);
    m_retry->postDelayed(delay);
    m_videoRetryMs = delay;
}

void QRecorderConnection::scheduleCommandRetry(bool refused)
{
    if (m_closed || !m_commandRetry)
        return;
    const int delay = nextDelay(m_commandBackoff, refused);
    m_commandRetry->cancel();
    m_commandRetry->set(this, &QRecorderConnection::retryCommand);
    m_commandRetry->postDelayed(delay);
    // While this is set, onVideoLinked() leaves the opening to the timer, and a refused login on
    // the command link keeps its long wait even if the video link comes back sooner.
    m_commandRetryPending = true;
}

void QRecorderConnection::retryVideo()
{
    if (m_closed)
        return;
    openVideo();
}

void QRecorderConnection::retryCommand()
{
    // Lowered even when the video link is down. Otherwise onVideoLinked() would go on waiting for
    // a timer that has already fired, and the command link would stay shut.
    m_commandRetryPending = false;
    if (m_closed)
        return;
    // While the video link is down the command link waits for it
    // (onVideoLinked): an absent recorder costs one attempt per retry.
    if (m_videoLinked)
        openCommand();
}

// Logs the first failure of an outage only; m_outage then stays up until noteLinked() sees both
// links. It has to run before the retry is scheduled: noteLinked() stored the time when the
// connection began, and after hours of service nextDelay() would not see the outage as recent
// without the new time stored here.
void QRecorderConnection::noteFailure(const QString &text)
{
    if (m_outage)
        return;
    // Connected until now: a restart is the likely outage.
    if (m_wasConnected)
        m_lastConnectedMs = m_clock.elapsed();
    m_outage = true;
    log(QStringLiteral("%1: %2; tried again with back-off until it answers").arg(m_dvrId, text));
}

void QRecorderConnection::noteLinked()
{
    // Each link calls this when it comes up, and the one that completes the pair gets past this
    // check. When only one link was lost, its return alone is logged as connected again.
    if (!m_videoLinked || !m_commandLink || !m_commandLink->isLinked())
        return;
    m_lastConnectedMs = m_clock.elapsed();
    if (m_outage || !m_wasConnected)
        log(m_wasConnected ? QStringLiteral("%1: connected again").arg(m_dvrId)
                           : QStringLiteral("%1: connected").arg(m_dvrId));
    m_outage = false;
    m_wasConnected = true;
}

void QRecorderConnection::failVideo(const QString &why)
{
    failVideo(why, false);
}

// Ends the video link and schedules the next try, whatever the cause. The stream ids go back to 0,
// so that updateStreams() starts each wanted stream anew after the next login.
void QRecorderConnection::failVideo(const QString &why, bool refused)
{
    m_videoLinked = false;
    m_running.clear();
    for (auto &ids : m_streamIds)
        std::fill(ids.begin(), ids.end(), 0);
    std::fill(m_audioIds.begin(), m_audioIds.end(), 0);
    // The member is emptied before close(), so a state change reported from within close() finds
    // no socket in onStateChanged() and does not count as a second failure.
    if (m_videoSocket)
        std::exchange(m_videoSocket, {})->close();
    showStatus(kNotConnected);
    // Answers to these requests will not come on another link. Entries left here would make
    // requestSpans() believe the same list is still on its way, and it would not ask again.
    m_listRequests.clear();
    for (auto &source : m_archives)
        source->onLinkDown();
    const QString text = why.isEmpty() ? QStringLiteral("closed") : why;
    noteFailure(QStringLiteral("video link: ") + text);
    setError(QStringLiteral("video link: ") + text);
    scheduleVideoRetry(refused);
}

// Touches the command link alone: the streams go on, and commands forwarded in the meantime wait
// in m_commandLink for the next login.
void QRecorderConnection::failCommand(const QString &why, bool refused)
{
    noteFailure(QStringLiteral("command link: ") + why);
    setError(QStringLiteral("command link: ") + why);
    scheduleCommandRetry(refused);
}

void QRecorderConnection::onStateChanged(qint32 socketId, qint32 state)
{
    if (m_closed)
        return;
    if (socketId == VideoSocket && m_videoSocket) {
        if (state == IfMsgSocket::Connected) {
            // Through the proxy the open request carries the login; straight, the login frame is
            // sent at once. Either way the link counts as up only when onData() gets an accepted
            // login answer.
            if (isProxyAddress(m_video.address)) {
                const QByteArray record
                    = makeProxyConnectRecord(m_video.address, m_video.login, m_video.password);
                m_videoSocket->write(
                    QVideoServerFrames::OpenFrame, record.constData(), record.size());
            } else {
                const QByteArray login = makeVideoLoginFrame(m_video.login, m_video.password);
                m_videoSocket->write(
                    QVideoServerFrames::VideoLoginFrame, login.constData(), login.size());
            }
        } else if (state == IfMsgSocket::Closed || state == IfMsgSocket::Failed) {
            failVideo(m_videoSocket->errorString());
        }
    }
}

void QRecorderConnection::onData(qint32 socketId, qint32 type, const char *data, qint32 length)
{
    if (m_closed || socketId != VideoSocket || !m_videoSocket)
        return;
    switch (type) {
    case QVideoLinkFrameType::Media:
        // Media that comes before the login was accepted is dropped.
        if (m_videoLinked)
            onMedia(data, length);
        return;
    case QVideoLinkFrameType::Reply:
        onReply(data, length);
        return;
    case QVideoLinkFrameType::StreamStatus:
        onStreamStatus(data, length);
        return;
    case QVideoServerFrames::StatusFrame: {
        QString text;
        qint32 code = 0;
        // Codes other than closed and error need no action here. A refusal is looked for only
        // before the login was accepted; on a link that was up, the same report is a plain loss
        // and is tried again at the normal pace.
        if (readProxyStatus(data, length, &text, &code)
            && (code == QVideoServerFrames::ProxyClosed || code == QVideoServerFrames::ProxyError))
            failVideo(text, !m_videoLinked && isProxyRefusal(text, code));
        return;
    }
    case QVideoServerFrames::LoginAnswerFrame:
        // A further answer on a link that is up is passed over; it must neither end the link nor
        // run onVideoLinked() again.
        if (m_videoLinked)
            return;
        // An answer too short to hold the status is taken as a refusal too, with the longer wait.
        if (!isLoginAnswerAccepted(data, length)) {
            failVideo(QStringLiteral("login refused"), true);
            return;
        }
        onVideoLinked();
        return;
    default:
        return;
    }
}

void QRecorderConnection::onVideoLinked()
{
    // Has to be set before the calls below, since updateStreams() and requestSpans() return at
    // once without it.
    m_videoLinked = true;
    m_videoBackoff = Backoff();
    setError(QString());
    // The command link waited for the video link, unless its own back-off
    // after a failure of its own is still running.
    if (!m_commandRetryPending)
        openCommand();
    noteLinked();
    // Starts what was wanted while the link was down, including uses that onUse() could not act on
    // then.
    for (const auto &camera : m_cameras)
        updateStreams(camera->camera());
    // From 0 means the whole recording; refreshSpans() later asks only from the start of the
    // reader's pair.
    for (auto &source : m_archives)
        requestSpans(source.get(), 0);
    scheduleSpansRefresh();
}

void QRecorderConnection::requestSpans(QArchiveSource *source, qint64 fromMs)
{
    if (m_closed || !m_videoLinked || !source)
        return;
    // A list whose answer is still due is not asked for twice, so a slow recorder does not pile up
    // requests. The entry goes in onReply() or, when the link is lost, in failVideo().
    for (const ListRequest &pending : qAsConst(m_listRequests))
        if (pending.source == source && pending.fromMs == fromMs)
            return;
    QVideoLinkArchiveList list;
    list.requestId = ++m_nextRequest;
    list.camera = source->camera();
    list.fromMs = fromMs;
    m_listRequests.insert(list.requestId, ListRequest {source, fromMs});
    sendVideo(QVideoLinkFrameType::ArchiveList, encodeVideoLink(list));
}

void QRecorderConnection::refreshSpans()
{
    if (m_closed || !m_videoLinked)
        return;
    IfArchiveReader *reader = m_app->archive() ? m_app->archive()->reader(0) : nullptr;
    const qint64 first = reader ? reader->pairFirst() : 0;
    const qint64 second = reader ? reader->pairSecond() : 0;
    // If kMaxSpansRefreshMs were one minute, a pair from 10:00 to 11:00 would be asked for from
    // 10:00 until 11:01. An empty pair or one that begins later asks for nothing, but the timer is
    // set again in any case, so a later change of the pair is noticed.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Once more after the pair's end passed: what was recorded up to it.
    if (first < second && first <= now && now <= second + kMaxSpansRefreshMs)
        for (auto &source : m_archives)
            requestSpans(source.get(), first);
    scheduleSpansRefresh();
}

void QRecorderConnection::scheduleSpansRefresh()
{
    if (m_closed || !m_spansRefresh)
        return;
    IfArchiveReader *reader = m_app->archive() ? m_app->archive()->reader(0) : nullptr;
    const qint64 width = reader ? reader->pairSecond() - reader->pairFirst() : 0;
    // Waits for the time one cell of the map covers, since a quicker refresh would hardly change
    // it: with 1000 cells, an hour would give 3600 ms. Without a reader the width is 0 and the
    // lower bound holds. The qMax keeps the upper bound from falling below the lower when the
    // option sets a long interval.
    const qint64 delay = qBound<qint64>(
        m_spansRefreshMs, width / IfArchiveMap::kCells, qMax(m_spansRefreshMs, kMaxSpansRefreshMs));
    m_spansRefresh->cancel();
    m_spansRefresh->set(this, &QRecorderConnection::refreshSpans);
    m_spansRefresh->postDelayed(int(delay));
}

// The functions an archive source uses to reach the video link. All but nextRequest only post, and
// they lock the weak pointer again inside the posted function, because the connection may have
// closed or gone in between. They name the source by its stream id, which is looked up on the
// network thread.
QArchiveSource::Link QRecorderConnection::archiveLink()
{
    std::weak_ptr<QRecorderConnection> self = weak_from_this();
    QArchiveSource::Link link;
    link.nextRequest = [self] {
        std::shared_ptr<QRecorderConnection> connection = self.lock();
        // Taken from the same count as the connection's own requests. onReply() looks for a list
        // request by this number first, so a second count could make a source's answer pass for a
        // list.
        return connection ? ++connection->m_nextRequest : 0;
    };
    link.seek = [self](qint32 requestId, qint32 streamId, int camera, qint64 time, bool open) {
        if (std::shared_ptr<QRecorderConnection> connection = self.lock())
            connection->post([self, requestId, streamId, camera, time, open] {
                std::shared_ptr<QRecorderConnection> c = self.lock();
                if (!c || c->m_closed)
                    return;
                QArchiveSource *source = c->m_archiveIds.value(streamId);
                // No reply will come without a link, so the source is told at once instead of
                // being left waiting.
                if (!c->m_videoLinked) {
                    if (source)
                        source->onLinkDown();
                    return;
                }
                // An open ties the stream id to a camera, while a seek names the stream only.
                if (open) {
                    QVideoLinkArchiveOpen request;
                    request.requestId = requestId;
                    request.streamId = streamId;
                    request.camera = camera;
                    request.timeMs = time;
                    c->sendVideo(QVideoLinkFrameType::ArchiveOpen, encodeVideoLink(request));
                } else {
                    QVideoLinkArchiveSeek request;
                    request.requestId = requestId;
                    request.streamId = streamId;
                    request.timeMs = time;
                    c->sendVideo(QVideoLinkFrameType::ArchiveSeek, encodeVideoLink(request));
                }
            });
    };
    link.list = [self](qint32 streamId, qint64 fromMs) {
        if (std::shared_ptr<QRecorderConnection> connection = self.lock())
            connection->post([self, streamId, fromMs] {
                std::shared_ptr<QRecorderConnection> c = self.lock();
                if (!c || c->m_closed)
                    return;
                // An unknown stream id gives a null source, which requestSpans() turns down.
                c->requestSpans(c->m_archiveIds.value(streamId), fromMs);
                // The steady refresh goes on from the new pair's interval.
                c->scheduleSpansRefresh();
            });
    };
    link.read = [self](qint32 requestId, qint32 streamId, int maxFrames) {
        if (std::shared_ptr<QRecorderConnection> connection = self.lock())
            connection->post([self, requestId, streamId, maxFrames] {
                std::shared_ptr<QRecorderConnection> c = self.lock();
                // Dropped without a word when the link is down, since failVideo() has told the
                // sources already.
                if (!c || c->m_closed || !c->m_videoLinked)
                    return;
                QVideoLinkArchiveRead request;
                request.requestId = requestId;
                request.streamId = streamId;
                request.maxFrames = maxFrames;
                c->sendVideo(QVideoLinkFrameType::ArchiveRead, encodeVideoLink(request));
            });
    };
    return link;
}

// Posted, because the stream tables belong to the network thread. A call that gets lost before
// init() does not matter: onVideoLinked() goes through all the cameras.
void QRecorderConnection::onUse(int camera)
{
    std::weak_ptr<QRecorderConnection> self = weak_from_this();
    post([self, camera] {
        if (std::shared_ptr<QRecorderConnection> link = self.lock())
            link->updateStreams(camera);
    });
}

// Compares what the camera wants with the ids in the tables and sends only the differences, so it
// may be called as often as needed: a wanted stream that runs already, or an unwanted one that
// does not, sends nothing.
void QRecorderConnection::updateStreams(int number)
{
    if (m_closed || !m_videoLinked)
        return;
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        QServedCamera *camera = m_cameras[i].get();
        if (camera->camera() != number)
            continue;
        for (int stream = 0; stream < camera->streamCount(); ++stream) {
            const bool wanted = camera->isWanted(stream);
            qint32 &id = m_streamIds[i][size_t(stream)];
            if (wanted && id == 0) {
                // A new id for each start: frames of an earlier run that are still on their way
                // find no entry in m_running and are not mixed into the new one.
                id = ++m_nextStream;
                m_running.insert(id, Running {int(i), stream});
                QVideoLinkStreamStart start;
                start.requestId = ++m_nextRequest;
                start.streamId = id;
                start.camera = number;
                start.stream = stream;
                sendVideo(QVideoLinkFrameType::StreamStart, encodeVideoLink(start));
            } else if (!wanted && id != 0) {
                stopStream(std::exchange(id, 0));
            }
        }
        // The sound comes with a stream of its own, without pictures.
        const bool audio = camera->isAudioWanted();
        qint32 &id = m_audioIds[i];
        if (audio && id == 0) {
            id = ++m_nextStream;
            // The stream -1 marks sound in m_running. onMedia() tells the two kinds apart by it,
            // and the failure paths use it to choose between m_audioIds and m_streamIds.
            m_running.insert(id, Running {int(i), -1});
            QVideoLinkStreamStart start;
            start.requestId = ++m_nextRequest;
            start.streamId = id;
            start.camera = number;
            start.stream = QVideoLinkStreamStart::kSoundOnly;
            start.audio = true;
            sendVideo(QVideoLinkFrameType::StreamStart, encodeVideoLink(start));
        } else if (!audio && id != 0) {
            stopStream(std::exchange(id, 0));
        }
    }
}

void QRecorderConnection::stopStream(qint32 streamId)
{
    // Removed before the recorder has confirmed, so frames that still arrive are dropped. The
    // caller has already set the table's entry to 0.
    m_running.remove(streamId);
    QVideoLinkStop stop;
    stop.requestId = ++m_nextRequest;
    stop.streamId = streamId;
    sendVideo(QVideoLinkFrameType::StreamStop, encodeVideoLink(stop));
}

bool QRecorderConnection::sendVideo(qint32 type, const QByteArray &body)
{
    // False without a socket and for an empty body, which is not sent.
    return m_videoSocket && !body.isEmpty()
        && m_videoSocket->write(type, body.constData(), body.size());
}

void QRecorderConnection::onReply(const char *data, qint32 length)
{
    QVideoLinkReply reply;
    if (!decodeVideoLink(data, length, reply)) {
        unreadable(QStringLiteral("an unreadable answer on the video link"),
            QStringLiteral("%1: an unreadable answer on the video link").arg(m_dvrId));
        return;
    }
    // One readable frame ends the run, so unreadable() counts only those that follow each other.
    m_unreadableRun = 0;
    const auto listed = m_listRequests.constFind(reply.requestId);
    if (listed != m_listRequests.constEnd()) {
        // Copied before the erase, which makes the iterator invalid.
        const ListRequest request = *listed;
        m_listRequests.erase(listed);
        // A list that failed leaves the source with the spans it has; the next refresh asks again
        // if the pair calls for it.
        if (reply.result == QVideoLinkResult::Ok)
            request.source->setSpans(reply.starts, reply.ends, request.fromMs);
        return;
    }
    if (QArchiveSource *source = m_archiveIds.value(reply.streamId)) {
        source->onReply(reply);
        return;
    }
    // A started live stream needs nothing more here, as onMedia() takes its frames by their id.
    if (reply.result == QVideoLinkResult::Ok)
        return;
    const auto it = m_running.constFind(reply.streamId);
    // The stream was stopped before the refusal came, or the answer was to a stop.
    if (it == m_running.constEnd())
        return;
    const Running running = *it;
    log(QStringLiteral("%1: camera %2: the stream was refused (%3 %4)")
            .arg(m_dvrId)
            .arg(m_cameras[size_t(running.camera)]->camera())
            .arg(reply.result)
            .arg(reply.error.left(200)));
    // With the id back at 0 the next updateStreams() for the camera may ask again. Nothing is
    // retried from here, so a recorder that keeps refusing is not asked in a loop.
    m_running.remove(reply.streamId);
    if (running.stream >= 0) {
        m_streamIds[size_t(running.camera)][size_t(running.stream)] = 0;
        m_cameras[size_t(running.camera)]->showStatus(kNotConnected, running.stream);
    } else {
        m_audioIds[size_t(running.camera)] = 0;
    }
}

void QRecorderConnection::onStreamStatus(const char *data, qint32 length)
{
    QVideoLinkStreamStatus status;
    if (!decodeVideoLink(data, length, status))
        return;
    // Only live streams are in m_running, so a status for an archive stream ends here.
    const auto it = m_running.constFind(status.streamId);
    if (it == m_running.constEnd())
        return;
    const Running running = *it;
    QServedCamera *camera = m_cameras[size_t(running.camera)].get();
    switch (status.state) {
    case QVideoLinkStreamState::SignalLost:
        log(QStringLiteral("%1: camera %2: signal lost: %3")
                .arg(m_dvrId)
                .arg(camera->camera())
                .arg(status.text.left(200)));
        // The stream keeps its id and its entry, because the recorder may report it running again.
        // Only an ended stream is removed below, which lets updateStreams() start it anew.
        if (running.stream >= 0)
            camera->showStatus(kNotConnected, running.stream);
        break;
    case QVideoLinkStreamState::Running:
        log(QStringLiteral("%1: camera %2: signal back").arg(m_dvrId).arg(camera->camera()));
        break;
    case QVideoLinkStreamState::Ended:
        log(QStringLiteral("%1: camera %2: the stream ended: %3")
                .arg(m_dvrId)
                .arg(camera->camera())
                .arg(status.text.left(200)));
        m_running.remove(status.streamId);
        if (running.stream >= 0) {
            m_streamIds[size_t(running.camera)][size_t(running.stream)] = 0;
            camera->showStatus(kNotConnected, running.stream);
        } else {
            m_audioIds[size_t(running.camera)] = 0;
        }
        break;
    default:
        break;
    }
}

void QRecorderConnection::onMedia(const char *data, qint32 length)
{
    QVideoLinkMediaFrame frame;
    if (!readVideoLinkMediaFrame(data, length, frame)) {
        unreadable(QStringLiteral("a media frame that cannot be read"),
            QStringLiteral("%1: a media frame that cannot be read (%2 bytes)")
                .arg(m_dvrId)
                .arg(length));
        return;
    }
    m_unreadableRun = 0;
    // Archive streams come first and are not in m_running; their ids start above
    // kArchiveStreamBase.
    if (QArchiveSource *source = m_archiveIds.value(frame.streamId)) {
        source->onFrame(frame);
        return;
    }
    const auto it = m_running.constFind(frame.streamId);
    if (it == m_running.constEnd())
        return;
    QServedCamera *camera = m_cameras[size_t(it->camera)].get();
    // Sound is taken on a sound stream only and a picture on a picture stream only; a frame of the
    // other kind is dropped.
    if (frame.isAudio()) {
        if (it->stream < 0)
            camera->onAudio(frame);
        return;
    }
    if (it->stream >= 0)
        camera->onMedia(it->stream, frame);
}

// The kind must be a fixed text, while the line may carry details such as the length. With the
// length in the kind, each new size would count as a kind of its own and be written at once.
// Callers return right after this, since it may have closed the socket whose frame they are
// handling.
void QRecorderConnection::unreadable(const QString &kind, const QString &line)
{
    const QString written = m_repeats.note(kind, line, QDateTime::currentMSecsSinceEpoch());
    if (!written.isEmpty())
        log(written);
    // A link that sends nothing but such frames is not a recorder's.
    if (++m_unreadableRun >= m_unreadableLimit) {
        // Starts the next link with a clean count; the lines held back so far are summed up before
        // this one ends.
        m_unreadableRun = 0;
        for (const QString &summary : m_repeats.flush())
            log(QStringLiteral("%1: %2").arg(m_dvrId, summary));
        failVideo(QStringLiteral("%1 unreadable frames in a row; closing").arg(m_unreadableLimit));
    }
}

void QRecorderConnection::showStatus(const QString &text)
{
    for (auto &camera : m_cameras)
        camera->showStatus(text);
}

// The command link

void QRecorderConnection::forward(const QString &path, IfMsgBase *command)
{
    // A command is either handed to the command link or finished with SocketError, so its sender
    // is not left without an answer: at once when there is no scheduler, or in the task when the
    // link was closed in the meantime.
    IfTaskScheduler *scheduler = m_scheduler.load();
    if (!scheduler) {
        command->finish(QCmdResult::SocketError);
        return;
    }
    // Keeps the command alive until the task has run, after the caller has let go of it.
    QIfHolder<IfMsgBase> held(command);
    std::weak_ptr<QRecorderConnection> self = weak_from_this();
    scheduler->post(qVideoServerTask([self, path, held] {
        std::shared_ptr<QRecorderConnection> link = self.lock();
        if (!link || link->m_closed || !link->m_commandLink)
            held->finish(QCmdResult::SocketError);
        else
            link->m_commandLink->forward(path, held.get());
    }).get());
}

void QRecorderConnection::onCommandLinked()
{
    // The recorder tells the presets it has now right after the login.
    for (auto &camera : m_cameras)
        camera->forgetPresets();
    // The login was accepted, so the next failure starts from the shortest wait again.
    m_commandBackoff = Backoff();
    setError(QString());
    noteLinked();
}

void QRecorderConnection::onCommandMessage(const QString &path, IfMsg *message)
{
    QForwardedObject *object = m_published.value(path);
    if (!object)
        return;
    // A preset name: on the channel first, as for an input's change below.
    if (QServedCamera *camera = m_publishedCameras.value(path))
        camera->takePresetMessage(message);
    // An input's or output's change: its state on the proxy first, so that
    // those who hear the message read the new state.
    if (message && message->interfaceId() == IfDvrEventNotify::kId && object->proxy()) {
        const QDvrEvent &event = qMsgData<QDvrEventNotify>(message)->event;
        if (auto input
            = QIfHolder<IfInputService>::adopt(qIfCast<IfInputService>(object->proxy()))) {
            // A start time means active and an end time alone means inactive: 1000 and 0 switch it
            // on, 0 and 2000 switch it off. With neither the state stays as it is, since the event
            // says nothing about it.
            if (event.time1 > 0 || event.time2 > 0)
                input->setActive(event.time1 > 0);
        } else if (auto output
            = QIfHolder<IfOutputService>::adopt(qIfCast<IfOutputService>(object->proxy()))) {
            output->setActive(event.value != 0);
        }
    }
    // Published whatever its type, so messages that change no state here reach the listeners too.
    object->publish(message);
}
